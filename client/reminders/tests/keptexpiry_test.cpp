// Kept reminder runs beside the SMS service in a process of its own, on the reminders' fake
// clock: a reminder is never sent once its appointment began (a run made late, a run kept until
// the service came back days later); a kept run reads its bookings again before a later try; a
// number the service refuses passes that patient over, while a refused account holds the run.
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "client/messaging/batchsend.h"
#include "client/messaging/outboxrun.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "client/reminders/tests/runprocesses.h"
#include "platform/testsupport/otherprogram.h"

namespace {

using namespace remindertest;
using reminders::AptSource;
namespace ui = platform::ui;

struct Booking {
    QTime at;
    QString name;
    QString phone;
};
// The practice's bookings by day, as the tests change them.
using Diary = std::map<QDate, std::vector<Booking>>;

QString mobile(int i) { return QStringLiteral("0412%1").arg(200000 + i); }
QString onWire(const QString& phone) { return QStringLiteral("61") + phone.mid(1); }

// A port on 127.0.0.1 where nothing listens: the service out of reach.
quint16 deadPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

class BesideTheService : public ::testing::Test {
protected:
    BesideTheService() {
        for (const char* s : {"Auto", "Options", "SMS"})
            platform::settings::DeleteSetting(App, QLatin1String(s));
        SaveTestAccount();
        signedIn = TestSignedIn();
        limits = {1500, 8000, 250};
        context.account = &signedIn;
        context.servers = &serverSlots;
        context.limits = &limits;
        reach(deadPort());
        reminders::SetSendContext(&context);
        messaging::MainWindowLoaded() = false;
        reminders::OutboxRun::SetRetryDelays(50, 400);
        reminders::SetClock([now = now] { return *now; });
        reminders::SetAptLoader(AptSource::Thrane,
                                [diary = diary](const QDate& d, AptDayArray& apts, bool, int) {
                                    AptDayArray filled(apts.layout());
                                    for (const Booking& b : (*diary)[d])
                                        filled.appendRow({b.at.toString(QStringLiteral("h:mm AP")),
                                                          b.name, QStringLiteral("Dr B"), b.phone});
                                    return apts.takeRowsFrom(filled);
                                });
        addTemplate();
    }
    ~BesideTheService() override {
        EndRunsOfTheFolder();
        ui::Forms::unloadAll();
        SendsAtRest();
        reminders::SetSendContext(nullptr);
        reminders::SetClock({});
        reminders::SetAptLoader(AptSource::Thrane, {});
        reminders::OutboxRun::SetRetryDelays(5000, 120000);
    }
    static void addTemplate() {
        ASSERT_TRUE(MListsGeneral::EnsureListTable(QStringLiteral("Front_Desk")));
        ASSERT_GT(
            MListsGeneral::AddListEntry(QStringLiteral("Standard"), QStringLiteral("Front_Desk"),
                                        QStringLiteral("Hi <<Client Name>>, <<Time>>")),
            0);
    }
    void reach(quint16 port) { serverSlots = TestSlots(port); }
    void startService(const QStringList& faults = {}) {
        service.reset();
        service = std::make_unique<ServiceProcess>(faults);
        ASSERT_NE(service->port(), 0);
        reach(service->port());
    }
    // The program closed and started again: this copy's run objects are gone, the outbox stays.
    static void restart(const QString& key) {
        delete static_cast<QObject*>(reminders::OutboxRun::Running(key));
        testsupport::settled();
        reminders::RegisterReminderRuns();
        reminders::OutboxRun::ResumeWaiting(reminders::ReminderRunKind, reminders::SendContext());
    }
    static bool finished(const QString& key, int ms = 20000) { return RunFinished(key, ms); }
    // Waits until the run tried the service once and said that its reminders wait.
    bool toldTheyWait(int ms = 10000) {
        return platform::waitUntil(
            [&] { return !told(QStringLiteral("not been sent yet")).isEmpty(); }, ms);
    }
    QStringList told(const QString& part) const {
        QStringList out;
        for (const QString& p : boxes.prompts())
            if (p.contains(part)) out << p;
        return out;
    }
    // How many times each number reached the service, from its `from`th message on.
    std::map<QString, int> takenFrom(qsizetype from) {
        std::map<QString, int> n;
        const QStringList all = service->taken();
        for (qsizetype i = from; i < all.size(); ++i) ++n[all[i].trimmed()];
        return n;
    }
    // "phone|text" of the Sent Items rows.
    static QStringList sentRows() {
        return SentItemRows({QStringLiteral("ToPhone"), QStringLiteral("MessageSent")});
    }
    // The run is another PC's, still working on it as far as this copy can tell.
    static void giveToAnotherPc(const QString& run) {
        QStringList other = records::KeptOutbox::ThisCopy().split(u'|');
        other[0] = QStringLiteral("frontdesk-pc");
        other[1] = QStringLiteral("another-boot");
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.execute(QStringLiteral("UPDATE OutboxRun SET Owner = ? WHERE RunKey = ?"),
                   {other.join(u'|'), run});
    }
    static QString key(const QDate& day, const QDate& runDay) {
        return reminders::ReminderRunKey(AptSource::Thrane, day, runDay);
    }

