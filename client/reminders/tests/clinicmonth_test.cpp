// A month of clinic days on the reminders' fake clock, in Sydney: the scheduler tested every six
// minutes while the front desk PC is on (weekdays, 7:30 to 18:00; off at weekends and on the
// Easter holidays), over the weekend the clock goes back an hour, with bookings made, moved,
// cancelled and booked again all day, credit running out one afternoon, the program closed and
// started again by an update while a run waits, and the log held by another program at one
// run's moment. Friday's rule reminds Monday, delivered on Sunday evening, and Saturday's (its
// default, made late on Monday morning) reaches the same bookings.
//
// The oracle is the careful receptionist's, day by day: every booking that stood unchanged from
// its day's run until that run ended is reminded once; no booking is reminded twice with one
// text; and every message the service took said what its booking was at that moment.
#include <QRandomGenerator>
#include <map>
#include <set>

#include "client/messaging/batchsend.h"
#include "client/messaging/outboxrun.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "platform/testsupport/localzone.h"
#include "platform/testsupport/otherprogram.h"

namespace clinicmonth_test {

using namespace remindertest;
using reminders::AptSource;
namespace ui = platform::ui;

struct Booking {
    int id = 0;
    QDate day;
    QTime at;
    QString name;
    QString phone;
};
QString textOf(const Booking& b) {
    return QStringLiteral("Hi %1, %2").arg(b.name, b.at.toString(QStringLiteral("h:mm AP")));
}
QString onWire(const QString& local) { return QStringLiteral("61") + local.mid(1); }

const QDate First(2027, 3, 22);  // a Monday
const QDate Last(2027, 4, 23);
const std::set<QDate> Holidays{QDate(2027, 3, 26),
                               QDate(2027, 3, 29)};  // Good Friday, Easter Monday

bool clinicDay(const QDate& d) { return d.dayOfWeek() <= 5 && !Holidays.contains(d); }

class ClinicMonth : public PeerTest {
protected:
    ClinicMonth() {
        reminders::OutboxRun::SetRetryDelays(50, 400);
        reminders::SetClock([this] { return now; });
        addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                    QStringLiteral("Hi <<Client Name>>, <<Time>>"));
        reminders::SetAptLoader(
            AptSource::Thrane, [this](const QDate& d, AptDayArray& apts, bool, int) {
                AptDayArray filled(apts.layout());
                for (const auto& [id, b] : diary)
                    if (b.day == d)
                        filled.appendRow({b.at.toString(QStringLiteral("h:mm AP")), b.name,
                                          QStringLiteral("Dr B"), b.phone});
                return apts.takeRowsFrom(filled);
            });
        setSetting("Auto", "State", QStringLiteral("1"));
        setSetting("Auto", "Prompt", QStringLiteral("2"));
        // Friday's rule as the rules window's example has it: next Monday, delivered on Sunday
        // at 18:00; Saturday's left at its default (next Monday).
        setSetting("Auto", "DayPrepare6", QStringLiteral("Next Monday"));
        setSetting("Auto", "DayDeliver6", QStringLiteral("Next Sunday"));
        setSetting("Auto", "WhenDayDeliverHr5", QStringLiteral("18"));
        setSetting("Auto", "WhenDayDeliverMin5", QStringLiteral("0"));
        setSetting("Auto", "LastSend",
                   QDateTime(First.addDays(-3), QTime(16, 1)).toString(Qt::ISODate));
        setSetting("Auto", "LastSendDay", First.addDays(-3).toString(Qt::ISODate));
        // What the service took and what its booking was at that moment.
        QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                         [this](const testpeers::smsservice::Request& r) {
                             if (r.text.left(2) == QLatin1String("01")) handedAt.push_back(now);
                         });
    }
    ~ClinicMonth() override { reminders::OutboxRun::SetRetryDelays(5000, 120000); }

    // A booking made now for a clinic day up to a week ahead, between 9:00 and 16:40.
    void book(const QDate& day) {
        Booking b;
        b.id = nextId++;
        b.day = day;
        b.at = QTime(9, 0).addSecs(20 * 60 * static_cast<int>(random.bounded(24)));
        b.name = QStringLiteral("Patient %1").arg(b.id);
        b.phone = QStringLiteral("0412%1").arg(100000 + b.id);
        diary[b.id] = b;
        changedAt[b.id] = now;
    }
    // One change of the front desk: a booking made, moved, cancelled, or cancelled and booked
    // again at another time.
    void churn() {
        std::vector<QDate> ahead;
        for (QDate d = now.date().addDays(1); d <= now.date().addDays(7); d = d.addDays(1))
            if (clinicDay(d) && d <= Last) ahead.push_back(d);
        if (ahead.empty()) return;
        const int what = static_cast<int>(random.bounded(5)) - 1;
        std::vector<int> ids;
        for (const auto& [id, b] : diary)
            if (b.day > now.date()) ids.push_back(id);
        if (what <= 0 || ids.empty()) {
            book(ahead[random.bounded(static_cast<quint32>(ahead.size()))]);
            return;
        }
        const int id = ids[random.bounded(static_cast<quint32>(ids.size()))];
        switch (what) {
            case 1:
                diary[id].at = diary[id].at.addSecs(10 * 60);
                changedAt[id] = now;
                break;
            case 2:
                diary.erase(id);
                break;
            default: {
                Booking again = diary[id];
                diary.erase(id);
                again.id = nextId++;
                again.at = again.at.addSecs(-30 * 60);
                diary[again.id] = again;
                changedAt[again.id] = now;
                break;
            }
        }
    }
    // Six minutes of the scheduler's timer, then whatever the runs do until they end: a run asks
    // the service and sends in real time, and the fake clock must not run hours ahead of it (a
    // run taken up after a stop asks about its first message before it sends, and its bookings
    // would pass while it asks). While the service or the log is kept from them, until they wait.
    void test() {
        for (int i = 0; i < 6; ++i) scheduler()->Timer1_Timer();
        platform::waitUntil(
            [this] { return !MSMS::BatchSends().busy() && (keptFromRuns || !runsAtWork()); },
            20000);
        testsupport::settled();
        // When each day's first run was kept, and when all its runs had ended, by the fake clock.
        std::map<QDate, bool> finished;
        for (const QString& k : KeptRunsInTheFolder()) {
            const QDate d = QDate::fromString(k.section(u'|', 3, 3), Qt::ISODate);
            madeAt.emplace(d, now);
            if (endedAt.contains(d)) continue;
            const bool done =
                records::KeptOutbox::Look(k).outcome == records::ClaimOutcome::Finished;
            finished[d] = finished.contains(d) ? finished[d] && done : done;
        }
        for (const auto& [d, done] : finished)
            if (done) endedAt.emplace(d, now);
    }
    FrmAutoSend* scheduler() { return ui::Forms::instance<FrmAutoSend>(); }
    static bool runsAtWork() {
        for (const QString& k : KeptRunsInTheFolder())
            if (reminders::OutboxRun::Running(k)) return true;
        return false;
    }
    static QStringList KeptRunsInTheFolder() {
        QStringList keys;
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        if (!cn.tableExists(QStringLiteral("OutboxRun"))) return keys;
        for (auto rs = cn.query(QStringLiteral("SELECT RunKey FROM OutboxRun WHERE Kind = ?"),
                                {reminders::ReminderRunKind});
             !rs.eof(); rs.moveNext())
            keys << rs.text(QStringLiteral("RunKey"));
        return keys;
    }

    QDateTime now;
    bool keptFromRuns = false;  // the service refuses, its credit is out, or the log is held
    QRandomGenerator random{20270322};
    std::map<int, Booking> diary;
    std::map<int, QDateTime> changedAt;  // made or last changed
    std::map<QDate, QDateTime> madeAt;   // when the day's first run was kept
    std::map<QDate, QDateTime> endedAt;  // when the day's runs were all finished
    std::vector<QDateTime> handedAt;     // the moment of each message line handed over
    int nextId = 1;
};

