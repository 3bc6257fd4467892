/*
 * Tests clsReply in four groups. The first turns one line of the service's text into the reply's
 * fields. The second checks that the service's clock time gives the same moment whatever the
 * desktop's zone is. The third checks that a failed parse raises and leaves the object unchanged.
 * The fourth stores, loads and deletes rows of the SMSReply table in SMSLog.MDB. The parse and
 * zone tests build their input with replyText, so every field falls in the same fixed-width slot.
 * The zone tests set the desktop zone through LocalZone and the ServiceTimeZone setting under
 * SMSOrlimar/SMS, then delete that setting again. The record tests use the RecordsTest fixture's
 * database, program log and message-box recorder.
 */
#include <QFileInfo>
#include <QTimeZone>

#include "client/records/clsReply.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/localzone.h"
#include "recordsfixture.h"

using recordstest::RecordsTest;

namespace {

// One reply text laid out as the service sends it.
QString replyText(const QString& sender, const QString& id, const QString& time,
                  const QString& reply) {
    // The id is padded on the left to 10 characters, so "905" becomes seven blanks then 905. The
    // time is padded on the right to 18 characters, so an empty time becomes 18 blanks. Neither
    // call cuts a longer value, so "9999999999" still fills exactly 10 characters.
    return QStringLiteral("06 Ok From:") + sender + QStringLiteral("MessageID:") +
           id.rightJustified(10, u' ') + QString(17, u'x') + time.leftJustified(18, u' ') +
           QStringLiteral("Message:") + reply;
}

// One parse expectation; its name becomes the suffix of the generated test's name.
struct ParseCase {
    const char* name;
    QString text;
    QString phone;
    QString nameField;
    qint32 msgId;
    // An invalid time means the parse is expected to stamp the current time instead of a parsed
    // one.
    QDateTime received;  // invalid: "now"
    QString reply;
};

class ReplyParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ReplyParse, FillsTheFieldsOfTheLayout) {
    const ParseCase& c = GetParam();
    clsReply r;
    // The window starts a second before the call and ends a second after it, so a clock tick
    // during the parse still passes the "now" check.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    r.ServerReplyStr(c.text);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    EXPECT_EQ(r.RepliedFromPhoneNo(), c.phone);
    EXPECT_EQ(r.RepliedFromName(), c.nameField);
    EXPECT_EQ(r.RepliedToMsgID(), c.msgId);
    EXPECT_EQ(r.MessageReply(), c.reply);
    if (c.received.isValid()) {
        EXPECT_EQ(r.DateRecieved(), c.received);
    } else {
        EXPECT_GE(r.DateRecieved(), before);
        EXPECT_LE(r.DateRecieved(), after);
    }
    // Parsing sets neither the key nor the read flag: a fresh object keeps 0 and false.
    EXPECT_EQ(r.ReplyID(), 0);
    EXPECT_FALSE(r.ReplyRead());
}

// A moment as the service's clock (Sydney's) shows it.
QDateTime serviceClock(const QDate& day, const QTime& time) {
    // The wall time is fixed on Sydney's clock, then converted to local time. The expected value
    // is then the same moment on whatever zone the test machine runs in.
    return QDateTime(day, time, QTimeZone(QByteArrayLiteral("Australia/Sydney"))).toLocalTime();
}

// 14:07 on 5 March 2024 by Sydney's clock. The save test below also expects it after storing
// "14:07:45", because the row keeps no seconds.
const QDateTime march5 = serviceClock(QDate(2024, 3, 5), QTime(14, 7));

