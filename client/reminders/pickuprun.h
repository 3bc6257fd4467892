#pragma once
// The pickup of message files other programs drop in the Send folder of the exchange folder: a
// windowless run the background cycle calls on every tick. It claims a file (or, where the
// folder lets it take nothing, remembers across starts what it sent of it), reads it, passes
// each record through the gate once and hands the messages to the sender. A "Send*.csv" is
// shown for review first; a "SilentSend*.csv" goes with nothing shown. What it leaves out or
// cannot take is named to the user.
#include <QString>
#include <optional>
#include <vector>

#include "client/messaging/messagerecord.h"
#include "client/reminders/pickupfile.h"

namespace reminders {

// One message of a file: the record as read, and the message it goes as (its request line laid
// out by the gate).
struct PickupMessage {
    PickupRecord read;
    MSMS::MessageRecord message;
};

// A file the scan hands on.
struct PickedFile {
    QString path;
    bool review = false;  // a "Send*.csv": shown for review before anything goes
};

// The first "Send*.csv" (to review) or else, while no file to review waits, the first
// "SilentSend*.csv" (sent at once), any letter case, in the Send folder of ExternalApp\Folder (or
// of the start folder), each as the exchange folder's object lists it. A file handed on before
// and still there unchanged is passed over, and so is one its writer is still at. A file to
// review its writer keeps at holds the silent ones back for HeldBackSeconds at most; it is then
// named once (a box while the main window is up, else the tray, and the program log).
std::optional<PickedFile> NextPickupFile();
inline constexpr qint64 HeldBackSeconds = 120;

// Has a later scan hand the file on again, though it is unchanged since it was handed on.
void LookAgainAtPickupFile(const QString& path);

// Claims the file (renamed to a name the scan does not match), reads and removes it, then
// sends its messages or shows them for review; what was left out is named after that, and the
// file is then kept under a name the scan passes over.
void TakePickupFile(const PickedFile& file);

// One tick of the background cycle: the next file, taken.
void ScanCsvPickupFolder();

// The sending step of the pickup: messages laid out by the gate go to the sender, in the
// batch-send window when `show`.
void HandToSender(std::vector<MSMS::MessageRecord> laidOut, bool show);

}  // namespace reminders
