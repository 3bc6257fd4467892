#include "client/messaging/answerframing.h"

#include <algorithm>
#include <iterator>

#include "client/records/replytext.h"

namespace MSMS {

namespace {

using Fields = AnswerKind::Fields;

// Answers whose value is free text with nothing asked after them wait this long for a rest
// that comes late (or for the connection's end): a pause inside a status word, a port or a
// reference is no end of it.
constexpr int kValueRestMs = 1500;
// A reply's header (a 25-character number, a name, the message id) and a text of ten joined
// messages of 160 characters.
constexpr qsizetype kReplyLongest = 400 + 1600;

const AnswerKind kKinds[] = {
    {.code = QLatin1StringView("01"), .whole = AnswerKind::Whole::AtOk, .manyTurns = true},
    {.code = QLatin1StringView("02"), .whole = AnswerKind::Whole::AtOk},
    {.code = QLatin1StringView("07"), .whole = AnswerKind::Whole::AtOk},
    {.code = QLatin1StringView("05"),
     .whole = AnswerKind::Whole::AtQuiet,
     .fields = Fields::ServerList,
     .restMs = kValueRestMs,
     .longest = 600},
    {.code = QLatin1StringView("06"),
     .whole = AnswerKind::Whole::AtQuiet,
     .fields = Fields::Reply,
     .endWord = QLatin1StringView("99"),
     .word = QLatin1StringView("Ok"),
     .senderText = true,
     .lateHeadMs = 500,
     .longest = kReplyLongest},
    {.code = QLatin1StringView("10"),
     .whole = AnswerKind::Whole::AtQuiet,
     .fields = Fields::Balance,
     .last = true,
     .textFrom = 15,
     .restMs = kValueRestMs,
     .values = {{.from = 15}}},
    {.code = QLatin1StringView("21"),
     .whole = AnswerKind::Whole::AtQuiet,
     .last = true,
     .restMs = kValueRestMs},
    // Only the status request reads its "OK" in any case.
    {.code = QLatin1StringView("31"),
     .whole = AnswerKind::Whole::AtQuiet,
     .fields = Fields::Status,
     .okCase = Qt::CaseInsensitive,
     .last = true,
     .label = QLatin1StringView("STATUS reported as :"),
     .restMs = kValueRestMs,
     .values = {{.from = 5}}},
    {.code = QLatin1StringView("51"),
     .whole = AnswerKind::Whole::AtFields,
     .fields = Fields::SignUp,
     // Accepted: the account and the password; refused, the words behind "Error".
     .values = {{.from = 6, .length = 9, .trimmed = true},
                {.from = 18, .length = 9, .trimmed = true},
                {.from = 9}}},
    // The card payment's words behind its "Ok".
    {.code = QLatin1StringView("57"), .values = {{.from = 6}}},
    {.code = QLatin1StringView("58"),
     .whole = AnswerKind::Whole::AtQuiet,
     .fields = Fields::Reference,
     .textFrom = 13,
     .restMs = kValueRestMs,
     .values = {{.from = 3, .length = 10, .trimmed = true}, {.from = 13, .trimmed = true}}},
};
// The kind whose answers are replies handed out.
const AnswerKind& replyKind() {
    static const AnswerKind& kind = KindOfAnswer(u"06");
    return kind;
}
const AnswerKind kOtherKind{};

// Whether `t`, which begins where the kind's answer goes, is its end word: none when the kind has
// none or `t` does not begin with its first character, Maybe while `t` is a piece of it.
std::optional<Begins> EndWordAt(QStringView t, const AnswerKind& kind) {
    if (!kind.endsCollection() || t.isEmpty() || t[0] != QChar(kind.endWord.front()))
        return std::nullopt;
    if (t.size() < kind.endWord.size())
        return kind.endWord.startsWith(t) ? Begins::Maybe : Begins::No;
    return t.startsWith(kind.endWord) ? Begins::Yes : Begins::No;
}

const QString& statusLabel() {
    static const QString label = QString(KindOfAnswer(u"31").label);
    return label;
}

// Free text from column `from` (1-based) on: open once its first character came.
AnswerShape openFrom(QStringView t, qsizetype from) {
    return t.size() >= from ? AnswerShape::OpenTail : AnswerShape::Incomplete;
}

bool amountWhole(QStringView t) {
    const qsizetype point = t.indexOf(u'.', 15);
    return point >= 0 && t.size() >= point + 3 && t[point + 1].isDigit() && t[point + 2].isDigit();
}

// The amount from column 16 read as a number reads it (blanks skipped, a sign, digits, one
// point): it looks cut when that reading runs to the end of what came without two decimals
// ("2" of "25.50"). One the reading stops inside (words, "25.5 AUD") has all it will have.
bool amountLooksCut(QStringView t) {
    bool begun = false;  // a sign comes first or not at all
    bool point = false;
    int decimals = 0;
    for (const QChar c : t.mid(15)) {
        if (c == u' ' || c == u'\t') continue;
        const bool sign = c == u'+' || c == u'-';
        if (sign && begun) return false;
        begun = true;
        if (c == u'.' && !point)
            point = true;
        else if (c.unicode() >= u'0' && c.unicode() <= u'9')
            decimals += point ? 1 : 0;
        else if (!sign)
            return false;
    }
    return decimals < 2;
}

bool hasValues(QStringView t, const AnswerKind& kind) {
    qsizetype end = 0;
    for (const AnswerKind::Column& c : kind.values)
        if (c.from >= 0 && c.length > 0) end = std::max(end, c.from + c.length);
    return t.size() >= end;
}

// The fixed parts of an accepted answer, by its kind.
AnswerShape acceptedShape(QStringView t, const AnswerKind& kind) {
    switch (kind.fields) {
        case Fields::SignUp:  // account in columns 7-15, password in 19-27
            return hasValues(t, kind) ? AnswerShape::Whole : AnswerShape::Incomplete;
        case Fields::Reply: {
            // Not before the sender's text has begun: a reply with its fields alone may be
            // followed by text that looks like anything, the end of the replies included.
            const qsizetype from = ReplyTextFrom(t);
            return from >= 0 && from < t.size() ? AnswerShape::OpenTail : AnswerShape::Incomplete;
        }
        case Fields::ServerList: {  // the last slot's port is open-ended
            qsizetype at = 0;
            for (const char* label : {"IP1 ", "PRT1 ", "IP2 ", "PRT2 ", "IP3 ", "PRT3 "}) {
                at = t.indexOf(QLatin1String(label), at);
                if (at < 0) return AnswerShape::Incomplete;
            }
            return openFrom(t, at + 6);
        }
        case Fields::Balance:  // the amount, whole with two decimals
            return amountWhole(t) ? AnswerShape::Whole : openFrom(t, 16);
        case Fields::Status: {  // the label, when the status has one, and its text
            qsizetype from = 5;
            while (from < t.size() && t[from] == u' ') ++from;
            const QStringView after = t.mid(from);
            if (after.size() < statusLabel().size() && QStringView(statusLabel()).startsWith(after))
                return AnswerShape::Incomplete;
            return openFrom(
                t, after.startsWith(statusLabel()) ? from + statusLabel().size() + 1 : from + 1);
        }
        case Fields::None:
        case Fields::Reference:
            break;
    }
    // Nothing read past the "Ok" when nothing came after it (a bare "21 Ok").
    if (t.size() == 5) return AnswerShape::Whole;
    return openFrom(t, 6);
}

}  // namespace

AnswerHead ReadAnswerHead(QStringView t) {
    AnswerHead h;
    int digits = 0;
    for (; digits < 2 && digits < t.size() && t[digits].isDigit(); ++digits)
        h.code = static_cast<qint16>(h.code * 10 + t[digits].digitValue());
    h.twoDigits = digits == 2;
    const QStringView word = t.mid(3);
    if (word.startsWith(u"Ok", Qt::CaseInsensitive)) {
        h.word = AnswerHead::Word::Ok;
        h.asWritten = word.startsWith(u"Ok");
    } else if (word.startsWith(u"Error", Qt::CaseInsensitive)) {
        h.word = AnswerHead::Word::Error;
        h.asWritten = word.startsWith(u"Error");
    }
    return h;
}

const AnswerKind& KindOfAnswer(QStringView code) {
    for (const AnswerKind& k : kKinds)
        if (code == k.code) return k;
    return kOtherKind;
}

QString AnswerValue(QStringView answer, QStringView code, int n) {
    const AnswerKind& kind = KindOfAnswer(code);
    if (n < 0 || n >= static_cast<int>(std::size(kind.values))) return {};
    const AnswerKind::Column c = kind.values[n];
    if (c.from < 0) return {};
    QString value = answer.mid(std::min(c.from, answer.size()), c.length).toString();
    if (!kind.label.isEmpty()) value.remove(kind.label);
    return c.trimmed ? value.trimmed() : value;
}

bool HasValues(QStringView answer, QStringView code) {
    return hasValues(answer, KindOfAnswer(code));
}

qsizetype ReplyTextFrom(QStringView answer) {
    const qsizetype at = records::ReplyMessageMarker(answer);
    return at < 0 ? -1 : at + 8;
}

bool IsEndOfReplies(QStringView answer, QStringView expected) {
    const AnswerKind& kind = KindOfAnswer(expected);
    return kind.endsCollection() && answer == kind.endWord;
}

bool FieldsWhole(QStringView t, QStringView expected) {
    const AnswerKind& kind = KindOfAnswer(expected);
    if (!t.startsWith(expected) || !ReadAnswerHead(t).ok(kind.okCase)) return true;
    switch (kind.fields) {
        case Fields::Balance:
            return !amountLooksCut(t);
        case Fields::Status: {
            // The label is the report's own and may be missing ("31 OK Delivered"), and five
            // characters are the empty status; a blank or a piece of the label with nothing
            // behind it is where the label and its status were cut off.
            if (t.size() == 5) return true;
            const QStringView after = t.mid(5).trimmed();
            if (after.startsWith(statusLabel()))
                return !after.mid(statusLabel().size()).trimmed().isEmpty();
            return !QStringView(statusLabel()).startsWith(after);
        }
        default:
            break;
    }
    // A bare "Ok" is a whole answer where the kind's words may be none (the cancel's).
    return acceptedShape(t, kind) != AnswerShape::Incomplete;
}

bool CutInHead(QStringView t, QStringView expected) {
    const AnswerKind& kind = KindOfAnswer(expected);
    if (expected.isEmpty() || t.isEmpty()) return false;
    if (kind.fields == Fields::Reply || kind.fields == Fields::Reference) return false;
    for (const QLatin1StringView word : {QLatin1StringView("Ok"), QLatin1StringView("Error")})
        if (HeadForm(t, expected, word, Qt::CaseInsensitive) == Begins::Maybe) return true;
    return false;
}

bool CutInFixedParts(QStringView t, QStringView expected) {
    const AnswerKind& kind = KindOfAnswer(expected);
    if (expected.isEmpty() || t.isEmpty()) return false;
    // Inside its head, whatever the kind: the code, the blank, the first word ("02 O", "2").
    if (CutInHead(t, expected)) return true;
    if (!t.startsWith(expected)) return false;
    switch (kind.fields) {
        case Fields::Reference:  // no "Ok": the biller code fills columns 4-13
            return t.size() < kind.textFrom;
        case Fields::Balance:
        case Fields::ServerList:
            break;
        case Fields::Status:
            if (t.size() == 5) return false;  // a bare "Ok": the status is empty
            break;
        case Fields::None:
        case Fields::Reply:
        case Fields::SignUp:
            return false;
    }
    return ReadAnswerHead(t).ok(kind.okCase) && acceptedShape(t, kind) == AnswerShape::Incomplete;
}

AnswerShape ShapeOfAnswer(const QString& t, const QString& expected) {
    if (t.isEmpty()) return AnswerShape::Incomplete;
    // Every answer begins with two digits: anything else ends the conversation by its rule now.
    if (!t[0].isDigit() || (t.size() >= 2 && !t[1].isDigit())) return AnswerShape::Whole;
    if (expected.isEmpty()) return AnswerShape::OpenTail;
    const AnswerKind& kind = KindOfAnswer(expected);
    if (const auto end = EndWordAt(t, kind)) {
        if (*end == Begins::Maybe) return AnswerShape::Incomplete;  // short of a code's digits
        if (*end == Begins::Yes) return AnswerShape::Whole;
    }
    if (t.size() < 5) return AnswerShape::Incomplete;
    if (kind.fields == Fields::Reference && t.startsWith(expected))
        return openFrom(t, kind.textFrom + 1);
    if (t.startsWith(expected) && ReadAnswerHead(t).ok(kind.okCase)) {
        if (kind.whole == AnswerKind::Whole::AtOk) return AnswerShape::Whole;
        // A last answer's bare "Ok" is a whole answer; blanks after it are open text that the
        // quiet closes (the rest still comes while the conversation lingers).
        if (kind.last && QStringView(t).mid(5).trimmed().isEmpty())
            return t.size() == 5 ? AnswerShape::Whole : AnswerShape::OpenTail;
        return acceptedShape(t, kind);
    }
    // A last answer's refusal of two letters is whole at column 5, as a bare "Ok" is.
    if (t.size() == 5 && t.startsWith(expected) && kind.last) return AnswerShape::Whole;
    return openFrom(t, 6);  // refused, or another code: its words follow
}

namespace {

// An answer's first word after its code and a blank: "Ok" or "Error", in any case.
Begins answerWord(QStringView t) {
    if (t.size() < 3) return Begins::No;
    if (t.size() == 3) return Begins::Maybe;
    const QStringView word = t.mid(3);
    for (const QStringView w : {QStringView(u"Ok"), QStringView(u"Error")}) {
        if (word.size() < w.size() ? w.startsWith(word, Qt::CaseInsensitive)
                                   : word.startsWith(w, Qt::CaseInsensitive))
            return word.size() < w.size() ? Begins::Maybe : Begins::Yes;
    }
    return Begins::No;
}

bool isLineEnd(QChar c) { return c == u'\r' || c == u'\n'; }

}  // namespace

Begins HeadForm(QStringView t, QAnyStringView code, QAnyStringView word,
                Qt::CaseSensitivity cs) {
    // Column by column, the text's against the layout's: the code, one byte not examined, the
    // word. No copies: this runs at every position of what came.
    const qsizetype whole = code.size() + 1 + word.size();
    const auto at = [](QAnyStringView s, qsizetype k) {
        return s.visit([k](auto v) { return QChar(v[k]); });
    };
    for (qsizetype k = 0; k < std::min(t.size(), whole); ++k) {
        if (k < code.size()) {
            if (t[k] != at(code, k)) return Begins::No;
        } else if (k > code.size()) {
            const QChar w = at(word, k - code.size() - 1);
            if (cs == Qt::CaseSensitive ? t[k] != w : t[k].toCaseFolded() != w.toCaseFolded())
                return Begins::No;
        }
    }
    return t.size() < whole ? Begins::Maybe : Begins::Yes;
}

namespace {

Begins replyHead(QStringView t) {
    return HeadForm(t, replyKind().code, replyKind().word);
}

// A reply head at `k` of `t`: behind a digit only where a read began, or with a whole reply's
// first marker behind it (text and a reply run together in one read).
bool replyHeadAt(QStringView t, qsizetype k, const QList<qsizetype>* pieces = nullptr) {
    const QStringView at = t.mid(k);
    if (replyHead(at) != Begins::Yes) return false;
    if (k == 0 || !t[k - 1].isDigit() || (pieces && pieces->contains(k))) return true;
    // Behind a number the head needs its "From:" marker; the text may not have come yet.
    const qsizetype from = at.indexOf(u"From:");
    const qsizetype message = at.indexOf(u"Message:");
    return from >= 0 && (message < 0 || from < message);
}

}  // namespace

qsizetype LastReplyHead(QStringView t, qsizetype before) {
    for (qsizetype k = (before < 0 ? t.size() : before) - 1; k >= 0; --k)
        if (replyHeadAt(t, k)) return k;
    return -1;
}

Begins BeginsAnswer(QStringView t, const QString& expected) {
    if (expected.size() != 2 || t.isEmpty()) return Begins::No;
    const AnswerKind& kind = KindOfAnswer(expected);
    if (const auto end = EndWordAt(t, kind)) return *end;
    // A reply's head is its code, any byte and "Ok" exactly: "06 OK thanks" or "06123456"
    // begin none and are the text of the answer before.
    if (!kind.word.isEmpty()) return HeadForm(t, expected, kind.word);
    if (t.size() <= 2) return expected.startsWith(t) ? Begins::Maybe : Begins::No;
    if (t.startsWith(expected) && !t[2].isDigit()) return Begins::Yes;
    // Another code begins an answer only with an answer's first word: a rest's text may hold
    // numbers of its own.
    if (!t[0].isDigit() || !t[1].isDigit()) return Begins::No;
    return answerWord(t);
}

bool OnlyLineEnds(QStringView t) {
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), isLineEnd);
}

