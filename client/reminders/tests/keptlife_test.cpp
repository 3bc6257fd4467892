// A kept reminder over its whole life, as a generated table: the day's run breaks at its tenth
// line in one of the ways a run breaks (the service down, credit out, a link reset with each
// answer the service may give when asked about the line, rows the log refuses, the program
// started again, the practice's server down when the run goes on); while it waits, bookings
// change, one of each kind in each state a kept reminder can be in (sent, the line left in
// doubt, still to send). The oracle is what a careful receptionist expects: every booking
// reminded once with what it is when its message goes, a cancelled or refused one not reminded
// after the change (and named to her when it never was), and nothing logged as sent that the
// service never had.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "client/messaging/batchsend.h"
#include "client/messaging/outboxrun.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "client/reminders/tests/runprocesses.h"

namespace keptlife_test {

using namespace remindertest;
using reminders::AptSource;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::DropRule;

const QDateTime RunAt(QDate(2027, 3, 4), QTime(16, 6));  // a Thursday, for Friday
const QDate Day(2027, 3, 5);
constexpr int Bookings = 19;
constexpr int BreakLine = 9;  // the tenth line of the batch, counted from 0

QString mobile(int i) { return QStringLiteral("0412%1").arg(300000 + i); }
QString onWire(const QString& local) { return QStringLiteral("61") + local.mid(1); }

// One booking of the test's diary, known to the test by `id` whatever becomes of it.
struct Booking {
    int id = 0;
    QTime at;
    QString name;
    QString phone;
};
QString textOf(const Booking& b) {
    return QStringLiteral("Hi %1, %2").arg(b.name, b.at.toString(QStringLiteral("h:mm AP")));
}

enum class Change {
    None,
    Moved,
    Cancelled,
    Rebooked,       // cancelled, and booked again at another time
    SecondBooking,  // a second booking of the patient that day
    PhoneCorrected,
    PhoneTwoNumbers,  // the gate refuses it
    NameCorrected,
    NameUnsendable,  // a name the line cannot carry: the gate refuses it
};
const std::vector<std::pair<Change, const char*>> Changes{
    {Change::None, "Unchanged"},
    {Change::Moved, "Moved"},
    {Change::Cancelled, "Cancelled"},
    {Change::Rebooked, "Rebooked"},
    {Change::SecondBooking, "SecondBooking"},
    {Change::PhoneCorrected, "PhoneCorrected"},
    {Change::PhoneTwoNumbers, "PhoneOfTwoNumbers"},
    {Change::NameCorrected, "NameCorrected"},
    {Change::NameUnsendable, "NameTheLineCannotCarry"},
};

enum class Break {
    ServiceDown,      // unreachable from the start: nothing sent
    CreditOut,        // the account refused at the tenth line
    LostRefusal,      // link reset, the line lost; asked, the service refuses the unknown id
    LostNotFound,     // ... asked, "31 OK ... Not found"
    LostOtherNumber,  // ... asked, a report naming another patient's number
    TakenAckLost,     // link reset after the service took the line; asked, it names its number
    LogRefusesRows,   // every row goes to the journal; link reset, the line lost
    LostRestarted,    // link reset, the line lost; the program started again while it waits
    TakenRestarted,   // the line taken, its acknowledgement lost; the program started again
    PracticeDown,     // link reset, the line lost; the practice's server down when it goes on
};
const std::vector<std::pair<Break, const char*>> Breaks{
    {Break::ServiceDown, "ServiceDown"},
    {Break::CreditOut, "CreditOut"},
    {Break::LostRefusal, "LineLostAskedRefusal"},
    {Break::LostNotFound, "LineLostAskedNotFound"},
    {Break::LostOtherNumber, "LineLostAskedOtherNumber"},
    {Break::TakenAckLost, "LineTakenAckLost"},
    {Break::LogRefusesRows, "RowsUnloggedLineLost"},
    {Break::LostRestarted, "LineLostProgramRestarted"},
    {Break::TakenRestarted, "LineTakenProgramRestarted"},
    {Break::PracticeDown, "LineLostPracticeServerDown"},
};

struct Row {
    Break brk;
    Change atBreakLine;  // the change to the booking of the line the break leaves in doubt
    std::string name;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const auto& [b, bn] : Breaks)
        for (const auto& [c, cn] : Changes) out.push_back({b, c, std::string(bn) + "_" + cn});
    return out;
}

