#pragma once
// The pickup of message files other programs drop in the Send folder of the exchange folder: a
// windowless run the background cycle calls on every tick. It claims a file (or, where the
// folder lets it take nothing, remembers across starts what it sent of it), reads it, passes
// each record through the gate once and hands the messages to the sender. A "Send*.csv" is
// shown for review first; a "SilentSend*.csv" goes with nothing shown. What it leaves out or
// cannot take is named to the user.
#include <sys/stat.h>

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "client/messaging/messagerecord.h"
#include "client/reminders/messagingadapter.h"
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
    // The file as the scan found it finished: the claim takes this file or none.
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    timespec changed{};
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

// Claims the file (renamed to "<name>.taken"), reads it, keeps its messages in the outbox and
// only then removes it (or, when something of it was left out, keeps it under a name the scan
// passes over), or shows them for review; what was left out is named after that. A claimed file
// a stopped copy left behind is taken up the same way: its messages are kept under the same key.
void TakePickupFile(const PickedFile& file);

// One tick of the background cycle: the next file, taken.
void ScanCsvPickupFolder();

// The sending step of the pickup: the messages of an unattended file are kept in the outbox as
// the run `key` (the file as it was read) before the file is let go, and sent by that run; a
// key kept before is finished from where it stands instead, never sent again.
RunStart HandToSender(const QString& key, const std::vector<PickupMessage>& messages);
// The review window's Send: the messages as she left them (each `message` laid out by the gate,
// with her text), at `sendAt` when she chose a moment (else each at its file's), are kept in the
// outbox as the run `key` of the file, the same run an unattended file's would be, and go in the
// batch-send window; what a break leaves goes on without a window. Without a key they go in the
// batch-send window alone. Sending unless they could not be kept (she was told).
RunStart SendReviewed(const QString& key, const std::vector<PickupMessage>& messages,
                      const QDateTime& sendAt, int timeZone);

// The kind of the pickup's runs in the kept outbox.
inline const QString PickupRunKind = QStringLiteral("pickup");

// Lets a caller see each step a file goes through: "claiming" (about to take it), "claimed",
// "kept" (its messages in the outbox, the file not yet let go), "settled" and, for a file to
// review, "shown".
void SetPickupStepWatch(std::function<void(const char* step)> watch);

}  // namespace reminders