qsizetype LastAnswerStart(QStringView t, const QString& expected, const QList<qsizetype>& pieces) {
    // The end of the replies is the last thing the service writes after a reply's text: "99"
    // that ends the held text is it, whatever the text before it ends in.
    const AnswerKind& kind = KindOfAnswer(expected);
    const bool endOfReplies = kind.endsCollection() && t.endsWith(kind.endWord);
    for (qsizetype k = t.size() - 1; k >= 0; --k) {
        if (endOfReplies && k == t.size() - kind.endWord.size()) return k;
        // A reply's head with its fields behind it is told behind a number too.
        if (!kind.word.isEmpty() && replyHeadAt(t, k, &pieces)) return k;
        if (k > 0 && t[k - 1].isDigit() && !pieces.contains(k)) continue;
        if (BeginsAnswer(t.mid(k), expected) == Begins::Yes) return k;
    }
    return -1;
}

qsizetype WholeReplyAt(QStringView t, const QString& expected, const QList<qsizetype>& pieces,
                       bool bare) {
    if (KindOfAnswer(expected).fields != Fields::Reply) return -1;
    for (qsizetype end = t.size(); end > 0;) {
        const qsizetype at = LastAnswerStart(t.left(end), expected, pieces);
        if (at < 0) return -1;
        const QStringView head = t.mid(at);
        const qsizetype text = IsReplyAnswer(head) ? ReplyTextFrom(head) : -1;
        if (text >= 0) return !bare || text == head.size() ? at : -1;
        end = at;
    }
    return -1;
}