    testsupport::TempCurrentFolder folder;
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>();
    std::shared_ptr<Diary> diary = std::make_shared<Diary>();
    MSMS::CurrentAccountValues signedIn;
    MSMS::ServerTableSlots serverSlots;
    MSMS::ConversationLimits limits;
    MSMS::ConversationContext context;
    ui::MsgBoxScript boxes;
    std::unique_ptr<ServiceProcess> service;
};

// ---- A reminder is worthless once its appointment began --------------------------------------

// One run: the practice day it is made for, its appointments' day, the moment it is made and
// the moment the service takes messages again (the same: at once), and whether the program was
// closed in between.
struct ExpiryCase {
    QString name;
    QDate runDay;
    QDate day;
    QDateTime keptAt;
    QDateTime backAt;
    bool restart = false;
};

// Run days (a Thursday for Friday, a Saturday for Monday) x moments of making and of the
// service coming back, each in a week of its own so that no two runs share a key.
std::vector<ExpiryCase> expiryCases() {
    struct Moment {
        const char* name;
        int keptDay;  // days from the appointments' day
        QTime kept;
        int backDay;
        QTime back;
        bool restart;
    };
    const std::vector<Moment> moments{
        {"on time", -1, QTime(16, 6), -1, QTime(16, 6), false},
        {"late, at 11:00 on the day", 0, QTime(11, 0), 0, QTime(11, 0), false},
        {"late, past midnight", 0, QTime(0, 30), 0, QTime(0, 30), false},
        {"kept, service back that evening", -1, QTime(16, 6), -1, QTime(23, 0), false},
        {"kept, service back at 10:00 on the day", -1, QTime(16, 6), 0, QTime(10, 0), false},
        {"kept, started again at 10:00 on the day", -1, QTime(16, 6), 0, QTime(10, 0), true},
        {"kept, started again three days later", -1, QTime(16, 6), 3, QTime(8, 0), true},
        {"kept late at 9:00, service back at 11:00", 0, QTime(9, 0), 0, QTime(11, 0), false},
    };
    const QDate thursday(2027, 1, 7);
    std::vector<ExpiryCase> cases;
    int week = 0;
    for (const auto& [runName, runOffset, dayOffset] :
         {std::tuple{"Thursday for Friday", 0, 1}, std::tuple{"Saturday for Monday", 2, 4}}) {
        for (const Moment& m : moments) {
            ExpiryCase c;
            c.runDay = thursday.addDays(7 * week + runOffset);
            c.day = thursday.addDays(7 * week + dayOffset);
            ++week;
            c.name = QStringLiteral("%1, %2").arg(QLatin1String(runName), QLatin1String(m.name));
            c.keptAt = QDateTime(c.day.addDays(m.keptDay), m.kept);
            c.backAt = QDateTime(c.day.addDays(m.backDay), m.back);
            c.restart = m.restart;
            cases.push_back(c);
        }
    }
    return cases;
}

// The bookings' times: before, at and after the moments above.
const std::vector<QTime> BookingTimes{QTime(8, 0),  QTime(9, 10), QTime(10, 0), QTime(10, 55),
                                      QTime(11, 0), QTime(11, 5), QTime(16, 30)};

// Every booking still to come when the service takes the messages is reminded once; none whose
// appointment began is, whether the run was made late or kept until then; she is told how many
// were not sent, and each is named once.
TEST_F(BesideTheService, NoReminderGoesOnceItsAppointmentBegan) {
    startService();
    const quint16 port = service->port();
    std::set<QString> everTaken;
    for (const ExpiryCase& c : expiryCases()) {
        SCOPED_TRACE(c.name.toStdString());
        std::vector<Booking> bookings;
        for (std::size_t i = 0; i < BookingTimes.size(); ++i)
            bookings.push_back({BookingTimes[i],
                                QStringLiteral("P%1w%2").arg(i).arg(c.day.toJulianDay()),
                                mobile(static_cast<int>(i))});
        (*diary)[c.day] = bookings;
        boxes.clear();
        const qsizetype from = service->taken().size();
        *now = c.keptAt;
        reach(c.backAt == c.keptAt ? port : deadPort());
        FrmThrane7::AAAAutoReminders(c.day, false, QDateTime(), c.runDay);
        if (c.backAt != c.keptAt) {
            ASSERT_TRUE(toldTheyWait());
            *now = c.backAt;
            reach(port);
            if (c.restart) restart(key(c.day, c.runDay));
        }
        ASSERT_TRUE(finished(key(c.day, c.runDay))) << boxes.prompts().join(u'\n').toStdString();
        ASSERT_TRUE(SendsAtRest());

        std::map<QString, int> expected;
        QStringList over;
        for (const Booking& b : bookings) {
            if (QDateTime(c.day, b.at) > c.backAt)
                expected[onWire(b.phone)] = 1;
            else
                over << b.name;
        }
        EXPECT_EQ(takenFrom(from), expected);
        // Told in at most two notices (those over when the run was made, those over when it
        // could send), each booking over named exactly once, each notice counting its own in
        // words that agree with the count.
        const QStringList notices = told(QStringLiteral("already over"));
        int named = 0;
        for (const QString& b : over) {
            int n = 0;
            for (const QString& t : notices) n += static_cast<int>(t.count(b));
            EXPECT_EQ(n, 1) << b.toStdString() << "\n" << notices.join(u'\n').toStdString();
            named += n;
        }
        for (const QString& t : notices) {
            const qsizetype count = t.split(QStringLiteral("\r\n")).size() - 1;
            const QString head =
                count == 1 ? QStringLiteral("1 reminder for a booking already over was not sent:")
                           : QStringLiteral("%1 reminders for bookings already over were not sent:")
                                 .arg(count);
            EXPECT_TRUE(t.startsWith(head)) << t.toStdString();
        }
        EXPECT_EQ(named, over.size());
        EXPECT_LE(notices.size(), 2);
        EXPECT_EQ(over.isEmpty(), notices.isEmpty());
    }
}

// The program off from Friday evening to Monday 11:00: Saturday's run for Monday is made late
// by the scheduler and reminds only the bookings after 11:00; Thursday's run for Friday, kept
// while the service was out of reach, sends nothing on Monday, and she is told so once.
TEST_F(BesideTheService, TheSchedulerAfterAWeekendOffRemindsOnlyBookingsStillToCome) {
    const QDate thursday(2026, 12, 10);
    const QDate friday(2026, 12, 11);
    const QDate monday(2026, 12, 14);
    for (int i = 0; i < 10; ++i)
        (*diary)[friday].push_back(
            {QTime(9, 10).addSecs(i * 1800), QStringLiteral("F%1").arg(i), mobile(i)});
    for (int i = 0; i < 40; ++i)
        (*diary)[monday].push_back(
            {QTime(9, 10).addSecs(i * 300), QStringLiteral("M%1").arg(i), mobile(100 + i)});
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("State"),
                                    QStringLiteral("1"));
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("Prompt"),
                                    QStringLiteral("2"));
    // Wednesday's run was the last one made.
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSend"),
                                    QStringLiteral("2026-12-09T16:01:00"));
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSendDay"),
                                    QStringLiteral("2026-12-09"));
    *now = QDateTime(thursday, QTime(16, 6));
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    const auto test = [&] {
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    };
    test();
    ASSERT_TRUE(toldTheyWait());
    // Closed on Friday; started on Monday at 11:00 with the service back.
    ui::Forms::unloadAll();
    delete static_cast<QObject*>(reminders::OutboxRun::Running(key(friday, thursday)));
    testsupport::settled();
    startService();
    boxes.clear();
    *now = QDateTime(monday, QTime(11, 0));
    scheduler = ui::Forms::instance<FrmAutoSend>();
    test();
    ASSERT_TRUE(finished(key(monday, QDate(2026, 12, 12))))
        << boxes.prompts().join(u'\n').toStdString();
    ASSERT_TRUE(finished(key(friday, thursday)));
    ASSERT_TRUE(SendsAtRest());
    std::map<QString, int> expected;
    for (int i = 0; i < 40; ++i)
        if (QTime(9, 10).addSecs(i * 300) > QTime(11, 0)) expected[onWire(mobile(100 + i))] = 1;
    EXPECT_EQ(takenFrom(0), expected);
    const QStringList notices = told(QStringLiteral("already over"));
    ASSERT_EQ(notices.size(), 2) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_EQ(told(QStringLiteral("10 reminders for bookings already over")).size(), 1);
    EXPECT_EQ(told(QStringLiteral("23 reminders for bookings already over")).size(), 1);
    // The day recorded is Saturday's, whose run was made: Monday's own run is still to come.
    EXPECT_EQ(
        platform::settings::GetSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSendDay")),
        QStringLiteral("2026-12-12"));
}

