// Message-list files and dropped contact text as any program might hand them over.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "client/contacts/sendlists.h"
#include "platform/base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the window reads a list: through the reader of outside text.
    const QString text = platform::text::decodeOutsideText(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const auto entries = contacts::ParseMessageListText(text);
    for (const auto& e : entries) {
        for (QChar c : e.phone)
            if (c < u'0' || c > u'9') __builtin_trap();
        // Every line break of a message reads as CR LF, whatever kind the file had.
        for (qsizetype i = 0; i < e.message.size(); ++i) {
            if (e.message[i] == u'\r' && (i + 1 >= e.message.size() || e.message[i + 1] != u'\n'))
                __builtin_trap();
            if (e.message[i] == u'\n' && (i == 0 || e.message[i - 1] != u'\r')) __builtin_trap();
        }
        // Only the last entry can be one the text ends inside. (A ^Z ends the text only where
        // nothing but filler follows it; one inside a message stays, for the gate to name.)
        if (e.cut && &e != &entries.back()) __builtin_trap();
        (void)contacts::SimpleListMessageText(e.message);
    }
    // A dropped member's number keeps a leading "+": the country code after it is the writer's.
    for (const auto& m : contacts::ParseGroupDrop(text))
        for (qsizetype i = 0; i < m.phone.size(); ++i)
            if ((m.phone[i] < u'0' || m.phone[i] > u'9') && !(i == 0 && m.phone[i] == u'+'))
                __builtin_trap();
    (void)contacts::MergeBuilderTemplate(text, text, text, text, text, QDate(2024, 6, 5));
    return 0;
}
