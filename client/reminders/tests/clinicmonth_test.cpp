// A month of clinic days on the reminders' fake clock, in Sydney: the scheduler tested every six
// minutes while the front desk PC is on (weekdays, 7:30 to 18:00; off at weekends and on the
// Easter holidays), over the weekend the clock goes back an hour, with bookings made, moved,
// cancelled and booked again all day, credit running out one afternoon, the program closed and
// started again by an update while a run waits, and the log held by another program at one
// run's moment. Friday's rule reminds Monday, delivered on Sunday evening, and Saturday's (its
// default, made late on Monday morning) reaches the same bookings.
//
// The month again with the front desk's second PC on the same folder: this test program started
// as another PC (its own host name, boot id, settings and private data) every morning it is on,
// shut down every night, off some days, and killed by updates: once while the run it made sends,
// once while it waits for the service. Its clock is the test's, four minutes ahead: each step of
// the month is a line on its input, and it answers once its runs have done what they can. The
// practice's database server is down at one day's run on both PCs.
//
// The oracle is the careful receptionist's, day by day: every booking that stood in the diary
// before its day's run ended is reminded once, to its number, with what it is when its message
// goes, or named to her; no booking is reminded twice with one text; and every message the
// service took said what its booking was at that moment.
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <iostream>
#include <map>
#include <set>

#include "client/messaging/batchsend.h"
#include "client/messaging/outboxrun.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/clock.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "client/reminders/tests/runprocesses.h"
#include "platform/testsupport/localzone.h"
#include "platform/testsupport/otherprogram.h"
#include "platform/testsupport/twopcs.h"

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

// The second PC: on from Wednesday 31 March (after the holidays and a day off), off on
// Wednesday 7 April; it tests each moment before the first PC on Tuesdays and on the day an
// update kills it, so that it makes runs of its own too.
bool secondPcOn(const QDate& d) {
    return clinicDay(d) && d >= QDate(2027, 3, 31) && d != QDate(2027, 4, 7);
}
bool secondPcFirst(const QDate& d) { return d.dayOfWeek() == 2 || d == QDate(2027, 4, 15); }

// The diary as the practice program holds it, where the second PC's loader reads it.
// While the practice's database server is down, the file says so and the loader cannot read it.
void writeDiary(const QString& path, const std::map<int, Booking>& diary, bool down) {
    QSaveFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (down) {
        f.write("#down\n");
        ASSERT_TRUE(f.commit());
        return;
    }
    for (const auto& [id, b] : diary)
        f.write((QStringList{QString::number(id), b.day.toString(Qt::ISODate),
                             b.at.toString(QStringLiteral("HH:mm")), b.name, b.phone}
                     .join(u'\t') +
                 u'\n')
                    .toUtf8());
    ASSERT_TRUE(f.commit());
}
std::vector<Booking> readDiary(const QString& path) {
    std::vector<Booking> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("the diary cannot be read");
    const QByteArray bytes = f.readAll();
    if (bytes.startsWith("#down"))
        throw std::runtime_error("the practice's database server cannot be reached");
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList c = line.split(u'\t');
        if (c.size() == 5)
            out.push_back({c[0].toInt(), QDate::fromString(c[1], Qt::ISODate),
                           QTime::fromString(c[2], QStringLiteral("HH:mm")), c[3], c[4]});
    }
    return out;
}
void fillDay(const QDate& d, const std::vector<Booking>& diary, AptDayArray& filled) {
    for (const Booking& b : diary)
        if (b.day == d)
            filled.appendRow({b.at.toString(QStringLiteral("h:mm AP")), b.name,
                              QStringLiteral("Dr B"), b.phone});
}