// Thursday's run prepares Friday's bookings at 16:00. On a clock a day ahead it is made on
// "Friday" afternoon, when every one of them is over by that clock: she is told the clock may be
// wrong before the names, not only that they are over. Made on the real Thursday, or late by
// less than a day, it is what it always was.
TEST_F(BesideTheService, ARunWhoseBookingsAreAllOverADayLateSaysTheClockMayBeWrong) {
    startService();
    struct Case {
        const char* what;
        int week;
        int hoursAfterItsTime;  // the clock, from Thursday 16:00
        bool sent;              // Friday's bookings go
        bool clockWords;
    };
    const std::vector<Case> cases = {
        {"on the real Thursday", 0, 0, true, false},
        {"on a clock a day ahead", 1, 24, false, true},
        {"late by less than a day", 2, 23, false, false},
    };
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("State"),
                                    QStringLiteral("1"));
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("Prompt"),
                                    QStringLiteral("2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDate wednesday = QDate(2026, 12, 16).addDays(7 * c.week);
        const QDate thursday = wednesday.addDays(1), friday = wednesday.addDays(2);
        for (int i = 0; i < 5; ++i)
            (*diary)[friday].push_back({QTime(9, 10).addSecs(i * 1800),
                                        QStringLiteral("F%1w%2").arg(i).arg(c.week),
                                        mobile(10 * c.week + i)});
        platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSend"),
                                        wednesday.toString(Qt::ISODate) + QStringLiteral("T16:01:00"));
        platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSendDay"),
                                        wednesday.toString(Qt::ISODate));
        boxes.clear();
        const qsizetype from = service->taken().size();
        *now = QDateTime(thursday, QTime(16, 5)).addSecs(qint64(c.hoursAfterItsTime) * 3600);
        auto* scheduler = ui::Forms::instance<FrmAutoSend>();
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
        ASSERT_TRUE(finished(key(friday, thursday))) << boxes.prompts().join(u'\n').toStdString();
        ASSERT_TRUE(SendsAtRest());
        std::map<QString, int> expected;
        if (c.sent)
            for (int i = 0; i < 5; ++i) expected[onWire(mobile(10 * c.week + i))] = 1;
        EXPECT_EQ(takenFrom(from), expected);
        const QStringList notices = told(QStringLiteral("already over"));
        ASSERT_EQ(notices.size(), c.sent ? 0 : 1) << boxes.prompts().join(u'\n').toStdString();
        if (c.sent) {
            EXPECT_TRUE(told(QStringLiteral("clock")).isEmpty());
            ui::Forms::unloadAll();
            continue;
        }
        const QLocale here;
        const QString clock =
            QStringLiteral(
                "The appointment reminders for %1 were prepared only now, more than a day after "
                "their time (%2), and by this computer's clock (%3) all of those bookings are "
                "over. If the computer's clock is wrong, put it right and send those reminders "
                "from the day's list; nothing was sent.\r\n")
                .arg(here.toString(friday, QLocale::LongFormat),
                     here.toString(QDateTime(thursday, QTime(16, 0)), QLocale::LongFormat),
                     here.toString(*now, QLocale::LongFormat));
        EXPECT_EQ(notices[0].startsWith(clock), c.clockWords) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(
            QStringLiteral("5 reminders for bookings already over were not sent:\r\nF0w%1\r\n")
                .arg(c.week)))
            << notices[0].toStdString();
        ui::Forms::unloadAll();
    }
}

