#include "client/messaging/FrmListen.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/clientlogs.h"
#include "platform/testsupport/datahome.h"
#include "platform/testsupport/smalldisk.h"
#include "requestpeer.h"
#include "writelock.h"

using namespace requesttest;
namespace ui = platform::ui;

namespace {

class PushListener : public PeerTest {
protected:
    PushListener() {
        FrmListen::setIdleLimitMs(400);
        chosenPort_ = account.ReplyPort = freePort();
    }
    // A port free a moment ago: another program may take it before the listener binds it, so
    // listen() chooses again when it finds it taken.
    static int freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    ~PushListener() override {
        // A collection a notice started talks to this test's service with this test's slots:
        // it ends here, not in the next test.
        platform::waitUntil([&] { return collectionsIdle(); }, 15000);
        FrmListen::setIdleLimitMs(10000);
        FrmListen::setLifetimeLimitMs(30000);
        FrmListen::setStrangerGapMs(60000);
        FrmListen::setStrangerLogGapMs(60000);
        FrmListen::setCollectionGapMs(5000);
        FrmListen::setLogEntryLimit(2000);
        FrmListen::setRoomLookMs(30000);
    }

    FrmListen* listen() {
        for (int tries = 0;; ++tries) {
            const std::size_t shown = boxes.shown().size();
            auto* w = requestWindow<FrmListen>();
            w->AAAListen();
            // A port the test itself set is listened on as it stands, in use or not.
            if (account.ReplyPort != chosenPort_ || tries == 20 || shown != 0 ||
                ui::Forms::isLoaded<FrmListen>() || boxes.shown().size() != shown + 1 ||
                !boxes.shown().back().prompt.endsWith(
                    QStringLiteral("Port Number = %1").arg(chosenPort_)))
                return w;
            boxes.clear();
            chosenPort_ = account.ReplyPort = freePort();
        }
    }
    int chosenPort_ = 0;
    // The collections a notice starts run with no window.
    bool collectionsIdle() {
        windowSeen = windowSeen || ui::Forms::isLoaded<FrmRepliesGet>();
        return !MSMS::ReplyCollections().busy() && MSMS::ReplyCollections().waiting() == 0;
    }
    bool windowSeen = false;
    // The service's answer to a notice, once the exchange ended.
    QString announce(const QString& notice) {
        QSignalSpy spy(&peer, &testpeers::smsservice::SmsServicePeer::announced);
        peer.announce(static_cast<quint16>(account.ReplyPort), notice);
        EXPECT_TRUE(spy.wait(8000));
        return spy.isEmpty() ? QString() : spy.first().at(1).toString();
    }
};

}  // namespace

TEST_F(PushListener, ANoticeIsAnsweredAndCollectsFromServersOneToThree) {
    openSlots(3);
    FrmListen* w = listen();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(announce(QStringLiteral("Reply Received")), QStringLiteral("Ok Reply"));
    ASSERT_TRUE(
        platform::waitUntil([&] { return loginSlots().size() == 3 && collectionsIdle(); }, 15000));
    EXPECT_EQ(loginSlots(), (QList<int>{1, 2, 3}));
    EXPECT_FALSE(windowSeen);
    EXPECT_TRUE(w->TxtLog->toPlainText().contains(QLatin1String(" - Reply Received")));
    EXPECT_TRUE(w->TxtLog->toPlainText().endsWith(QLatin1String("Text1")));
    EXPECT_TRUE(boxes.shown().empty());
}

// Neither store could keep a reply: SMSLog.MDB held by another program, and no room on the disk
// that holds the journal. The notices ask for no reply, so the service keeps them; the user is told
// once however many notices come; once there is room the replies are collected without waiting
// for another notice. Wrong before: the notices were taken and forgotten, and the replies waited
// for the next one.
TEST_F(PushListener, NoticesWhileNoStoreCanKeepARepliesWaitForRoomThenCollect) {
    testsupport::SmallDisk disk{4 * 1024 * 1024};
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot().toStdString();
    const testsupport::DataHomeIn dataHome{disk.path()};
    WriteLock lock;
    openSlots(3);
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
    }
    platform::db::releaseIdleHandles();
    for (const QString& text : {QStringLiteral("first"), QStringLiteral("second")})
        peer.queueReply(Account, SubAccount,
                        {QStringLiteral("0412000001"), QStringLiteral("Ann"), 0,
                         QDateTime(QDate(2024, 3, 5), QTime(14, 7)), text, {}});
    lock.take(folder.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(disk.leaveFree(0));
    FrmListen::setCollectionGapMs(0);
    FrmListen::setRoomLookMs(100);
    listen();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(announce(QStringLiteral("Reply Received")), QStringLiteral("Ok Reply"));
    // The listener has looked for room again and again, finding none each time.
    ASSERT_TRUE(platform::waitUntil(
        [this] {
            return fileText(MSMS::SendLogFile).count(QLatin1String("Replies not asked for")) >= 3;
        },
        15000));
    EXPECT_EQ(peer.waitingReplies(Account, SubAccount), 2);
    EXPECT_TRUE(peer.requestTexts(6).isEmpty()) << peer.requestTexts(6).join(u'|').toStdString();
    const QStringList told = boxes.prompts().filter(QStringLiteral("no room to keep replies"));
    ASSERT_EQ(told.size(), 1) << boxes.prompts().join(u'|').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("is full"))) << told.first().toStdString();

    lock.release();
    disk.unfill();
    ASSERT_TRUE(platform::waitUntil(
        [&] { return peer.waitingReplies(Account, SubAccount) == 0 && collectionsIdle(); }, 15000));
    EXPECT_EQ(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                   QStringLiteral("ReplyID")),
              (QStringList{"first", "second"}));
    EXPECT_EQ(boxes.prompts().filter(QStringLiteral("no room to keep replies")).size(), 1);
}