class KeptReminderLife : public PeerTest, public ::testing::WithParamInterface<Row> {
protected:
    KeptReminderLife() {
        reminders::OutboxRun::SetRetryDelays(50, 400);
        reminders::SetClock([] { return RunAt; });
        addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                    QStringLiteral("Hi <<Client Name>>, <<Time>>"));
        reminders::SetAptLoader(
            AptSource::Thrane, [this](const QDate& d, AptDayArray& apts, bool, int) {
                ++loads;
                if (practiceDown) {
                    ++failedLoads;
                    throw std::runtime_error("the practice's database server cannot be reached");
                }
                AptDayArray filled(apts.layout());
                if (d == Day)
                    for (const Booking& b : diary)
                        filled.appendRow({b.at.toString(QStringLiteral("h:mm AP")), b.name,
                                          QStringLiteral("Dr B"), b.phone});
                return apts.takeRowsFrom(filled);
            });
    }
    ~KeptReminderLife() override { reminders::OutboxRun::SetRetryDelays(5000, 120000); }

    static QString runKey() {
        return reminders::ReminderRunKey(AptSource::Thrane, Day, RunAt.date());
    }

    // The change of `c` to the booking at `index` of the diary.
    void change(int index, Change c) {
        Booking& b = diary[static_cast<std::size_t>(index)];
        switch (c) {
            case Change::None:
                break;
            case Change::Moved:
                b.at = b.at.addSecs(5 * 60);
                break;
            case Change::Cancelled:
                cancelled.insert(b.id);
                break;
            case Change::Rebooked:
                cancelled.insert(b.id);
                added.push_back({nextId++, b.at.addSecs(7 * 60), b.name, b.phone});
                break;
            case Change::SecondBooking:
                added.push_back({nextId++, b.at.addSecs(10 * 60), b.name, b.phone});
                break;
            case Change::PhoneCorrected:
                b.phone = mobile(500 + b.id);
                break;
            case Change::PhoneTwoNumbers:
                b.phone = QStringLiteral("0412 %1 / 0412 %2").arg(300000 + b.id).arg(300600 + b.id);
                break;
            case Change::NameCorrected:
                b.name = QStringLiteral("R%1").arg(b.id, 2, 10, QLatin1Char('0'));
                break;
            case Change::NameUnsendable:
                b.name = QStringLiteral("Nguyễn %1").arg(b.id, 2, 10, QLatin1Char('0'));
                break;
        }
    }
    static bool refusedByGate(const Booking& b) {
        return b.phone.contains(u'/') || b.name.startsWith(QStringLiteral("Nguy"));
    }
    // The program closed and started again: this copy's run object is gone, the outbox stays.
    static void restart() {
        delete static_cast<QObject*>(reminders::OutboxRun::Running(runKey()));
        platform::pumpFor(20);
        reminders::RegisterReminderRuns();
        reminders::OutboxRun::ResumeWaiting(reminders::ReminderRunKind, reminders::SendContext());
    }
    bool finished(int ms = 30000) {
        return platform::waitUntil(
            [&] {
                return !reminders::OutboxRun::Running(runKey()) && !MSMS::BatchSends().busy() &&
                       records::KeptOutbox::Look(runKey()).outcome ==
                           records::ClaimOutcome::Finished;
            },
            ms);
    }
    // "phone on the wire|text" of what the service took, from its `from`th message on.
    QStringList taken(qsizetype from = 0) const {
        QStringList out;
        for (qsizetype i = from; i < peer.messages().size(); ++i)
            out << peer.messages()[i].line.phone.trimmed() + u'|' +
                       peer.messages()[i].line.message.trimmed();
        return out;
    }
    QStringList told(const QString& part) const {
        QStringList out;
        for (const QString& p : boxes.prompts())
            if (p.contains(part)) out << p;
        return out;
    }

    std::vector<Booking> diary;
    std::vector<Booking> added;  // booked while the run waits
    std::set<int> cancelled;
    int nextId = 100;
    int loads = 0;
    int failedLoads = 0;
    bool practiceDown = false;
};