// ---- A kept run reads its bookings again before a later try ---------------------------------

struct ChangeCase {
    const char* name;
    std::function<void(Diary&, const QDate&)> change;  // to booking 1 of the day
    QString phone;                                     // the number booking 1 goes to ("" none)
    QString text;                                      // what it says
};

std::vector<ChangeCase> changeCases() {
    const auto second = [](Diary& d, const QDate& day) -> Booking& { return d[day][1]; };
    return {
        {"nothing changed", [](Diary&, const QDate&) {}, mobile(1),
         QStringLiteral("Hi B, 9:30 AM")},
        {"cancelled", [](Diary& d, const QDate& day) { d[day].erase(d[day].begin() + 1); }, {}, {}},
        {"moved later that day",
         [second](Diary& d, const QDate& day) { second(d, day).at = QTime(15, 0); }, mobile(1),
         QStringLiteral("Hi B, 3:00 PM")},
        {"moved to next week",
         [](Diary& d, const QDate& day) {
             d[day.addDays(7)].push_back(d[day][1]);
             d[day].erase(d[day].begin() + 1);
         },
         {},
         {}},
        {"phone changed",
         [second](Diary& d, const QDate& day) { second(d, day).phone = mobile(77); }, mobile(77),
         QStringLiteral("Hi B, 9:30 AM")},
        {"name corrected",
         [second](Diary& d, const QDate& day) { second(d, day).name = QStringLiteral("Bea"); },
         mobile(1), QStringLiteral("Hi Bea, 9:30 AM")},
        {"phone changed to no number",
         [second](Diary& d, const QDate& day) { second(d, day).phone = QStringLiteral("12"); },
         {},
         {}},
    };
}

// Kept while the service is out of reach; the bookings change; then the service takes messages
// (on the run's own next try, or after a start of the program): the run reminds the bookings as
// they are then, never as first read.
TEST_F(BesideTheService, ChangesToBookingsWhileTheRunWaitsAreSentAsTheyAreThen) {
    startService();
    const quint16 port = service->port();
    QDate runDay(2027, 3, 4);  // a Thursday
    for (const bool restarted : {false, true}) {
        for (const ChangeCase& c : changeCases()) {
            SCOPED_TRACE(std::string(c.name) + (restarted ? ", started again" : ""));
            runDay = runDay.addDays(7);
            const QDate day = runDay.addDays(1);
            (*diary)[day] = {{QTime(9, 0), QStringLiteral("A"), mobile(0)},
                             {QTime(9, 30), QStringLiteral("B"), mobile(1)},
                             {QTime(10, 0), QStringLiteral("C"), mobile(2)}};
            boxes.clear();
            const qsizetype from = service->taken().size();
            const qsizetype rowsFrom = sentRows().size();
            *now = QDateTime(runDay, QTime(16, 6));
            reach(deadPort());
            FrmThrane7::AAAAutoReminders(day, false, QDateTime(), runDay);
            ASSERT_TRUE(toldTheyWait());
            c.change(*diary, day);
            *now = QDateTime(runDay, QTime(16, 20));
            reach(port);
            if (restarted) restart(key(day, runDay));
            ASSERT_TRUE(finished(key(day, runDay))) << boxes.prompts().join(u'\n').toStdString();
            ASSERT_TRUE(SendsAtRest());
            std::map<QString, int> expected{{onWire(mobile(0)), 1}, {onWire(mobile(2)), 1}};
            if (!c.phone.isEmpty()) expected[onWire(c.phone)] = 1;
            EXPECT_EQ(takenFrom(from), expected);
            const QStringList rows = sentRows().mid(rowsFrom);
            QStringList ofB;
            for (const QString& r : rows)
                if (r.contains(QLatin1String("Hi B"))) ofB << r;
            if (c.phone.isEmpty())
                EXPECT_TRUE(ofB.isEmpty()) << ofB.join(u'\n').toStdString();
            else
                EXPECT_EQ(ofB, QStringList{c.phone + u'|' + c.text});
        }
    }
}

// ---- Refusals: of one message, or of the account ---------------------------------------------

struct RefusalCase {
    const char* name;
    QStringList faults;          // the service's
    bool wrongPassword = false;  // the account's password in the settings is not the service's
    std::set<int> refused;       // patients the service refuses alone
    int takenBeforeHold = -1;    // -1: the run is not held
    QString toldPart;            // a part of what she is told
};

std::vector<RefusalCase> refusalCases() {
    const auto refuse = [](int i, const char* why) {
        return QStringList{QStringLiteral("--refuse-number"),
                           onWire(mobile(i)) + u':' + QLatin1String(why)};
    };
    return {
        {"one number, the 9th",
         refuse(8, "Invalid destination number"),
         false,
         {8},
         -1,
         QStringLiteral("refused the number")},
        {"the first and the last number",
         refuse(0, "Invalid destination number") + refuse(11, "Invalid destination number"),
         false,
         {0, 11},
         -1,
         QStringLiteral("refused the number")},
        {"one text",
         refuse(4, "Message text too long"),
         false,
         {4},
         -1,
         QStringLiteral("refused the text")},
        {"credit out after 5",
         {QStringLiteral("--message-limit"), QStringLiteral("5:Insufficient credit")},
         false,
         {},
         5,
         QStringLiteral("the account has no credit left")},
        {"the login", {}, true, {}, 0, QStringLiteral("did not accept the account's login")},
        {"words it does not know",
         {QStringLiteral("--message-limit"), QStringLiteral("3:Service paused")},
         false,
         {},
         3,
         QStringLiteral("\"Error Service paused\"")},
    };
}

