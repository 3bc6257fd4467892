#pragma once
// ODBC data sources of a test: an odbcinst.ini naming the SQLite ODBC driver and an odbc.ini
// with the test's sources, in a temporary folder that ODBCSYSINI and ODBCINI point at, so
// tests never read or change the machine's own sources. The driver manager reads ODBCSYSINI
// once per process and keeps that folder, so the folder is one for the whole program: each
// test rewrites the files in it, and a test after it finds no sources left.
// The driver manager also keeps each data source it looked up (found or not) for 20 seconds,
// apart for each lookup scope (ODBCSEARCH). So with no sources, lookups go to the system scope,
// and with sources to both scopes: a source missing in one test is never still missing in
// the next test that sets it up. (Every source here names the same driver, and the driver
// reads the rest of a source afresh.)
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>

namespace testsupport {

class TestOdbcSources {
public:
    // The driver's name in the odbcinst.ini written here.
    static QString driverName() { return QStringLiteral("SQLite3 Test"); }

    TestOdbcSources() {
        qputenv("ODBCSYSINI", folder().path().toUtf8());
        qputenv("ODBCINI", folder().filePath(QStringLiteral("odbc.ini")).toUtf8());
        writeFile(QStringLiteral("odbcinst.ini"),
                  QStringLiteral("[%1]\nDescription=SQLite3 ODBC driver\nDriver=%2\n")
                      .arg(driverName(), driverPath()));
        removeSources();
    }
    ~TestOdbcSources() { removeSources(); }

    // Adds a data source `name` on the SQLite database file `path`, in place of one of that name.
    // A source set up as sites do (`ownLockWait` false) leaves the driver its own lock wait.
    void addSource(const QString& name, const QString& path, bool ownLockWait = true) {
        sources_.removeIf([&](const Source& s) { return s.name == name; });
        sources_.append({name, path, ownLockWait});
        QString ini;
        for (const Source& s : sources_)
            ini += QStringLiteral("[%1]\nDriver=%2\nDatabase=%3\n%4\n")
                       .arg(s.name, driverName(), s.file,
                            s.ownLockWait ? QStringLiteral("Timeout=5000\n") : QString());
        writeFile(QStringLiteral("odbc.ini"), ini);
        qputenv("ODBCSEARCH", "ODBC_BOTH_DSN");
    }

    void removeSources() {
        sources_.clear();
        writeFile(QStringLiteral("odbc.ini"), QString());
        qputenv("ODBCSEARCH", "ODBC_SYSTEM_DSN");
    }

    // The SQLite ODBC driver as Debian installs it (libsqliteodbc).
    static QString driverPath() {
        for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
                                "/usr/lib/odbc", "/usr/local/lib/odbc"}) {
            const QString p =
                QDir(QLatin1String(dir)).filePath(QStringLiteral("libsqlite3odbc.so"));
            if (QFile::exists(p)) return p;
        }
        return QStringLiteral("libsqlite3odbc.so");
    }

private:
    static QTemporaryDir& folder() {
        static QTemporaryDir dir;
        return dir;
    }

    static void writeFile(const QString& name, const QString& text) {
        QFile f(folder().filePath(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
    }

    struct Source {
        QString name;
        QString file;
        bool ownLockWait;
    };
    QList<Source> sources_;
};

}  // namespace testsupport