TEST_P(KeptReminderLife, EachBookingIsRemindedOnceAsItIsWhenItsMessageGoes) {
    const Row& row = GetParam();
    for (int i = 0; i < Bookings; ++i)
        diary.push_back({i, QTime(8, 0).addSecs(i * 20 * 60),
                         QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')), mobile(i)});
    // Which change each booking gets: one of each kind among those sent before the break, the
    // row's own at the line the break leaves in doubt, one of each among those still to send.
    std::map<int, Change> changeOf;
    for (std::size_t c = 0; c < Changes.size(); ++c) {
        changeOf[static_cast<int>(c)] = Changes[c].first;
        changeOf[BreakLine + 1 + static_cast<int>(c)] = Changes[c].first;
    }
    changeOf[BreakLine] = row.atBreakLine;

    // The break, set up before the run.
    int lines = 0;
    const bool restarts = row.brk == Break::LostRestarted || row.brk == Break::TakenRestarted;
    const bool takenAtBreak = row.brk == Break::TakenAckLost || row.brk == Break::TakenRestarted;
    platform::db::Connection log;
    log.open(QStringLiteral("SMSLog.MDB"));
    switch (row.brk) {
        case Break::ServiceDown:
            peer.setRefusing(1, true);
            break;
        case Break::CreditOut:
            peer.setMessageLimit(BreakLine, QStringLiteral("Insufficient credit"));
            break;
        case Break::LogRefusesRows:
            log.execute(
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON SentSMSMessage BEGIN "
                               "SELECT RAISE(ABORT, 'refused'); END"));
            [[fallthrough]];
        default:
            if (takenAtBreak) {
                AnswerRule ack;
                ack.code = 1;
                ack.skip = BreakLine;
                ack.uses = 1;
                ack.endAt = 0;
                ack.endHow = AnswerRule::End::Reset;
                peer.addRule(ack);
            } else {
                // The login and the lines before it answered; the line arrives and the link resets.
                peer.addDrop(DropRule{BreakLine + 1, true, 0, 1});
            }
            break;
    }
    if (row.brk == Break::LostNotFound || row.brk == Break::LostRestarted) {
        AnswerRule status;
        status.code = 31;
        status.text = QStringLiteral("31 OK STATUS reported as : Not found");
        peer.addRule(status);
    } else if (row.brk == Break::LostOtherNumber) {
        AnswerRule status;
        status.code = 31;
        status.text = QStringLiteral("31 OK STATUS reported as :Delivered to ") + onWire(mobile(0));
        peer.addRule(status);
    }
    // Once the break happened the service is out of reach until the bookings have changed.
    if (row.brk != Break::ServiceDown && row.brk != Break::CreditOut)
        QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                         [&](const testpeers::smsservice::Request& r) {
                             if (r.text.left(2) == QLatin1String("01") && ++lines == BreakLine + 1)
                                 peer.setRefusing(1, true);
                         });

    FrmThrane7::AAAAutoReminders(Day, false, QDateTime());
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            return !told(QStringLiteral("not been sent yet")).isEmpty() ||
                   !told(QStringLiteral("were sent, but")).isEmpty();
        },
        20000))
        << boxes.prompts().join(u'\n').toStdString();
    platform::pumpFor(100);
    if (restarts) restart();

    // What the service had when the bookings changed: each went with what its booking was then.
    const QStringList before = taken();
    const std::vector<Booking> asKept = diary;
    for (const auto& [index, c] : changeOf) change(index, c);
    std::erase_if(diary, [&](const Booking& b) { return cancelled.contains(b.id); });
    diary.insert(diary.end(), added.begin(), added.end());
    std::sort(diary.begin(), diary.end(),
              [](const Booking& a, const Booking& b) { return a.at < b.at; });

    if (row.brk == Break::PracticeDown) practiceDown = true;
    if (row.brk == Break::LogRefusesRows) log.execute(QStringLiteral("DROP TRIGGER refuse"));
    log.close();
    peer.setMessageLimit(-1, QString());
    const qsizetype takenBefore = peer.messages().size();
    peer.setRefusing(1, false);
    if (practiceDown) {
        // The run tries the practice's server again at each try, and sends nothing meanwhile.
        ASSERT_TRUE(platform::waitUntil([&] { return failedLoads >= 2; }, 20000));
        EXPECT_EQ(peer.messages().size(), takenBefore);
        practiceDown = false;
    }
    ASSERT_TRUE(finished()) << boxes.prompts().join(u'\n').toStdString();
    platform::pumpFor(100);

    const QStringList all = taken();
    // Never one text to one number twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size())
        << all.join(u'\n').toStdString();
    // Each booking of its whole life: what went before the change and what went after.
    std::map<int, std::vector<Booking>> lives;
    for (const Booking& b : asKept) lives[b.id].push_back(b);
    for (const Booking& b : diary)
        if (lives[b.id].empty() || lives[b.id].back().at != b.at ||
            lives[b.id].back().name != b.name || lives[b.id].back().phone != b.phone)
            lives[b.id].push_back(b);
    const auto ofLife = [](const std::vector<Booking>& life, const QStringList& from) {
        QStringList out;
        for (const QString& t : from)
            for (const Booking& b : life)
                if (t == onWire(b.phone) + u'|' + textOf(b)) {
                    out << t;
                    break;
                }
        return out;
    };
    const QStringList after = all.mid(before.size());
    const QStringList goneNotices = told(QStringLiteral("no longer in the source"));
    const QStringList refusedNotices = told(QStringLiteral("not reminded"));
    for (const auto& [id, life] : lives) {
        SCOPED_TRACE(QStringLiteral("booking %1 (%2)").arg(id).arg(life.back().name).toStdString());
        const QStringList went = ofLife(life, before);
        const QStringList wentAfter = ofLife(life, after);
        const auto now = std::find_if(diary.begin(), diary.end(),
                                      [id = id](const Booking& b) { return b.id == id; });
        const bool remindedBefore = !went.isEmpty();
        if (now == diary.end() || refusedByGate(*now)) {
            // Cancelled or now refused: nothing more goes; one never reminded is named, once.
            EXPECT_TRUE(wentAfter.isEmpty()) << wentAfter.join(u'\n').toStdString();
            // A booking gone for good (not booked again at another time) is named to her.
            if (!remindedBefore && now == diary.end() &&
                std::none_of(diary.begin(), diary.end(),
                             [&](const Booking& a) { return a.phone == life.back().phone; })) {
                EXPECT_EQ(goneNotices.join(u'\n').count(life.back().name), 1)
                    << boxes.prompts().join(u'\n').toStdString();
            }
            if (!remindedBefore && now != diary.end()) {
                EXPECT_EQ(refusedNotices.join(u'\n').count(now->name), 1)
                    << boxes.prompts().join(u'\n').toStdString();
            }
            continue;
        }
        const QString as = onWire(now->phone) + u'|' + textOf(*now);
        if (!remindedBefore) {
            // Reminded once, with what the booking is when its message goes.
            EXPECT_EQ(wentAfter, QStringList{as}) << all.join(u'\n').toStdString();
        } else if (!wentAfter.isEmpty()) {
            // Reminded before its change: again only when its time changed, and then as it is.
            EXPECT_EQ(wentAfter, QStringList{as}) << all.join(u'\n').toStdString();
            EXPECT_NE(life.front().at, now->at) << all.join(u'\n').toStdString();
        }
    }
    // Every message the service took is some booking's.
    QStringList owned;
    for (const auto& [id, life] : lives) owned << ofLife(life, all);
    EXPECT_EQ(owned.size(), all.size()) << all.join(u'\n').toStdString();

    // Nothing logged as sent that the service never had: Sent Items and the kept outbox's "sent"
    // are what the service took, each once.
    QStringList rowsLogged;
    for (const QString& r :
         SentItemRows({QStringLiteral("ToPhone"), QStringLiteral("MessageSent")}))
        rowsLogged << onWire(r.section(u'|', 0, 0)) + u'|' + r.section(u'|', 1);
    QStringList keptSent;
    for (const records::KeptMessage& k :
         records::KeptOutbox::Messages(runKey(), records::outboxstate::Sent))
        keptSent << onWire(k.message.toPhone) + u'|' + k.message.message;
    QStringList want = all;
    want.sort();
    rowsLogged.sort();
    keptSent.sort();
    EXPECT_EQ(rowsLogged, want);
    EXPECT_EQ(keptSent, want);
    EXPECT_TRUE(records::KeptOutbox::Messages(runKey(), records::outboxstate::InDoubt).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, KeptReminderLife, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// ---- The same life across a real stop: the program killed, or the power cut, mid-run ---------
//
// A child process makes the day's run of a practice diary the test writes to a file; it is
// killed (or its power cut, every file put back as of its last sync) once the service has taken
// a number of the day's reminders; meanwhile bookings change, one of each kind among those
// reminded before the stop and one of each among those still to go; a second start the same day
// finishes the run. Judged by the service's own count and the Sent Items rows' texts: every
// booking reminded once with what it is when its message goes, nothing twice.

const QString DiaryFile = QStringLiteral("diary.tsv");
constexpr int StopBookings = 12;

void writeDiary(const std::vector<Booking>& diary) {
    QFile f(DiaryFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const Booking& b : diary)
        f.write((QStringList{QString::number(b.id), b.at.toString(QStringLiteral("h:mm AP")),
                             b.name, b.phone}
                     .join(u'\t') +
                 u'\n')
                    .toUtf8());
    ASSERT_TRUE(f.flush());
}

std::vector<Booking> readDiary() {
    std::vector<Booking> out;
    QFile f(DiaryFile);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("the diary cannot be read");
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList c = line.split(u'\t');
        if (c.size() != 4) continue;
        out.push_back({c[0].toInt(), QTime::fromString(c[1], QStringLiteral("h:mm AP")), c[2], c[3]});
    }
    return out;
}

