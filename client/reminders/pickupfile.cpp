#include "client/reminders/pickupfile.h"

#include "client/records/clsCSV_Read.h"
#include "client/records/datetext.h"

namespace reminders {

namespace {

PickupFile readAll(clsCSV_Read& reader, const QString& shownName) {
    PickupFile out;
    while (reader.LoadNextLine())
        out.records.push_back({reader.GetField(1), reader.GetField(2), reader.GetField(3),
                               reader.GetField(4), reader.GetField(5)});
    out.refused = reader.RefusedLinesText(shownName);
    out.refusedCount = reader.RefusedLines().size();
    return out;
}

}  // namespace

PickupFile ReadPickupFile(const QString& path, const QString& shownName) {
    clsCSV_Read reader;
    reader.setFilename(path, true);
    return readAll(reader, shownName);
}

PickupFile ReadPickupFile(int fd, const QString& shownName) {
    clsCSV_Read reader;
    reader.setDescriptor(fd, shownName);
    return readAll(reader, shownName);
}

QDateTime WhenToSendMoment(const QString& field) {
    QDateTime when;
    if (field.trimmed().isEmpty() || !records::ReadDateText(field, when)) return {};
    // A time alone lies on the date 0, which means no date at all.
    if (when.date() <= QDate(1899, 12, 30)) return {};
    return when;
}

}  // namespace reminders
