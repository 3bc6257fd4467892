/*
 * Tests clsReplyForwardSettings, which stores one row per account and sub-account number in the
 * ReplyFowardSetting table of SMSLog.MDB. The row is loaded either by LoadRecord or when both
 * number setters have been called, and only on a sub-account other than 0. SaveRecord trims the
 * text fields and writes only the fields that were set. ForwardSettingsMessage lays the fields out
 * in fixed widths, and ServerUpdate hands that text to the uploader installed through
 * records::setForwardSettingsUploader. Each test that installs one points it at a local object, so
 * TearDown removes it.
 */
#include "client/records/clsReplyForwardSettings.h"

#include <QDir>

#include "recordsfixture.h"

using recordstest::RecordsTest;

namespace {

class ForwardSettingsTest : public RecordsTest {
protected:
    // Clearing the uploader here keeps a later test from calling through a pointer to a destroyed
    // local.
    void TearDown() override { records::setForwardSettingsUploader(nullptr); }

    // The row is loaded first so that a second call updates it, and the padded phone and address
    // check that saving trims them.
    void storeFull(qint32 ac, qint32 sub) {
        clsReplyForwardSettings s;
        s.LoadRecord(ac, sub);
        s.EmailWait(30);
        s.EmailAddress(QStringLiteral("  jo@example.org "));
        s.SMSWait(15);
        s.SMSPhone(QStringLiteral(" 0400 111 222 "));
        s.FAXWait(60);
        s.FaxPhone(QStringLiteral("02 9999 0000"));
        s.NagWait(5);
        s.NoReplySenderID(true);
        s.SaveRecord();
    }
    qint64 rows() {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        return cn->query(QStringLiteral("SELECT COUNT(*) AS n FROM ReplyFowardSetting"))
            .number(QStringLiteral("n"));
    }
};

TEST_F(ForwardSettingsTest, SaveAddsTheRowTrimmedAndLoadReadsItBack) {
    storeFull(1234567, 3);
    EXPECT_EQ(rows(), 1);
    clsReplyForwardSettings s;
    EXPECT_TRUE(s.LoadRecord(1234567, 3));
    EXPECT_EQ(s.EmailWait(), 30);
    EXPECT_EQ(s.EmailAddress(), QStringLiteral("jo@example.org"));
    EXPECT_EQ(s.SMSWait(), 15);
    EXPECT_EQ(s.SMSPhone(), QStringLiteral("0400 111 222"));
    EXPECT_EQ(s.FAXWait(), 60);
    EXPECT_EQ(s.FaxPhone(), QStringLiteral("02 9999 0000"));
    EXPECT_EQ(s.NagWait(), 5);
    EXPECT_TRUE(s.NoReplySenderID());
    auto cn = open(QStringLiteral("SMSLog.MDB"));
    // True is stored as -1.
    EXPECT_EQ(cn->query(QStringLiteral("SELECT NoReplySenderID FROM ReplyFowardSetting"))
                  .number(QStringLiteral("NoReplySenderID")),
              -1);
}

TEST_F(ForwardSettingsTest, SettingBothNumbersLoadsOnceAndAPartialSaveKeepsTheRest) {
    storeFull(1234567, 3);
    clsReplyForwardSettings s;
    s.ClientAcNo(1234567);
    // Only the account number is set, so nothing is loaded and the wait is still 0.
    EXPECT_EQ(s.EmailWait(), 0);  // one number alone loads nothing
    s.ClientAcSubAcNo(3);
    EXPECT_EQ(s.EmailWait(), 30);
    s.NagWait(0);
    // Setting the sub-account again does not reload, so the edit to NagWait survives.
    s.ClientAcSubAcNo(3);  // loaded already: the edit stays
    EXPECT_EQ(s.NagWait(), 0);
    s.SMSWait(20);
    s.SaveRecord();

    clsReplyForwardSettings after;
    after.LoadRecord(1234567, 3);
    EXPECT_EQ(after.SMSWait(), 20);
    EXPECT_EQ(after.NagWait(), 0);
    EXPECT_EQ(after.EmailAddress(), QStringLiteral("jo@example.org"));
    EXPECT_TRUE(after.NoReplySenderID());
}

// For sub-account 0 nothing is loaded, so the save changes only NoReplySenderID. The other stored
// fields stay, and the row count of 1 shows it was an update.
TEST_F(ForwardSettingsTest, SaveWithoutLoadOnSubAccountZeroWritesOnlyWhatWasSet) {
    storeFull(1234567, 0);
    clsReplyForwardSettings s;
    s.ClientAcNo(1234567);
    s.ClientAcSubAcNo(0);  // nothing is loaded for sub-account 0
    s.NoReplySenderID(false);
    s.SaveRecord();

    clsReplyForwardSettings after;
    after.LoadRecord(1234567, 0);
    EXPECT_FALSE(after.NoReplySenderID());
    EXPECT_EQ(after.EmailWait(), 30);
    EXPECT_EQ(after.SMSPhone(), QStringLiteral("0400 111 222"));
    EXPECT_EQ(rows(), 1);
}

TEST_F(ForwardSettingsTest, LoadSucceedsOnlyWhenTheRowIsRead) {
    // A folder in place of the database makes LoadRecord return false and SaveRecord throw, with
    // no box shown.
    ASSERT_TRUE(QDir().mkdir(folder.file(QStringLiteral("SMSLog.MDB"))));
    clsReplyForwardSettings broken;
    EXPECT_FALSE(broken.LoadRecord(1234567, 3));
    EXPECT_THROW(broken.SaveRecord(), platform::RuntimeError);
    EXPECT_TRUE(boxes.shown().empty());

    ASSERT_TRUE(QDir().rmdir(folder.file(QStringLiteral("SMSLog.MDB"))));
    clsReplyForwardSettings s;
    s.EmailWait(9);
    // A load that finds no row still keeps both keys and every field set beforehand, so the save
    // that follows inserts row (1, 1).
    EXPECT_FALSE(s.LoadRecord(1, 1));  // nothing stored: nothing to send either
    EXPECT_EQ(s.EmailWait(), 9);
    EXPECT_EQ(s.ClientAcNo(), 1);
    s.SaveRecord();
    EXPECT_TRUE(s.LoadRecord(1, 1));
}

TEST_F(ForwardSettingsTest, MissingTableIsUnreadable) {
    // A missing table makes the load return false rather than throw.
    open(QStringLiteral("SMSLog.MDB"))->execute(QStringLiteral("DROP TABLE ReplyFowardSetting"));
    clsReplyForwardSettings s;
    EXPECT_FALSE(s.LoadRecord(1234567, 3));
}

struct MessageCase {
    const char* name;
    qint16 smsWait, faxWait, emailWait;
    QString smsPhone, faxPhone, email;
    bool noReply;
    QString expected;
};

class ForwardSettingsMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ForwardSettingsMessage, LaysOutTheFields) {
    const MessageCase& c = GetParam();
    clsReplyForwardSettings s;
    s.SMSWait(c.smsWait);
    s.FAXWait(c.faxWait);
    s.EmailWait(c.emailWait);
    s.SMSPhone(c.smsPhone);
    s.FaxPhone(c.faxPhone);
    s.EmailAddress(c.email);
    s.NoReplySenderID(c.noReply);
    EXPECT_EQ(s.ForwardSettingsMessage(), c.expected);
}