// The child: one start of the program whose scheduler makes Friday's run from the diary,
// tested every few moments until the run is finished.
TEST(KeptLifeChild, RemindsTheDiary) {
    if (!remindertest::ChildStart::isChild())
        GTEST_SKIP() << "only run as the child of the stopped-life tests";
    const remindertest::ChildStart child;
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("State"),
                                    QStringLiteral("1"));
    platform::settings::SaveSetting(App, QStringLiteral("Auto"), QStringLiteral("Prompt"),
                                    QStringLiteral("2"));
    reminders::SetClock([] { return RunAt; });
    reminders::SetAptLoader(AptSource::Thrane, [](const QDate& d, AptDayArray& apts, bool, int) {
        AptDayArray filled(apts.layout());
        if (d == Day)
            for (const Booking& b : readDiary())
                filled.appendRow({b.at.toString(QStringLiteral("h:mm AP")), b.name,
                                  QStringLiteral("Dr B"), b.phone});
        return apts.takeRowsFrom(filled);
    });
    platform::ui::MsgBoxScript boxes;
    std::cout << "READY" << std::endl;
    const QString key = reminders::ReminderRunKey(AptSource::Thrane, Day, RunAt.date());
    auto* scheduler = platform::ui::Forms::instance<FrmAutoSend>();
    QElapsedTimer sinceTest;
    bool tested = false;
    const bool done = platform::waitUntil(
        [&] {
            if (!tested || sinceTest.elapsed() > 300) {
                for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
                tested = true;
                sinceTest.start();
            }
            return records::KeptOutbox::Look(key).outcome == records::ClaimOutcome::Finished &&
                   !reminders::OutboxRun::Running(key) && !MSMS::BatchSends().busy();
        },
        60000);
    std::cout << "DONE " << (done ? "finished" : "unfinished") << " boxes "
              << boxes.prompts().join(u'|').toStdString() << std::endl;
    platform::ui::Forms::unloadAll();
}