qsizetype LeadingJunkEnd(QStringView t) {
    qsizetype k = 0;
    while (k < t.size()) {
        if (t[k].isDigit() && t[k].unicode() < 0x80 &&
            (k + 1 == t.size() || (t[k + 1].isDigit() && t[k + 1].unicode() < 0x80)))
            break;
        ++k;
    }
    if (k == 0 || OnlyLineEnds(t.left(k))) return -1;
    return k;
}

bool IsReplyAnswer(QStringView answer) { return replyHead(answer) == Begins::Yes; }

bool ReplyFieldsOnly(QStringView t, QStringView expected) {
    return KindOfAnswer(expected).fields == Fields::Reply && IsReplyAnswer(t) &&
           ReplyTextFrom(t) == t.size();
}

qsizetype JunkInAnswer(QStringView answer) {
    if (IsReplyAnswer(answer)) return -1;
    // Column 3 is not examined: behind a code any byte stands there.
    const bool coded = ReadAnswerHead(answer).twoDigits;
    for (qsizetype k = 0; k < answer.size(); ++k) {
        if (k == 2 && coded) continue;
        const char16_t c = answer[k].unicode();
        if ((c < 0x20 && c != u'\r' && c != u'\n') || c > 0x7E) return k;
    }
    return -1;
}

