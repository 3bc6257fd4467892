// The gate before the sender, fed any text: it never lets through a message that is empty (or
// only line breaks), holds a control character other than a line end, or does not come back
// whole from the bytes the request line carries it in; and it lets through every message that
// does. The number is read in one of several countries: a reading is international digits
// that read back the same from the form kept, or a refusal, never both.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "client/messaging/messagegate.h"
#include "client/messaging/messageparts.h"
#include "client/records/phonetext.h"
#include "platform/base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte splits the rest into the number and the text, both UTF-16 as typed.
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const auto units = [](const std::uint8_t* p, std::size_t n) {
        return QString(reinterpret_cast<const QChar*>(p), qsizetype(n / 2));
    };
    const QString phone = units(data + 1, split);
    const QString written = units(data + 1 + split, size - 1 - split);
    static const char* const zones[] = {"61", "65", "1", "44", "64", "353", "49", ""};
    const QString zone = QString::fromLatin1(zones[data[size - 1] % std::size(zones)]);
    const records::PhoneReading reading = records::ReadPhoneNumber(phone, zone);
    if (!reading.digits.isEmpty() && !reading.refusal.isEmpty()) __builtin_trap();
    if (reading.digits.size() > records::MostInternationalDigits) __builtin_trap();
    for (const QChar c : reading.digits)
        if (c < u'0' || c > u'9') __builtin_trap();
    if (!reading.digits.isEmpty() &&
        records::ReadPhoneNumber(reading.local, zone).digits != reading.digits)
        __builtin_trap();
    bool hasDigit = false;
    // A digit of any script is a digit.
    for (const QChar c : records::WesternDigits(phone))
        hasDigit = hasDigit || (c >= u'0' && c <= u'9');
    if (records::ReachesAMobile(phone, zone) && !hasDigit) __builtin_trap();
    if (reading.mobile && reading.digits.isEmpty()) __builtin_trap();
    const QString refusal = MSMS::GateRefusal(phone, written, zone);
    // The gate judges the composed text, as the request line carries it.
    const QString text = written.normalized(QString::NormalizationForm_C);
    const bool carried =
        platform::text::fromWindows1252(platform::text::toWindows1252(text)) == text;
    if (carried != MSMS::UncarriedCharacters(text).isEmpty()) __builtin_trap();
    // Bars in pairs are the service's line breaks: a text of them and blanks shows nothing.
    const bool blank = QString(text).remove(QStringLiteral("||")).trimmed().isEmpty();
    bool controls = false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control && c != u'\r' && c != u'\n') controls = true;
    const bool fits = MSMS::CountMessageParts(text).parts <= MSMS::MostMessageParts;
    if (refusal.isEmpty() && (!carried || controls || blank || !fits)) __builtin_trap();
    // With a plain number, nothing else stops a message.
    const QString plain =
        MSMS::GateRefusal(QStringLiteral("0412345678"), written, QStringLiteral("61"));
    if (plain.isEmpty() != (carried && !controls && !blank && fits)) __builtin_trap();
    return 0;
}