// In these cases the sender is trimmed and split at its first dash: "0400-111 - Jo-Ann" gives
// "0400" and "111 - Jo-Ann". A part with no digit gives no number. Blanks inside the id are
// dropped, so " 9 05" becomes 905, and an id with no digit becomes 0. An unreadable time falls
// back to now. With no "Message:" marker, the reply is everything after the text's first seven
// characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReplyParse,
    ::testing::Values(
        ParseCase{"Full", replyText(" 0400111222 - Jo Smith ", "905", "05/03/2024 14:07", " Yes, see you\r\n"),
                  "0400111222", "Jo Smith", 905, march5, " Yes, see you\r\n"},
        ParseCase{"SecondsAndBlanksInId", replyText("0400111222-Jo", " 9 05", " 5/3/2024 14:07:33", "ok"),
                  "0400111222", "Jo", 905, serviceClock(QDate(2024, 3, 5), QTime(14, 7, 33)), "ok"},
        ParseCase{"TwoDashes", replyText("0400-111 - Jo-Ann", "1", "", "a"), "0400", "111 - Jo-Ann", 1,
                  QDateTime(), "a"},
        ParseCase{"LeadingDash", replyText(" -0400111222", "1", "", "a"), "-0400111222", "", 1, QDateTime(), "a"},
        ParseCase{"NoDash", replyText("0400111222", "1", "", "a"), "0400111222", "", 1, QDateTime(), "a"},
        // A sender with no digit is no number to answer.
        ParseCase{"OnlyADash", replyText(" - ", "1", "", "a"), "", "", 1, QDateTime(), "a"},
        ParseCase{"DashAndAName", replyText(" - Jo", "1", "", "a"), "", "Jo", 1, QDateTime(), "a"},
        ParseCase{"AWordForANumber", replyText("Bank - Alerts", "1", "", "a"), "", "Alerts", 1, QDateTime(), "a"},
        ParseCase{"TrailingDash", replyText("0400111222-", "1", "", "a"), "0400111222", "", 1, QDateTime(), "a"},
        ParseCase{"BadTime", replyText("0400", "7", "not a date at all", "a"), "0400", "", 7, QDateTime(), "a"},
        ParseCase{"NoDigitsInId", replyText("0400", "abc", "", "a"), "0400", "", 0, QDateTime(), "a"},
        ParseCase{"NoMessageId", QStringLiteral("06 Ok From: 0400 - Bob Message: hi there "), "0400", "Bob", 0,
                  QDateTime(), " hi there "},
        ParseCase{"NoMessageMarker", QStringLiteral("06 Ok From:0400-Al MessageID:        12"), "0400", "Al", 12,
                  QDateTime(), QStringLiteral("06 Ok From:0400-Al MessageID:        12").mid(7)}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

// The service tells a reply's time by its own clock; a desktop in another zone keeps the moment
// it was, so a reply a minute old is a minute old wherever she is.
class ReplyTimeZones : public ::testing::TestWithParam<const char*> {
protected:
    // Deletes the SMSOrlimar/SMS section after each test, so a ServiceTimeZone saved by one case
    // cannot reach the next test.
    ~ReplyTimeZones() override {
        platform::settings::DeleteSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("SMS"));
    }

private:
    // Built from the test parameter, a zone id; the tests treat it as the desktop's zone for the
    // whole test.
    testsupport::LocalZone zone_{GetParam()};
};