// A refusal of one message passes that patient over, names them once and is never tried again;
// the run finishes. A refusal of the account holds every message after it and says which, in
// words; once the account is right again the rest goes, each patient once.
TEST_F(BesideTheService, ARefusedNumberIsPassedOverAndARefusedAccountHoldsTheRun) {
    constexpr int count = 12;
    QDate runDay(2027, 5, 6);  // a Thursday
    for (const RefusalCase& c : refusalCases()) {
        SCOPED_TRACE(c.name);
        runDay = runDay.addDays(7);
        const QDate day = runDay.addDays(1);
        for (int i = 0; i < count; ++i)
            (*diary)[day].push_back(
                {QTime(9, 0).addSecs(i * 600), QStringLiteral("P%1").arg(i), mobile(i)});
        startService(c.faults);
        signedIn.Password = c.wrongPassword ? QStringLiteral("wrong") : QStringLiteral("pw");
        boxes.clear();
        *now = QDateTime(runDay, QTime(16, 6));
        FrmThrane7::AAAAutoReminders(day, false, QDateTime(), runDay);
        std::map<QString, int> expected;
        for (int i = 0; i < count; ++i)
            if (!c.refused.contains(i)) expected[onWire(mobile(i))] = 1;
        if (c.takenBeforeHold < 0) {
            ASSERT_TRUE(finished(key(day, runDay))) << boxes.prompts().join(u'\n').toStdString();
            ASSERT_TRUE(SendsAtRest());
            EXPECT_EQ(takenFrom(0), expected);
            const QStringList notices = told(QStringLiteral("These patients were not reminded"));
            ASSERT_EQ(notices.size(), 1) << boxes.prompts().join(u'\n').toStdString();
            for (int i : c.refused) {
                EXPECT_EQ(notices[0].count(QStringLiteral("P%1 (").arg(i)), 1);
                EXPECT_TRUE(notices[0].contains(c.toldPart)) << notices[0].toStdString();
            }
            EXPECT_EQ(records::KeptOutbox::Messages(key(day, runDay), records::outboxstate::Refused)
                          .size(),
                      c.refused.size());
            continue;
        }
        ASSERT_TRUE(toldTheyWait()) << boxes.prompts().join(u'\n').toStdString();
        ASSERT_TRUE(SendsAtRest());
        EXPECT_EQ(static_cast<int>(service->taken().size()), c.takenBeforeHold);
        const QStringList waiting = told(QStringLiteral("not been sent yet"));
        ASSERT_EQ(waiting.size(), 1);
        const int left = count - c.takenBeforeHold;
        EXPECT_TRUE(waiting[0].startsWith(
            left == 1 ? QStringLiteral("1 appointment reminder has")
                      : QStringLiteral("%1 appointment reminders have").arg(left)))
            << waiting[0].toStdString();
        EXPECT_TRUE(waiting[0].contains(c.toldPart)) << waiting[0].toStdString();
        EXPECT_FALSE(waiting[0].contains(QStringLiteral("Sent IMPORTANT")));
        EXPECT_FALSE(waiting[0].contains(QStringLiteral("connection to the SMS service ended")));
        EXPECT_NE(records::KeptOutbox::Look(key(day, runDay)).outcome,
                  records::ClaimOutcome::Finished);
        // The account is right again (credit bought, the password mended).
        std::map<QString, int> before = takenFrom(0);
        startService();
        signedIn.Password = QStringLiteral("pw");
        ASSERT_TRUE(finished(key(day, runDay))) << boxes.prompts().join(u'\n').toStdString();
        ASSERT_TRUE(SendsAtRest());
        for (const auto& [phone, n] : takenFrom(0)) before[phone] += n;
        EXPECT_EQ(before, expected);
    }
}

// ---- Claims, and work nobody watches -------------------------------------------------------

// Another PC took the run over while this one stood still: this one, going on, looks at its
// claim before each message and sends none of the rest.
TEST_F(BesideTheService, AnOwnerThatLostItsClaimSendsNoMoreOfTheRun) {
    startService();
    constexpr int count = 40;
    const QDate runDay(2027, 9, 2);
    const QDate day = runDay.addDays(1);
    for (int i = 0; i < count; ++i)
        (*diary)[day].push_back(
            {QTime(9, 0).addSecs(i * 300), QStringLiteral("P%1").arg(i), mobile(i)});
    *now = QDateTime(runDay, QTime(16, 6));
    FrmThrane7::AAAAutoReminders(day, false, QDateTime(), runDay);
    ASSERT_TRUE(platform::waitUntil([&] { return service->taken().size() >= 3; }, 20000));
    giveToAnotherPc(key(day, runDay));
    const qsizetype atTakeOver = service->taken().size();
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            return !reminders::OutboxRun::Running(key(day, runDay)) && !MSMS::BatchSends().busy();
        },
        20000));
    ASSERT_TRUE(SendsAtRest());
    // At most the line that was on its way.
    EXPECT_LE(service->taken().size(), atTakeOver + 1);
    EXPECT_EQ(records::KeptOutbox::Look(key(day, runDay)).outcome,
              records::ClaimOutcome::HeldByOther);
}

