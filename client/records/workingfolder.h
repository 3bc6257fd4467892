#pragma once
// Where the program works: its databases and logs are addressed relative to the current folder,
// so the folder is chosen once at start, before anything opens a database.
#include <QByteArray>
#include <QString>

namespace records {

// The per-user data folder: $XDG_DATA_HOME/SMSOrlimar (~/.local/share/SMSOrlimar).
QString userDataFolder();

struct WorkingFolder {
    QString path;
    bool created = false;  // the data folder was made on this start
    QString problem;       // why the data folder could not be used; empty when all went well
    // Why the current folder's database files were passed over (another user's, a link...),
    // naming them and the folder used instead; empty when they were not.
    QString passedOver;
};

// The current folder when it holds smslog.mdb (any case) and every database file of the program
// there (with its side files) is a regular file of the user's own with one name; otherwise
// `dataFolder`, created when missing and kept private to the user. When it cannot be created the
// current folder stays the working folder.
WorkingFolder chooseWorkingFolder(const QString& currentFolder, const QString& dataFolder);

// Why the program cannot keep its files where it would: the current folder, the home folder or
// the data or settings home ($XDG_DATA_HOME, $XDG_CONFIG_HOME) has a name that is not UTF-8, and
// a path made from such a name would lead to another folder. Empty when every name reads whole.
QString unreadableFolderName(const QByteArray& currentFolder, const QByteArray& home,
                             const QByteArray& dataHome, const QByteArray& configHome);
QString unreadableFolderName();

// Chooses the working folder from the current one and the user's data folder, and makes it
// current.
WorkingFolder enterWorkingFolder();

}  // namespace records