TEST_P(ReplyTimeZones, AReplysTimeIsTheServicesClockReadInItsZone) {
    const struct {
        // An empty zone saves no setting, so the expected zone is Sydney (see the choice below).
        QByteArray serviceZone;  // empty: as shipped
        QDateTime moment;
    } cases[] = {
        {{}, QDateTime(QDate(2026, 12, 16), QTime(8, 41), Qt::UTC)},
        {{}, QDateTime(QDate(2026, 7, 1), QTime(23, 59), Qt::UTC)},
        // The hour Sydney's clocks show twice: its first showing.
        {{}, QDateTime(QDate(2026, 4, 4), QTime(15, 30), Qt::UTC)},
        {"Pacific/Auckland", QDateTime(QDate(2026, 12, 16), QTime(8, 41), Qt::UTC)},
        {"Europe/London", QDateTime(QDate(2026, 6, 3), QTime(22, 15), Qt::UTC)},
        // A zone this computer does not know is the service's own.
        {"Mars/Olympus", QDateTime(QDate(2026, 12, 16), QTime(8, 41), Qt::UTC)},
    };
    for (const auto& c : cases) {
        if (c.serviceZone.isEmpty())
            platform::settings::DeleteSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("SMS"));
        else
            platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("SMS"),
                                            QStringLiteral("ServiceTimeZone"),
                                            QString::fromLatin1(c.serviceZone));
        // A zone id the computer cannot resolve, like an unset one, is expected to fall back to
        // Sydney.
        const QByteArray zone =
            c.serviceZone.isEmpty() || c.serviceZone == "Mars/Olympus" ? QByteArray("Australia/Sydney")
                                                                       : c.serviceZone;
        // The text is the moment as that zone's clock shows it, to the minute. For example, 08:41
        // UTC on 16 December 2026 reads "16/12/2026 19:41" in Sydney's daylight time (UTC+11).
        const QString wall =
            c.moment.toTimeZone(QTimeZone(zone)).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        clsReply r;
        r.ServerReplyStr(replyText("0400111222 - Jo", "905", wall, "ok"));
        // Comparing in UTC makes the check the same on every desktop zone. The message names the
        // wall text and zone of any failure.
        EXPECT_EQ(r.DateRecieved().toUTC(), c.moment) << wall.toStdString() << " " << zone.data();
    }
}

// A service time that falls in an hour the desktop's own clock skips is no time of hers at all:
// it is read on the service's clock alone, not shifted by her skip first.
TEST_P(ReplyTimeZones, AServiceTimeInAnHourTheDesktopSkipsIsTheMomentItWas) {
    // The desktop zone is built from the same parameter that LocalZone got.
    const QTimeZone desktop(GetParam());
    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2028, 1, 1), QTime(0, 0), Qt::UTC);
    int skips = 0;
    // Walks every offset change of the desktop zone across 2026 and 2027.
    for (const QTimeZone::OffsetData& change : desktop.transitions(from, to)) {
        const int before = desktop.offsetFromUtc(change.atUtc.addSecs(-1));
        // Only a change that raises the offset jumps the wall clock forward over some hours; a
        // fall back repeats hours and skips none.
        if (change.offsetFromUtc <= before) continue;
        // The middle of the wall-clock hours her clock jumped over.
        const QDateTime skippedWall =
            change.atUtc.addSecs(before + (change.offsetFromUtc - before) / 2);
        ++skips;
        // The empty id stands for no setting, so Sydney, alongside zones whose clock changes fall
        // on other days or never.
        for (const QByteArray service : {QByteArray(), QByteArray("Pacific/Auckland"),
                                         QByteArray("Europe/London"), QByteArray("UTC"),
                                         QByteArray("America/New_York")}) {
            if (service.isEmpty())
                platform::settings::DeleteSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("SMS"));
            else
                platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("SMS"),
                                                QStringLiteral("ServiceTimeZone"),
                                                QString::fromLatin1(service));
            const QTimeZone zone(service.isEmpty() ? QByteArray("Australia/Sydney") : service);
            // The expected moment is the skipped wall time read on the service's clock alone.
            const QDateTime moment(skippedWall.date(), skippedWall.time(), zone);
            // A wall time the service's clock skips too is the skip rule's (tested above).
            if (!moment.isValid() || moment.toTimeZone(zone).time() != skippedWall.time()) continue;
            // The wall text keeps minutes only, as the service's layout gives them.
            const QString wall = skippedWall.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
            clsReply r;
            r.ServerReplyStr(replyText("0400111222 - Jo", "905", wall, "ok"));
            // Comparing ISO text in UTC shows both moments plainly when they differ.
            EXPECT_EQ(r.DateRecieved().toUTC().toString(Qt::ISODate),
                      moment.toUTC().toString(Qt::ISODate))
                << wall.toStdString() << " by " << zone.id().data();
        }
    }
    // Only desktops whose clocks change have skipped hours.
    const int january = desktop.offsetFromUtc(from), july = desktop.offsetFromUtc(from.addMonths(6));
    // A zone whose January and July offsets differ must yield at least one skip in the two years.
    // A zone with equal offsets must yield none, so the loop cannot pass by never running.
    EXPECT_EQ(skips > 0, january != july) << GetParam();
}