// The reminder templates cannot be read at the run's moment (Groups.MDB broken or held): no
// box waits for an answer, no list window opens, and the day is not recorded as made; once the
// file reads again, the next test reminds every patient once.
TEST_F(BesideTheService, TemplatesThatCannotBeReadLeaveTheDayToTheNextTest) {
    startService();
    constexpr int count = 3;
    const QDate thursday(2027, 10, 7);
    for (int i = 0; i < count; ++i)
        (*diary)[thursday.addDays(1)].push_back(
            {QTime(9, 0).addSecs(i * 600), QStringLiteral("P%1").arg(i), mobile(i)});
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("State"),
                                    QStringLiteral("1"));
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("Prompt"),
                                    QStringLiteral("2"));
    const auto lastSend = [] {
        return platform::settings::GetSetting(App, QStringLiteral("Auto"),
                                              QStringLiteral("LastSend"));
    };
    platform::db::releaseIdleHandles();
    QFile groups(QStringLiteral("Groups.MDB"));
    ASSERT_TRUE(groups.open(QIODevice::ReadOnly));
    const QByteArray good = groups.readAll();
    groups.close();
    const auto put = [&](const QByteArray& bytes) {
        platform::db::releaseIdleHandles();
        QFile::remove(QStringLiteral("Groups.MDB-wal"));
        QFile::remove(QStringLiteral("Groups.MDB-shm"));
        QFile f(QStringLiteral("Groups.MDB"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    put(QByteArray(4096, 'x'));
    *now = QDateTime(thursday, QTime(16, 6));
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(SendsAtRest());
    for (const ui::ShownBox& b : boxes.shown()) EXPECT_FALSE(b.waits) << b.prompt.toStdString();
    EXPECT_EQ(told(QStringLiteral("templates could not be read")).size(), 1)
        << boxes.prompts().join(u'\n').toStdString();
    EXPECT_TRUE(lastSend().isEmpty()) << lastSend().toStdString();
    EXPECT_FALSE(ui::Forms::isLoaded<FrmSMSReminder>());
    EXPECT_TRUE(service->taken().isEmpty());

    put(good);
    *now = QDateTime(thursday, QTime(16, 12));
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(finished(key(thursday.addDays(1), thursday)));
    ASSERT_TRUE(platform::waitUntil([&] { return !lastSend().isEmpty(); }, 5000));
    std::map<QString, int> once;
    for (int i = 0; i < count; ++i) once[onWire(mobile(i))] = 1;
    EXPECT_EQ(takenFrom(0), once);
    EXPECT_EQ(told(QStringLiteral("templates could not be read")).size(), 1);
}

}  // namespace

namespace {

// ---- A kept run's bookings change while it waits ----------------------------------------------

// The reminder text of a booking, as the template lays it out.
QString textOf(const Booking& b) {
    return QStringLiteral("Hi %1, %2").arg(b.name, b.at.toString(QStringLiteral("h:mm AP")));
}

struct ChurnCase {
    const char* name;
    int sentBefore;  // how many the service takes before the run waits (-1: none, it is down)
    std::function<void(std::vector<Booking>&)> change;
    QStringList refused;  // names she is told were not reminded
};

// The day of a waiting run: 18 bookings, among them two of patient P122 (the first reminded
// before the wait), two of P123 and two patients named John Smith.
std::vector<Booking> churnDay() {
    std::vector<Booking> day;
    for (int i = 0; i < 14; ++i)
        day.push_back({QTime(8, 0).addSecs(i * 1200), QStringLiteral("P%1").arg(100 + i),
                       mobile(100 + i)});
    day[0] = {QTime(8, 0), QStringLiteral("P122"), mobile(122)};
    day[1] = {QTime(8, 20), QStringLiteral("P123"), mobile(123)};
    day.push_back({QTime(13, 0), QStringLiteral("P122"), mobile(122)});
    day.push_back({QTime(14, 0), QStringLiteral("P123"), mobile(123)});
    day.push_back({QTime(12, 0), QStringLiteral("John Smith"), mobile(201)});
    day.push_back({QTime(12, 30), QStringLiteral("John Smith"), mobile(202)});
    return day;
}

std::vector<ChurnCase> churnCases() {
    const auto at = [](std::vector<Booking>& d, const QString& name, const QTime& t) -> Booking& {
        for (Booking& b : d)
            if (b.name == name && b.at == t) return b;
        ADD_FAILURE() << "no booking " << name.toStdString();
        return d.front();
    };
    const auto cancel = [](std::vector<Booking>& d, const QString& name, const QTime& t) {
        std::erase_if(d, [&](const Booking& b) { return b.name == name && b.at == t; });
    };
    return {
        {"credit out after 5: a reminded patient cancels one of two, one John Smith cancels, a "
         "booking moves before another of its patient",
         5,
         [=](std::vector<Booking>& d) {
             cancel(d, QStringLiteral("P122"), QTime(8, 0));
             cancel(d, QStringLiteral("John Smith"), QTime(12, 0));
             at(d, QStringLiteral("P123"), QTime(14, 0)).at = QTime(8, 15);
         },
         {}},
        {"nothing sent: a patient of the run books a second time, earlier that day", -1,
         [](std::vector<Booking>& d) {
             d.push_back({QTime(8, 40), QStringLiteral("P105"), mobile(105)});
         },
         {}},
        {"nothing sent: a phone becomes two numbers, a name one the line cannot carry", -1,
         [=](std::vector<Booking>& d) {
             at(d, QStringLiteral("P107"), QTime(10, 20)).phone =
                 QStringLiteral("0412 200 077 / 0412 200 078");
             at(d, QStringLiteral("P108"), QTime(10, 40)).name = QStringLiteral("Nguyễn");
         },
         {QStringLiteral("P107"), QStringLiteral("Nguyễn")}},
    };
}

// While a kept run waits, its bookings change: when it goes on, each booking of the day as it is
// then is reminded once with what it is then, one reminded before the wait is not reminded
// again, a cancelled one is not reminded, and what the gate refuses is named, never sent.
TEST_F(BesideTheService, ABookingThatChangesWhileItsRunWaitsIsRemindedOnceAsItIsThen) {
    QDate runDay(2027, 6, 3);  // a Thursday
    for (const ChurnCase& c : churnCases()) {
        SCOPED_TRACE(c.name);
        runDay = runDay.addDays(7);
        const QDate day = runDay.addDays(1);
        (*diary)[day] = churnDay();
        boxes.clear();
        *now = QDateTime(runDay, QTime(16, 6));
        const qsizetype rowsFrom = sentRows().size();
        if (c.sentBefore >= 0) {
            startService({QStringLiteral("--message-limit"),
                          QStringLiteral("%1:Insufficient credit").arg(c.sentBefore)});
        } else {
            service.reset();
            reach(deadPort());
        }
        FrmThrane7::AAAAutoReminders(day, false, QDateTime(), runDay);
        ASSERT_TRUE(toldTheyWait()) << boxes.prompts().join(u'\n').toStdString();
        ASSERT_TRUE(SendsAtRest());
        const QStringList before = sentRows().mid(rowsFrom);
        ASSERT_EQ(before.size(), std::max(c.sentBefore, 0));
        c.change((*diary)[day]);
        *now = QDateTime(runDay, QTime(16, 30));
        startService();
        ASSERT_TRUE(finished(key(day, runDay))) << boxes.prompts().join(u'\n').toStdString();
        ASSERT_TRUE(SendsAtRest());

        const QStringList rows = sentRows().mid(rowsFrom);
        // Never one text to one number twice.
        EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), rows.size())
            << rows.join(u'\n').toStdString();
        // Each booking of the day as it is now: reminded once, as it is now, or before the wait.
        std::map<QString, int> ofPhone;
        for (const QString& r : rows) ++ofPhone[r.section(u'|', 0, 0)];
        std::map<QString, int> expected;
        for (const Booking& b : (*diary)[day]) {
            if (c.refused.contains(b.name) || b.phone.contains(u'/')) continue;
            const QString row = b.phone + u'|' + textOf(b);
            EXPECT_EQ(rows.count(row), 1) << row.toStdString() << "\n"
                                          << rows.join(u'\n').toStdString();
            ++expected[b.phone];
        }
        // Reminded before the wait and cancelled since: its row stays, and nothing more.
        for (const QString& r : before)
            if (!std::any_of((*diary)[day].begin(), (*diary)[day].end(),
                             [&](const Booking& b) { return b.phone + u'|' + textOf(b) == r; }))
                ++expected[r.section(u'|', 0, 0)];
        EXPECT_EQ(ofPhone, expected) << rows.join(u'\n').toStdString();
        const QStringList notices = told(QStringLiteral("These patients were not reminded"));
        for (const QString& name : c.refused)
            EXPECT_EQ(notices.join(u'\n').count(name), 1)
                << name.toStdString() << "\n" << boxes.prompts().join(u'\n').toStdString();
    }
}

