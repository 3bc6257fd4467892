/*
 * Pins down the fixed-column request line that BuildRequestRecord writes, and the header
 * BuildRequestHeader writes from CurrentAccount(), by comparing whole lines or slices at known
 * offsets. The columns run: code 2, a five-digit field, account 7, sub-account 3, password 10,
 * sub-account password 10, schedule 13, message id 9, phone 25, callback 25, program code 10, name
 * 25. That makes 144 columns, followed by the message text, which has no width. Numbers are
 * zero-filled on the left and text is blank-filled on the right. A value too wide is refused with
 * a reason, or in the header with an exception.
 */
#include "client/messaging/messagerecord.h"

#include <gtest/gtest.h>

#include <QSet>

#include "client/messaging/servicesettings.h"
#include "platform/base/error.h"
#include "platform/db/connection.h"

using namespace MSMS;

namespace {

// Expected lines are built from runs of blanks so that each column's width can be read off the
// count.
QString blanks(int n) { return QString(n, u' '); }

// A record for an immediate send that fits every column; each test changes one field of it at a
// time.
MessageRecord sendRecord() {
    MessageRecord r;
    r.AcNo = 1234567;
    r.SubAcNo = 1;
    r.Password = "abc";
    r.MsgID = 42;
    r.ToPhone = "0412 345 678";
    r.ProgramCode = ProgramCode;
    r.ToName = "Ann";
    r.Message = "Hi";
    return r;
}

class RequestLine : public ::testing::Test {
protected:
    // Phone numbers are written with the country code of CurrentAccount(), so each test starts in
    // zone 61. The whole account is saved first and put back in TearDown because tests here change
    // it.
    void SetUp() override {
        saved_ = CurrentAccount();
        CurrentAccount().CountryZone = "61";
    }
    void TearDown() override { CurrentAccount() = saved_; }
    CurrentAccountValues saved_;
};

// Returns the line even when building fails, so a failed build shows up as the reason in the
// EXPECT_TRUE message plus a mismatch in the caller.
QString build(qint16 code, const MessageRecord& r) {
    QString line, reason;
    EXPECT_TRUE(BuildRequestRecord(code, r, line, &reason)) << reason.toStdString();
    return line;
}

}  // namespace

TEST_F(RequestLine, ImmediateSendIsByteExact) {
    // The typed phone 0412 345 678 in zone 61 loses its leading 0 and its spaces and gains 61,
    // giving 61412345678 blank-filled to 25. ProgramCode is zero-filled to 10.
    const QString expected =
        "01"
        "00005"
        "1234567"
        "001"
        "abc" +
        blanks(7) + blanks(10) + blanks(13) + "000000042" + "61412345678" + blanks(14) +
        blanks(25) + "0000001357" + "Ann" + blanks(22) + "Hi";
    const QString line = build(1, sendRecord());
    EXPECT_EQ(line, expected);
    // 144 fixed columns plus the two characters of Hi; the byte form has the same length, one byte
    // per character.
    EXPECT_EQ(line.size(), 146);
    EXPECT_EQ(RequestBytes(line).size(), 146);
}

TEST_F(RequestLine, ScheduleColumns) {
    struct Case {
        QDate date;
        QTime time;
        qint16 zone;
        QString expected;
    };
    // The schedule is ddMMyyyy, then hhmm, then one character of the zone. For example, 5 March
    // 2024 at 14:07 in zone 4 gives 05032024, 1407, 4. Zone 12 keeps only its 1, and zone -3 only
    // its minus sign.
    const std::vector<Case> cases = {
        {{2024, 3, 5},
         {14, 7},
         4,
         "050320241407"
         "4"},
        {{2024, 3, 5},
         {9, 5},
         4,
         "050320240905"
         "4"},
        {{2024, 3, 5},
         {9, 5},
         12,
         "050320240905"
         "1"},
        {{2024, 3, 5},
         {9, 5},
         -3,
         "050320240905"
         "-"},
        {{}, {14, 7}, 4, blanks(13)},  // a time without a date is no schedule
    };
    for (const auto& c : cases) {
        MessageRecord r = sendRecord();
        if (c.date.isValid()) r.DeliverDate = QDateTime(c.date, QTime(0, 0));
        // The time sits on the database's zero date, so only its hours and minutes carry meaning.
        r.DeliverTime = QDateTime(platform::db::dateZero().date(), c.time);
        r.TimeZone = c.zone;
        // Offset 37 is where the 13 schedule columns start.
        EXPECT_EQ(build(1, r).mid(37, 13), c.expected) << c.date.toString().toStdString();
    }
}