// Generated test names may hold only letters, digits and underscores, so each '/' in a zone id
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Desktops, ReplyTimeZones,
                         ::testing::Values("UTC", "America/Los_Angeles", "Australia/Sydney",
                                           "Asia/Kolkata", "Pacific/Kiritimati", "Europe/Berlin"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (ch == '/') ch = '_';
                             return n;
                         });

struct BadCase {
    const char* name;
    QString text;
    // The error number the parse is expected to raise.
    long number;
};

class ReplyParseFailure : public ::testing::TestWithParam<BadCase> {};

// The object is filled with "keep" values first, so the test can show that a failed parse changes
// no field: the id and date also stay at 0 and dateZero.
TEST_P(ReplyParseFailure, RaisesAndChangesNothing) {
    clsReply r;
    r.RepliedFromPhoneNo(QStringLiteral("keep"));
    r.MessageReply(QStringLiteral("keep too"));
    try {
        r.ServerReplyStr(GetParam().text);
        // Reached only when the parse did not throw.
        FAIL() << "no error";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.number(), GetParam().number);
    }
    EXPECT_EQ(r.RepliedFromPhoneNo(), QStringLiteral("keep"));
    EXPECT_EQ(r.MessageReply(), QStringLiteral("keep too"));
    EXPECT_EQ(r.RepliedToMsgID(), 0);
    EXPECT_EQ(r.DateRecieved(), platform::db::dateZero());
}

