/*
 * Wraps a CsvRecords reader around a QFile opened from a path or from a descriptor it takes over.
 * setFilename and setDescriptor each reset all per-file state. LoadNextLine then detects the
 * encoding once, finds the separator once when it is taken from the file, and reads records one at
 * a time. Every failed read goes through readFailed, which retries up to three times and then
 * drops the file and records why in ReadFailure. Records with too many fields are passed over and
 * their lines kept for RefusedLinesText.
 */
#include "client/records/clsCSV_Read.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/db/owndatabase.h"
#include "platform/ui/messagebox.h"

namespace {

// A read that keeps failing is given up after this many boxes rather than looping for ever.
constexpr int MaxReadAttempts = 3;

}  // namespace

// Defined here rather than in the header because unique_ptr<QFile> needs the complete QFile type
// wherever it is destroyed.
clsCSV_Read::clsCSV_Read() = default;
clsCSV_Read::~clsCSV_Read() = default;

// Surrounding blanks are trimmed; LoadNextLine replaces this value when the separator is taken
// from the file.
void clsCSV_Read::setFieldSeperator(const QString& separator) {
    separator_ = platform::text::trimBlanks(separator);
}

void clsCSV_Read::setFilename(const QString& path) {
    filename_ = path;
    refusedLines_.clear();
    readFailure_.clear();
    // records_ is detached before the old QFile is destroyed, so it never points at a deleted
    // device.
    records_.setDevice(nullptr);
    file_.reset();
    detected_ = false;
    separatorFound_ = false;
    auto f = std::make_unique<QFile>(platform::paths::resolve(path));
    // A database this program has open is not read here: closing the file would drop its locks.
    if (!platform::db::IsOpenDatabase(f->fileName()) && f->open(QIODevice::ReadOnly))
        file_ = std::move(f);
    records_.setDevice(file_.get());
}

void clsCSV_Read::setDescriptor(int fd, const QString& name) {
    filename_ = name;
    refusedLines_.clear();
    readFailure_.clear();
    records_.setDevice(nullptr);
    file_.reset();
    detected_ = false;
    separatorFound_ = false;
    auto f = std::make_unique<QFile>();
    // On success the QFile closes fd when it is destroyed; on failure fd is closed here, so the
    // descriptor is always released.
    if (f->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        file_ = std::move(f);
    else
        ::close(fd);
    records_.setDevice(file_.get());
}

// Attempts 1 and 2 clear the error and return true so the caller tries again; attempt 3 records
// ReadFailure, detaches and drops the file, and returns false.
bool clsCSV_Read::readFailed(int attempt) {
    if (boxPerFailedRead_) platform::ui::MsgBox(file_->errorString(), platform::ui::OKOnly);
    if (attempt >= MaxReadAttempts) {
        readFailure_ = QStringLiteral("%1 could not be read to its end: %2")
                           .arg(QDir::toNativeSeparators(filename_), file_->errorString());
        records_.setDevice(nullptr);
        file_.reset();
        return false;
    }
    file_->unsetError();
    return true;
}

bool clsCSV_Read::detectEncoding() {
    // The file's encoding is only known from all of its bytes, so they are read through once.
    for (int attempt = 1;; ++attempt) {
        if (records_.detectEncoding()) return detected_ = true;
        if (!readFailed(attempt)) return false;
    }
}

bool clsCSV_Read::LoadNextLine() {
    if (!file_) return false;
    if (!detected_ && !detectEncoding()) return false;
    // Runs only until a separator is found, so it costs nothing after the first record.
    for (int attempt = 1; separatorFromFile_ && !separatorFound_; ++attempt) {
        QString found;
        if (records_.findSeparator(found)) {
            separator_ = found;
            separatorFound_ = true;
        } else if (!readFailed(attempt)) {
            return false;
        }
    }
    // attempt counts consecutive failed reads within this call, and each new call starts again at
    // 1.
    for (int attempt = 1;; ++attempt) {
        switch (records_.next(separator_)) {
            case records::CsvRecords::Result::Record:
                return true;
            case records::CsvRecords::Result::End:
                return false;
            case records::CsvRecords::Result::TooManyFields:
                // The reader is past it: the records after it are read as usual.
                refusedLines_.push_back(records_.recordLine());
                // Resetting to 0 makes the next loop's increment start at 1, so a refused record
                // does not count toward the three failures.
                attempt = 0;
                break;
            case records::CsvRecords::Result::ReadFailed:
                if (!readFailed(attempt)) return false;
                break;
        }
    }
}

QString clsCSV_Read::RefusedLinesText(const QString& shownName) const {
    if (refusedLines_.empty()) return QString();
    // The English locale adds group separators to the numbers.
    const QLocale english(QLocale::English);
    // A box lists a few; a file of many such lines is named by its first ones.
    constexpr std::size_t Listed = 5;
    QStringList lines;
    for (std::size_t i = 0; i < refusedLines_.size() && i < Listed; ++i)
        lines << english.toString(refusedLines_[i]);
    const bool one = lines.size() == 1;
    QString which = lines.join(QStringLiteral(", "));
    if (refusedLines_.size() > Listed)
        which +=
            QStringLiteral(" and %1 more").arg(english.toString(refusedLines_.size() - Listed));
    else if (!one)
        which = lines.mid(0, lines.size() - 1).join(QStringLiteral(", ")) +
                QStringLiteral(" and ") + lines.back();
    return QStringLiteral("%1 %2 of %3 %4 more than %5 fields, more than this program reads")
        .arg(one ? QStringLiteral("Line") : QStringLiteral("Lines"), which, shownName,
             one ? QStringLiteral("has") : QStringLiteral("have"),
             english.toString(records::CsvRecords::MaxFields));
}

QString clsCSV_Read::GetField(int FieldNum) const {
    // Field numbers start at 1; a number outside 1 to FieldCount gives "".
    if (FieldNum < 1 || FieldNum > records_.fieldCount()) return QString();
    return platform::text::trimBlanks(records_.field(FieldNum - 1));
}