TEST_F(PushListener, AnyOtherTextIsOnlyLoggedAndTheIdleConnectionClosed) {
    openSlots(3);
    FrmListen* w = listen();
    for (const QString& notice :
         {QStringLiteral("reply received"), QStringLiteral("Reply Received\r\n")}) {
        EXPECT_EQ(announce(notice), QString());
        EXPECT_TRUE(w->TxtLog->toPlainText().contains(notice.trimmed()));
    }
    EXPECT_EQ(peer.connectionsAccepted(), 0);
    EXPECT_EQ(peer.openConnections(), 0);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmRepliesGet>());
}

// Another address's notice gets no answer (nothing tells a scanner what listens here), yet
// collects, from her own servers only.
TEST_F(PushListener, ANoticeFromAnyAddressCollectsOnlyFromTheUsersOwnServers) {
    // The slots name other hosts than the notice came from; none is usable, so nothing connects.
    for (int s = 1; s <= 3; ++s) servers[s] = {QStringLiteral("192.0.2.%1").arg(s), 0};
    FrmListen* w = listen();
    EXPECT_EQ(announce(QStringLiteral("Reply Received")), QString());
    ASSERT_TRUE(platform::waitUntil(
        [&] { return fileText(MSMS::SendLogFile).count(QLatin1String("Replies Request")) == 3; },
        15000));
    ASSERT_TRUE(platform::waitUntil([&] { return collectionsIdle(); }, 15000));
    EXPECT_TRUE(w->TxtLog->toPlainText().contains(QLatin1String(" - Reply Received")));
    const QString log = fileText(MSMS::SendLogFile);
    EXPECT_TRUE(log.contains(QLatin1String("Listen: from addresses other than the service's")));
    EXPECT_EQ(peer.connectionsAccepted(), 0);
}

namespace {

// A host other than the service's: the loopback's 127.0.0.2, which the kernel takes as a
// source like any other address.
const QHostAddress Stranger(QStringLiteral("127.0.0.2"));

std::unique_ptr<QTcpSocket> connectFrom(const QHostAddress& from, int port) {
    auto s = std::make_unique<QTcpSocket>();
    s->bind(from, 0);
    s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return s;
}

}  // namespace

