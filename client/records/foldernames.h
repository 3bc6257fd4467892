#pragma once
// Every name the program keeps in the working folder and in the exchange folder, and what each
// is: the one table those folders are opened with (platform/base/sharedfolder.h). A file the
// program opens there is a row here, or it is refused.
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/sharedfolder.h"

namespace records {

// The largest files read whole from the folders; a larger one is refused unread, so a huge
// (or sparse) file planted under the name never reaches memory.
namespace readlimit {
inline constexpr qint64 kTemplate = 1024 * 1024;       // Template1.TPL, KivMsgTemplate.TXT
inline constexpr qint64 kQuery = 1024 * 1024;          // SQLQuery.TXT
inline constexpr qint64 kSettings = 64 * 1024;         // UpdateSettings.ini
inline constexpr qint64 kSkin = 4 * 1024 * 1024;       // <name>.sty
inline constexpr qint64 kVersion1 = 64 * 1024 * 1024;  // SMSOut, SMSIN, Contacts.DAT
inline constexpr qint64 kPickup = 64 * 1024 * 1024;    // a dropped Send*.csv
}  // namespace readlimit

// The working folder's table.
const std::vector<platform::files::FolderName>& WorkingFolderNames();
// The exchange folder's: files other programs drop there for sending, and what the program
// leaves of them.
const std::vector<platform::files::FolderName>& ExchangeFolderNames();

// The working folder (the current one), opened once and held by its descriptor, so a rename of
// it (and a link put at its old name) changes nothing; opened anew only when another folder is
// made current (tests do; the program enters its folder once at start).
std::shared_ptr<const platform::files::SharedFolder> WorkingFolderFiles();
// The folder where this user's copies keep their journals of rows for the working folder, and
// their replay lock: $XDG_DATA_HOME/SMSOrlimar/Journals/<a key of the working folder's path>,
// which only this user may open, so nobody else can name, plant or take a journal's names.
// Held by its descriptor like the working folder; every copy of this user in the same working
// folder finds the same one. When it cannot be made private, the working folder itself, and the
// send log says why, once.
std::shared_ptr<const platform::files::SharedFolder> JournalFolderFiles();
// Why the journals stay in the working folder; "" when they are in their private folder.
QString JournalFolderProblem();
// Its table: the journals and what becomes of them.
const std::vector<platform::files::FolderName>& JournalFolderNames();

// The exchange folder of the working folder itself (an empty exchange-folder setting): the
// working folder's descriptor with the exchange folder's table.
std::shared_ptr<const platform::files::SharedFolder> WorkingExchangeFiles();
// A file the program names by a path of its own (".\\Activity.log", "SMSOrlimar.LOG" in the
// program folder): the folder that holds it, with the working folder's table, and its name
// there. The working folder itself is the one opened already; no folder is listed for it.
// The size a text log grows to before it goes aside and starts again.
constexpr qint64 LogSizeLimit = 8 * 1024 * 1024;
// The most one entry of any log holds (the send and error logs start again past this size):
// what is longer is cut, so that no one entry passes a log's size.
constexpr qint64 LogEntryLimit = 1000000;
// `bytes` (UTF-8 text of a log's entry) cut to LogEntryLimit at a character's start, saying
// how much was left out.
QByteArray LogEntryCut(const QByteArray& bytes);
struct PlacedFile {
    std::shared_ptr<const platform::files::SharedFolder> folder;
    QString name;
    // Opens it to append to it (SharedFolder::openToAppend); a folder that is not there or a
    // path that names no file is refused too. One at LogSizeLimit is renamed "<name>.old"
    // first (an older one replaced) and a new one begun.
    bool openToAppend(QFile& f, QString* why = nullptr) const;
    // The same for a log that cannot report on itself: a refusal is told to the user once in
    // a batch (NoteLogRefused).
    bool openLog(QFile& f) const;
    // Writes `bytes` (cut by LogEntryCut) to the log `f` opened by openLog and closes it. A write, flush or close
    // that fails (a full disk) loses the lines as a refused open does, and is told the same
    // way; with `why` the caller tells it instead and gets the cause there. `synced`: the lines
    // are on the disk before it returns (a log read after a crash or a power cut).
    bool appendLog(QFile& f, const QByteArray& bytes, QString* why = nullptr,
                   bool synced = false) const;
    // Renames the full log "<name>.old" in place of the user's own older one; anything else
    // there is left, and the user told once in a batch. False when it stays where it is.
    bool setAside() const;
};
// Tells that the log named `shown` was not written and why: once for each log in a batch of
// work, however often it is refused and written again in between (another user who plants and
// removes its name would otherwise bring a box per round). The box does not wait for an answer,
// so an unattended run goes on past it.
void NoteLogRefused(const QString& shown, const QString& why);
// A new batch of work (a send, a reminders run, a pickup): a log refused in it is told again.
void BeginLogBatch();
PlacedFile PlaceFile(const QString& programPath);
// The exchange folder at `path`.
std::unique_ptr<platform::files::SharedFolder> ExchangeFolderFiles(const QString& path);

}  // namespace records
