/*
 * Checks the opt-in tracing of socket traffic. ReadTraceSwitch sets a global switch from the
 * command line, and EnableSocketTrace installs a hook on a socket only while the switch is on. The
 * hook writes each block, with secrets masked, to Activity.log in the current folder.
 * SocketTrace::maskRequest decides what to hide from the two-character request code at the start.
 * Tests that turn tracing on turn it off again with an empty line, because the switch outlives
 * each test.
 */
#include "client/messaging/sockettrace.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/testsupport/filemode.h"
#include "platform/testsupport/tempfolder.h"

using namespace MSMS;

namespace {

// Gives an empty array when the log was never written, so a missing file shows up as failed
// checks.
QByteArray traceFile(const testsupport::TempCurrentFolder& dir) {
    QFile f(dir.file("Activity.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Any type with a setTrace that takes a SocketTraceHook can be traced. This one keeps the hook so
// the test can call it: true for outgoing data, false for incoming.
struct FakeSocket {
    void setTrace(SocketTraceHook h) { hook = std::move(h); }
    SocketTraceHook hook;
    bool touched() const { return static_cast<bool>(hook); }
};

const QByteArray Pw = "Secret1234";     // columns 18-27
const QByteArray SubPw = "SubSecret9";  // columns 28-37
// Head is the 17 characters before the passwords: the request code "01" and 15 more, so Pw starts
// at column 18.
const QByteArray Head =
    "0100005"
    "1234567"
    "001";

}  // namespace

TEST(TraceSwitch, ReadFromTheCommandLineAnyCase) {
    struct Case {
        const char* line;
        bool on;
    };
    // The switch is found anywhere in the line and in any case, even inside other text; anything
    // else, an empty line included, turns tracing off.
    for (const Case c : {Case{"debug trace=on other", true}, Case{"TRACE=ON", true},
                         Case{"TRACE=OFF", false}, Case{"", false}, Case{"xTrace=Onx", true}}) {
        ReadTraceSwitch(c.line);
        EXPECT_EQ(TraceOn(), c.on) << c.line;
    }
    ReadTraceSwitch("");
}

TEST(TraceSwitch, WithTracingOffTheSocketIsUntouched) {
    ReadTraceSwitch("");
    FakeSocket s;
    EnableSocketTrace(s, "GetBal");
    EXPECT_FALSE(s.touched());
    ReadTraceSwitch("TRACE=ON");
    EnableSocketTrace(s, "GetBal");
    EXPECT_TRUE(s.touched());
    ReadTraceSwitch("");
}

TEST(SocketTrace, PrefixesCarryTheStartTimeAndTag) {
    const SocketTrace t("GetBal", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), "unused.log");
    // Each prefix starts a new line with CR LF, then gives the start time as yy/MM/dd hh:mm:ss and
    // the tag.
    EXPECT_EQ(t.outPrefix(), "\r\n24/03/05 14:07:09 GetBal OUT : ");
    EXPECT_EQ(t.inPrefix(), "\r\n24/03/05 14:07:09 GetBal IN : ");
}

TEST(SocketTrace, MasksTheSecretsOfEachRequestCode) {
    const QByteArray rest = QByteArray(13, ' ') + "000000042" + "61412345678" + QByteArray(14, ' ');
    struct Case {
        QByteArray request;
        QByteArray expected;
    };
    auto withCode = [&](const char* code) {
        // Head.mid(2) drops Head's own code so that each case can put its own code in front.
        return QByteArray(code) + Head.mid(2) + Pw + SubPw + rest;
    };
    auto masked = [&](const char* code) {
        return QByteArray(code) + Head.mid(2) + QByteArray(20, '*') + rest;
    };
    std::vector<Case> cases;
    // These codes carry both passwords in columns 18-37, so those 20 characters become stars and
    // the rest is kept.
    for (const char* code : {"01", "02", "10", "21", "31"})
        cases.push_back({withCode(code), masked(code)});
    for (const char* code : {"41", "58"}) {  // header, then the payload unchanged
        const QByteArray header = QByteArray(code) + Head.mid(2) + Pw + SubPw;
        cases.push_back({header + "002 0412",
                         QByteArray(code) + Head.mid(2) + QByteArray(20, '*') + "002 0412"});
    }
    // Code 06, a bare 05, code 07, and a 02 too short to reach column 18 all pass unchanged.
    cases.push_back(
        {"0600005"
         "1234567"
         "001",
         "0600005"
         "1234567"
         "001"});
    cases.push_back({"05", "05"});
    cases.push_back(
        {"07 0001" + QByteArray(20, ' ') + "11", "07 0001" + QByteArray(20, ' ') + "11"});
    // For 51 and 57, everything after the code and its spacing is masked: 22 characters from
    // column 5, and 34 from column 4.
    cases.push_back({"51  Ann Lee    ann@example", "51  " + QByteArray(22, '*')});
    cases.push_back({"57 4111-1111-1111-1111 1 12/27 50 Ann", "57 " + QByteArray(34, '*')});
    cases.push_back({"02short", "02short"});
    for (const auto& c : cases)
        EXPECT_EQ(SocketTrace::maskRequest(c.request), c.expected) << c.request.constData();
}

TEST(SocketTrace, WritesMaskedTrafficToTheActivityLog) {
    testsupport::UsualUmask umask;
    testsupport::TempCurrentFolder dir;
    ReadTraceSwitch("TRACE=ON");
    FakeSocket s;
    EnableSocketTrace(s, "SendMessage");
    s.hook(true, Head + Pw + SubPw);
    s.hook(false, "02 Ok Logged in");
    s.hook(true, "51  Ann");
    // the new account's password (columns 19-27) arrives split over two blocks
    s.hook(false, "51 Ok 0001234");
    // The 51 answer's first block has 13 characters, so columns 19-27 are the 6th to 14th
    // characters here; "123456789" is masked across the block boundary.
    s.hook(false, "56   123456789 tail");
    ReadTraceSwitch("");

    const QByteArray log = traceFile(dir);
    EXPECT_FALSE(log.contains(Pw));
    EXPECT_FALSE(log.contains(SubPw));
    EXPECT_FALSE(log.contains("Ann"));
    EXPECT_FALSE(log.contains("123456789"));
    EXPECT_TRUE(log.contains(" SendMessage OUT : " + Head + QByteArray(20, '*')));
    EXPECT_TRUE(log.contains(" SendMessage IN : 02 Ok Logged in"));
    EXPECT_TRUE(log.contains(" SendMessage IN : 51 Ok 0001234"));
    EXPECT_TRUE(log.contains(" SendMessage IN : 56   ********* tail"));
    // Each entry begins with the CR LF of its prefix, so the file opens with one too.
    EXPECT_TRUE(log.startsWith("\r\n"));
    // The traffic still holds numbers and message text: the file is the user's alone.
    EXPECT_EQ(testsupport::modeOf(dir.file("Activity.log")), 0600);
}
