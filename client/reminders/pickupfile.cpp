#include "client/reminders/pickupfile.h"

#include <fcntl.h>

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "client/records/clsCSV_Read.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/settingsapp.h"
#include "platform/base/paths.h"
#include "platform/settings/settings.h"

namespace reminders {

namespace {

PickupFile readAll(clsCSV_Read& reader, const QString& shownName, const PickupReading& reading) {
    const qint64 readThrough = reading.readThrough;
    PickupFile out;
    reader.setSeparatorFromFile(true);
    // The records are judged once the whole file is read: a date further on may show the order
    // of day and month that its writer put them all in.
    std::vector<PickupRecord> read;
    QStringList whens;
    // Records stopped and let go so far, by their form and the gate, and the first stopped.
    qint64 stoppedSoFar = 0, goingSoFar = 0;
    QString firstStopped;
    const auto judged = [&](qint64 line, const QString& why) {
        if (why.isEmpty()) {
            ++goingSoFar;
            return true;
        }
        if (firstStopped.isEmpty())
            firstStopped = QStringLiteral("line %1: %2").arg(line).arg(why);
        ++stoppedSoFar;
        if (stoppedSoFar <= MostStoppedRecords || stoppedSoFar <= goingSoFar) return true;
        const QLocale english(QLocale::English);
        out.notMessages =
            QStringLiteral("%1 does not read as a file of messages: %2 of its first %3 records "
                           "could not be sent (the first on %4)")
                .arg(shownName, english.toString(stoppedSoFar),
                     english.toString(stoppedSoFar + goingSoFar), firstStopped);
        return false;
    };
    std::size_t refusedSoFar = 0;
    while (reader.LoadNextLine()) {
        // Lines the reader refuses for their form count as stopped.
        for (; refusedSoFar < reader.RefusedLines().size(); ++refusedSoFar)
            if (!judged(reader.RefusedLines()[refusedSoFar],
                        QStringLiteral("more fields than this program reads")))
                break;
        if (!out.notMessages.isEmpty()) break;
        // A quote still open at the file's end may be a writer that paused: the record is not
        // whole, so it does not count as read and is read again once its writer adds the rest.
        if (!reader.QuoteNeverClosed()) out.lastLine = reader.RecordLine();
        // Records read before show their writer's order of day and month as well.
        if (!reader.QuoteNeverClosed()) whens << reader.GetField(4);
        if (reader.RecordLine() <= readThrough) continue;
        // Empty fields at a record's end are a spreadsheet's empty columns, not text.
        int filled = reader.FieldCount();
        while (filled > 0 && reader.GetField(filled).isEmpty()) --filled;
        if (filled == 0) continue;
        PickupRecord r{reader.GetField(1),
                       reader.GetField(2),
                       reader.GetField(3),
                       reader.GetField(4),
                       reader.GetField(5),
                       reader.RecordLine(),
                       filled,
                       reader.QuoteNeverClosed(),
                       reader.UnclosedQuoteLine(),
                       reader.InAnotherCodePage()};
        // R and database tools write a missing value as an unquoted NA or \N: no message.
        if (!reader.FieldQuoted(5) && records::IsMissingValueMark(r.message)) r.message.clear();
        if (r.quoteNeverClosed && reading.holdUnfinished) {
            if (out.unfinishedLine == 0) out.unfinishedLine = r.line;
            continue;
        }
        if (!r.quoteNeverClosed && reading.readBefore && reading.readBefore(r)) continue;
        // Its form and the gate; the moment waits for the whole file's order of day and month.
        QString why;
        if (r.quoteNeverClosed || r.fieldCount > PickupFields || r.otherCodePage)
            why = PickupRecordRefusal(r);
        else if (reading.gate)
            why = reading.gate(r);
        if (!judged(r.line, why)) break;
        read.push_back(std::move(r));
    }
    if (!out.notMessages.isEmpty()) {
        PickupFile refused;
        refused.notMessages = out.notMessages;
        return refused;
    }
    const records::DatesSeen seen = records::DatesOfTexts(whens);
    for (PickupRecord& r : read) {
        r.whenSeen = seen;
        if (const QString why = PickupRecordRefusal(r); !why.isEmpty()) {
            out.stopped
                << (r.messageId.isEmpty()
                        ? QStringLiteral("Line %1 of %2: %3").arg(r.line).arg(shownName, why)
                        : QStringLiteral("Line %1 of %2 (message %3): %4")
                              .arg(r.line)
                              .arg(shownName, r.messageId, why));
            continue;
        }
        out.records.push_back(r);
    }
    if (!reader.ReadFailure().isEmpty()) {
        PickupFile unread;
        unread.unread = reader.ReadFailure();
        return unread;
    }
    // Lines refused at an earlier read were named then.
    const std::vector<qint64>& refusedLines = reader.RefusedLines();
    if (!refusedLines.empty()) out.lastLine = std::max(out.lastLine, refusedLines.back());
    if (!refusedLines.empty() &&
        refusedLines.back() > std::max(readThrough, reading.namedThrough)) {
        out.refused = reader.RefusedLinesText(shownName);
        out.refusedCount = refusedLines.size();
    }
    return out;
}

}  // namespace

PickupFile ReadPickupFile(const QString& path, const QString& shownName) {
    // Through the exchange folder's object: another program's file, of any owner, but never a
    // link, a second name or a FIFO; a name the folder keeps nothing under is not read.
    const QFileInfo info(platform::paths::resolve(path));
    const std::unique_ptr<platform::files::SharedFolder> folder =
        records::ExchangeFolderFiles(info.absolutePath());
    if (!folder->row(info.fileName())) return {};
    const platform::files::OpenedFile f = folder->open(info.fileName(), O_RDONLY);
    if (!f) return {};
    PickupReading reading;
    reading.codePage = PickupCodePage();
    return ReadPickupFile(f.fd, shownName, reading);
}

PickupFile ReadPickupFile(int fd, const QString& shownName, qint64 readThrough) {
    PickupReading reading;
    reading.readThrough = readThrough;
    return ReadPickupFile(fd, shownName, reading);
}

PickupFile ReadPickupFile(int fd, const QString& shownName, const PickupReading& reading) {
    clsCSV_Read reader;
    // Read by the background scan, with no one to answer a box per try: `unread` is told once.
    reader.setBoxPerFailedRead(false);
    reader.setDescriptor(fd, shownName);
    reader.setCodePage(reading.codePage);
    return readAll(reader, shownName, reading);
}

QByteArray PickupCodePage() {
    return platform::settings::GetSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"),
                                          QStringLiteral("CodePage"))
        .trimmed()
        .toLatin1();
}

