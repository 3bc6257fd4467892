/*
 * Plays the reply sound that the setting names, through a wave player and a beeper kept in
 * function-local statics, so whatever SetWavePlayer or SetBeeper installs is used by every later
 * call.
 */
#include "client/messaging/replysound.h"

#include <QApplication>

#include "client/messaging/servicesettings.h"
#include "platform/settings/settings.h"

namespace MSound {

namespace {
// Built on first use and empty until SetWavePlayer, so wave files stay silent until a player is
// installed.
WavePlayer& player() {
    static WavePlayer p;
    return p;
}
// Empty until SetBeeper; while empty, the system beep is used.
std::function<void()>& beeper() {
    static std::function<void()> b;
    return b;
}
}  // namespace

void SetWavePlayer(WavePlayer p) { player() = std::move(p); }
void SetBeeper(std::function<void()> b) { beeper() = std::move(b); }

void PlayReplySound() {
    try {
        const QString sound = platform::settings::GetSetting(MSMS::SettingsApp, QStringLiteral("SMS"),
                                                             QStringLiteral("MInSound"),
                                                             QStringLiteral(".\\MessageIn.Wav"));
        if (sound.isEmpty()) return;
        // The match ignores case, so "beep" and "Beep" also give the beep.
        if (sound.toUpper() == QLatin1String("BEEP")) {
            if (beeper())
                beeper()();
            else
                QApplication::beep();
            return;
        }
        if (player()) player()(sound);
    } catch (...) {
        // The sound is a courtesy; nothing the user asked for depends on it.
    }
}

}  // namespace MSound
