#pragma once
// The sound played when a collection has saved replies. The setting names the sound: "BEEP" is
// the system beep, empty is silence, anything else a wave file that the program's sound player
// (installed by the shell at start-up) plays.
#include <QString>
#include <functional>

namespace MSound {

// Plays the sound of the setting SMS\MInSound (default ".\MessageIn.Wav"); failures are not
// reported.
void PlayReplySound();

// The player of wave files; with none installed a file is not played.
using WavePlayer = std::function<void(const QString& file)>;
void SetWavePlayer(WavePlayer player);
// Called instead of the system beep when set (tests).
void SetBeeper(std::function<void()> beeper);

}  // namespace MSound