std::optional<QDateTime> WhenToSendMoment(const QString& field, records::DatesSeen file) {
    QDateTime when;
    if (!records::ReadDateText(field, when, records::DateWriter::Outside, file))
        return records::LooksLikeDateText(field) ? std::nullopt
                                                 : std::optional<QDateTime>(QDateTime());
    // A time alone lies on the date 0. Sent at once it would go hours before the time its
    // writer gave, so it is no moment either: the record is refused by name.
    if (when.date() <= QDate(1899, 12, 30)) return std::nullopt;
    return when;
}

QString PickupRecordRefusal(const PickupRecord& record) {
    // A quote ran from its field to the file's end: the writer was still at it, or the
    // records after it ran into its message.
    if (record.quoteNeverClosed)
        return record.unclosedQuoteLine == record.line || record.unclosedQuoteLine == 0
                   ? QStringLiteral(
                         "A quote in it is never closed, so it and the lines after it were not "
                         "read as their writer meant them.")
                   : QStringLiteral(
                         "A quote on line %1 is never closed, so this line may belong to the "
                         "message it opened and is not sent on its own.")
                         .arg(record.unclosedQuoteLine);
    // A message with an unquoted separator in it runs into fields of its own; sending the first
    // piece alone would cut it without a word.
    if (record.fieldCount > PickupFields)
        return QStringLiteral(
                   "It has %1 fields where a message has %2; a message that holds the "
                   "separator must be in quotes.")
            .arg(record.fieldCount)
            .arg(PickupFields);
    if (records::DateOrderInDoubt(record.whenToSend, record.whenSeen))
        return QStringLiteral(
                   "\"%1\" under When To Send could be read day first or month first, and the "
                   "file's dates are written both ways, so the message is not sent at once in "
                   "its place.")
            .arg(record.whenToSend);
    if (!WhenToSendMoment(record.whenToSend, record.whenSeen))
        return QStringLiteral(
                   "\"%1\" under When To Send is not a date and time this program "
                   "reads (%2), so the message is not sent at once in its place.")
            .arg(record.whenToSend, records::LocaleWritesMonthFirst()
                                        ? QStringLiteral("month, day, year")
                                        : QStringLiteral("day, month, year"));
    // Sent as read, its accented letters would go as punctuation ("Caf‚ d‚j…").
    if (record.otherCodePage)
        return QStringLiteral(
            "Its text is written in a DOS or Mac character set, which would turn its letters "
            "into other characters. Choose the character set the program that writes the files "
            "uses (Setup, Other Options: \"Character set of its message files\"), or have it "
            "write UTF-8.");
    // Number and text are the gate's, which every message passes on its way to the sender.
    return QString();
}

}  // namespace reminders