// Each phone field takes 25 characters, padded with blanks or cut.
const QString blanks25(25, u' ');

// The layout is: the SMS wait as three digits, the SMS phone in 25 characters, the fax wait, the
// fax phone, "True " or "False" in five characters, the email wait, then the trimmed address
// unpadded. For example, waits 15 and 999 give "015" and "999". A wait of 1440 takes four digits,
// so that field grows past three. An empty record is 3+25+3+25+5+3 = 64 characters.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ForwardSettingsMessage,
    ::testing::Values(MessageCase{"Empty", 0, 0, 0, "", "", "", false,
                                  "000" + blanks25 + "000" + blanks25 + "False" + "000"},
                      MessageCase{"Typical", 15, 999, 0, " 0400 111 222 ", "02 9999 0000",
                                  " jo@example.org ", true,
                                  "015" + QStringLiteral("0400 111 222").leftJustified(25) + "999" +
                                      QStringLiteral("02 9999 0000").leftJustified(25) + "True " +
                                      "000" + "jo@example.org"},
                      MessageCase{"LongPhoneAndFourDigitWait", 1, 2, 1440,
                                  "12345678901234567890123456789", "", "a@b", false,
                                  "001" + QStringLiteral("1234567890123456789012345") + "002" +
                                      blanks25 + "False" + "1440a@b"}),
    [](const ::testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

TEST_F(ForwardSettingsTest, ServerUpdateHandsRequest41ToTheUploader) {
    clsReplyForwardSettings s;
    s.SMSWait(15);
    // With no uploader installed, ServerUpdate throws.
    EXPECT_THROW(s.ServerUpdate(), platform::RuntimeError);  // no request window installed

    recordstest::RecordingUploader uploader;
    records::setForwardSettingsUploader(&uploader);
    s.ServerUpdate();
    ASSERT_EQ(uploader.calls.size(), 1u);
    const auto& call = uploader.calls[0];
    EXPECT_EQ(call.message, s.ForwardSettingsMessage());
    // Only the SMS wait is set, so the message is the 64-character empty layout.
    EXPECT_EQ(call.message.size(), 64);
    EXPECT_EQ(call.type, 41);
    EXPECT_FALSE(call.showForm);
    EXPECT_EQ(call.portPromote, 1);
    EXPECT_EQ(call.serverToUse, 0);
}

// After a save that set only SMSWait, the message sent matches the full stored row: wait "020",
// the trimmed phone and "True ".
TEST_F(ForwardSettingsTest, ServerUpdateAfterAPartialSaveSendsTheStoredRow) {
    storeFull(1234567, 0);
    recordstest::RecordingUploader uploader;
    records::setForwardSettingsUploader(&uploader);
    clsReplyForwardSettings s;
    s.ClientAcNo(1234567);
    s.ClientAcSubAcNo(0);  // nothing is loaded for sub-account 0
    s.SMSWait(20);
    s.SaveRecord();
    s.ServerUpdate();

    clsReplyForwardSettings stored;
    ASSERT_TRUE(stored.LoadRecord(1234567, 0));
    ASSERT_EQ(uploader.calls.size(), 1u);
    EXPECT_EQ(uploader.calls[0].message, stored.ForwardSettingsMessage());
    EXPECT_TRUE(uploader.calls[0].message.contains(QStringLiteral("True ")));
    EXPECT_TRUE(uploader.calls[0].message.startsWith(QStringLiteral("0200400 111 222")));
}

}  // namespace
