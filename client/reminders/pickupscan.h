#pragma once
// The pickup's scan of the Send folder of the exchange folder: which message file is finished
// and taken next, which waits for its writer, for a sync client's conflict copy or for an office
// program's lock file, and what the user is told of them.
#include <sys/stat.h>
#include <time.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::files {
class SharedFolder;
}

namespace reminders {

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

// How long a file to review its writer keeps at holds the silent ones back at most; it is then
// named once (a box while the main window is up, else the tray, and the program log).
inline constexpr qint64 HeldBackSeconds = 120;
// A claimed file whose messages the database would not keep is read again this long after (the
// pickup's words say "each minute").
inline constexpr qint64 KeepAgainSeconds = 60;
// At most this many files are taken at a tick of the background cycle.
inline constexpr int FilesPerTick = 50;
// The user is told, once while it lasts, when more files wait than a tick takes.
inline constexpr int WaitingToldFrom = FilesPerTick;

namespace pickup {

// A drop is claimed under its name and this suffix while it is read and kept.
extern const QString ClaimedSuffix;
bool isClaim(const QString& path);
// Whether a claimed name (as `st` shows it) may be one this program made: in a sticky folder a
// drop can be renamed only by its owner, so there another user's claim is theirs, planted, and
// never taken up as a stopped copy's.
bool mayBeOurClaim(const platform::files::SharedFolder& folder, const struct stat& st);
// A claim is held by the copy that makes or takes it up: an exclusive lock on the file (flock),
// taken before the drop is renamed and kept until the file is let go; the system drops it with
// its holder, however that copy ends. On a share, whose locks another PC may not see, it is also
// a row of the working folder's log naming the copy, taken over only once that copy is gone (as a
// kept run is). Another copy (on another desk watching the same folder) never takes up a claim
// so held, whatever its age.
// Holds the claim `claim` (the drop's path once claimed) by the file `name` of `folder`; false
// only when another copy holds it. A file that cannot be opened holds nothing.
bool holdClaim(const platform::files::SharedFolder& folder, const QString& name,
               const QString& claim);
// Lets this copy's lock on `claim` go.
void releaseClaim(const QString& claim);
// Whether another copy holds the claim `path`.
bool claimHeldElsewhere(const QString& path);
// This copy still holds its claims: where a claim is a row every PC sees, its counter moves on
// (a few times within the while after which another PC judges it left behind).
void beatHeldClaims();

// A file as it was handed on: a file that is still there unchanged on a later tick could not
// be claimed, and is not handed on again.
QString fileIdentity(const QString& path);
// Tells the user of a message file that waits: a box while the main window is up, else the
// tray; the program log either way. The box does not wait for an answer.
void tellWaiting(const QString& text);

class PickupFolder;

// The scan, with what it keeps between the background cycle's ticks: the folder as last listed,
// the files handed on that are still there, those that wait and since when, and what was told.
class PickupScan {
public:
    PickupScan();
    ~PickupScan();
    PickupScan(const PickupScan&) = delete;
    PickupScan& operator=(const PickupScan&) = delete;

    // The first "Send*.csv" (to review) alone or else, while no file to review waits, the first
    // `most` "SilentSend*.csv" (sent at once), any letter case, in the Send folder of
    // ExternalApp\Folder (or of the start folder), each as the exchange folder's object lists
    // it. A file handed on before and still there unchanged is passed over, and so is one its
    // writer is still at. A file to review its writer keeps at holds the silent ones back for
    // HeldBackSeconds at most. A claim whose review `underReview` says is up is passed over.
    // The files the user may not read are named in one notice and passed over until they
    // change.
    std::vector<PickedFile> next(const std::function<bool(const QString& claim)>& underReview,
                                 int most);
    // How many files the last scan left for later, as more than `most` were ready.
    int waiting() const { return waiting_; }
    // Tells the user, once while it lasts, that `count` files wait when they are many.
    void tellWaitingFiles(int count);
    // Has a later scan hand the file on again, though it is unchanged since it was handed on.
    void lookAgain(const QString& path);
    // Has the file, as it is now, handed on again once KeepAgainSeconds have gone: its messages
    // could not be kept.
    void keepAgainLater(const QString& path);
    // Called whenever the folder is listed anew (once per change of it).
    std::function<void()> onListing;

private:
    void tellUnreadable(const QStringList& files);

    // The files found still being written, by path: since when, and whether the user was told.
    struct Busy {
        QDateTime since;
        bool told = false;
    };
    std::unique_ptr<PickupFolder> folder_;
    QSet<QString> handedOver_;
    QHash<QString, Busy> busy_;
    // The claimed files whose messages the database would not keep, by identity: when each is
    // read again.
    QHash<QString, QDateTime> keepAgainAt_;
    // The conflict copies named to the user, by drop and copy: named again only once gone and
    // back.
    QSet<QString> told_;
    int waiting_ = 0;
    bool waitingTold_ = false;
    QString shownFolder_;
};

}  // namespace pickup

}  // namespace reminders
