#pragma once
// Sound files and the reply sound. MSound::PlayReplySound (the messaging client's) picks the
// sound from the settings; the player here plays wave files for it, one at a time.
#include <QString>

#include "client/messaging/replysound.h"

namespace MSound {

// Plays a wave file (a program path: ".\MessageIn.Wav" is found in the current folder in any
// case) and returns when it has ended: true when it was played. A file that is missing or
// cannot be played gives false and no other sound; while a sound plays, another is skipped
// (false).
bool PlayWave(const QString& file);

// Hands PlayWave and the desktop's beep to the reply sound (at start).
void InstallSoundPlayer();

// The longest a sound is waited for.
constexpr int MaxSoundMs = 30000;

}  // namespace MSound