TEST_F(ClinicMonth, EveryBookingIsRemindedOnceAsItIsWhenItsMessageGoes) {
    const testsupport::LocalZone sydney("Australia/Sydney");
    now = QDateTime(First.addDays(-7), QTime(9, 0));
    for (int i = 0; i < 200; ++i) {
        const QDate d = First.addDays(static_cast<int>(random.bounded(14)));
        if (clinicDay(d)) book(d);
    }
    // The booking each message stood for, at the moment it was handed over.
    std::vector<std::pair<QString, bool>> judged;  // message, whether it was its booking then
    std::map<int, QStringList> messagesOf;
    qsizetype seen = 0;
    const auto judge = [&] {
        for (; seen < peer.messages().size(); ++seen) {
            const QString sent = peer.messages()[seen].line.phone.trimmed() + u'|' +
                                 peer.messages()[seen].line.message.trimmed();
            bool matches = false;
            for (const auto& [id, b] : diary)
                if (onWire(b.phone) + u'|' + textOf(b) == sent) {
                    matches = true;
                    messagesOf[id] << sent;
                }
            judged.emplace_back(sent, matches);
        }
    };
    testsupport::ShellWriteLock held;
    for (QDate day = First; day <= Last; day = day.addDays(1)) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        if (!clinicDay(day)) continue;  // the PC is off
        for (QTime t(7, 30); t < QTime(18, 0); t = t.addSecs(6 * 60)) {
            now = QDateTime(day, t);
            if (t.minute() % 18 == 0) churn();
            // Credit runs out at 16:00 on the first Wednesday and is bought again at 17:00.
            if (day == QDate(2027, 3, 24) && t == QTime(16, 0))
                peer.setMessageLimit(static_cast<int>(peer.messages().size()) + 5,
                                     QStringLiteral("Insufficient credit"));
            if (day == QDate(2027, 3, 24) && t == QTime(17, 0)) peer.setMessageLimit(-1, QString());
            // An update closes the program while the Thursday run waits for the service.
            if (day == QDate(2027, 4, 8) && t == QTime(16, 0)) peer.setRefusing(1, true);
            if (day == QDate(2027, 4, 8) && t == QTime(16, 30)) {
                ui::Forms::unloadAll();
                EndRunsOfTheFolder();
                testsupport::settled();
                peer.setRefusing(1, false);
            }
            // Another program holds the log at the moment of a Tuesday run.
            if (day == QDate(2027, 4, 13) && t == QTime(15, 54))
                held.take(QDir::current().filePath(QStringLiteral("SMSLog.MDB")));
            if (day == QDate(2027, 4, 13) && t == QTime(16, 12)) held.release();
            keptFromRuns = (day == QDate(2027, 3, 24) && t >= QTime(16, 0) && t < QTime(17, 0)) ||
                           (day == QDate(2027, 4, 8) && t >= QTime(16, 0) && t < QTime(16, 30)) ||
                           (day == QDate(2027, 4, 13) && t >= QTime(15, 54) && t < QTime(16, 12));
            test();
            judge();
        }
        ui::Forms::unloadAll();  // the PC is shut down for the night
        EndRunsOfTheFolder();
        testsupport::settled();
    }
    judge();

    // Every message said what its booking was when it went.
    for (const auto& [sent, matches] : judged) EXPECT_TRUE(matches) << sent.toStdString();
    // Never one text to one booking twice.
    for (const auto& [id, sent] : messagesOf)
        EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()).size(), sent.size())
            << sent.join(u'\n').toStdString();
    // Every booking that stood unchanged from its day's run until that run ended: once.
    int lost = 0;
    int due = 0;
    for (QDate day = First; day <= Last.addDays(-1); day = day.addDays(1)) {
        if (!clinicDay(day)) continue;
        ASSERT_TRUE(madeAt.contains(day))
            << "no run for " << day.toString(Qt::ISODate).toStdString();
        const QDateTime made = madeAt[day];
        const auto ended = endedAt.find(day);
        ASSERT_NE(ended, endedAt.end())
            << "the run for " << day.toString(Qt::ISODate).toStdString() << " never ended";
        for (const auto& [id, b] : diary) {
            if (b.day != day || changedAt[id] >= made.addSecs(-360)) continue;
            ++due;
            if (messagesOf[id].size() != 1) {
                ++lost;
                ADD_FAILURE() << b.day.toString(Qt::ISODate).toStdString() << " "
                              << textOf(b).toStdString() << ": " << messagesOf[id].size();
            }
        }
    }
    EXPECT_EQ(lost, 0);
    // The oracle judged the month's bookings, not a handful.
    EXPECT_GT(due, 200);
    EXPECT_GT(judged.size(), 200u);
}

}  // namespace clinicmonth_test
