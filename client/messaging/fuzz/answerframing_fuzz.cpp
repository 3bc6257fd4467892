// libFuzzer target of the answer framing: any text, cut into reads anywhere, with any awaited
// code, must be split without fault and without losing or inventing a character.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/messaging/answerframing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const codes[] = {"01", "02", "05", "06", "07", "10",
                                        "58", "",   "9",  "31", "21"};
    constexpr size_t kCodes = sizeof codes / sizeof codes[0];
    if (size < 2) return 0;
    const QString expected = QString::fromLatin1(codes[data[0] % kCodes]);
    const bool afterOpenText = (data[0] / kCodes) % 2 == 1;
    const size_t cut = data[1];
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 2),
                                             static_cast<qsizetype>(size - 2));
    // The reads as they arrive: what is taken as an answer or dropped as a tail, plus what is
    // still pending, is exactly what came.
    QString pending;
    QString seen;
    MSMS::TailState tail = MSMS::TailState::Possible;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype n =
            std::min<qsizetype>(text.size() - at, static_cast<qsizetype>(cut % 7 + 1));
        pending += text.mid(at, n);
        at += n;
        if (!pending.isEmpty()) {
            const QString before = pending;
            if (const auto rest = MSMS::SplitTail(pending, expected, tail, afterOpenText)) {
                if (*rest + pending != before) std::abort();
                // Held text is told apart where an answer may begin in it: inside it, or none.
                const qsizetype at = MSMS::LastAnswerStart(*rest, expected, {0});
                if (at < -1 || at >= rest->size()) std::abort();
                (void)MSMS::OnlyLineEnds(*rest);
                seen += *rest;
            } else if (pending != before) {
                std::abort();
            }
        }
        // A reply is in progress before its "Message:", holds its fields alone right at it.
        if (MSMS::ReplyFieldsOnly(pending, expected) && MSMS::IsReplyInProgress(pending, expected))
            std::abort();
        // The head is read within the answer; junk is found within it.
        const MSMS::AnswerHead head = MSMS::ReadAnswerHead(pending);
        if (head.code < 0 || head.code > 99 || (head.twoDigits && pending.size() < 2)) std::abort();
        const qsizetype junk = MSMS::LeadingJunkEnd(pending);
        if (junk == 0 || junk > pending.size()) std::abort();
        const qsizetype inside = MSMS::JunkInAnswer(pending);
        if (inside < -1 || inside >= pending.size()) std::abort();
        // A read where an answer can start: padding, junk and the head behind it stay inside
        // it; a head found behind junk begins the answer.
        const qsizetype padding = MSMS::PaddingEnd(pending);
        if (padding < 0 || padding > pending.size()) std::abort();
        const qsizetype behind = MSMS::AnswerAfterJunk(pending, expected);
        if (behind < -1 || behind >= pending.size() ||
            (behind >= 0 && !MSMS::HeadBegins(QStringView(pending).mid(behind), expected)))
            std::abort();
        // A head is its code, any byte and its word: a piece of one only while shorter.
        for (const char* word : {"Ok", "Error"}) {
            const MSMS::Begins form = MSMS::HeadForm(pending, expected, QLatin1String(word));
            if ((form == MSMS::Begins::Maybe && pending.size() >= 3 + qsizetype(strlen(word))) ||
                (form == MSMS::Begins::Yes && !pending.startsWith(expected)))
                std::abort();
        }
        const qsizetype lastReply = MSMS::LastReplyHead(pending);
        if (lastReply < -1 || lastReply >= pending.size() ||
            (lastReply >= 0 && !MSMS::IsReplyAnswer(QStringView(pending).mid(lastReply))))
            std::abort();
        const qsizetype textFrom = MSMS::ReplyTextFrom(pending);
        if (textFrom < -1 || textFrom > pending.size()) std::abort();
        // A second copy of the answer's head is found behind the first one, never in front.
        const qsizetype again = MSMS::CopyOfHead(pending, expected);
        if (again == 0 || again < -1 || again >= pending.size() ||
            (again > 0 && !QStringView(pending).mid(again).startsWith(pending.left(5))))
            std::abort();
        (void)MSMS::CutInFixedParts(pending, expected);
        (void)MSMS::FieldsWhole(pending, expected);
        (void)MSMS::IsEndOfReplies(pending, expected);
        if (!pending.isEmpty() &&
            MSMS::ShapeOfAnswer(pending, expected) == MSMS::AnswerShape::Whole) {
            seen += pending;
            pending.clear();
            tail = MSMS::TailState::Possible;
        }
    }
    if (seen + pending != text) std::abort();
    return 0;
}
