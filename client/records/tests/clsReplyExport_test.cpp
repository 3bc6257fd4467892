#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/records/clsReplyExport.h"
#include "platform/settings/settings.h"
#include "recordsfixture.h"

using recordstest::RecordsTest;

namespace {

class ReplyExportTest : public RecordsTest {
protected:
    ReplyExportTest() {
        exchange = folder.file(QStringLiteral("Exchange"));
        QDir().mkpath(exchange + QStringLiteral("/Received"));
        platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                        QStringLiteral("Folder"), exchange);
    }
    ~ReplyExportTest() override {
        platform::settings::DeleteSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"));
    }
    QString received(const QString& name) const { return exchange + QStringLiteral("/Received/") + name; }
    void touch(int n) const {
        QFile f(received(QStringLiteral("ReplyReceived_%1.CSV").arg(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QByteArray bytes(int n) const {
        QFile f(received(QStringLiteral("ReplyReceived_%1.CSV").arg(n)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static clsReplyExport sample() {
        clsReplyExport e;
        e.ExternalID(QStringLiteral("A-1047"));
        e.FromPhone(QStringLiteral("0400 000 000"));
        e.FromName(QStringLiteral("Jo Smith"));
        e.WhenReceived(QStringLiteral("05/03/2024 14:07:00"));
        e.Reply(QStringLiteral("Yes see you then"));
        return e;
    }
    QString exchange;
};

TEST_F(ReplyExportTest, CleanReplyIsWrittenByteForByte) {
    clsReplyExport e = sample();
    e.Save();
    EXPECT_EQ(bytes(1), QByteArray("A-1047,0400 000 000, Jo Smith,05/03/2024 14:07, \"Yes see you then\""));
}

TEST_F(ReplyExportTest, TakesTheLowestFreeNumber) {
    touch(1);
    touch(2);
    sample().Save();
    EXPECT_FALSE(bytes(3).isEmpty());
    QFile::remove(received(QStringLiteral("ReplyReceived_1.CSV")));
    sample().Save();
    EXPECT_FALSE(bytes(1).isEmpty());
    // Names compare without case, as the exchange folder's owner may write them.
    QFile::rename(received(QStringLiteral("ReplyReceived_2.CSV")), received(QStringLiteral("replyreceived_2.csv")));
    sample().Save();
    EXPECT_FALSE(bytes(4).isEmpty());
}

TEST_F(ReplyExportTest, WhenAllNumbersAreTakenTheOldFilesGo) {
    for (int n = 1; n <= 9999; ++n) touch(n);
    touch(12345);  // matches the pattern too
    QFile other(received(QStringLiteral("keep.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    sample().Save();
    QStringList left = QDir(exchange + QStringLiteral("/Received")).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, QStringList({QStringLiteral("ReplyReceived_1.CSV"), QStringLiteral("keep.txt")}));
    EXPECT_FALSE(bytes(1).isEmpty());
}

struct FieldCase {
    const char* name;
    QString id, phone, fromName, when, reply;
    QByteArray expected;
};

class ReplyExportFields : public ReplyExportTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ReplyExportFields, QuotesOnlyWhatNeedsIt) {
    const FieldCase& c = GetParam();
    clsReplyExport e;
    e.ExternalID(c.id);
    e.FromPhone(c.phone);
    e.FromName(c.fromName);
    e.WhenReceived(c.when);
    e.Reply(c.reply);
    e.Save();
    EXPECT_EQ(bytes(1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyExportFields,
    ::testing::Values(
        FieldCase{"QuoteInReply", "7", "0400", "Al", "5/03/2024 9:05:00 AM", "He said \"hi\"",
                  "7,0400, Al,05/03/2024 09:05, \"He said \"\"hi\"\"\""},
        FieldCase{"LineBreakInReply", "7", "0400", "Al", "05/03/2024", "one\r\ntwo",
                  "7,0400, Al,05/03/2024 00:00, \"one\r\ntwo\""},
        FieldCase{"CommaInNameAndId", "A,1", "0400", "Smith, Jo", "05/03/2024 14:07", "ok",
                  "\"A,1\",0400, \"Smith, Jo\",05/03/2024 14:07, \"ok\""},
        FieldCase{"TimeThatIsNoDate", "7", "0400", "Al", "soon", "ok", "7,0400, Al,soon, \"ok\""}),
    [](const ::testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.name); });

TEST_F(ReplyExportTest, FolderTextsWithAndWithoutSeparator) {
    for (const QString& setting : {exchange, exchange + u'/', QDir::toNativeSeparators(exchange) + u'\\'}) {
        platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                        QStringLiteral("Folder"), setting);
        clsReplyExport e = sample();
        e.Save();
        EXPECT_TRUE(e.SavedFile().endsWith(QStringLiteral("Received\\ReplyReceived_1.CSV")))
            << e.SavedFile().toStdString();
        EXPECT_FALSE(bytes(1).isEmpty());
        QFile::remove(received(QStringLiteral("ReplyReceived_1.CSV")));
    }
}

TEST_F(ReplyExportTest, EmptySettingUsesTheStartFolder) {
    platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                    QStringLiteral("Folder"), QString());
    records::setStartFolder(exchange);
    sample().Save();
    records::setStartFolder(QString());
    EXPECT_FALSE(bytes(1).isEmpty());
}

TEST_F(ReplyExportTest, FailedWriteIsLogged) {
    QDir(exchange + QStringLiteral("/Received")).removeRecursively();
    sample().Save();
    const QStringList log = programLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("\tclsReplyExport.Save "))) << log[0].toStdString();
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
