#pragma once
// What the pickup remembers across starts of the message files the user could not take out of
// their folder (another user's file in a sticky folder, another program's folder): each is sent
// once and left there, and what was sent of it is remembered by the file's identity and content.
// Also the few lists of names told once, and the digests the run keys its files by.
#include <sys/stat.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "client/reminders/pickupfile.h"
#include "platform/base/sharedfolder.h"

namespace reminders::pickup {

// The section of the settings the pickup keeps its folder and its memory in.
extern const QString PickupSection;

// The list remembered under `key`.
QStringList rememberedList(const QString& key);
// Adds `entry` to the list under `key`; false when it was there already.
bool rememberOnce(const QString& key, const QString& entry);
// A short digest of `bytes`.
QString digest(const QByteArray& bytes);

// The unattended files whose messages were handed to the sender, each by the key its run is kept
// under (its name, last change, size and bytes) with when it went. Kept in her settings, outside
// the working folder: a copy of the working folder and the exchange folder put back from before
// a file went would otherwise make it a new file, and send its messages again.
void rememberFileWent(const QString& runKey, const QDateTime& when, int messages,
                      const QString& name);
// When the file of `runKey` went, as remembered; invalid when it is not.
QDateTime whenFileWent(const QString& runKey);
// A file that went from the current working folder, as remembered.
struct FileWent {
    QString runKey;
    QDateTime when;
    int messages = 0;
    QString name;
};
std::vector<FileWent> filesWentFromHere();


// What was read of a file the user could not take, remembered across starts so that each of
// its records goes once, whatever its writer does to the file later: the device and node it
// lies on, how many bytes it held, a digest of those bytes, the line on which the last record
// read began, a digest of its path, the start and the day it was last read at, a digest of
// each record sent (a record repeated in the file as often as it is there), the line of a
// record left unfinished at its end and not named yet, and the file's birth where its file
// system keeps one. A record counts as sent only within the file it went from: the same node
// written again in place, or a file saved anew under its name that still begins with every
// byte read before. Entries written before the records were kept have four fields, or five
// with the path: the records through their last line went when the bytes they knew are still
// the file's first.
struct UntakenRead {
    QString node;
    qint64 size = 0;
    QString digest;
    qint64 lastLine = 0;
    QString path;
    qint64 start = 0;
    qint64 day = 0;
    QStringList records;
    qint64 unfinished = 0;
    QString birth;
    bool knowsRecords = true;
    // Not in the entry: the digest of the file's name in its folder, the same on every PC; the
    // entry as it was stored; and the stored entry of the read this one went on from, which it
    // replaces.
    QString name;
    QString stored;
    QString continues;

    static std::optional<UntakenRead> parse(const QString& entry) {
        const QStringList f = entry.split(u':');
        if (f.size() != 4 && f.size() != 5 && f.size() < 9) return std::nullopt;
        UntakenRead r;
        r.node = f[0];
        r.size = f[1].toLongLong();
        r.digest = f[2];
        r.lastLine = f[3].toLongLong();
        if (f.size() >= 5) r.path = f[4];
        r.knowsRecords = f.size() >= 9;
        if (r.knowsRecords) {
            r.start = f[5].toLongLong();
            r.day = f[6].toLongLong();
            r.records = f[7].split(u',', Qt::SkipEmptyParts);
            r.unfinished = f[8].toLongLong();
        }
        if (f.size() >= 10) r.birth = f[9];
        return r;
    }
    QString entry() const {
        QString e = QStringLiteral("%1:%2:%3:%4:%5:%6:%7:%8:%9")
                        .arg(node)
                        .arg(size)
                        .arg(digest)
                        .arg(lastLine)
                        .arg(path)
                        .arg(start)
                        .arg(day)
                        .arg(records.join(u','))
                        .arg(unfinished);
        if (!birth.isEmpty()) e += u':' + birth;
        return e;
    }
    // The same file as `other` remembered: its node, and its birth where both know one (a node
    // freed by a removed file may be a new file's).
    bool sameFile(const UntakenRead& other) const {
        return node == other.node &&
               (birth.isEmpty() || other.birth.isEmpty() || birth == other.birth);
    }
};

// A record as read, whatever line ends or quotes held it.
QString recordDigest(const PickupRecord& r);
// The digest of the first `size` bytes of the file open on `fd`; "" when fewer can be read.
QString prefixDigest(int fd, qint64 size);
// Whether the file `now` is no longer as it was `then`: its size or its last change moved.
bool changedSince(const struct stat& now, const struct stat& then);
// The device and node of a file, as the memory keeps them.
QString nodeOf(const struct stat& st);
// When the file open on `fd` was made, where its file system keeps that; "" where not.
QString birthOf(int fd);

// What is known of a file the user could not take before it is read again.
struct UntakenPlan {
    bool known = false;       // read before, as this file
    bool unchanged = false;   // its bytes are those read before
    UntakenRead was;          // as remembered
    UntakenRead now;          // to remember once read: what it is now, what was sent
    qint64 sentThrough = 0;   // an entry of the older form: the records through here went
    qint64 namedThrough = 0;  // the records and lines refused up to here were named
};

// What is known of the file open on `fd` (at `path`) before it is read again.
UntakenPlan untakenPlan(int fd, const QString& path);
// Remembers what was read of an untaken file, in place of what was remembered of it (by any PC
// in the folder). Past the bounds, the oldest entries of files no longer in `folder` go; an entry
// of a file still there never does, whatever others leave there, or its messages would go again.
void rememberUntakenRead(const UntakenRead& read, const platform::files::SharedFolder& folder);

}  // namespace reminders::pickup