bool IsReplyInProgress(const QString& t, const QString& expected) {
    if (KindOfAnswer(expected).fields != Fields::Reply || t.isEmpty()) return false;
    const Begins head = replyHead(t);
    if (head != Begins::Yes) return head == Begins::Maybe;
    if (ReplyTextFrom(t) >= 0) return false;
    // Its "From:" came, or may still come behind what came after the head: a blank, a line end
    // or a piece of the marker. Words with none of it ("06 Ok garbled reply") are what the
    // service wrote.
    const QStringView behind = QStringView(t).mid(5);
    if (behind.isEmpty() || t.contains(u"From:")) return true;
    if (behind.back().isSpace()) return true;
    for (qsizetype n = 1; n < 5 && n <= behind.size(); ++n)
        if (QStringView(u"From:").startsWith(behind.right(n))) return true;
    return false;
}

bool HeadBegins(QStringView t, const QString& expected) {
    if (expected.size() != 2 || t.isEmpty()) return false;
    const AnswerKind& kind = KindOfAnswer(expected);
    if (const auto end = EndWordAt(t, kind)) return *end != Begins::No;
    if (!t[0].isDigit() || (t.size() >= 2 && !t[1].isDigit())) return false;
    if (t.size() <= 2) return true;  // too short to tell: what follows decides
    if (kind.fields == Fields::Reference && t.startsWith(expected)) return true;
    // A code, a blank and an answer's word (or so much of one as came).
    return answerWord(t) != Begins::No;
}

