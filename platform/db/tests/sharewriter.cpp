// The other PC's writer: adds rows to a log database one transaction each, as the records do,
// and says how many it added. Run by the tests in namespaces of its own, on its own mount.
//   platform_db_sharewriter <database> <writer> <rows>
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "platform/db/connection.h"
#include "platform/db/lockerror.h"
#include "platform/db/tests/dbtestfiles.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString writer = QString::fromLocal8Bit(argv[2]);
    const int rows = QByteArray(argv[3]).toInt();
    int added = 0;
    for (int i = 0; i < rows; ++i) {
        // Bounded: a file that stays locked for a minute ends the run, told.
        for (int attempt = 0;; ++attempt) {
            try {
                platform::db::Connection c;
                c.open(path);
                c.beginTransaction();
                c.execute(QStringLiteral("INSERT INTO SentSMSMessage (ToName, MsgID, MessageSent) "
                                         "VALUES (?, ?, ?)"),
                          {writer, i, QString(i % 700, QLatin1Char('x'))});
                c.commit();
                ++added;
                break;
            } catch (const platform::RuntimeError& e) {
                if (!platform::db::IsLockError(e) || attempt >= 12) {
                    std::fprintf(stderr, "%s\n", e.description().toLocal8Bit().constData());
                    std::printf("added %d\n", added);
                    return 1;
                }
            }
        }
    }
    std::printf("added %d\n", added);
    return 0;
}
