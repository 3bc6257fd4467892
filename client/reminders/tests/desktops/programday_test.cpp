// The program's day under the desktop language and time zone this program was started in
// (CTest starts it under several, from C to Thai, and in zones far from the service's): what
// it stores and sends is the same under each, and only windows follow the desktop.
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include "client/appointments/loadercommon.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/sentitems.h"
#include "client/records/basGeneral.h"
#include "client/records/clsReply.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "mycontrols/moneyctrlm.h"
#include "mycontrols/tests/host.h"
#include "platform/base/localmoment.h"
#include "testpeers/smsservice/protocol.h"

namespace {

using namespace remindertest;
using reminders::AptSource;

class ProgramDay : public PeerTest {
protected:
    ProgramDay() {
        saved_ = MSMS::CurrentAccount();
        MSMS::CurrentAccount() = signedIn;
    }
    ~ProgramDay() override { MSMS::CurrentAccount() = saved_; }

private:
    MSMS::CurrentAccountValues saved_;
};

// The desktop this program runs under, for the failure messages.
std::string desktop() {
    return (QLocale().name() + u' ' + QString::fromUtf8(QTimeZone::systemTimeZoneId()))
        .toStdString();
}

// A run made late at 11:00 for the day's bookings from 9:10 reminds those still to come, with
// the template's own words.
TEST_F(ProgramDay, RemindersMadeLateGoInTheTemplatesWordsToBookingsStillToCome) {
    SCOPED_TRACE(desktop());
    const QDate friday(2026, 12, 18);
    reminders::SetClock([friday] { return platform::LocalMoment(friday, QTime(11, 0)); });
    const std::vector<QTime> times{QTime(9, 10), QTime(10, 55), QTime(11, 5),
                                   QTime(12, 0), QTime(14, 45), QTime(16, 30)};
    reminders::SetAptLoader(AptSource::Thrane, [&](const QDate& d, AptDayArray& apts, bool, int) {
        AptDayArray filled(apts.layout());
        if (d == friday)
            for (std::size_t i = 0; i < times.size(); ++i)
                filled.appendRow({MExternaPrgmLinks::detail::TimeText(times[i]),
                                  QStringLiteral("Pat%1 Lee").arg(i), QStringLiteral("Dr B"),
                                  QStringLiteral("04122000%1").arg(i, 2, 10, QLatin1Char('0'))});
        return apts.takeRowsFrom(filled);
    });
    addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                QStringLiteral("Your visit: <<Day>> <<Date>> at <<Time>> with <<Clinician>>"));
    FrmThrane7::AAAAutoReminders(friday, false, QDateTime(), friday);
    ASSERT_TRUE(waitForMessages(4)) << boxes.prompts().join(u'\n').toStdString();
    // The run is finished once every message of it went and was logged: none can follow.
    ASSERT_TRUE(platform::waitUntil(
        [] { return records::KeptOutbox::Unfinished(reminders::ReminderRunKind).isEmpty(); },
        30000));
    const QStringList expected{
        QStringLiteral("Your visit: Fri 18/12/26 at 11:05 AM with Dr B"),
        QStringLiteral("Your visit: Fri 18/12/26 at 12:00 PM with Dr B"),
        QStringLiteral("Your visit: Fri 18/12/26 at 2:45 PM with Dr B"),
        QStringLiteral("Your visit: Fri 18/12/26 at 4:30 PM with Dr B"),
    };
    QStringList sent;
    for (const auto& m : peer.messages()) sent << m.line.message;
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(SentItemRows({QStringLiteral("MessageSent")}), expected);
}

// An amount the host writes and one she types with her decimal key read as the same amount.
TEST_F(ProgramDay, AmountsReadAsTheyShow) {
    SCOPED_TRACE(desktop());
    const QString point = QLocale().decimalPoint();
    const bool keyed = point.size() == 1 && point[0].unicode() < 128;
    tesmoor::MoneyCtrlM written;
    written.setText(QStringLiteral("12.50"));
    EXPECT_EQ(written.CVal().units, 125000);
    EXPECT_EQ(written.Text(), QStringLiteral("12") + point + QStringLiteral("50"));
    tesmoor::MoneyCtrlM typed;
    testhost::focusIn(typed.Text1());
    QTest::keyClicks(typed.Text1(), QStringLiteral("12") + (keyed ? point : QStringLiteral(".")) +
                                        QStringLiteral("50"));
    testhost::focusOut(typed.Text1());
    EXPECT_EQ(typed.CVal().units, 125000);
    EXPECT_EQ(typed.Text1()->text(), written.Text1()->text());
}

// A reply the service dates by its clock is kept as the moment it came: one a minute old is not
// due for the unread-reply reminder yet, one eleven minutes old is.
TEST_F(ProgramDay, ARepliesTimeIsTheMomentItCame) {
    SCOPED_TRACE(desktop());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const int minutesOld : {1, 11}) {
        testpeers::smsservice::Reply at;
        at.fromPhone = QStringLiteral("0412200001");
        at.fromName = QStringLiteral("Pat");
        at.repliedToMsgId = 905;
        at.received = now.addSecs(-60LL * minutesOld);
        at.text = QStringLiteral("yes");
        clsReply reply;
        reply.ServerReplyStr(testpeers::smsservice::replyAnswer(at));
        reply.SMSAcNo(Account);
        reply.SMSSubAcNo(SubAccount);
        reply.Save();
        clsReply kept;
        ASSERT_TRUE(kept.LoadRecord(reply.ReplyID()));
        const QDateTime minute = at.received.addSecs(-at.received.time().second());
        EXPECT_EQ(kept.DateRecieved().toUTC(), minute.addMSecs(-minute.time().msec()));
    }
    EXPECT_EQ(MSMS::CountUnreadRepliesBefore(10), 1);
}

// The logs' stamps are written in one form, whatever the desktop writes dates in.
TEST_F(ProgramDay, LogStampsAreWrittenInOneForm) {
    SCOPED_TRACE(desktop());
    basGeneral::SetProgramFolder(folder.path());
    basGeneral::WriteProgramLog(QStringLiteral("a day's note"), true);
    QFile log(basGeneral::ProgramLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString stamp = QString::fromUtf8(log.readLine()).section(u'\t', 0, 0);
    basGeneral::SetProgramFolder(QString());
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{1,2}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{4} )"
                       R"(\d\d:\d\d:\d\d$)"));
    EXPECT_TRUE(form.match(stamp).hasMatch()) << stamp.toStdString();
    EXPECT_EQ(MSMS::LogTimeText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("5-Mar-2024 14:07:09"));
}

}  // namespace
