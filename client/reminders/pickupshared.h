#pragma once
// What the pickup keeps in the working folder's SMSLog.MDB, so that every PC working in the
// folder sees it alike: what was sent from the message files nobody could take out of their
// folder, and the claims on files being taken where the folder lies on a share whose locks the
// other PCs do not see.
#include <QString>
#include <functional>
#include <vector>

namespace reminders::pickup {

// A remembered read of a file that could not be taken: the digest of the file's name in its
// folder (the same on every PC, whatever its mount), the PC that read it (the device and node in
// its entry mean something there only), and the entry itself.
struct StoredRead {
    qint64 id = 0;  // its row; below 0 for an entry of this PC's settings
    QString name;   // "" for an entry an earlier version kept, known by its path's digest
    QString reader;
    QString entry;
};

// This PC as a row's reader: its host name and machine id.
const QString& ThisReader();

// Every remembered read. Entries an earlier version kept in this PC's settings are moved into the
// database first (once). Where the database cannot be used, the settings' entries, and
// `inDatabase` says so.
std::vector<StoredRead> RememberedReads(bool* inDatabase = nullptr);
// In one transaction: the rows `drop` picks from every remembered read go, and `read` is
// remembered (its id is ignored). Where the database cannot be used the settings hold it as
// before.
void RememberRead(const StoredRead& read,
                  const std::function<std::vector<qint64>(const std::vector<StoredRead>&)>& drop);

// The claim on a file being taken, as every PC sees it: its row names the copy that holds it,
// whose counter moves while it holds it. `key` names the claimed file alike on every PC.
enum class SharedClaim {
    Held,           // this copy holds it now
    HeldElsewhere,  // a copy that still works holds it
    NoDatabase,     // there is no database to use: the folder's own lock alone holds it
    Unknown,        // the database stayed locked: taken as held, and looked at again
};
SharedClaim TakeSharedClaim(const QString& key);
// Whether another copy that still works holds the claim `key`.
bool SharedClaimHeldElsewhere(const QString& key);
// This copy still holds the claims `keys`: their counters move on.
void BeatSharedClaims(const std::vector<QString>& keys);
// Claims of copies that are gone (their process ended, their PC restarted, or their counter
// stood still for long enough) are forgotten.
void PruneSharedClaims();
// This copy lets go of the claim `key`.
void DropSharedClaim(const QString& key);

}  // namespace reminders::pickup
