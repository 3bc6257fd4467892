#include "client/records/clsCSV_Read.h"

#include <QFile>

#include "platform/base/paths.h"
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

void clsCSV_Read::setFilename(const QString& path) {
    filename_ = path;
    file_.reset();
    loaded_ = false;
    content_.clear();
    pos_ = 0;
    auto f = std::make_unique<QFile>(platform::paths::resolve(path));
    if (f->open(QIODevice::ReadOnly)) file_ = std::move(f);
}

bool clsCSV_Read::loadContent() {
    // The file's encoding is only known from all of its bytes, so it is read at once.
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1) {
            file_->unsetError();
            file_->seek(0);
        }
        const QByteArray bytes = file_->readAll();
        if (file_->error() == QFileDevice::NoError) {
            content_ = platform::text::decodeOutsideText(bytes);
            loaded_ = true;
            return true;
        }
        platform::ui::MsgBox(file_->errorString(), platform::ui::OKOnly);
        if (attempt >= MaxReadAttempts) {
            file_.reset();
            return false;
        }
    }
}

QString clsCSV_Read::readRecordText() {
    // A line end inside quotes belongs to the field (as CR LF); CRs elsewhere are dropped.
    QString record;
    bool inQuotes = false;
    while (pos_ < content_.size()) {
        const QChar c = content_.at(pos_++);
        if (c == QLatin1Char('\n')) {
            if (!inQuotes) break;
            record += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\r')) {
            continue;
        } else {
            if (c == QLatin1Char('"')) inQuotes = !inQuotes;
            record += c;
        }
    }
    return record;
}

bool clsCSV_Read::LoadNextLine() {
    if (!file_) return false;
    if (!loaded_ && !loadContent()) return false;
    if (pos_ >= content_.size()) return false;
    record_ = readRecordText();
    fields_ = splitRecord(record_, separator_);
    return true;
}

QString clsCSV_Read::GetField(int FieldNum) const {
    if (FieldNum < 1 || FieldNum > fields_.size()) return QString();
    return platform::text::trimBlanks(fields_.at(FieldNum - 1));
}

QStringList clsCSV_Read::splitRecord(const QString& record, const QString& separator) {
    if (record.isEmpty()) return {};
    const qsizetype n = record.size();
    const qsizetype sepLen = separator.size();
    auto separatorAt = [&](qsizetype i) {
        return sepLen > 0 && i + sepLen <= n && QStringView(record).mid(i, sepLen) == separator;
    };
    auto quoteAt = [&](qsizetype i) { return i < n && record.at(i) == QLatin1Char('"'); };

    enum class State { FieldStart, Unquoted, Quoted };
    QStringList fields;
    QString field;
    State state = State::FieldStart;
    // Where the quote that is still open began, to read it again as text if it never closes.
    qsizetype openedAt = -1;
    qsizetype fieldsAtOpen = 0;
    QString fieldAtOpen;
    bool quotesAreText = false;

    for (qsizetype i = 0;;) {
        if (i >= n) {
            if (state != State::Quoted) break;
            // A quote never closed is text, and the separators after it split as usual.
            fields = fields.mid(0, fieldsAtOpen);
            field = fieldAtOpen + QLatin1Char('"');
            state = State::Unquoted;
            quotesAreText = true;
            i = openedAt + 1;
            continue;
        }
        if (state == State::Quoted) {
            if (quoteAt(i)) {
                if (quoteAt(i + 1)) {
                    field += QLatin1Char('"');
                    i += 2;
                } else {
                    state = State::Unquoted;
                    ++i;
                }
            } else if (separatorAt(i)) {
                field += separator;
                i += sepLen;
            } else {
                field += record.at(i++);
            }
            continue;
        }
        if (separatorAt(i)) {
            fields.append(field);
            field.clear();
            state = State::FieldStart;
            i += sepLen;
            continue;
        }
        if (quoteAt(i)) {
            // Inside a field's text a doubled quote is a quote and a lone one starts a quoted
            // stretch, as the record reader counted it; at a field's start it opens the field.
            if (quotesAreText || (state == State::Unquoted && quoteAt(i + 1))) {
                field += QLatin1Char('"');
                i += quoteAt(i + 1) ? 2 : 1;
            } else {
                openedAt = i;
                fieldsAtOpen = fields.size();
                fieldAtOpen = field;
                state = State::Quoted;
                ++i;
            }
            continue;
        }
        field += record.at(i++);
        state = State::Unquoted;
    }
    fields.append(field);
    return fields;
}
