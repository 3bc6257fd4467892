// The date texts other programs write in a message file's "When To Send", as any bytes: a text
// read as a date is a valid moment, has a date's look (so one not read is refused, never taken
// as "at once"), and its general text reads back as the same moment.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdlib>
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
    // The lines as the dates of one file: whatever order they show, each date read is a moment
    // of a date's look, and one in doubt in a file written both ways is not read.
    // A file whose writer counts Buddhist years moves a two-digit year by a century at most.
    const QStringList lines = text.split(u'\n');
    const records::DatesSeen seen = records::DatesOfTexts(lines);
    if (seen.order != records::DateOrderOfTexts(lines)) __builtin_trap();
    for (const QString& line : lines) {
        QDateTime read;
        const bool isRead = records::ReadDateText(line, read, records::DateWriter::Outside, seen);
        if (isRead && (!read.isValid() || !records::LooksLikeDateText(line))) __builtin_trap();
        if (isRead && records::DateOrderInDoubt(line, seen)) __builtin_trap();
        if (seen.order != records::DateOrderSeen::Both && records::DateOrderInDoubt(line, seen))
            __builtin_trap();
        QDateTime gregorian;
        if (isRead && records::ReadDateText(line, gregorian, records::DateWriter::Outside,
                                            {seen.order, false}) &&
            std::abs(gregorian.date().year() - read.date().year()) > 100)
            __builtin_trap();
    }
    if (!records::ReadDateText(text, when)) return 0;
    if (!when.isValid() || !looks) __builtin_trap();
    const QDateTime whole(when.date(),
                          QTime(when.time().hour(), when.time().minute(), when.time().second()));
    QDateTime back;
    if (!records::ReadDateText(records::GeneralDateText(whole), back) || back != whole)
        __builtin_trap();
    return 0;
}
