#include "client/records/clsCSV_Read.h"

#include <QFile>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/ui/messagebox.h"

namespace {

// A read that keeps failing is given up after this many boxes rather than looping for ever.
constexpr int MaxReadAttempts = 3;

QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' ')) ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' ')) --e;
    return s.mid(b, e - b);
}

// What one piece of a record means once its runs of quotes are read.
enum class Token : char { Text, LiteralQuote, Toggle, Separator };

}  // namespace

clsCSV_Read::clsCSV_Read() = default;
clsCSV_Read::~clsCSV_Read() = default;

void clsCSV_Read::setFieldSeperator(const QString& separator) { separator_ = trimBlanks(separator); }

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
    return trimBlanks(fields_.at(FieldNum - 1));
}

QStringList clsCSV_Read::splitRecord(const QString& record, const QString& separator) {
    if (record.isEmpty()) return {};
    const qsizetype n = record.size();
    const qsizetype sepLen = separator.size();
    auto separatorAt = [&](qsizetype i) {
        return sepLen > 0 && i >= 0 && i + sepLen <= n &&
               QStringView(record).mid(i, sepLen) == separator;
    };

    // Pass 1: each run of quotes becomes literal quotes and at most one toggle. Three quotes
    // next to a separator are a field's opening (or closing) quote and an escaped quote; the
    // rest of a run pairs up from the left into escaped quotes, an odd one left over toggles.
    std::vector<Token> kinds;
    std::vector<QChar> chars;
    kinds.reserve(n);
    chars.reserve(n);
    int toggles = 0;
    for (qsizetype i = 0; i < n;) {
        if (separatorAt(i)) {
            kinds.push_back(Token::Separator);
            chars.push_back(QChar());
            i += sepLen;
            continue;
        }
        if (record.at(i) != QLatin1Char('"')) {
            kinds.push_back(Token::Text);
            chars.push_back(record.at(i));
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && record.at(j) == QLatin1Char('"')) ++j;
        qsizetype run = j - i;
        const bool leading = separatorAt(i - sepLen) && run >= 3;
        if (leading) run -= 3;
        const bool trailing = separatorAt(j) && run >= 3;
        if (trailing) run -= 3;
        const qsizetype literal = (leading ? 1 : 0) + run / 2 + (trailing ? 1 : 0);
        for (qsizetype k = 0; k < literal - (trailing ? 1 : 0); ++k) {
            kinds.push_back(Token::LiteralQuote);
            chars.push_back(QChar());
        }
        if (run % 2) {
            kinds.push_back(Token::Toggle);
            chars.push_back(QChar());
            ++toggles;
        }
        if (trailing) {
            kinds.push_back(Token::LiteralQuote);
            chars.push_back(QChar());
        }
        i = j;
    }

    // Pass 2: toggles pair up in order; separators between a pair are text. A last toggle
    // without a partner stays in the text as a quote.
    QStringList fields;
    QString field;
    bool inQuotes = false;
    int seen = 0;
    for (size_t t = 0; t < kinds.size(); ++t) {
        switch (kinds[t]) {
        case Token::Text:
            field += chars[t];
            break;
        case Token::LiteralQuote:
            field += QLatin1Char('"');
            break;
        case Token::Toggle:
            ++seen;
            if (seen == toggles && toggles % 2)
                field += QLatin1Char('"');
            else
                inQuotes = !inQuotes;
            break;
        case Token::Separator:
            if (inQuotes) {
                field += separator;
            } else {
                fields.append(field);
                field.clear();
            }
            break;
        }
    }
    fields.append(field);
    return fields;
}
