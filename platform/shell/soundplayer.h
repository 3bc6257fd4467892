#pragma once
// What the sound module gives: a player of wave files over Qt Multimedia, which the shell loads
// only when the first sound plays, so a program start does not pay for Qt Multimedia's libraries.
// The module knows nothing else of the program.
#include <QString>
#include <functional>

namespace platform::shell {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // As WaveOutput::start; `finished` (given when made) follows a true.
    virtual bool start(const QString& file) = 0;
    virtual bool isPlaying() const = 0;
};

using SoundFinished = std::function<void(bool played)>;

}  // namespace platform::shell

// The module's one entry point; the player calls `finished` when a sound has ended.
#define ORLIMAR_SOUND_ENTRY "orlimar_make_sound_player"
using OrlimarMakeSoundPlayer = platform::shell::SoundPlayer* (*)(platform::shell::SoundFinished);