TEST_F(RequestLine, LoginRecordIs144Characters) {
    MessageRecord r;
    r.Code = 2;
    r.AcNo = 7;
    r.SubAcNo = 2;
    r.Password = "pw";
    r.SubAcPassword = "sub";
    // With no phone, callback or message, the login line ends at the name column. The 50 blanks
    // are phone and callback, and the ten zeros are an unset program code.
    const QString expected =
        "02"
        "00005"
        "0000007"
        "002"
        "pw" +
        blanks(8) + "sub" + blanks(7) + blanks(13) + "000000000" + blanks(50) + "0000000000" +
        blanks(25);
    const QString line = build(2, r);
    EXPECT_EQ(line, expected);
    EXPECT_EQ(line.size(), RequestLineFixedWidth);
}

TEST_F(RequestLine, PhoneAndNameAreCutTo25) {
    MessageRecord r = sendRecord();
    r.ToPhone = "0" + QString(30, u'9');
    r.ToName = QString(30, u'N');
    const QString line = build(1, r);
    // No number of that length is read: its digits, as written, are cut.
    EXPECT_EQ(line.mid(59, 25), "0" + QString(24, u'9'));
    EXPECT_EQ(line.mid(119, 25), QString(25, u'N'));
    EXPECT_EQ(line.size(), 146);
}

TEST_F(RequestLine, FieldsAtTheirFullWidthAreAccepted) {
    MessageRecord r = sendRecord();
    // Each value sits at exactly its column's width: 7 digits, 3 digits, 10 characters, 9 digits
    // and 25 characters.
    r.AcNo = 9'999'999;
    r.SubAcNo = 999;
    r.Password = QString(10, u'p');
    r.SubAcPassword = QString(10, u's');
    r.MsgID = 999'999'999;
    r.CallBack = QString(25, u'5');
    const QString line = build(31, r);
    EXPECT_EQ(line.left(37),
              "31"
              "00005"
              "9999999"
              "999" +
                  QString(10, u'p') + QString(10, u's'));
    EXPECT_EQ(line.mid(84, 25), QString(25, u'5'));
    EXPECT_EQ(line.size(), 146);
}

TEST_F(RequestLine, TooWideValuesAreRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(MessageRecord&)> change;
        qint16 code;
        const char* reasonWord;
    };
    // Negative numbers are refused just as wide ones are. The request code is checked too: 100
    // needs three digits where the column has two.
    const std::vector<Case> cases = {
        {"account number of 8 digits", [](MessageRecord& r) { r.AcNo = 12'345'678; }, 1,
         "account number"},
        {"negative account", [](MessageRecord& r) { r.AcNo = -5; }, 1, "account number"},
        {"sub-account of 4 digits", [](MessageRecord& r) { r.SubAcNo = 1000; }, 1,
         "sub-account number"},
        {"password of 11", [](MessageRecord& r) { r.Password = QString(11, u'x'); }, 1, "password"},
        {"sub-account password of 11",
         [](MessageRecord& r) { r.SubAcPassword = QString(11, u'x'); }, 1, "sub-account password"},
        {"callback of 26", [](MessageRecord& r) { r.CallBack = QString(26, u'1'); }, 1, "callback"},
        {"message id of 10 digits", [](MessageRecord& r) { r.MsgID = 1'000'000'000; }, 1,
         "message id"},
        {"negative program code", [](MessageRecord& r) { r.ProgramCode = -1; }, 1, "program code"},
        {"code of 3 digits", [](MessageRecord&) {}, 100, "request code"},
    };
    for (const auto& c : cases) {
        MessageRecord r = sendRecord();
        c.change(r);
        // Starts non-empty to show that a refused build clears the output rather than leaving it
        // as it was.
        QString line = "left over", reason;
        EXPECT_FALSE(BuildRequestRecord(c.code, r, line, &reason)) << c.what;
        EXPECT_TRUE(line.isEmpty()) << c.what;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reasonWord)))
            << c.what << ": " << reason.toStdString();
    }
}

