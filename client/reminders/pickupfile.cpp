#include "client/reminders/pickupfile.h"

#include <fcntl.h>

#include <QFileInfo>

#include "client/records/clsCSV_Read.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "platform/base/paths.h"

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
    // Through the exchange folder's object: another program's file, of any owner, but never a
    // link, a second name or a FIFO; a name the folder keeps nothing under is not read.
    const QFileInfo info(platform::paths::resolve(path));
    const std::unique_ptr<platform::files::SharedFolder> folder =
        records::ExchangeFolderFiles(info.absolutePath());
    if (!folder->row(info.fileName())) return {};
    const platform::files::OpenedFile f = folder->open(info.fileName(), O_RDONLY);
    if (!f) return {};
    return ReadPickupFile(f.fd, shownName);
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
