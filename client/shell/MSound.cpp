#include "client/shell/MSound.h"

#include <QFileInfo>

#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/shell/sound.h"

namespace MSound {

bool PlayWave(const QString& file) {
    static bool playing = false;
    if (playing || file.isEmpty()) return false;
    const QString path = platform::paths::resolve(file);
    if (!QFileInfo(path).isFile()) return false;  // no default sound for a missing file

    playing = true;
    bool ended = false;
    bool played = false;
    {
        std::unique_ptr<platform::shell::WaveOutput> output = platform::shell::createWaveOutput();
        QObject::connect(output.get(), &platform::shell::WaveOutput::finished, [&](bool ok) {
            ended = true;
            played = ok;
        });
        // The call returns when the sound has ended; the window keeps running meanwhile.
        if (output->start(path)) platform::waitUntil([&] { return ended; }, MaxSoundMs);
    }
    playing = false;
    return ended && played;
}

void InstallSoundPlayer() {
    SetWavePlayer([](const QString& file) { PlayWave(file); });
    SetBeeper(&platform::shell::beep);
}

}  // namespace MSound
