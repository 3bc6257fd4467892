#pragma once
// The pickup of message files other programs drop in the Send folder of the exchange folder: a
// windowless run the background cycle calls on every tick. It claims a file (or, where the
// folder lets it take nothing, remembers across starts what it sent of it), reads it, passes
// each record through the gate once and hands the messages to the sender. A "Send*.csv" is
// shown for review first; a "SilentSend*.csv" goes with nothing shown. What it leaves out or
// cannot take is named to the user.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "client/messaging/messagerecord.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/pickupfile.h"
#include "client/reminders/pickupscan.h"

namespace reminders {

// One message of a file: the record as read, and the message it goes as (its request line laid
// out by the gate).
struct PickupMessage {
    PickupRecord read;
    MSMS::MessageRecord message;
};

// The next file to take, as the run's scan finds it (pickupscan.h).
std::optional<PickedFile> NextPickupFile();

// Has a later scan hand the file on again, though it is unchanged since it was handed on.
void LookAgainAtPickupFile(const QString& path);

// Claims the file (renamed to "<name>.taken"), reads it, keeps its messages in the outbox and
// only then removes it (or, when something of it was left out, keeps it under a name the scan
// passes over), or shows them for review; what was left out is named after that. A claimed file
// a stopped copy left behind is taken up the same way: its messages are kept under the same key.
void TakePickupFile(const PickedFile& file);

// One tick of the background cycle: the next files, taken (a file to review alone, silent ones
// several at a time); the user is told when many wait.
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

// Shows the messages of a file to review: `letGo` lets the file go once she sends them or closes
// the list (empty when there is nothing to let go), `runKey` is the run her Send keeps them as.
// Gives the object that shows them: the file stays claimed while it lives.
using PickupReviewer = std::function<QObject*(std::vector<PickupMessage> messages,
                                              std::function<void()> letGo,
                                              const QString& runKey)>;
// Who shows files to review; registered by the window that does, as kinds of runs are.
void RegisterPickupReviewer(PickupReviewer reviewer);

// Lets a caller see each step a file goes through: "claiming" (about to take it), "claimed",
// "kept" (its messages in the outbox, the file not yet let go), "settled" and, for a file to
// review, "shown"; and "listed" when the scan lists the folder anew.
void SetPickupStepWatch(std::function<void(const char* step)> watch);
// The clock a tick's budget for taking files is measured by, in milliseconds (tests); empty:
// the steady clock.
void SetPickupTickClock(std::function<qint64()> ms);

}  // namespace reminders