struct StopRow {
    const char* name;
    childtest::Stop stop;
    int taken;  // the service took this many before the stop; 0: a moment after the start
    int ms;     // for a stop after the start: milliseconds after it
};
void PrintTo(const StopRow& r, std::ostream* os) {
    *os << childtest::nameOf(r.stop) << " " << r.name << " " << r.taken << " " << r.ms;
}

std::vector<StopRow> stopRows() {
    std::vector<StopRow> rows;
    int n = 0;
    for (const int taken : {2, 6, 10}) {
        rows.push_back({"killed after taken", childtest::Stop::Kill, taken, 0});
        rows.push_back({"power cut after taken",
                        n++ % 2 ? childtest::Stop::CutNames : childtest::Stop::Cut, taken, 0});
    }
    QRandomGenerator seeded(9907);
    for (const childtest::Stop how : {childtest::Stop::Kill, childtest::Stop::Cut})
        rows.push_back({"at a seeded moment", how, 0, static_cast<int>(seeded.bounded(300, 2500))});
    return rows;
}

// The changes of the practice's diary, each made to two bookings: one early in the day (most
// rows have reminded it before the stop), one late (still to go).
enum class DiaryChange { Moved, Cancelled, Rebooked, NameCorrected, NamesakeBooked, SecondBooking };
const std::vector<DiaryChange> DiaryChanges{DiaryChange::Moved,         DiaryChange::Cancelled,
                                            DiaryChange::Rebooked,      DiaryChange::NameCorrected,
                                            DiaryChange::NamesakeBooked, DiaryChange::SecondBooking};