qsizetype LastJunkByte(QStringView t) {
    for (qsizetype k = t.size() - 1; k >= 0; --k) {
        const char16_t c = t[k].unicode();
        if ((c < 0x20 && c != u'\r' && c != u'\n' && c != u'\t') || c > 0x7E) return k;
    }
    return -1;
}

bool WordsBehindJunk(QStringView t) {
    const QStringView behind = t.mid(LastJunkByte(t) + 1);
    return PaddingEnd(behind) < behind.size();
}

Begins BeginsBehindJunk(QStringView t, const QString& expected) {
    if (expected.size() != 2 || t.isEmpty()) return Begins::No;
    const AnswerKind& kind = KindOfAnswer(expected);
    if (const auto end = EndWordAt(t, kind); end && *end != Begins::No) return *end;
    // The service's refusal of any request, whole: its code alone may be junk's digits.
    static const QString refused = QStringLiteral("00 Error");
    if (refused.startsWith(t.left(2))) {
        if (t.size() < refused.size()) return refused.startsWith(t) ? Begins::Maybe : Begins::No;
        return t.startsWith(refused) ? Begins::Yes : Begins::No;
    }
    if (!expected.startsWith(t.left(2))) return Begins::No;
    if (t.size() <= 2) return Begins::Maybe;
    if (kind.fields == Fields::Reference) return Begins::Yes;
    return answerWord(t);
}