// The rules, the same on both PCs. Friday's rule as the rules window's example has it: next
// Monday, delivered on Sunday at 18:00; Saturday's left at its default (next Monday).
void monthRules() {
    const auto set = [](const char* section, const char* key, const QString& value) {
        platform::settings::SaveSetting(App, QLatin1String(section), QLatin1String(key), value);
    };
    set("Auto", "State", QStringLiteral("1"));
    set("Auto", "Prompt", QStringLiteral("2"));
    set("Auto", "DayPrepare6", QStringLiteral("Next Monday"));
    set("Auto", "DayDeliver6", QStringLiteral("Next Sunday"));
    set("Auto", "WhenDayDeliverHr5", QStringLiteral("18"));
    set("Auto", "WhenDayDeliverMin5", QStringLiteral("0"));
    if (platform::settings::GetSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSend"),
                                       QString())
            .isEmpty()) {
        set("Auto", "LastSend", QDateTime(First.addDays(-3), QTime(16, 1)).toString(Qt::ISODate));
        set("Auto", "LastSendDay", First.addDays(-3).toString(Qt::ISODate));
    }
}

QStringList KeptRunsInTheFolder() {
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
// The copy holding each reminder run of the folder, as the user would be told it.
std::map<QString, QString> RunOwners() {
    std::map<QString, QString> owners;
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    if (!cn.tableExists(QStringLiteral("OutboxRun"))) return owners;
    for (auto rs = cn.query(QStringLiteral("SELECT RunKey, Owner FROM OutboxRun WHERE Kind = ?"),
                            {reminders::ReminderRunKind});
         !rs.eof(); rs.moveNext())
        owners[rs.text(QStringLiteral("RunKey"))] =
            records::KeptOutbox::OwnerText(rs.text(QStringLiteral("Owner")));
    return owners;
}
bool runsAtWork() {
    for (const QString& k : KeptRunsInTheFolder())
        if (reminders::OutboxRun::Running(k)) return true;
    return false;
}

// Six minutes of the scheduler's timer, then whatever this PC's runs do until they end: a run
// asks the service and sends in real time, and the fake clock must not run hours ahead of it (a
// run taken up after a stop asks about its first message before it sends, and its bookings
// would pass while it asks). While the service or the log is kept from them, until they wait.
void testTheMoment(bool keptFromRuns) {
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    platform::waitUntil(
        [&] { return !MSMS::BatchSends().busy() && (keptFromRuns || !runsAtWork()); }, 20000);
    platform::pumpFor(5);
}

constexpr int StaleSeconds = 6;        // a run of a PC whose counter stands is taken up after this
constexpr int SecondPcAhead = 4 * 60;  // the second PC's clock runs four minutes ahead

// Whether a run of the second PC is left unfinished.
bool secondPcHoldsARun() {
    for (const auto& [key, owner] : RunOwners())
        if (owner.endsWith(QLatin1String(" on pc-b")) &&
            records::KeptOutbox::Look(key).outcome != records::ClaimOutcome::Finished)
            return true;
    return false;
}

// The second PC as the test sees it: started each morning it is on, told each moment of the
// test's clock on its input ("test <n> <moment> <kept>") and answering "STEP <n>" once its
// runs have done what they can; shut down each night ("quit"), or killed.
class SecondPc {
public:
    SecondPc(quint16 port, const QString& folder, const QString& diary)
        : port_(port), folder_(folder), diary_(diary) {}
    ~SecondPc() {
        if (on()) kill();
    }
    bool on() const { return process_ && process_->state() != QProcess::NotRunning; }
    bool start() {
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_CONFIG"), config_.path());
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_FOLDER"), folder_);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PORT"), QString::number(port_));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_STALE"), QString::number(StaleSeconds));
        env.insert(QStringLiteral("ORLIMAR_TEST_DATA_HOME"), data_.path());
        env.insert(QStringLiteral("ORLIMAR_PROGRAM_FOLDER"), work_.path());
        env.insert(QStringLiteral("ORLIMAR_MONTH_DIARY"), diary_);
        env.insert(QStringLiteral("TZ"), QStringLiteral("Australia/Sydney"));
        const testsupport::OtherPcStart other{&share_, folder_, QStringLiteral("pc-b"), {}};
        childtest::startChild(*process_, "ClinicMonthOtherPc.FollowsTheTestsClock", env, nullptr,
                              &other);
        return waitFor(QStringLiteral("READY"));
    }
    void tell(const QDateTime& at, bool kept) {
        ++step_;
        process_->write(QStringLiteral("test %1 %2 %3\n")
                            .arg(step_)
                            .arg(at.toString(Qt::ISODate))
                            .arg(kept ? 1 : 0)
                            .toUtf8());
    }
    bool answered() { return waitFor(QStringLiteral("STEP %1\n").arg(step_)); }
    bool shutDown() {
        process_->write("quit\n");
        const bool done = waitFor(QStringLiteral("DONE finished"));
        platform::waitUntil([&] { return process_->state() == QProcess::NotRunning; }, 60000);
        return done;
    }
    void kill() {
        childtest::killChild(*process_);
        output_ += QString::fromUtf8(process_->readAll());
    }
    // Every box it showed, one line each.
    QStringList boxes() const {
        QStringList out;
        for (const QString& line : output_.split(u'\n'))
            if (line.startsWith(QLatin1String("BOX "))) out << line.mid(4);
        return out;
    }
    QString tail() const { return output_.right(3000); }