// A host on the network floods the listener: hundreds of connections, notices among them. Her
// own lines stay in the send log, the flood is counted in one line a minute (and one more when
// the listener goes), its notices get no answer and start one collection, and the service's own
// notice is still answered and collected at once.
TEST_F(PushListener, AStrangersFloodIsCountedNotLoggedAndNeverAnswered) {
    openSlots(3);
    FrmListen::setStrangerLogGapMs(600000);
    FrmListen::setStrangerGapMs(600000);
    FrmListen::setCollectionGapMs(0);
    for (int i = 0; i < 5; ++i) MSMS::LogSendItem(QString(), 1, QStringLiteral("her line %1").arg(i));
    FrmListen* w = listen();
    // In waves larger than the cap, each within what the listening queue takes at once.
    constexpr int Flood = 300, Wave = 50;
    QByteArray answers;
    for (int wave = 0; wave < Flood / Wave; ++wave) {
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = wave * Wave; i < (wave + 1) * Wave; ++i) {
            flood.push_back(connectFrom(Stranger, account.ReplyPort));
            QTcpSocket* s = flood.back().get();
            const QByteArray said = i % 3 == 0 ? "Reply Received" : i % 3 == 1 ? "junk" : "";
            QObject::connect(s, &QTcpSocket::connected, s, [s, said] {
                if (!said.isEmpty()) s->write(said);
            });
            QObject::connect(s, &QTcpSocket::readyRead, s,
                             [s, &answers] { answers += s->readAll(); });
        }
        const auto open = [&] {
            int n = 0;
            for (const auto& s : flood) n += s->state() != QAbstractSocket::UnconnectedState;
            return n;
        };
        ASSERT_TRUE(platform::waitUntil([&] { return open() == 0; }, 60000))
            << open() << " of wave " << wave << " still open";
    }
    EXPECT_EQ(answers, QByteArray());
    EXPECT_EQ(announce(QStringLiteral("Reply Received")), QStringLiteral("Ok Reply"));
    ASSERT_TRUE(platform::waitUntil(
        [&] { return fileText(MSMS::SendLogFile).count(QLatin1String("Replies Request")) == 6; },
        15000));
    ASSERT_TRUE(platform::waitUntil([&] { return collectionsIdle(); }, 15000));
    w->Unload();
    const QString log = fileText(MSMS::SendLogFile);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(log.contains(QStringLiteral("her line %1").arg(i)));
    EXPECT_FALSE(log.contains(QLatin1String("127.0.0.2:"))) << log.toStdString();
    const QStringList lines = log.split(QStringLiteral("\r\n"))
                                  .filter(QStringLiteral("other than the service's"))
                                  .filter(QStringLiteral("the last from 127.0.0.2"));
    // The first connection's line at once, the rest counted in the line the unload writes.
    ASSERT_EQ(lines.size(), 2) << log.toStdString();
    int connections = 0, notices = 0;
    const QRegularExpression counts(QStringLiteral("(\\d+) connection\\(s\\), (\\d+) notice"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = counts.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        connections += m.captured(1).toInt();
        notices += m.captured(2).toInt();
    }
    EXPECT_EQ(connections, Flood);
    // A notice whose connection the cap closed before it was read is not counted as one.
    EXPECT_GE(notices, 1);
    EXPECT_LE(notices, Flood / 3);
    EXPECT_EQ(log.count(QLatin1String("Listen notice from")), 1);
}

// However busy a connection keeps itself, it goes once its lifetime is over.
TEST_F(PushListener, AConnectionThatKeepsTalkingIsClosedAtItsLifetime) {
    FrmListen::setIdleLimitMs(400);
    FrmListen::setLifetimeLimitMs(1500);
    listen();
    auto s = connectFrom(Stranger, account.ReplyPort);
    ASSERT_TRUE(s->waitForConnected(5000));
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, s.get(), [&] { s->write("."); });
    trickle.start(100);
    QElapsedTimer open;
    open.start();
    ASSERT_TRUE(platform::waitUntil(
        [&] { return s->state() == QAbstractSocket::UnconnectedState; }, 15000));
    EXPECT_GE(open.elapsed(), 1000);
}

TEST_F(PushListener, NoticesWithinAFewSecondsFoldIntoOneFollowingCollection) {
    openSlots(3);
    FrmListen::setCollectionGapMs(2000);
    FrmListen* w = listen();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(announce(QStringLiteral("Reply Received")), QStringLiteral("Ok Reply"));
    // Once the two collections ran and none is still to start, no third can come.
    ASSERT_TRUE(platform::waitUntil(
        [&] { return loginSlots().size() >= 6 && collectionsIdle() && !w->collectionWaiting(); },
        15000));
    EXPECT_EQ(fileText(MSMS::SendLogFile).count(QLatin1String("Replies Request")), 6);
    EXPECT_EQ(loginSlots(), (QList<int>{1, 2, 3, 1, 2, 3}));
}

TEST_F(PushListener, AtMostAFewDozenConnectionsAreKeptOpen) {
    FrmListen::setIdleLimitMs(20000);
    FrmListen* w = listen();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < FrmListen::ConnectionCap + 8; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost,
                                      static_cast<quint16>(account.ReplyPort));
    }
    const auto count = [&](QAbstractSocket::SocketState state) {
        int n = 0;
        for (const auto& s : sockets) n += s->state() == state ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(
        platform::waitUntil([&] { return count(QAbstractSocket::UnconnectedState) >= 8; }, 8000));
    // Those past the cap are closed, the others stay open.
    EXPECT_TRUE(platform::waitUntil(
        [&] {
            return count(QAbstractSocket::ConnectedState) == FrmListen::ConnectionCap &&
                   count(QAbstractSocket::UnconnectedState) == 8;
        },
        8000));
    EXPECT_EQ(count(QAbstractSocket::ConnectedState), FrmListen::ConnectionCap);
    // Not the service's: counted, in one line when the listener goes.
    w->Unload();
    EXPECT_TRUE(fileText(MSMS::SendLogFile).contains(QLatin1String("8 closed at the cap")))
        << fileText(MSMS::SendLogFile).toStdString();
}