qsizetype AnswerAfterJunk(QStringView t, const QString& expected) {
    const qsizetype last = LastJunkByte(t);
    for (qsizetype k = last + 1; k < t.size(); ++k) {
        if (k != last + 1 && t[k - 1].isDigit()) continue;
        // Behind junk, a head of another code is more junk, however the reads cut it.
        if (last >= 0 ? BeginsBehindJunk(t.mid(k), expected) != Begins::No
                      : HeadBegins(t.mid(k), expected))
            return k;
    }
    return -1;
}

qsizetype CopyOfHead(QStringView answer, const QString& expected) {
    if (answer.size() < 10 || IsReplyAnswer(answer) || !HeadBegins(answer, expected)) return -1;
    const QStringView head = answer.left(5);
    const qsizetype at = answer.indexOf(head, 5);
    return at > 0 ? at : -1;
}

qsizetype SecondHeadAt(QStringView answer) {
    constexpr qsizetype kHead = 5;
    if (answer.size() <= kHead || !ReadAnswerHead(answer).twoDigits) return -1;
    // Another answer to the same request, whichever its word: a refusal behind a taken line's
    // "Ok", or an "Ok" behind a refusal, is a second answer as a copy is, wherever the reads cut.
    const QStringView code = answer.left(2);
    const QLatin1StringView words[] = {QLatin1StringView("Ok"), QLatin1StringView("Er")};
    for (qsizetype k = kHead; k < answer.size(); ++k) {
        if (answer[k - 1].isDigit()) continue;
        // Cut by the read's end: both digits of its code, or the first one where no words
        // could end in it (right behind the head, or behind an "Ok"'s words, which hold none).
        const QStringView at = answer.mid(k);
        for (const QLatin1StringView word : words) {
            const Begins head = HeadForm(at, code, word);
            if (at.size() >= kHead
                    ? head == Begins::Yes
                    : head == Begins::Maybe &&
                          (at.size() >= 2 || k == kHead || ReadAnswerHead(answer).ok()))
                return k;
        }
    }
    return -1;
}

qsizetype PaddingEnd(QStringView t) {
    qsizetype k = 0;
    while (k < t.size() && (t[k] == QChar(0) || isLineEnd(t[k]))) ++k;
    return k;
}