private:
    bool waitFor(const QString& what) {
        const qsizetype from = seen_;
        const bool came = platform::waitUntil(
            [&] {
                output_ += QString::fromUtf8(process_->readAll());
                return output_.indexOf(what, from) >= 0 ||
                       process_->state() == QProcess::NotRunning;
            },
            120000);
        output_ += QString::fromUtf8(process_->readAll());
        const qsizetype at = output_.indexOf(what, from);
        if (at >= 0) seen_ = at + what.size();
        return came && at >= 0;
    }

    quint16 port_;
    QString folder_;
    QString diary_;
    testsupport::TwoPcShare share_{testsupport::ShareKind::LocalDisk};
    QTemporaryDir config_, data_, work_;
    std::unique_ptr<QProcess> process_;
    QString output_;
    qsizetype seen_ = 0;
    int step_ = 0;
};

class ClinicMonth : public PeerTest {
protected:
    ClinicMonth() {
        boxes.onShow([this](const platform::ui::ShownBox& b) {
            toldAt << now.toString(Qt::ISODate) + QStringLiteral(" ") + b.prompt.left(300);
            // The folder lies on this PC's disk, the second PC working in it as through a share
            // of it: a run that PC left when it was killed is this PC's to send, as she says.
            if (b.prompt.contains(QLatin1String("Should this PC send them?")))
                boxes.answer(platform::ui::Yes);
        });
        reminders::OutboxRun::SetRetryDelays(50, 400);
        records::KeptOutbox::SetStaleAfterSeconds(StaleSeconds);
        reminders::SetClock([this] { return now; });
        addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                    QStringLiteral("Hi <<Client Name>>, <<Time>>"));
        reminders::SetAptLoader(
            AptSource::Thrane, [this](const QDate& d, AptDayArray& apts, bool, int) {
                if (practiceDown)
                    throw std::runtime_error("the practice's database server cannot be reached");
                AptDayArray filled(apts.layout());
                std::vector<Booking> now;
                for (const auto& [id, b] : diary) now.push_back(b);
                fillDay(d, now, filled);
                return apts.takeRowsFrom(filled);
            });
        monthRules();
        // What the service took and what its booking was at that moment.
        QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                         [this](const testpeers::smsservice::Request& r) {
                             if (r.text.left(2) == QLatin1String("01")) handedAt.push_back(now);
                         });
    }
    ~ClinicMonth() override {
        reminders::OutboxRun::SetRetryDelays(5000, 120000);
        records::KeptOutbox::SetStaleAfterSeconds(300);
    }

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
    // One change of the front desk: a booking made, moved, cancelled, cancelled and booked
    // again at another time, or its phone corrected.
    void churn() {
        std::vector<QDate> ahead;
        for (QDate d = now.date().addDays(1); d <= now.date().addDays(7); d = d.addDays(1))
            if (clinicDay(d) && d <= Last) ahead.push_back(d);
        if (ahead.empty()) return;
        const int what = static_cast<int>(random.bounded(6)) - 1;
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
                gone[id] = {diary[id], now};
                diary.erase(id);
                break;
            case 3: {
                Booking again = diary[id];
                gone[id] = {diary[id], now};
                diary.erase(id);
                again.id = nextId++;
                again.at = again.at.addSecs(-30 * 60);
                diary[again.id] = again;
                changedAt[again.id] = now;
                break;
            }
            default:
                diary[id].phone = QStringLiteral("0413%1").arg(100000 + id);
                changedAt[id] = now;
                break;
        }
    }
    // When each day's first run was kept, and when all its runs had ended, by the fake clock.
    void record() {
        for (const auto& [key, owner] : RunOwners()) {
            QStringList& seen = ownersOf[key];
            if (seen.isEmpty() || seen.back() != owner) seen << owner;
        }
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
    void month(bool withSecondPc);

    QDateTime now;
    bool practiceDown = false;
    QRandomGenerator random{20270322};
    std::map<int, Booking> diary;
    std::map<int, QDateTime> changedAt;  // made or last changed
    std::map<QDate, QDateTime> madeAt;   // when the day's first run was kept
    std::map<QDate, QDateTime> endedAt;  // when the day's runs were all finished
    std::vector<QDateTime> handedAt;     // the moment of each message line handed over
    std::map<QString, QStringList> ownersOf;            // each run's holders in turn
    std::map<int, std::pair<Booking, QDateTime>> gone;  // cancelled, and when
    QStringList toldAt;                                 // each notice with the moment it was told
    int nextId = 1;
};

