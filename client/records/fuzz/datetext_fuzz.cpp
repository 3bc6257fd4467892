// The date texts other programs write in a message file's "When To Send", as any bytes: a text
// read as a date is a valid moment, has a date's look (so one not read is refused, never taken
// as "at once"), and its general text reads back as the same moment.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "client/records/datetext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QDateTime when;
    const bool looks = records::LooksLikeDateText(text);
    // As a message file's writer: a Buddhist year or another script's digits are still a moment
    // of a date's look.
    if (QDateTime outside; records::ReadDateText(text, outside, records::DateWriter::Outside) &&
                           (!outside.isValid() || !looks))
        __builtin_trap();
    if (!records::ReadDateText(text, when)) return 0;
    if (!when.isValid() || !looks) __builtin_trap();
    const QDateTime whole(when.date(),
                          QTime(when.time().hour(), when.time().minute(), when.time().second()));
    QDateTime back;
    if (!records::ReadDateText(records::GeneralDateText(whole), back) || back != whole)
        __builtin_trap();
    return 0;
}