TEST_F(RequestLine, MessageTextHasNoWidthAndWideCharactersCountOnce) {
    MessageRecord r = sendRecord();
    r.Message = QString(500, u'm');
    // 644 is the 144 fixed columns plus all 500 message characters, so the message is never cut.
    EXPECT_EQ(build(1, r).size(), 644);
    r.Message = "Hi";
    r.ToName = QString::fromUtf8("\xF0\x9F\x98\x80") + QString(30, u'a');  // one emoji, then 30
    const QString line = build(1, r);
    // The emoji is two UTF-16 code units but takes one column and is written as ?, so the name
    // still holds 24 letters after it.
    EXPECT_EQ(line.mid(119, 25), "?" + QString(24, u'a'));
    // Every character, the ? included, becomes exactly one byte.
    EXPECT_EQ(RequestBytes(line).size(), line.size());
}

TEST_F(RequestLine, HeaderFromTheCurrentAccount) {
    // AcNoText is text: 12x is written as 0000012, and an empty one as seven zeros. The header
    // matches the first 37 columns of a record line.
    CurrentAccount().AcNoText = "12x";
    CurrentAccount().SubAcNo = 3;
    CurrentAccount().Password = "secret";
    CurrentAccount().SubAcPassword = "";
    EXPECT_EQ(BuildRequestHeader(41),
              "41"
              "00005"
              "0000012"
              "003"
              "secret" +
                  blanks(4) + blanks(10));
    EXPECT_EQ(BuildRequestHeader(58).size(), RequestHeaderWidth);
    CurrentAccount().AcNoText = "";
    EXPECT_EQ(BuildRequestHeader(58).mid(7, 7), "0000000");
}

TEST_F(RequestLine, HeaderRefusesTooWideValues) {
    const std::vector<std::function<void(CurrentAccountValues&)>> changes = {
        [](CurrentAccountValues& a) { a.AcNoText = "12345678"; },
        [](CurrentAccountValues& a) { a.AcNoText = "-1"; },
        [](CurrentAccountValues& a) { a.SubAcNo = 1000; },
        [](CurrentAccountValues& a) { a.Password = QString(11, u'p'); },
        [](CurrentAccountValues& a) { a.SubAcPassword = QString(11, u'p'); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Each case starts from the saved account with a valid account number, so only the field
        // it changes is too wide.
        CurrentAccount() = saved_;
        CurrentAccount().AcNoText = "1";
        changes[i](CurrentAccount());
        try {
            BuildRequestHeader(58);
            ADD_FAILURE() << "case " << i << " was accepted";
        } catch (const platform::RuntimeError& e) {
            // Unlike BuildRequestRecord, the header reports a too-wide field by throwing, with
            // FieldTooWide as the error number.
            EXPECT_EQ(e.number(), FieldTooWide) << i;
        }
    }
}

TEST(PadRight, TrimsTrailingBlanksThenFillsWithoutCutting) {
    // Trailing blanks are dropped before filling, leading blanks stay, and a value longer than the
    // width is returned whole.
    EXPECT_EQ(PadRight("ab  ", 5), "ab   ");
    EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
    EXPECT_EQ(PadRight("  a", 4), "  a ");
    EXPECT_EQ(PadRight("", 2), "  ");
}

TEST(NewMsgId, AThousandIdsInOneBatchAllDiffer) {
    QSet<qint32> ids;
    // Ids taken in a quick run must lie in 1..10,000,000, and none may repeat; the set's size
    // catches any repeat.
    for (int i = 0; i < 1000; ++i) {
        const qint32 id = NewMsgId();
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 10'000'000);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000);
}