// The marker cases expect error number 5. Ten nines do not fit in a qint32, whose largest value is
// 2147483647, so that id expects Overflow.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReplyParseFailure,
    ::testing::Values(BadCase{"NoMarkers", QStringLiteral("06 Ok From: 0400 hello"), 5},
                      BadCase{"FromAfterMessage", QStringLiteral("06 Ok Message: hi From: 0400"), 5},
                      BadCase{"IdOverflow", replyText("0400", "9999999999", "", "a"), platform::err::Overflow}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

class ReplyRecord : public RecordsTest {
protected:
    // Opens SMSLog.MDB again on each call and counts every SMSReply row.
    qint64 count() {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        return cn->query(QStringLiteral("SELECT COUNT(*) AS n FROM SMSReply")).number(QStringLiteral("n"));
    }
};

TEST_F(ReplyRecord, SaveTakesTheKeyOfItsOwnRowAndTheSignedInAccount) {
    // Another writer adds a row right behind ours: the largest key would be that row's.
    {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        // After each insert whose Info is not 'other', the trigger adds one more row with Info
        // 'other'. The WHEN stops it firing on its own row. A key taken as the table's largest
        // would then be the trigger row's, 2, not 1.
        cn->execute(QStringLiteral("CREATE TRIGGER other_writer AFTER INSERT ON SMSReply "
                                   "WHEN NEW.Info IS NOT 'other' BEGIN "
                                   "INSERT INTO SMSReply (Info) VALUES ('other'); END"));
    }
    clsReply r;
    r.ServerReplyStr(replyText("0400111222 - Jo", "905", "5/03/2024 14:07:45", " Yes"));
    r.Save();
    EXPECT_EQ(count(), 2);
    // 1234567 and 3 below are the signed-in account that the fixture sets up.
    ASSERT_EQ(r.ReplyID(), 1);

    clsReply loaded;
    ASSERT_TRUE(loaded.LoadRecord(1));
    EXPECT_EQ(loaded.SMSAcNo(), 1234567);
    EXPECT_EQ(loaded.SMSSubAcNo(), 3);
    EXPECT_EQ(loaded.DateRecieved(), march5);
    EXPECT_EQ(loaded.RepliedToMsgID(), 905);
    EXPECT_EQ(loaded.MessageReply(), QStringLiteral(" Yes"));
    EXPECT_FALSE(loaded.ReplyRead());
    EXPECT_TRUE(programLog().isEmpty());
}

TEST_F(ReplyRecord, UpdateRoundTripKeepsTextAndReadFlag) {
    // Text from the fixture; with "D'Arcy" and the tab/newline phone, it shows that quotes and
    // control characters are stored exactly, not trimmed.
    const QString text = recordstest::awkwardText();
    clsReply r;
    r.SMSAcNo(55);
    r.SMSSubAcNo(6);
    r.MessageReply(text);
    r.RepliedFromName(QStringLiteral("D'Arcy"));
    r.Save();
    ASSERT_GT(r.ReplyID(), 0);

    clsReply edit;
    ASSERT_TRUE(edit.LoadRecord(r.ReplyID()));
    edit.ReplyRead(true);
    edit.RepliedFromPhoneNo(QStringLiteral("\t0400\n"));
    edit.Save();

    clsReply again;
    ASSERT_TRUE(again.LoadRecord(r.ReplyID()));
    EXPECT_TRUE(again.ReplyRead());
    EXPECT_EQ(again.MessageReply(), text);
    EXPECT_EQ(again.RepliedFromName(), QStringLiteral("D'Arcy"));
    EXPECT_EQ(again.RepliedFromPhoneNo(), QStringLiteral("\t0400\n"));
    EXPECT_EQ(again.SMSAcNo(), 55);
    EXPECT_EQ(again.SMSSubAcNo(), 6);
    auto cn = open(QStringLiteral("SMSLog.MDB"));
    // There is only one row, so this reads it. A true read flag is stored as -1.
    EXPECT_EQ(cn->query(QStringLiteral("SELECT ReplyRead FROM SMSReply")).number(QStringLiteral("ReplyRead")), -1);
}

TEST_F(ReplyRecord, AbsentRowsAndKeys) {
    clsReply stale;
    stale.ReplyID(40);
    stale.MessageReply(QStringLiteral("x"));
    // An update whose key matches no row adds no row.
    stale.Save();  // its row is gone: nothing changes, nothing is reported
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(programLog().isEmpty());

    clsReply load;
    load.MessageReply(QStringLiteral("old"));
    load.SMSAcNo(9);
    // A failed load resets the fields to their defaults (empty text, account 0, dateZero) instead
    // of keeping "old" and 9.
    EXPECT_FALSE(load.LoadRecord(40));
    EXPECT_EQ(load.MessageReply(), QString());
    EXPECT_EQ(load.SMSAcNo(), 0);
    EXPECT_EQ(load.DateRecieved(), platform::db::dateZero());
}

TEST_F(ReplyRecord, DeleteWithoutKeyTouchesNoDatabase) {
    clsReply r;
    // A key of 0 or below is expected to return before opening the database, so SMSLog.MDB is
    // never created.
    r.DeleteRecord();
    r.ReplyID(-3);
    r.DeleteRecord();
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("SMSLog.MDB"))));

    clsReply saved;
    // The database file is created here.
    saved.Save();
    clsReply del;
    del.ReplyID(saved.ReplyID());
    del.DeleteRecord();
    // Deleting by a copy of the saved key removes that one row.
    EXPECT_EQ(count(), 0);
}

TEST_F(ReplyRecord, FailedSaveIsLoggedAndSilent) {
    // With the table gone, every statement below fails.
    open(QStringLiteral("SMSLog.MDB"))->execute(QStringLiteral("DROP TABLE SMSReply"));
    clsReply r;
    r.Save();
    EXPECT_EQ(r.ReplyID(), 0);
    const QStringList log = programLog();
    ASSERT_EQ(log.size(), 1);
    // The failed save is written to the program log as one line naming "clsReply.save", with no
    // message box, and the key stays 0.
    EXPECT_TRUE(log[0].contains(QStringLiteral("\tclsReply.save "))) << log[0].toStdString();
    EXPECT_TRUE(boxes.shown().empty());

    clsReply l;
    EXPECT_FALSE(l.LoadRecord(1));
    l.ReplyID(1);
    l.DeleteRecord();  // fails quietly
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
