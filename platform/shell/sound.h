#pragma once
// The system beep and a player of wave files, behind a seam where no sound device exists.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform::shell {

void beep();

// Plays one wave file at a time and says when it has finished.
class WaveOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts playing; false when the file cannot be played at all. `finished` follows a true.
    virtual bool start(const QString& file) = 0;
    virtual bool isPlaying() const = 0;
signals:
    // The sound has ended: `played` is false when it could not be played after all.
    void finished(bool played);
};

// Qt Multimedia's player for short sounds, from the sound module (loaded on the first call).
// Without the module the output plays nothing: its start() logs why and is false.
std::unique_ptr<WaveOutput> makeWaveOutput();
// Why the sound module could not be loaded; "" once it is. Loads it when not tried yet.
QString soundModuleError();
// The module's file name looked for; takes effect only before the first output is made.
void setSoundModuleName(const QString& name);

using WaveOutputFactory = std::function<std::unique_ptr<WaveOutput>()>;
// What createWaveOutput() makes; an empty function goes back to Qt Multimedia's.
void setWaveOutputFactory(WaveOutputFactory factory);
std::unique_ptr<WaveOutput> createWaveOutput();

}  // namespace platform::shell
