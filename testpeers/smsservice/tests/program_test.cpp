// sms-service-peer run as its own program, the way it is started beside the client by hand.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include "platform/testsupport/builtfiles.h"
#include "testpeers/smsservice/tests/wire.h"

namespace {

// Starts the built peer program with the given arguments. The destructor kills it and waits, so no
// program outlives its test.
struct Program {
    explicit Program(const QStringList& args) {
        process.start(QString::fromStdString(testsupport::built(SMS_SERVICE_PEER)), args);
    }
    ~Program() {
        process.kill();
        process.waitForFinished(wire::Deadline);
    }
    // The ports of each slot, as the program prints them.
    QList<int> ports(int expected) {
        // Only lines of exactly this form count. The second port must be the first plus one, and
        // only the first is returned.
        static const QRegularExpression line(
            QStringLiteral("slot (\\d) listening on 127\\.0\\.0\\.1 ports (\\d+) and (\\d+)"));
        QString out;
        // Collects stdout until it holds at least one newline per expected slot or the program has
        // exited. A failed start then gives fewer ports instead of waiting for more.
        platform::waitUntil(
            [&] {
                out += QString::fromUtf8(process.readAllStandardOutput());
                return out.count(QChar(10)) >= expected || process.state() == QProcess::NotRunning;
            },
            wire::Deadline);
        QList<int> result;
        auto it = line.globalMatch(out);
        while (it.hasNext()) {
            const auto m = it.next();
            EXPECT_EQ(m.captured(3).toInt(), m.captured(2).toInt() + 1);
            result.append(m.captured(2).toInt());
        }
        return result;
    }
    QProcess process;
};

}  // namespace

TEST(ServicePeerProgram, ListensOnEachPairOfPortsAndPlaysTheService) {
    // --port and --port2 set slots 1 and 2, both 0 for free ports. The second account entry adds
    // sub-account 7 with its own password, which the login below uses.
    Program p({"--port", "0", "--port2", "0", "--account", "1234567:secret", "--account",
               "1234567:secret:7:subpw", "--balance", "1234567:12.50", "--reply",
               "1234567/7:0412345678:Ann:See you: at 5"});
    const QList<int> ports = p.ports(2);
    ASSERT_EQ(ports.size(), 2);
    EXPECT_NE(ports[0], ports[1]);

    wire::Client c;
    // ports[1] + 1 is the second port of slot 2.
    ASSERT_TRUE(c.open(ports[1] + 1));
    EXPECT_EQ(c.exchange(wire::login(1234567, "secret", 7, "subpw")), "02 Ok Logged in");
    // The amount starts at column 15, as balanceAnswer lays it out.
    EXPECT_EQ(c.exchange(wire::forMessage(10, 0)).mid(15), "12.50");
    // A bare 17-column header: code 06, version 00005, account 1234567 and sub-account 007.
    const QString reply = c.exchange("06000051234567007");
    EXPECT_TRUE(reply.startsWith("06 Ok From: 0412345678 - Ann")) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith("Message:See you: at 5"));
    // The single configured reply has already been handed out, so asking again gets "99".
    EXPECT_EQ(c.exchange("06000051234567007"), "99");
}

TEST(ServicePeerProgram, AnswerDelayHoldsEachAnswer) {
    Program p({"--port", "0", "--account", "1234567:secret", "--answer-delay", "150"});
    const QList<int> ports = p.ports(1);
    ASSERT_EQ(ports.size(), 1);
    wire::Client c;
    ASSERT_TRUE(c.open(ports[0] + 1));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(c.exchange(wire::login()), "02 Ok Logged in");
    // The clock started before the send, so the 150 ms delay is included.
    EXPECT_GE(clock.elapsed(), 150);
}

TEST(ServicePeerProgram, RefusesToStartWithoutPortOrAccount) {
    // The four cases lack an account, lack a port, have a malformed account, or give a non-numeric
    // answer delay. Each must exit with code 2.
    for (const QStringList& args : {QStringList{"--port", "0"}, QStringList{"--account", "1:pw"},
                                    QStringList{"--port", "0", "--account", "1:pw:bad"},
                                    QStringList{"--port", "0", "--account", "1:pw",
                                                "--answer-delay", "soon"}}) {
        QProcess process;
        process.start(QString::fromStdString(testsupport::built(SMS_SERVICE_PEER)), args);
        ASSERT_TRUE(process.waitForFinished(wire::Deadline));
        EXPECT_EQ(process.exitCode(), 2) << args.join(' ').toStdString();
    }
}