// Two rules reach one day's bookings (Friday's for next Monday, delivered on Sunday evening,
// and Saturday's, made late on Monday morning after a weekend off): each booking is reminded
// once.
TEST_F(BesideTheService, TwoRunsReachingOneDayRemindEachBookingOnce) {
    const QDate friday(2027, 8, 6);
    const QDate monday = friday.addDays(3);
    for (int i = 0; i < 18; ++i)
        (*diary)[monday].push_back(
            {QTime(9, 0).addSecs(i * 600), QStringLiteral("M%1").arg(i), mobile(300 + i)});
    startService();
    *now = QDateTime(friday, QTime(16, 6));
    FrmThrane7::AAAAutoReminders(monday, false, QDateTime(friday.addDays(2), QTime(18, 0)), friday);
    ASSERT_TRUE(finished(key(monday, friday))) << boxes.prompts().join(u'\n').toStdString();
    *now = QDateTime(monday, QTime(8, 6));
    FrmThrane7::AAAAutoReminders(monday, false, QDateTime(), friday.addDays(1));
    ASSERT_TRUE(finished(key(monday, friday.addDays(1)), 10000))
        << boxes.prompts().join(u'\n').toStdString();
    ASSERT_TRUE(SendsAtRest());
    std::map<QString, int> once;
    for (int i = 0; i < 18; ++i) once[onWire(mobile(300 + i))] = 1;
    EXPECT_EQ(takenFrom(0), once);
}

// Another program holds the log at the day's run and through the scheduler's next checks: the
// run cannot be kept, and she is told so once, not at every check (before, each check after the
// bookings were read told it again); once the log is free, each booking goes once.
TEST_F(BesideTheService, ARunTheHeldLogCannotKeepIsToldOnceWhateverTheChecks) {
    const QDate wednesday(2027, 9, 8);
    const QDate thursday = wednesday.addDays(1);
    for (int i = 0; i < 3; ++i)
        (*diary)[thursday].push_back(
            {QTime(11, 0).addSecs(i * 600), QStringLiteral("H%1").arg(i), mobile(500 + i)});
    startService();
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
    }
    platform::db::releaseIdleHandles();
    testsupport::ShellWriteLock held;
    held.take(QDir::current().filePath(QStringLiteral("SMSLog.MDB")));
    for (const QTime at : {QTime(16, 6), QTime(16, 12), QTime(16, 18)}) {
        *now = QDateTime(wednesday, at);
        FrmThrane7::AAAAutoReminders(thursday, false, QDateTime(), wednesday);
    }
    held.release();
    EXPECT_EQ(told(QStringLiteral("could not be kept")).size(), 1)
        << boxes.prompts().join(u'\n').toStdString();
    *now = QDateTime(wednesday, QTime(16, 24));
    FrmThrane7::AAAAutoReminders(thursday, false, QDateTime(), wednesday);
    ASSERT_TRUE(finished(key(thursday, wednesday))) << boxes.prompts().join(u'\n').toStdString();
    std::map<QString, int> once;
    for (int i = 0; i < 3; ++i) once[onWire(mobile(500 + i))] = 1;
    EXPECT_EQ(takenFrom(0), once);
}

