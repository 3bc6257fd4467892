#include "client/messaging/answerframing.h"

#include <algorithm>

namespace MSMS {

namespace {

bool okAt4(const QString& t, Qt::CaseSensitivity cs) { return ReadAnswerHead(t).ok(cs); }

// Free text from column `from` (1-based) on: open once its first character came.
AnswerShape openFrom(const QString& t, qsizetype from) {
    return t.size() >= from ? AnswerShape::OpenTail : AnswerShape::Incomplete;
}

// The fixed parts of an accepted answer, by the request's code.
AnswerShape acceptedShape(const QString& t, const QString& code) {
    if (code == QLatin1String("51"))  // account in columns 7-15, password in 19-27
        return t.size() >= 27 ? AnswerShape::Whole : AnswerShape::Incomplete;
    if (code == QLatin1String("06"))  // "Message:" is the last marker of a reply's fields
        return t.contains(QLatin1String("Message:")) ? AnswerShape::OpenTail
                                                     : AnswerShape::Incomplete;
    if (code == QLatin1String("05")) {  // the last slot's port is open-ended
        qsizetype at = 0;
        for (const char* label : {"IP1 ", "PRT1 ", "IP2 ", "PRT2 ", "IP3 ", "PRT3 "}) {
            at = t.indexOf(QLatin1String(label), at);
            if (at < 0) return AnswerShape::Incomplete;
        }
        return openFrom(t, at + 6);
    }
    if (code == QLatin1String("10")) {  // the amount, whole with two decimals
        const qsizetype point = t.indexOf(u'.', 15);
        if (point >= 0 && t.size() >= point + 3 && t[point + 1].isDigit() && t[point + 2].isDigit())
            return AnswerShape::Whole;
        return openFrom(t, 16);
    }
    if (code == QLatin1String("31")) {  // the label, when the status has one, and its text
        static const QString label = QStringLiteral("STATUS reported as :");
        qsizetype from = 5;
        while (from < t.size() && t[from] == u' ') ++from;
        const QStringView after = QStringView(t).mid(from);
        if (after.size() < label.size() && label.startsWith(after)) return AnswerShape::Incomplete;
        return openFrom(t, after.startsWith(label) ? from + label.size() + 1 : from + 1);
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

bool IsAcknowledgementCode(const QString& code) {
    return code == QLatin1String("01") || code == QLatin1String("02") ||
           code == QLatin1String("07");
}

AnswerShape ShapeOfAnswer(const QString& t, const QString& expected) {
    if (t.isEmpty()) return AnswerShape::Incomplete;
    // Every answer begins with two digits: anything else ends the conversation by its rule now.
    if (!t[0].isDigit() || (t.size() >= 2 && !t[1].isDigit())) return AnswerShape::Whole;
    if (expected.isEmpty()) return AnswerShape::OpenTail;
    if (expected == QLatin1String("06") && t[0] == u'9') {
        if (t.size() < 2) return AnswerShape::Incomplete;
        if (t[1] == u'9') return AnswerShape::Whole;
    }
    if (t.size() < 5) return AnswerShape::Incomplete;
    // 58 has no "Ok": its biller code fills columns 4-13, the reference follows.
    if (expected == QLatin1String("58") && t.startsWith(expected)) return openFrom(t, 14);
    const bool oneShot = expected == QLatin1String("10") || expected == QLatin1String("21") ||
                         expected == QLatin1String("31");
    if (t.startsWith(expected)) {
        // Only the status request reads its "OK" in any case.
        const bool anyCase = expected == QLatin1String("31");
        if (okAt4(t, anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive)) {
            if (IsAcknowledgementCode(expected)) return AnswerShape::Whole;
            // A one-shot's bare "Ok" is a whole answer; blanks after it are open text that
            // the quiet closes (the rest still comes while the conversation lingers).
            if (oneShot && QStringView(t).mid(5).trimmed().isEmpty())
                return t.size() == 5 ? AnswerShape::Whole : AnswerShape::OpenTail;
            return acceptedShape(t, expected);
        }
    }
    // The one-shots whose last answer keeps the line open for its words (balance, cancel,
    // status): a refusal of two letters is whole at column 5, as a bare "Ok" is.
    if (t.size() == 5 && t.startsWith(expected) && oneShot) return AnswerShape::Whole;
    return openFrom(t, 6);  // refused, or another code: its words follow
}

namespace {

// An answer's first word after its code and a blank: "Ok" or "Error", in any case.
Begins answerWord(QStringView t) {
    if (t.size() < 3 || t[2] != u' ') return Begins::No;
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

const QString& replyHead() {
    static const QString head = QStringLiteral("06 Ok From:");
    return head;
}

Begins BeginsAnswer(QStringView t, const QString& expected) {
    if (expected.size() != 2 || t.isEmpty()) return Begins::No;
    const bool replies = expected == QLatin1String("06");
    if (replies && t[0] == u'9')
        return t.size() < 2 ? Begins::Maybe : t[1] == u'9' ? Begins::Yes : Begins::No;
    // A reply's head is its whole fixed header: "06 Ok" alone, "06 OK thanks" or "06123456"
    // begin none and are the text of the reply before.
    if (replies) {
        if (t.size() < replyHead().size())
            return replyHead().startsWith(t) ? Begins::Maybe : Begins::No;
        return t.startsWith(replyHead()) ? Begins::Yes : Begins::No;
    }
    if (t.size() <= 2) return expected.startsWith(t) ? Begins::Maybe : Begins::No;
    if (t.startsWith(expected) && !t[2].isDigit())
        // A reply's text may go on like "06 12 34 56 78": only an answer's word begins one.
        return replies ? answerWord(t) : Begins::Yes;
    // Only the awaited answers follow a reply; elsewhere another code begins an answer only
    // with an answer's first word: a rest's text may hold numbers of its own.
    if (replies || !t[0].isDigit() || !t[1].isDigit()) return Begins::No;
    return answerWord(t);
}

bool OnlyLineEnds(QStringView t) {
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), isLineEnd);
}

qsizetype LastAnswerStart(QStringView t, const QString& expected, const QList<qsizetype>& pieces) {
    // The end of the replies is the last thing the service writes after a reply's text: "99"
    // that ends the held text is it, whatever the text before it ends in.
    const bool endOfReplies = expected == QLatin1String("06") && t.endsWith(u"99");
    for (qsizetype k = t.size() - 1; k >= 0; --k) {
        if (endOfReplies && k == t.size() - 2) return k;
        if (k > 0 && t[k - 1].isDigit() && !pieces.contains(k)) continue;
        if (BeginsAnswer(t.mid(k), expected) == Begins::Yes) return k;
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

bool IsReplyAnswer(QStringView answer) { return answer.startsWith(replyHead()); }

qsizetype JunkInAnswer(QStringView answer) {
    if (IsReplyAnswer(answer)) return -1;
    for (qsizetype k = 0; k < answer.size(); ++k) {
        const char16_t c = answer[k].unicode();
        if ((c < 0x20 && c != u'\r' && c != u'\n') || c > 0x7E) return k;
    }
    return -1;
}

bool IsReplyInProgress(const QString& t, const QString& expected) {
    const QString& start = replyHead();
    if (expected != QLatin1String("06") || t.isEmpty()) return false;
    if (t.size() < start.size()) return start.startsWith(t);
    return t.startsWith(start) && ShapeOfAnswer(t, expected) == AnswerShape::Incomplete;
}

std::optional<QString> SplitTail(QString& pending, const QString& expected, TailState& tail,
                                 bool afterOpenText) {
    if (tail == TailState::None || pending.isEmpty()) return std::nullopt;
    const QStringView t(pending);
    const bool awaited = expected.size() == 2;
    // "99" after a reply's text may be the end of the replies or that text going on: only what
    // follows it tells, so it stays with the rest for the caller to judge.
    const bool endOfReplies = afterOpenText && expected == QLatin1String("06") && t[0] == u'9';
    const bool lineEnd = isLineEnd(t[0]);
    // No rest holds a control character: with nothing awaited it ends the rest. While an
    // answer is awaited it may be junk before that answer or a garbled answer; the caller
    // judges it by what follows, as any text that could be either.
    const bool control =
        !lineEnd && (t[0].category() == QChar::Other_Control || t[0] == QChar(0xFFFD));
    const Begins begins = endOfReplies ? Begins::No : BeginsAnswer(t, expected);
    // After a bare "Ok" an awaited answer's rest begins with a blank (or ends its line).
    const bool notAfterOk = tail == TailState::Possible && awaited && t[0] != u' ' && !lineEnd;
    if ((control && !awaited) || begins == Begins::Yes || notAfterOk) {
        tail = TailState::None;
        return std::nullopt;
    }
    if (begins == Begins::Maybe) return std::nullopt;
    // Where the awaited answer starts after the rest: its code with an "Ok", or "99" unless a
    // reply's text may go on with it.
    const auto startsNext = [&expected, afterOpenText](QStringView a) {
        if (!afterOpenText && expected == QLatin1String("06") && a.startsWith(u"99")) return true;
        return expected.size() == 2 && a.size() >= 5 && BeginsAnswer(a, expected) == Begins::Yes &&
               ReadAnswerHead(a).ok(Qt::CaseInsensitive);
    };
    // A reply's fields are told wherever they begin: a rest that ends in a number may run into
    // them when both come in one read.
    const QString& replyStart = replyHead();
    qsizetype at = -1;
    for (qsizetype k = 1; at < 0 && k < t.size(); ++k)
        if ((!t[k - 1].isDigit() && startsNext(t.mid(k))) ||
            (expected == QLatin1String("06") && t.mid(k).startsWith(replyStart)))
            at = k;
    // A code at the very end may be the next answer coming: keep it back until it shows.
    qsizetype cut = at;
    if (at < 0) {
        cut = t.size();
        const bool replies = expected == QLatin1String("06");
        const qsizetype longest = replies ? replyHead().size() - 1 : 4;
        for (qsizetype k = std::max<qsizetype>(1, t.size() - longest); k < t.size(); ++k) {
            const QStringView a = t.mid(k);
            const Begins begins = BeginsAnswer(a, expected);
            if (!t[k - 1].isDigit() && !(afterOpenText && replies && a[0] == u'9') &&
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

}  // namespace MSMS