std::optional<QString> SplitTail(QString& pending, const QString& expected, TailState& tail,
                                 bool afterOpenText) {
    if (tail == TailState::None || pending.isEmpty()) return std::nullopt;
    const QStringView t(pending);
    const bool awaited = expected.size() == 2;
    const AnswerKind& kind = KindOfAnswer(expected);
    // Behind the sender's text, which may hold anything, a whole forwarded reply too.
    const bool senderText = afterOpenText && kind.senderText;
    // Strict turns: where an answer can start, "99" or "9" after a reply's text is the answer
    // to the request that went (the end of the replies), with whatever words the service puts
    // behind it; unless a reply's head follows it in the same read, which shows the nines were
    // that text going on. An odd run of nines holds the text's last one before the end ("9"
    // then "99").
    qsizetype nines = 0;
    while (kind.endsCollection() && nines < t.size() && t[nines] == QChar(kind.endWord.front()))
        ++nines;
    const bool textGoingOn = senderText && kind.endsCollection() && nines > 0 &&
                             ((nines >= 3 && nines % 2 == 1) || LastReplyHead(t) >= nines);
    const bool lineEnd = isLineEnd(t[0]);
    // No rest holds a control character: with nothing awaited it ends the rest. While an
    // answer is awaited it may be junk before that answer or a garbled answer; the caller
    // judges it by what follows, as any text that could be either.
    const bool control =
        !lineEnd && (t[0].category() == QChar::Other_Control || t[0] == QChar(0xFFFD));
    Begins begins = textGoingOn ? Begins::No : BeginsAnswer(t, expected);
    // Behind the service's own words (not a reply's text), "06 Ok" and a blank begins a reply
    // even without its fields: one that cannot be read is still the reply handed out.
    if (begins == Begins::No && !afterOpenText && !kind.word.isEmpty() &&
        answerWord(t) == Begins::Yes)
        begins = Begins::Yes;
    // After a bare "Ok" an awaited answer's rest begins with a blank (or ends its line).
    const bool notAfterOk = tail == TailState::Possible && awaited && t[0] != u' ' && !lineEnd;
    if ((control && !awaited) || begins == Begins::Yes || notAfterOk) {
        tail = TailState::None;
        return std::nullopt;
    }
    if (begins == Begins::Maybe) return std::nullopt;
    // Where the awaited answer starts after the rest: its code with an "Ok", or "99" unless a
    // reply's text may go on with it.
    const auto startsNext = [&expected, &kind, afterOpenText](QStringView a) {
        if (!afterOpenText && kind.endsCollection() && a.startsWith(kind.endWord)) return true;
        return expected.size() == 2 && a.size() >= 5 && BeginsAnswer(a, expected) == Begins::Yes &&
               ReadAnswerHead(a).ok(Qt::CaseInsensitive);
    };
    // A reply's fields are told wherever they begin: a rest that ends in a number may run into
    // them when both come in one read. Not behind a reply's text, though: that is the sender's
    // and may hold anything, a whole reply forwarded too. A head inside it is held with it and
    // told by what follows: the awaited answer (it was text), or nothing (the caller finds the
    // answer at the last head, LastAnswerStart).
    qsizetype at = -1;
    for (qsizetype k = 1; !senderText && at < 0 && k < t.size(); ++k)
        if ((!t[k - 1].isDigit() && startsNext(t.mid(k))) ||
            (!kind.word.isEmpty() && replyHeadAt(t, k)))
            at = k;
    // A code at the very end may be the next answer coming: keep it back until it shows.
    qsizetype cut = at;
    if (at < 0) {
        cut = t.size();
        const bool replies = !kind.word.isEmpty();
        const qsizetype longest = 4;
        for (qsizetype k = std::max<qsizetype>(1, t.size() - longest); !senderText && k < t.size();
             ++k) {
            const QStringView a = t.mid(k);
            const Begins begins = BeginsAnswer(a, expected);
            if (!t[k - 1].isDigit() &&
                (replies ? begins == Begins::Maybe
                         : begins != Begins::No &&
                               (a.size() < 4 ||
                                QStringView(u"Ok").startsWith(a.mid(3), Qt::CaseInsensitive)))) {
                cut = k;
                break;
            }
        }
    }
    QString rest = pending.left(cut);
    pending = pending.mid(cut);
    tail = at >= 0 ? TailState::None : TailState::Begun;
    return rest;
}

bool BeginsLikeAnAnswer(QStringView t) {
    for (qsizetype i = 0; i < std::min<qsizetype>(t.size(), 2); ++i)
        if (!t[i].isDigit()) return false;
    return t.size() < 3 || !t[2].isDigit();
}

qsizetype AnswerHeadIn(QStringView t) {
    for (qsizetype i = 0; i + 5 <= t.size(); ++i) {
        if (!t[i].isDigit() || !t[i + 1].isDigit() || t[i + 2].isDigit()) continue;
        if (i > 0 && t[i - 1].isDigit()) continue;
        const QStringView word = t.mid(i + 3);
        if (word.startsWith(u"Ok", Qt::CaseInsensitive) || word.startsWith(u"Error")) return i;
    }
    return -1;
}

}  // namespace MSMS
