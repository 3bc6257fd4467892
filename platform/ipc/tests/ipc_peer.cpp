// The other copy of the channel tests, in its own process:
//   ipc_peer lock NAME    holds the lock, prints "locked", ends when its input closes
//   ipc_peer serve NAME   listens, prints "listening" and "line:<text>" per line received,
//                         ends when its input closes
//   ipc_peer send NAME TEXT   sends one line; exit code 0 when it was written
//   ipc_peer raw NAME HEX     writes the bytes as given and waits until the server ends the
//                             connection (3 if it never does); none: connects and closes
//   ipc_peer squat PATH   another user's socket: listens on PATH open to all, prints
//                         "listening" and "got:<bytes>" per read, ends when its input closes
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cstdio>

#include "platform/ipc/channel.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("send") && argc == 4)
        return platform::ipc::SendLine(name, QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    if (mode == QLatin1String("raw") && argc == 4) {
        QLocalSocket socket;
        socket.connectToServer(platform::ipc::SocketPath(name));
        if (!socket.waitForConnected(3000)) return 1;
        const QByteArray bytes = QByteArray::fromHex(argv[3]);
        if (bytes.isEmpty()) {
            socket.disconnectFromServer();
            return 0;
        }
        // Stays until the server ends the connection: whatever the server made of the bytes
        // is done before this program ends.
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        const bool ended =
            socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(60000);
        return ended ? 0 : 3;
    }

    QLocalServer squatter;
    if (mode == QLatin1String("squat")) {
        squatter.setSocketOptions(QLocalServer::WorldAccessOption);
        if (!squatter.listen(name)) return 1;
        QObject::connect(&squatter, &QLocalServer::newConnection, [&squatter] {
            while (QLocalSocket* s = squatter.nextPendingConnection())
                QObject::connect(s, &QLocalSocket::readyRead, [s] {
                    std::printf("got:%s\n", s->readAll().toHex().constData());
                    std::fflush(stdout);
                });
        });
        std::printf("listening\n");
        std::fflush(stdout);
    }

    platform::ipc::SingleCopyLock lock(name);
    platform::ipc::CommandServer server(name);
    if (mode == QLatin1String("lock")) {
        if (!lock.tryLock()) return 1;
        std::printf("locked\n");
    } else if (mode == QLatin1String("serve")) {
        if (!server.listen(3000)) return 1;
        QObject::connect(&server, &platform::ipc::CommandServer::lineReceived,
                         [](const QString& line) {
                             std::printf("line:%s\n", line.toLatin1().constData());
                             std::fflush(stdout);
                         });
        std::printf("listening\n");
    } else if (mode != QLatin1String("squat")) {
        return 2;
    }
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