// Saturday's rule, made late on Monday morning, finds bookings whose appointment has begun: she
// is told of those no run reminded, never of one Friday's run reminded (before, the early
// booking Friday's rule had reminded was named "not sent").
TEST_F(BesideTheService, ABookingOverWhenTheSecondRuleComesIsNamedOnlyWhenNoRunRemindedIt) {
    struct Case {
        const char* name;
        QTime at;
        bool bookedAfterFriday;
        bool named;
    };
    const std::vector<Case> cases{
        {"before opening, reminded by Friday's rule", QTime(7, 30), false, false},
        {"before opening, booked after Friday's run", QTime(7, 40), true, true},
        {"still to come, reminded by Friday's rule", QTime(10, 0), false, false},
    };
    const QDate friday(2027, 8, 13);
    const QDate monday = friday.addDays(3);
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (!cases[i].bookedAfterFriday)
            (*diary)[monday].push_back(
                {cases[i].at, QStringLiteral("E%1").arg(i), mobile(400 + int(i))});
    startService();
    *now = QDateTime(friday, QTime(16, 6));
    FrmThrane7::AAAAutoReminders(monday, false, QDateTime(friday.addDays(2), QTime(18, 0)), friday);
    ASSERT_TRUE(finished(key(monday, friday))) << boxes.prompts().join(u'\n').toStdString();
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].bookedAfterFriday)
            (*diary)[monday].push_back(
                {cases[i].at, QStringLiteral("E%1").arg(i), mobile(400 + int(i))});
    *now = QDateTime(monday, QTime(8, 6));
    FrmThrane7::AAAAutoReminders(monday, false, QDateTime(), friday.addDays(1));
    ASSERT_TRUE(finished(key(monday, friday.addDays(1)), 10000))
        << boxes.prompts().join(u'\n').toStdString();
    const QString over = told(QStringLiteral("already over")).join(u'\n');
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QRegularExpression name(QStringLiteral("\\bE%1\\b").arg(i));
        EXPECT_EQ(over.count(name), cases[i].named ? 1 : 0) << over.toStdString();
    }
}

}  // namespace

namespace {

// Wednesday's run was made at its time (by this copy, whose run still waits for the service on
// Thursday morning, or by another PC) or is made only on Thursday: she is told the reminders were
// not prepared at their time only when they are made late, and once, however many tests follow.
TEST_F(BesideTheService, TheLateNoticeIsToldOnlyForADayMadeLateAndOnce) {
    struct Case {
        const char* name;
        bool madeOnTime = false;  // this PC made it on Wednesday at 16:06
        QString otherPc;          // the run as another PC left it: "finished", "working", "" none
        int notices;
    };
    const std::vector<Case> cases{
        {"made on time, waiting for the service", true, QString(), 0},
        {"made on Thursday after a day off, then waiting", false, QString(), 1},
        {"another PC made it", false, QStringLiteral("finished"), 0},
        {"another PC is making it", false, QStringLiteral("working"), 0},
    };
    QDate wednesday(2027, 11, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wednesday = wednesday.addDays(7);
        const QDate thursday = wednesday.addDays(1);
        for (int i = 0; i < 3; ++i)
            (*diary)[thursday].push_back(
                {QTime(11, 0).addSecs(i * 600), QStringLiteral("P%1").arg(i), mobile(i)});
        ui::Forms::unloadAll();
        boxes.clear();
        reach(deadPort());
        for (const auto& [k, v] : {std::pair{"State", "1"}, std::pair{"Prompt", "2"}})
            platform::settings::SaveSetting(App, QStringLiteral("Auto"), QLatin1String(k),
                                            QLatin1String(v));
        // The last run this PC recorded was Tuesday's.
        platform::settings::SaveSetting(
            App, QStringLiteral("Auto"), QStringLiteral("LastSend"),
            QDateTime(wednesday.addDays(-1), QTime(16, 1)).toString(Qt::ISODate));
        platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSendDay"),
                                        wednesday.addDays(-1).toString(Qt::ISODate));
        const QString run = key(thursday, wednesday);
        if (!c.otherPc.isEmpty()) {
            std::vector<records::KeptMessage> none;
            ASSERT_EQ(records::KeptOutbox::Open(run, reminders::ReminderRunKind, none).outcome,
                      records::ClaimOutcome::Taken);
            if (c.otherPc == QLatin1String("finished")) {
                ASSERT_TRUE(records::KeptOutbox::FinishIfDone(run));
            }
            giveToAnotherPc(run);
        }
        auto* scheduler = ui::Forms::instance<FrmAutoSend>();
        const auto testAt = [&](const QDateTime& t) {
            *now = t;
            for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
            ASSERT_TRUE(SendsAtRest());
        };
        if (c.madeOnTime) {
            testAt(QDateTime(wednesday, QTime(16, 6)));
            ASSERT_TRUE(toldTheyWait()) << boxes.prompts().join(u'\n').toStdString();
        }
        // Thursday morning, tested every six minutes.
        for (int test = 0; test < 4; ++test)
            testAt(QDateTime(thursday, QTime(8, 0)).addSecs(test * 360));
        EXPECT_EQ(told(QStringLiteral("were not prepared at their time")).size(), c.notices)
            << boxes.prompts().join(u'\n').toStdString();
        delete static_cast<QObject*>(reminders::OutboxRun::Running(run));
        // Nothing of the run goes on past the test's service settings.
        ASSERT_TRUE(platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, 20000));
        ASSERT_TRUE(testsupport::settled());
    }
    ui::Forms::unloadAll();
    platform::settings::DeleteSetting(App, QStringLiteral("Auto"));
}

}  // namespace