class StoppedLives : public remindertest::RunProcesses,
                     public ::testing::WithParamInterface<StopRow> {
protected:
    StoppedLives() {
        EXPECT_TRUE(MListsGeneral::EnsureListTable(QStringLiteral("Front_Desk")));
        EXPECT_GT(MListsGeneral::AddListEntry(QStringLiteral("Standard"),
                                              QStringLiteral("Front_Desk"),
                                              QStringLiteral("Hi <<Client Name>>, <<Time>>")),
                  0);
    }
};

TEST_P(StoppedLives, EachBookingIsRemindedOnceAsItIsWhenItsMessageGoes) {
    const StopRow row = GetParam();
    ASSERT_NE(service.port(), 0);
    std::vector<Booking> diary;
    for (int i = 0; i < StopBookings; ++i)
        diary.push_back({i, QTime(8, 0).addSecs(i * 20 * 60),
                         QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')), mobile(i)});
    writeDiary(diary);
    const remindertest::ClientStart start{newConfig(), folder.path(), service.port(), 2, 0,
                                          "KeptLifeChild.RemindsTheDiary"};
    const childtest::ChildStop stopping(row.stop, start.keptIn());
    remindertest::ClientStart watched = start;
    watched.cut = stopping.cut();
    QProcess first;
    watched.start(first);
    QString output;
    ASSERT_TRUE(childtest::waitForMoment(
        first, output,
        [&](const QString& out) {
            return row.taken > 0 ? service.taken().size() >= row.taken
                                 : out.contains(QLatin1String("READY"));
        },
        row.taken > 0 ? 0 : row.ms))
        << output.toStdString();
    stopping.stop(first);
    // What the service had seen taken by then: the line in flight at the stop may still come.
    const QStringList takenBefore = service.taken();
    // A run finished before the stop is the day's last word: later changes are not its own.
    const QString key = reminders::ReminderRunKey(AptSource::Thrane, Day, RunAt.date());
    const bool finishedBefore =
        records::KeptOutbox::Look(key).outcome == records::ClaimOutcome::Finished;
    platform::db::releaseIdleHandles();
    const std::vector<Booking> asBefore = diary;
    int nextId = 100;
    std::set<int> cancelled;
    std::vector<Booking> added;
    for (std::size_t c = 0; c < DiaryChanges.size(); ++c) {
        for (const std::size_t index : {c, c + DiaryChanges.size()}) {
            Booking& b = diary[index];
            switch (DiaryChanges[c]) {
                case DiaryChange::Moved:
                    b.at = b.at.addSecs(5 * 60);
                    break;
                case DiaryChange::Cancelled:
                    cancelled.insert(b.id);
                    break;
                case DiaryChange::Rebooked:
                    cancelled.insert(b.id);
                    added.push_back({nextId++, b.at.addSecs(7 * 60), b.name, b.phone});
                    break;
                case DiaryChange::NameCorrected:
                    b.name = QStringLiteral("R%1").arg(b.id, 2, 10, QLatin1Char('0'));
                    break;
                case DiaryChange::NamesakeBooked:
                    // Another patient of the same name, at another time.
                    added.push_back({nextId, b.at.addSecs(3 * 60), b.name, mobile(600 + nextId)});
                    ++nextId;
                    break;
                case DiaryChange::SecondBooking:
                    added.push_back({nextId++, b.at.addSecs(10 * 60), b.name, b.phone});
                    break;
            }
        }
    }
    std::erase_if(diary, [&](const Booking& b) { return cancelled.contains(b.id); });
    diary.insert(diary.end(), added.begin(), added.end());
    std::sort(diary.begin(), diary.end(),
              [](const Booking& a, const Booking& b) { return a.at < b.at; });
    writeDiary(diary);

    QProcess second;
    start.start(second);
    QString secondOutput;
    EXPECT_TRUE(finishOf(second, secondOutput).startsWith(QStringLiteral("DONE finished")))
        << secondOutput.toStdString();

    // The service's count of each number, and the Sent Items rows: the same, each once.
    QStringList rows;  // "phone|text" as logged
    std::map<QString, int> rowsPerNumber;
    for (const QString& r :
         SentItemRows({QStringLiteral("ToPhone"), QStringLiteral("MessageSent")})) {
        rows << r;
        ++rowsPerNumber[onWire(r.section(u'|', 0, 0))];
    }
    EXPECT_EQ(perPhone(service.taken()), rowsPerNumber)
        << "stopped after " << takenBefore.size() << "\n" << rows.join(u'\n').toStdString();
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), rows.size())
        << rows.join(u'\n').toStdString();

    // Reminded before the change: its text as it was then was logged, and its number is among
    // those the first start handed over (what the service had seen, and the line in flight).
    const QStringList takenAll = service.taken();
    const auto rowOf = [](const Booking& b) { return b.phone + u'|' + textOf(b); };
    const auto remindedBefore = [&](const Booking& b) {
        const qsizetype at = takenAll.indexOf(onWire(b.phone));
        return rows.contains(rowOf(b)) && at >= 0 && at <= takenBefore.size();
    };
    // Each booking's messages: its text before the change where it was reminded then, and its
    // text now unless it was reminded before and its time stands (or the run was over).
    QStringList expected;
    std::map<int, Booking> before;
    for (const Booking& b : asBefore) before[b.id] = b;
    for (const Booking& b : asBefore)
        if (remindedBefore(b)) expected << rowOf(b);
    for (const Booking& b : finishedBefore ? std::vector<Booking>{} : diary) {
        const auto was = before.find(b.id);
        if (was != before.end() && remindedBefore(was->second) && was->second.at == b.at)
            continue;
        if (!expected.contains(rowOf(b))) expected << rowOf(b);
    }
    expected.sort();
    rows.sort();
    EXPECT_EQ(rows, expected) << "stopped after " << takenBefore.size();
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedLives, ::testing::ValuesIn(stopRows()),
                         remindertest::MomentName<StopRow>);

}  // namespace keptlife_test