TEST_F(PushListener, ANoticeIsTakenWhileIdleConnectionsFillTheCap) {
    openSlots(3);
    FrmListen::setIdleLimitMs(600000);
    FrmListen::setLifetimeLimitMs(600000);
    FrmListen* w = listen();
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < FrmListen::ConnectionCap; ++i) {
        idle.push_back(connectFrom(Stranger, account.ReplyPort));
        // One at a time, so the listener has taken each before the next comes.
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
        idle.back()->write("junk");
        ASSERT_TRUE(platform::waitUntil(
            [&] { return w->TxtLog->toPlainText().count(QLatin1String("junk")) == i + 1; }, 5000));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(announce(QStringLiteral("Reply Received")), QStringLiteral("Ok Reply")) << i;
    // The ones idle longest made room, the first of them first.
    EXPECT_EQ(idle.front()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(idle.back()->state(), QAbstractSocket::ConnectedState);
}

TEST_F(PushListener, TheLogTakesACappedPieceOfEachReadAndKeepsItsNewestEntries) {
    FrmListen::setLogEntryLimit(3);
    FrmListen* w = listen();
    announce(QString(5000, u'x'));
    const QString shown = w->TxtLog->toPlainText();
    EXPECT_TRUE(shown.contains(QString(FrmListen::NoticeLengthCap, u'x')));
    EXPECT_FALSE(shown.contains(QString(FrmListen::NoticeLengthCap + 1, u'x')));
    for (int i = 1; i <= 3; ++i) announce(QStringLiteral("note %1").arg(i));
    EXPECT_EQ(w->TxtLog->toPlainText().count(QLatin1String(" - ")), 3);
    EXPECT_TRUE(w->TxtLog->toPlainText().startsWith(
        QDateTime::currentDateTime().toString(QStringLiteral("d/M/yy"))));
    EXPECT_TRUE(w->TxtLog->toPlainText().contains(QLatin1String("note 3")));
    EXPECT_FALSE(w->TxtLog->toPlainText().contains(QLatin1String("xxx")));
    EXPECT_FALSE(w->TxtLog->toPlainText().contains(QLatin1String("Text1")));
}

// Another program takes the port this test chose before the listener binds it (what a port
// read off a closed probe allows): the test listens on another, and the notice is answered.
TEST_F(PushListener, APortTakenBeforeTheListenerBindsIsChosenAgain) {
    openSlots(1);
    // The other program holds the port the test chose; bound first and then chosen, so no
    // third program can have it before the other does.
    QTcpServer first;
    ASSERT_TRUE(first.listen(QHostAddress::Any, 0));
    chosenPort_ = account.ReplyPort = first.serverPort();
    listen();
    ASSERT_TRUE(ui::Forms::isLoaded<FrmListen>());
    EXPECT_NE(account.ReplyPort, first.serverPort());
    EXPECT_EQ(announce(QStringLiteral("Reply Received")), QStringLiteral("Ok Reply"));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PushListener, APortInUseIsReportedAndTheListenerUnloads) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    account.ReplyPort = other.serverPort();
    listen();
    EXPECT_FALSE(ui::Forms::isLoaded<FrmListen>());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.endsWith(
        QStringLiteral("Port Number = %1").arg(other.serverPort())));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("SMS Listen"));
    EXPECT_TRUE(fileText(MSMS::SendLogFile).contains(QLatin1String("Listen UnLoad")));
}

// The notice written in pieces, as TCP may deliver it: answered once it is whole, and only when
// the pieces make exactly the notice.
TEST_F(PushListener, ANoticeInPiecesIsAnsweredWhenItIsWhole) {
    openSlots(3);
    listen();
    const struct {
        QList<QByteArray> pieces;
        bool answered;
    } rows[] = {
        {{"Reply ", "Received"}, true},
        {{"R", "eply Receive", "d"}, true},
        {{"Reply Re", "ceived\r\n"}, false},
        {{"Reply ", "Received!"}, false},
        {{"Reply", "received"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pieces.join('|').toStdString());
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(account.ReplyPort));
        ASSERT_TRUE(s.waitForConnected(5000));
        for (const QByteArray& piece : row.pieces) {
            s.write(piece);
            s.flush();
            platform::waitUntil([] { return false; }, 60);  // a read of its own
        }
        const bool got = platform::waitUntil(
            [&] { return s.bytesAvailable() > 0 || s.state() != QAbstractSocket::ConnectedState; },
            row.answered ? 8000 : 600);
        EXPECT_EQ(s.readAll(), row.answered ? QByteArray("Ok Reply") : QByteArray());
        if (!row.answered) {
            EXPECT_TRUE(!got || s.state() != QAbstractSocket::ConnectedState);
        }
        ASSERT_TRUE(platform::waitUntil([&] { return collectionsIdle(); }, 15000));
    }
}
