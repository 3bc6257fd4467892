#pragma once
// The update service's files and the texts of the update window: the local "UpdateSettings.ini"
// that names the update server, the "Update.inf" description fetched from it, the comparison of
// versions, and the progress texts. Both files come from outside, so their readers take any
// bytes.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace updateservice {

// The items of "UpdateSettings.ini": host, folder on the host, port text; what the file lacks
// stays empty.
struct UpdateSettings {
    QString host;
    QString folder;
    QString port;
};
// Reads free-format list items: blanks before an item are skipped, an item ends at a comma or a
// line end, double quotes around an item are removed.
UpdateSettings ReadUpdateSettings(const QByteArray& bytes);
// The port the settings file gives, or 0 when its value is not a port (missing, 0, not a
// number, above 65535).
int SettingsPort(const QString& portText);

// Section "Version" of "Update.inf", each key read as the profile-string reader reads it: keys
// matched without regard to case, the first occurrence wins, blanks around the value and one pair
// of matching quotes removed, at most 1023 characters, "" when missing.
struct UpdateInf {
    QString Version, DOR, Filesize1, Filesize2, Whatsnew, DownloadSite, DownloadPath, DownloadFile,
        CloseProgramBeforeUpdate;
};
UpdateInf ReadUpdateInf(const QByteArray& bytes);
// One key of one section of an INI text, as above.
QString ProfileString(const QString& text, const QString& section, const QString& key);

// The one reading of a Yes/No value of "Update.inf", for what the window says and what it does:
// Yes when its first word is "yes" in any case ("Yes", "yes.", "Yes please"); anything else,
// "Yesterday" among it, is No.
bool IsYes(const QString& value);

// Compares two version texts part by part ("2.0.9" < "2.0.10"); each part by its leading number,
// then by its remaining text; missing parts count as 0. Negative, 0 or positive.
int CompareVersions(const QString& a, const QString& b);

// The installer's file name as the description gives it, when it is safe to write in the
// download folder: "" for an empty or hidden name, a name with a path separator or "..", or one
// with control characters or invisible format marks (a direction override among them).
QString SafeDownloadName(const QString& name);

// Whether a name is one of the program's own files (its databases, settings and query files,
// logs and the update description), in any case: an update may never be saved under one.
bool IsProgramFileName(const QString& name);

// The manifest the publisher signs beside each installer ("<file>.manifest", section
// "Manifest"): the installer's file name, its version and the SHA-256 of its bytes in hex.
struct UpdateManifest {
    QString File, Version, SHA256;
};
UpdateManifest ReadUpdateManifest(const QByteArray& bytes);

// "HH:MM:SS" for a number of seconds; hours beyond 23 are shown whole ("25:00:00").
QString TimeLeftText(qint64 seconds);
// A speed with two decimals and no digit before the point below 1 ("12.34", ".50").
QString SpeedText(double kiloBytesPerSecond);

}  // namespace updateservice
