#include "client/records/clsCSV_Read.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include "platform/base/paths.h"
#include "platform/base/safefile.h"
#include "platform/base/text.h"
#include "platform/ui/messagebox.h"

namespace {

// A read that keeps failing is given up after this many boxes rather than looping for ever.
constexpr int MaxReadAttempts = 3;

}  // namespace

clsCSV_Read::clsCSV_Read() = default;
clsCSV_Read::~clsCSV_Read() = default;

void clsCSV_Read::setFieldSeperator(const QString& separator) {
    separator_ = platform::text::trimBlanks(separator);
}

void clsCSV_Read::setFilename(const QString& path, bool sharedFolder) {
    filename_ = path;
    records_.setDevice(nullptr);
    file_.reset();
    detected_ = false;
    auto f = std::make_unique<QFile>(platform::paths::resolve(path));
    // Another program writes the file, perhaps as another user: its owner is not checked.
    if (sharedFolder ? platform::files::openInSharedFolder(*f, QIODevice::ReadOnly, nullptr, true)
                     : f->open(QIODevice::ReadOnly))
        file_ = std::move(f);
    records_.setDevice(file_.get());
}

bool clsCSV_Read::readFailed(int attempt) {
    platform::ui::MsgBox(file_->errorString(), platform::ui::OKOnly);
    if (attempt >= MaxReadAttempts) {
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
    for (int attempt = 1;; ++attempt) {
        switch (records_.next(separator_)) {
            case records::CsvRecords::Result::Record:
                return true;
            case records::CsvRecords::Result::End:
                return false;
            case records::CsvRecords::Result::TooManyFields:
                platform::ui::MsgBox(
                    QStringLiteral("Line %1 of %2 has more than %3 fields, more than this program "
                                   "reads.")
                        .arg(records_.recordLine())
                        .arg(QDir::toNativeSeparators(filename_),
                             QLocale(QLocale::English).toString(records::CsvRecords::MaxFields)),
                    platform::ui::OKOnly);
                return false;
            case records::CsvRecords::Result::ReadFailed:
                if (!readFailed(attempt)) return false;
                break;
        }
    }
}

QString clsCSV_Read::GetField(int FieldNum) const {
    if (FieldNum < 1 || FieldNum > records_.fieldCount()) return QString();
    return platform::text::trimBlanks(records_.field(FieldNum - 1));
}