void ClinicMonth::month(bool withSecondPc) {
    const testsupport::LocalZone sydney("Australia/Sydney");
    const QTemporaryDir practice;
    const QString diaryFile = practice.filePath(QStringLiteral("diary.tsv"));
    std::unique_ptr<SecondPc> second;
    if (withSecondPc)
        second = std::make_unique<SecondPc>(peer.port(1), QDir::currentPath(), diaryFile);
    now = QDateTime(First.addDays(-7), QTime(9, 0));
    for (int i = 0; i < 200; ++i) {
        const QDate d = First.addDays(static_cast<int>(random.bounded(14)));
        if (clinicDay(d)) book(d);
    }
    // The booking each message stood for, at the moment it was handed over.
    std::vector<std::pair<QString, bool>> judged;  // message, whether it was its booking then
    std::map<int, QStringList> messagesOf;
    std::map<QString, int> timesSent;  // "number|text" as the service took it
    qsizetype seen = 0;
    const auto judge = [&] {
        for (; seen < peer.messages().size(); ++seen) {
            const QString sent = peer.messages()[seen].line.phone.trimmed() + u'|' +
                                 peer.messages()[seen].line.message.trimmed();
            ++timesSent[sent];
            bool matches = false;
            for (const auto& [id, b] : diary)
                if (onWire(b.phone) + u'|' + textOf(b) == sent) {
                    matches = true;
                    messagesOf[id] << sent;
                }
            judged.emplace_back(sent, matches);
        }
    };
    const auto secondPcAnswered = [&](SecondPc& pc) {
        if (pc.answered()) return true;
        ADD_FAILURE() << "the second PC did not answer at " << now.toString().toStdString() << "\n"
                      << pc.tail().toStdString();
        return false;
    };
    testsupport::ShellWriteLock held;
    for (QDate day = First; day <= Last; day = day.addDays(1)) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        if (!clinicDay(day)) continue;  // the PC is off
        const bool twoPcs = second && secondPcOn(day);
        if (twoPcs) {
            now = QDateTime(day, QTime(7, 30));
            writeDiary(diaryFile, diary, practiceDown);
            ASSERT_TRUE(second->start()) << second->tail().toStdString();
        }
        const QDate updateDay(2027, 4, 15);
        const QDate midSendDay(2027, 4, 6);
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
                platform::pumpFor(20);
                peer.setRefusing(1, false);
            }
            // A week later an update kills the second PC's program while the run it made waits
            // for the service; it is started again a quarter of an hour later.
            if (second && day == updateDay && t == QTime(16, 0)) peer.setRefusing(1, true);
            if (second && day == updateDay && t == QTime(16, 24)) {
                EXPECT_TRUE(secondPcHoldsARun())
                    << "the update was to kill the second PC's waiting run";
                second->kill();
            }
            if (second && day == updateDay && t == QTime(16, 30)) peer.setRefusing(1, false);
            if (second && day == updateDay && t == QTime(16, 42))
                ASSERT_TRUE(second->start()) << second->tail().toStdString();
            // The practice's database server is down at the moment of a Tuesday run, on both PCs.
            practiceDown = day == QDate(2027, 4, 20) && t >= QTime(15, 30) && t < QTime(16, 36);
            // Another program holds the log at the moment of a Tuesday run.
            if (day == QDate(2027, 4, 13) && t == QTime(15, 54))
                held.take(QDir::current().filePath(QStringLiteral("SMSLog.MDB")));
            if (day == QDate(2027, 4, 13) && t == QTime(16, 12)) held.release();
            // The service refuses, its credit is out, or the log is held: runs only wait.
            const bool keptFromRuns =
                (day == QDate(2027, 3, 24) && t >= QTime(16, 0) && t < QTime(17, 0)) ||
                (day == QDate(2027, 4, 8) && t >= QTime(16, 0) && t < QTime(16, 30)) ||
                (second && day == updateDay && t >= QTime(16, 0) && t < QTime(16, 30)) ||
                (day == QDate(2027, 4, 13) && t >= QTime(15, 54) && t < QTime(16, 12)) ||
                practiceDown;
            if (twoPcs && second->on() && day == midSendDay && t == QTime(16, 0)) {
                // An update kills the second PC's program while the run it made sends; it stays
                // off that day, and the first PC takes the run up once its counter stands (the
                // clock held meanwhile: how long that takes is the machine's).
                writeDiary(diaryFile, diary, practiceDown);
                const qsizetype before = peer.messages().size();
                second->tell(now.addSecs(SecondPcAhead), keptFromRuns);
                platform::waitUntil([&] { return peer.messages().size() >= before + 2; }, 60000);
                ASSERT_GE(peer.messages().size(), before + 2) << second->tail().toStdString();
                second->kill();
                EXPECT_TRUE(secondPcHoldsARun()) << "the update was to kill a run as it sent";
                record();
                judge();
                for (QElapsedTimer held; secondPcHoldsARun() && held.elapsed() < 120000;) {
                    testTheMoment(false);
                    platform::pumpFor(200);
                }
                EXPECT_FALSE(secondPcHoldsARun()) << "the killed PC's run was never taken up";
                testTheMoment(false);
            } else if (twoPcs && second->on()) {
                writeDiary(diaryFile, diary, practiceDown);
                second->tell(now.addSecs(SecondPcAhead), keptFromRuns);
                if (secondPcFirst(day) && !secondPcAnswered(*second)) return;
                testTheMoment(keptFromRuns);
                if (!secondPcFirst(day) && !secondPcAnswered(*second)) return;
            } else {
                testTheMoment(keptFromRuns);
            }
            record();
            judge();
        }
        if (twoPcs && second->on()) EXPECT_TRUE(second->shutDown()) << second->tail().toStdString();
        ui::Forms::unloadAll();  // the PC is shut down for the night
        EndRunsOfTheFolder();
        platform::pumpFor(5);
    }
    judge();

    // Every message said what its booking was when it went.
    for (const auto& [sent, matches] : judged) EXPECT_TRUE(matches) << sent.toStdString();
    // Never one text to one booking twice.
    for (const auto& [id, sent] : messagesOf)
        EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()).size(), sent.size())
            << sent.join(u'\n').toStdString();
    // What she was told of, on either PC.
    QStringList told = boxes.prompts();
    if (second) told += second->boxes();
    const auto named = [&](const Booking& b) {
        const QRegularExpression name(
            QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(b.name)));
        return std::any_of(told.begin(), told.end(),
                           [&](const QString& box) { return name.match(box).hasMatch(); });
    };
    // Nobody reminded is named as not reminded: a notice that bookings already over were not
    // sent names none whose booking of that day went with what it is.
    QStringList overTold;  // "<moment> <text>" of each such notice, on either PC
    for (const QString& box : toldAt + (second ? second->boxes() : QStringList()))
        if (box.contains(QLatin1String("already over"))) overTold << box;
    for (const QString& box : overTold) {
        const QDate toldOn = QDateTime::fromString(box.section(u' ', 0, 0), Qt::ISODate).date();
        for (const auto& [id, b] : diary)
            if (b.day == toldOn &&
                QRegularExpression(QStringLiteral("\\b%1\\b").arg(b.name)).match(box).hasMatch())
                EXPECT_EQ(timesSent[onWire(b.phone) + u'|' + textOf(b)], 0)
                    << textOf(b).toStdString() << " was reminded, yet named: " << box.toStdString();
    }
    // Every booking in the diary before its day's runs had ended: reminded once as it is now, or
    // named. One changed as its run ended, or later, is hers to tell.
    int due = 0, once = 0, namedOnly = 0, hers = 0;
    for (QDate day = First; day <= Last.addDays(-1); day = day.addDays(1)) {
        if (!clinicDay(day)) continue;
        ASSERT_TRUE(madeAt.contains(day))
            << "no run for " << day.toString(Qt::ISODate).toStdString();
        const auto ended = endedAt.find(day);
        ASSERT_NE(ended, endedAt.end())
            << "the run for " << day.toString(Qt::ISODate).toStdString() << " never ended";
        for (const auto& [id, b] : diary) {
            if (b.day != day) continue;
            if (changedAt[id] >= ended->second.addSecs(-360)) {
                ++hers;
                continue;
            }
            ++due;
            const auto sent = timesSent.find(onWire(b.phone) + u'|' + textOf(b));
            const int times = sent == timesSent.end() ? 0 : sent->second;
            if (times == 1) {
                ++once;
            } else if (times == 0 && named(b)) {
                ++namedOnly;
            } else {
                ADD_FAILURE() << b.day.toString(Qt::ISODate).toStdString() << " "
                              << textOf(b).toStdString() << " to " << b.phone.toStdString()
                              << " (changed " << changedAt[id].toString().toStdString()
                              << ", its day's run made " << madeAt[day].toString().toStdString()
                              << ", ended " << ended->second.toString().toStdString()
                              << "): reminded " << times << " times, never named";
            }
        }
    }
    // Who each notice named, for the reader of a failure.
    const QRegularExpression patient(QStringLiteral("\\bPatient (\\d+)\\b"));
    std::set<int> namedIds;
    for (const QString& box : told)
        for (auto m = patient.globalMatch(box); m.hasNext();)
            namedIds.insert(m.next().captured(1).toInt());
    const auto describe = [&](const Booking& b, const QString& state) {
        std::cout << "named: " << textOf(b).toStdString() << " of "
                  << b.day.toString(Qt::ISODate).toStdString() << " (" << b.id << "), changed "
                  << changedAt[b.id].toString(Qt::ISODate).toStdString() << state.toStdString()
                  << ", its day's run made " << madeAt[b.day].toString(Qt::ISODate).toStdString()
                  << ", ended " << endedAt[b.day].toString(Qt::ISODate).toStdString() << ", sent "
                  << timesSent[onWire(b.phone) + u'|' + textOf(b)] << std::endl;
    };
    for (const int id : namedIds) {
        const QString name = QStringLiteral("Patient %1").arg(id);
        for (const auto& [other, b] : diary)
            if (b.name == name) describe(b, QString());
        for (const auto& [other, g] : gone)
            if (g.first.name == name)
                describe(g.first, QStringLiteral(", cancelled ") + g.second.toString(Qt::ISODate));
    }
    for (const QString& box : toldAt) std::cout << box.toStdString() << std::endl;
    if (second)
        for (const QString& box : second->boxes())
            std::cout << "pc-b " << box.toStdString() << std::endl;
    std::cout << "expected " << due << ": reminded once " << once << ", named " << namedOnly
              << "; changed as or after their run ended " << hers << "; messages " << judged.size()
              << std::endl;
    EXPECT_EQ(once + namedOnly, due);
    // Both PCs made runs of the month, and a run of one was taken up by another copy.
    int bySecond = 0, takenUp = 0;
    for (const auto& [key, owners] : ownersOf) {
        if (owners.front().endsWith(QLatin1String(" on pc-b"))) ++bySecond;
        if (owners.size() > 1) {
            ++takenUp;
            std::cout << key.toStdString() << ": "
                      << owners.join(QStringLiteral(" -> ")).toStdString() << std::endl;
        }
    }
    std::cout << ownersOf.size() << " runs, " << bySecond << " made by the second PC, " << takenUp
              << " taken up by another copy" << std::endl;
    if (second) {
        EXPECT_GT(bySecond, 0);
        EXPECT_LT(bySecond, static_cast<int>(ownersOf.size()));
    }
    // The oracle judged the month's bookings, not a handful.
    EXPECT_GT(due, 200);
    EXPECT_GT(judged.size(), 200u);
}

