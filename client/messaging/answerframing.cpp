#include "client/messaging/answerframing.h"

namespace MSMS {

namespace {

bool okAt4(const QString& t, Qt::CaseSensitivity cs) {
    return QStringView(t).mid(3, 2).compare(QLatin1String("Ok"), cs) == 0;
}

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
    if (code == QLatin1String("10")) return openFrom(t, 16);  // the amount
    return openFrom(t, 6);
}

}  // namespace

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
    if (t.startsWith(expected)) {
        // Only the status request reads its "OK" in any case.
        const bool anyCase = expected == QLatin1String("31");
        if (okAt4(t, anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive))
            return IsAcknowledgementCode(expected) ? AnswerShape::Whole
                                                   : acceptedShape(t, expected);
    }
    return openFrom(t, 6);  // refused, or another code: its words follow
}

std::optional<QString> SplitTail(QString& pending, const QString& expected, TailState& tail) {
    if (tail == TailState::None || pending.isEmpty()) return std::nullopt;
    // Whether `t` starts the awaited answer (`whole`), or may once more of it came.
    const auto startsNext = [&expected](QStringView t, bool whole) {
        if (expected == QLatin1String("06") && QStringView(u"99").left(t.size()) == t.left(2))
            return !whole || t.size() >= 2;
        if (expected.size() != 2 || QStringView(expected).left(t.size()) != t.left(2)) return false;
        if (t.size() < 5) return !whole;
        return t.mid(3, 2).compare(QLatin1String("Ok"), Qt::CaseInsensitive) == 0;
    };
    const QStringView t(pending);
    // An answer's code at the start begins an answer, a wrong one too; so does what no rest
    // can be: after an "Ok" taken on its own, anything but the blank after it; a control
    // character anywhere.
    const bool code = t.size() >= 3 && t[0].isDigit() && t[1].isDigit() && !t[2].isDigit();
    const bool control = t[0].category() == QChar::Other_Control || t[0] == QChar(0xFFFD);
    if (startsNext(t, true) || code || control || (tail == TailState::Possible && t[0] != u' ')) {
        tail = TailState::None;
        return std::nullopt;
    }
    // Too short to tell yet.
    if (startsNext(t, false) || (t.size() < 3 && t[0].isDigit() && t.back().isDigit()))
        return std::nullopt;
    qsizetype at = -1;
    for (qsizetype k = 1; at < 0 && k < t.size(); ++k)
        if (!t[k - 1].isDigit() && startsNext(t.mid(k), true)) at = k;
    // A later piece of a rest already begun looks no different from a garbled answer to the
    // request that went meanwhile: it stays pending until the awaited answer shows after it.
    if (at < 0 && tail == TailState::Begun) return std::nullopt;
    // A code at the very end may be the next answer coming: keep it back until it shows.
    qsizetype cut = at;
    if (at < 0) {
        cut = t.size();
        for (qsizetype k = std::max<qsizetype>(1, t.size() - 4); k < t.size(); ++k)
            if (!t[k - 1].isDigit() && startsNext(t.mid(k), false)) {
                cut = k;
                break;
            }
    }
    QString rest = pending.left(cut);
    pending = pending.mid(cut);
    tail = at >= 0 ? TailState::None : TailState::Begun;
    return rest;
}

}  // namespace MSMS
