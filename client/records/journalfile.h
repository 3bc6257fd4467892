#pragma once
// A journal file of the working folder as bytes: appending lines to one that a single writer
// holds, reading every line of one a piece at a time, cutting what a killed writer left at its
// end, and setting aside lines that are no rows. Every name is opened, renamed and removed
// through the folder's object (platform/base/sharedfolder.h), relative to its descriptor.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "client/records/journallines.h"

namespace platform::files {
class SharedFolder;
}

namespace records {

// Appends lines to a journal that it alone writes, holding the journal's lock from its first
// line until it ends: no replay of another copy touches the file meanwhile. No sync: what was
// written survives the program's death (not the machine's). Lines are copied into a region of
// zero bytes appended to the journal and mapped shared, which a kill leaves to the file as it
// does a write, so a line costs no system call; where the journal cannot be mapped, each line
// takes one write. Readers of the journal take zero bytes as nothing. At a clean end the
// unwritten part of the region is cut off again.
class JournalAppender {
public:
    // The journal at `path`, in a folder opened for it with the working folder's table.
    explicit JournalAppender(const QString& path);
    JournalAppender(std::shared_ptr<const platform::files::SharedFolder> folder, QString name);
    ~JournalAppender();
    JournalAppender(const JournalAppender&) = delete;
    JournalAppender& operator=(const JournalAppender&) = delete;

    // Opens the journal, or makes it new and private when nothing is under its name. False when
    // it cannot; held() then tells whether something that is no journal of this user's holds
    // the name (or the name it is made under).
    bool open();
    // False when the line is not in the journal, also when another program holds its lock.
    bool append(const QByteArray& line);
    // Puts what was appended on the disk.
    bool sync();
    // Sees that the next `size` bytes of lines go into room the disk has given the journal
    // already (its region of zero bytes, grown when short), so that no full disk refuses them.
    bool reserve(qint64 size);
    // Gives each line the journal holds to `take`, read a piece at a time through the
    // appender's own descriptor: where locks are the process's (NFS), closing any other
    // descriptor of the file would let its lock go. 0, or the error that stopped the read.
    int forEachLine(const journal::LineSplitter::Take& take) const;
    // Removes the journal, still under its lock, and ends.
    void remove();

    const QString& name() const { return name_; }
    QString path() const;
    bool held() const { return held_; }
    // Why the last open, append or sync failed, naming the journal.
    const QString& error() const { return error_; }
    // The errno behind error(), naming its cause (a full disk, a lost share, a refused lock); 0
    // when it is none of the file system's (another program holds the journal).
    int errorNumber() const { return errorNumber_; }

private:
    // Appends a region of zero bytes that takes at least `size` bytes, and maps it.
    bool grow(qint64 size);
    // Unmaps the region and closes the journal, which lets its lock go; with `trim`, the
    // region's unwritten part is cut off when the journal still ends with it.
    void release(bool trim);
    void failed(int error);
    // Ends an open whose lock the file system refused; false.
    bool lockRefused(int error);

    std::shared_ptr<const platform::files::SharedFolder> folder_;
    QString name_;
    int fd_ = -1;
    char* map_ = nullptr;  // the region, from the start of its first page
    qint64 mapFrom_ = 0;   // where in the file map_ begins
    qint64 at_ = 0;        // where the next line goes
    qint64 regionEnd_ = 0;
    bool unmapped_ = false;  // the journal took no mapping: lines go by write from now on
    bool held_ = false;
    QString error_;
    int errorNumber_ = 0;
};

namespace journalfile {

// Gives each line of the journal open on `fd` to `take`, reading a piece at a time. A hole (a
// region of a sparse file never written) reads as zero bytes and is passed over unread. Returns
// 0 at the end of the file, or the error (errno) of a read that failed: that is no end, and the
// line it cut is not given.
int forEachLine(int fd, const journal::LineSplitter::Take& take);
// The most bytes forEachLine reads at a time (64 KiB); tests set fewer, so that a journal of a
// few hundred rows takes as many reads as one of thousands. Below 1: the usual again.
void SetReadPieceBytes(int bytes);
// A sentence for a journal whose read failed with `error`.
QString readFailure(int error, const QString& shown);
// The lines of the journal open on `fd`, counted without reading them as rows.
int countLines(int fd);
// The first line of the journal open on `fd` that is a row numbered in a run.
std::optional<journal::Row> firstNumberedRow(int fd);
// Cuts the zero bytes off the end of a journal whose writer is gone: a killed appender leaves
// the rest of its region, which nothing will fill.
void cutZeroEnd(int fd);
// A sentence for a write that failed with `error`: a full disk is named as such.
QString writeFailure(int error, const QString& shown);
// What is wrong with a journal is told once per run of the program, not at every look.
void tellOnce(const QString& text);
// Lines of the journal `from` that are not rows of the log go where a person can look at them,
// and the send log says where they came from.
void setAside(const platform::files::SharedFolder& folder, const QList<QByteArray>& lines,
              const QString& from);

}  // namespace journalfile
}  // namespace records