TEST_F(ClinicMonth, EveryBookingIsRemindedOnceAsItIsWhenItsMessageGoes) { month(false); }

TEST_F(ClinicMonth, TwoPcsOnOneFolderRemindEveryBookingOnceOrNameIt) {
    if (!testsupport::TwoPcShare::canUseNamespaces())
        GTEST_SKIP() << "a second PC needs namespaces of its own here (root and unshare)";
    month(true);
}

// The second PC: this program on the same folder, its moments told by the test on its input.
TEST(ClinicMonthOtherPc, FollowsTheTestsClock) {
    if (!remindertest::ChildStart::isChild() || qEnvironmentVariableIsEmpty("ORLIMAR_MONTH_DIARY"))
        GTEST_SKIP() << "only run as the second PC of the month";
    const remindertest::ChildStart child;
    const QString diaryFile = qEnvironmentVariable("ORLIMAR_MONTH_DIARY");
    reminders::OutboxRun::SetRetryDelays(50, 400);
    monthRules();
    QDateTime now;
    reminders::SetClock([&now] { return now; });
    reminders::SetAptLoader(AptSource::Thrane,
                            [&diaryFile](const QDate& d, AptDayArray& apts, bool, int) {
                                AptDayArray filled(apts.layout());
                                fillDay(d, readDiary(diaryFile), filled);
                                return apts.takeRowsFrom(filled);
                            });
    platform::ui::MsgBoxScript boxes;
    boxes.onShow([](const platform::ui::ShownBox& b) {
        QString line = reminders::Now().toString(Qt::ISODate) + u' ' + b.title +
                       QStringLiteral(": ") + b.prompt;
        line.replace(u'\n', QStringLiteral(" / "));
        std::cout << "BOX " << line.toStdString() << std::endl;
    });
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    bool ended = false;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) {
                pending.append(buffer, n);
                continue;
            }
            if (n == 0) {
                ended = true;
                input.setEnabled(false);
            }
            break;
        }
    });
    std::cout << "READY" << std::endl;
    for (;;) {
        platform::waitUntil([&] { return ended || pending.contains('\n'); }, 600000);
        const qsizetype eol = pending.indexOf('\n');
        if (eol < 0) break;
        const QStringList told = QString::fromUtf8(pending.left(eol)).split(u' ');
        pending.remove(0, eol + 1);
        if (told.size() != 4 || told[0] != QLatin1String("test")) break;
        now = QDateTime::fromString(told[2], Qt::ISODate).toLocalTime();
        testTheMoment(told[3] == QLatin1String("1"));
        std::cout << "STEP " << told[1].toStdString() << std::endl;
    }
    ui::Forms::unloadAll();
    EndRunsOfTheFolder();
    platform::pumpFor(5);
    std::cout << "DONE finished" << std::endl;
}

}  // namespace clinicmonth_test
