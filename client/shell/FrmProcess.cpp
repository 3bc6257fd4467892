/*
 * Runs the background cycle. Each Timer1 tick counts SlotCounter down from 29 to 0 and starts the
 * work for that slot through the replaceable CycleActions and Clock, which tests swap in with
 * SetCycleActions and SetClock. Every step goes through ignoringErrors, so one failing request
 * stops neither the tick nor the rest of the cycle. Day numbers and setting dates decide which
 * servers count as recently used, and whether the daily server-list refresh and backup are due.
 * The refresh at slot 7 clears BackupDone, which lets the backup at slot 3 of the same cycle run.
 */
#include "client/shell/FrmProcess.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <optional>

#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendMyDetails.h"
#include "client/messaging/hosts.h"
#include "client/messaging/outbox.h"
#include "client/messaging/outboxrun.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/servicesettings.h"
#include "client/records/basGeneral.h"
#include "client/records/clsReplyForwardSettings.h"
#include "client/records/databasefiles.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/notices.h"
#include "client/records/programflags.h"
#include "client/records/signedinaccount.h"
#include "client/reminders/pickuprun.h"
#include "client/shell/FrmSysTray.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"

namespace background {

namespace {

// The default Clock, used whenever no test clock is installed.
struct SystemClock : Clock {
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A function-local static, so SetClock can store into it through the returned reference whenever
// it is called; nullptr means the system clock.
Clock*& installedClock() {
    static Clock* c = nullptr;
    return c;
}

// Holds the test actions set by SetCycleActions; nullptr selects the real ones.
CycleActions*& installedActions() {
    static CycleActions* a = nullptr;
    return a;
}

// The real CycleActions is made on first use and kept for the run; an installed instance, when
// present, replaces it on every call.
CycleActions& cycleActions() {
    static CycleActions real;
    return installedActions() ? *installedActions() : real;
}

// Every statement of a tick ignores its errors; a failure still goes to the program log so
// nothing fails unseen.
template <typename F>
void ignoringErrors(const char* where, F&& f) {
    // The logging call has its own try, so a failure while writing the log cannot escape from a
    // tick.
    try {
        f();
    } catch (const std::exception& e) {
        try {
            basGeneral::WriteProgramLog(
                QStringLiteral("Background cycle, %1: %2")
                    .arg(QLatin1String(where), QString::fromUtf8(e.what())));
        } catch (...) {
        }
    } catch (...) {
    }
}

// The settings section RecentlyUsed reads, with one key per server number holding that server's
// last-use date.
const QString Section = QStringLiteral("ServerUsed");

}  // namespace

// Set from the main window; each tick decrements it while it is above zero, and Timer1_Timer goes
// back to NormalInterval once it is zero.
qint16& FastPollTicks() {
    static qint16 v = 0;
    return v;
}

// The clock is stored, not owned: the caller keeps it alive until it passes nullptr.
void SetClock(Clock* clock) { installedClock() = clock; }

const Clock& CurrentClock() {
    static SystemClock system;
    return installedClock() ? *installedClock() : system;
}

// As with SetClock, the actions are not owned and must outlive their use.
void SetCycleActions(CycleActions* a) { installedActions() = a; }

// For example, 1 January 1900 gives 2, and dates before day zero give negative numbers.
qint32 DayNumber(const QDate& date) {
    return static_cast<qint32>(QDate(1899, 12, 30).daysTo(date));
}

// Blank text, text ReadDateText rejects, or a parse whose date is invalid all give no date;
// surrounding whitespace is ignored.
std::optional<QDate> SettingDate(const QString& text) {
    QDateTime value;
    if (text.trimmed().isEmpty() || !records::ReadDateText(text.trimmed(), value) ||
        !value.date().isValid())
        return std::nullopt;
    return value.date();
}

// ---- The real requests ------------------------------------------------------------------------
void CycleActions::GetMyReplies(qint16 server) {
    platform::ui::Forms::instance<FrmRepliesGet>()->AAAGetMyReplies(false, server, 1);
}
void CycleActions::SendMySettings(qint16 server) {
    platform::ui::Forms::instance<FrmSendMyDetails>()->AAASendMySettings(true, server);
}
void CycleActions::UploadForwardSettings() {
    clsReplyForwardSettings settings;
    DoEvents();
    const auto& account = MSMS::CurrentAccount();
    // Only a stored forwarding row for the signed-in account and sub-account is sent; when
    // LoadRecord finds none, nothing is uploaded.
    if (settings.LoadRecord(account.acNo().toInt32(), account.SubAcNo)) settings.ServerUpdate();
}
void CycleActions::CurrentBalance() {
    platform::ui::Forms::instance<FrmCurrentBalance>()->AAACurrentBalance(false);
}
void CycleActions::GetServerIPs() {
    platform::ui::Forms::instance<FrmQueryServerIP>()->AAAGetServerIPs(true);
}
qint16 CycleActions::CountUnreadRepliesBefore(qint16 minutes) {
    return MSMS::CountUnreadRepliesBefore(minutes);
}
void CycleActions::BalloonTipShow(const QString& prompt, const QString& title) {
    // Without a tray host the reminder is dropped; otherwise it is shown with icon type 1 and
    // timeout 0, and FrmSysTray::BalloonTipShow ignores the timeout.
    if (messaging::TrayHost* tray = messaging::Tray()) tray->BalloonTipShow(1, prompt, title, 0);
}
void CycleActions::ScanCsvPickupFolder() { reminders::ScanCsvPickupFolder(); }
void CycleActions::ResumeKeptBatches() {
    MSMS::ResumeKeptBatches(MSMS::ConversationContext::Program());
}
void CycleActions::BackupDatabase(const QString& source, const QString& target) {
    // The shared folder is held for the whole copy; any failure from backupDatabase reaches
    // DailyDatabaseBackup, which sorts it into refused and ordinary failures.
    const std::shared_ptr<const platform::files::SharedFolder> folder =
        records::WorkingFolderFiles();
    platform::db::backupDatabase(source, *folder, target);
}
void CycleActions::DoEvents() { platform::doEvents(); }

}  // namespace background

using namespace background;

// The interval here is 1000 ms; Timer1_Timer changes the interval only when it equals
// FastInterval.
FrmProcess::FrmProcess(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("BackgroundProcessor"));
    setObjectName(QStringLiteral("FrmProcess"));
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &FrmProcess::Timer1_Timer);
}

// Once registered, this window's destruction reaches FrmSysTray::exitProgram through setFSys, so
// unloading it ends the program.
void FrmProcess::Form_Load() { platform::ui::Forms::instance<shell::FrmSysTray>()->setFSys(this); }

// Taken through CurrentClock, so a test clock decides every day comparison in the cycle.
QDate FrmProcess::today() const { return CurrentClock().now().date(); }

void FrmProcess::Timer1_Timer() {
    // 1-2. Fast mode ends when its ticks are used up; the pushed-replies interval comes back
    // only with the next settings load.
    if (Timer1.interval() == FastInterval && FastPollTicks() == 0)
        Timer1.setInterval(NormalInterval);
    if (FastPollTicks() > 0) --FastPollTicks();

    // These two run every tick but act only in their own slots, 27 and 23, which they check
    // themselves.
    ignoringErrors("settings upload", [this] { UploadSettingsUntilContacted(); });
    ignoringErrors("balance check", [this] { BalanceCheck(); });

    // Slots count down, so one cycle runs 29, 24, 21, 18, 15, 12, 7, 5, 4, 3 in that order; 30
    // ticks make a cycle, five minutes at NormalInterval.
    switch (SlotCounter) {
        case 29:
            ignoringErrors("reply poll", [this] { PollPrimaryServer(); });
            break;
        case 24:
            // The poll, refresh and backup helpers wrap their own steps in ignoringErrors, so
            // these cases need no outer wrapper.
            PollRecentServer(1);
            break;
        case 21:
            PollRecentServer(2);
            break;
        case 18:
            PollRecentServer(3);
            break;
        case 15:
            PollIdleServer();
            break;
        case 12:
            ignoringErrors("reply settings upload", [this] { UploadMyDetails(); });
            break;
        case 7:
            DailyServerListRefresh();
            break;
        case 5:
            PollRecentServer(1);
            break;
        case 4:
            ignoringErrors("unread reply reminder", [this] { UnreadReplyReminder(); });
            break;
        case 3:
            DailyDatabaseBackup();
            break;
        default:
            break;
    }

    // Pickup and kept batches are tried on every tick, not in a slot.
    ignoringErrors("message file pickup", [] { cycleActions().ScanCsvPickupFolder(); });
    ignoringErrors("kept batches", [] { cycleActions().ResumeKeptBatches(); });

    // The first tick after construction finds SlotCounter at 0, so it runs slot 0 (nothing) and
    // starts the first cycle at 29. BalanceCountdown drops by one per full cycle and stops at 0.
    if (SlotCounter <= 0) {
        SlotCounter = 30;
        BalanceCountdown = static_cast<qint16>(qMax(0, BalanceCountdown - 1));
    }
    --SlotCounter;
}

void FrmProcess::UploadSettingsUntilContacted() {
    // Runs at slot 27 of every cycle until the service has been contacted once; after that this
    // step stops.
    if (messaging::ServiceContacted() || SlotCounter != 27) return;
    ignoringErrors("reply settings upload", [] { cycleActions().SendMySettings(0); });
    ignoringErrors("forwarding settings upload", [] { cycleActions().UploadForwardSettings(); });
}

void FrmProcess::BalanceCheck() {
    // Runs at slot 23, and only after contact. Setting 5 makes the next check wait until five
    // wraps have brought it back to 0, so checks run five cycles apart. The countdown is set even
    // when the request threw.
    if (BalanceCountdown != 0 || !messaging::ServiceContacted() || SlotCounter != 23) return;
    ignoringErrors("balance check", [] { cycleActions().CurrentBalance(); });
    BalanceCountdown = 5;
}

void FrmProcess::PollPrimaryServer() { cycleActions().GetMyReplies(1); }

bool FrmProcess::RecentlyUsed(int server) const {
    const auto used = SettingDate(MSMS::GetAppSetting(Section, QString::number(server)));
    // Recent means used today or yesterday. Used on the 10th with today the 11th gives 1 < 2, so
    // true; with today the 12th it gives 2, so false. No stored date means not recent.
    return used && DayNumber(today()) - DayNumber(*used) < 2;
}

void FrmProcess::PollRecentServer(int server) {
    bool recent = true;  // a condition that fails lets its action run
    ignoringErrors("server use", [&] { recent = RecentlyUsed(server); });
    if (recent)
        ignoringErrors("reply poll",
                       [server] { cycleActions().GetMyReplies(static_cast<qint16>(server)); });
}

void FrmProcess::PollIdleServer() {
    // Cycles through servers 3, 2, 1, one per cycle: 0 wraps back to 3 before use, and the
    // decrement after the poll moves to the next server.
    if (IdleServerIndex == 0) IdleServerIndex = 3;
    bool idle = true;
    // A failed lookup leaves idle true, so the server is still polled.
    ignoringErrors("server use", [&] { idle = !RecentlyUsed(IdleServerIndex); });
    const qint16 server = IdleServerIndex;
    if (idle) ignoringErrors("reply poll", [server] { cycleActions().GetMyReplies(server); });
    --IdleServerIndex;
}

void FrmProcess::UploadMyDetails() {
    // At most four calls per run, because the counter never resets while the window lives.
    if (SettingsUploadCount >= 4) return;
    ++SettingsUploadCount;
    // The fourth call names a slot that does not exist and so sends nothing.
    if (SettingsUploadCount <= MSMS::ServerTableSlots::Count)
        cycleActions().SendMySettings(SettingsUploadCount);
}

void FrmProcess::DailyServerListRefresh() {
    const QDate now = today();
    // LastDayChecked starts at 0, so the first slot 7 of a run always goes ahead; after that it
    // runs once per calendar day.
    if (DayNumber(now) <= LastDayChecked) return;
    bool stale = true;
    ignoringErrors("server list date", [&] {
        const auto checked =
            SettingDate(MSMS::GetAppSetting(QStringLiteral("SIP"), QStringLiteral("Check")));
        // A missing or unreadable saved date, or a read that threw, counts as stale.
        stale = !checked || *checked < now;
    });
    if (stale) {
        ignoringErrors("server list refresh", [] { cycleActions().GetServerIPs(); });
        ignoringErrors("server list date", [&] {
            // The date is saved whether or not the fetch threw, so a failed fetch waits for the
            // next day's check.
            MSMS::SaveAppSetting(QStringLiteral("SIP"), QStringLiteral("Check"),
                                 now.toString(QStringLiteral("dd/MM/yyyy")));
        });
    }
    LastDayChecked = DayNumber(now);
    // Reached only on a new day; clearing BackupDone at slot 7 lets DailyDatabaseBackup run at
    // slot 3 later in the same cycle.
    BackupDone = false;
}

void FrmProcess::UnreadReplyReminder() {
    // A NagWait below 1 turns the reminder off; otherwise it is the age in minutes passed to the
    // unread count.
    if (mainwindow::NagWait() < 1) return;
    const qint16 n = cycleActions().CountUnreadRepliesBefore(mainwindow::NagWait());
    if (n < 1) return;
    const QString tail = QStringLiteral("\r\n\r\n   Click to view.");
    // One reply gets the singular text; more are counted, so 3 gives "You have 3 unread message
    // replies." followed by the tail.
    const QString prompt =
        n == 1 ? QStringLiteral("You have 1 unread message reply.") + tail
               : QStringLiteral("You have %1 unread message replies.").arg(n) + tail;
    cycleActions().BalloonTipShow(prompt, MSMS::ReplyBalloonTitle);
}

void FrmProcess::DailyDatabaseBackup() {
    if (BackupDone) return;
    // Set first, so a failed copy is not tried again before the next day.
    BackupDone = true;
    // The copies run while the window takes its events: the cycle waits for them.
    const bool ticking = Timer1.isActive();
    Timer1.stop();
    // The guard restarts the timer on every way out of this method, but only if it was running
    // before.
    const auto resume = qScopeGuard([&] {
        if (ticking) Timer1.start();
    });
    // Each copy is made beside the old one and renamed over it only when complete, so a failed
    // backup leaves yesterday's in place.
    const struct {
        const char* where;
        QString source;
        QString backup;
    } copies[] = {{"daily backup of SMSLog.mdb", records::SmsLogFile, records::SmsLogBackupFile},
                  {"daily backup of Groups.mdb", records::GroupsFile, records::GroupsBackupFile}};
    for (const auto& c : copies) {
        // A backup that fails is told once (a box, or in the tray a balloon), until one is made
        // again: a user who believes a copy is taken each day must learn it is not. Something
        // under the backup's name that is not the user's file (planted by another user of the
        // folder) stops every backup until it is put right, which is said.
        bool made = false;
        bool refused = false;
        QString why;
        ignoringErrors(c.where, [&] {
            try {
                cycleActions().BackupDatabase(c.source, c.backup);
                made = true;
            } catch (const platform::RuntimeError& e) {
                // Only PermissionDenied counts as refused. Both branches rethrow, so
                // ignoringErrors still logs the failure.
                refused = e.number() == platform::err::PermissionDenied;
                why = e.description();
                throw;
            } catch (const std::exception& e) {
                why = QString::fromUtf8(e.what());
                throw;
            }
        });
        // Told anew for each kind of failure; a database not made yet has nothing to keep.
        const QString key = QStringLiteral("daily backup ") + c.backup;
        const QString refusedKey = key + QStringLiteral(" refused");
        if (made) {
            // A success clears both keys, so the next failure of either kind is told again.
            records::TellUntilMended(key, true, QString());
            records::TellUntilMended(refusedKey, true, QString());
            continue;
        }
        // An ordinary failure for a source file that does not exist is not told; a refusal is told
        // regardless.
        if (!refused && !QFileInfo::exists(c.source)) continue;
        const QString text = refused
                                 ? QStringLiteral(
                                       "The daily backup of %1 was not made, and will not be until "
                                       "this is put right: %2")
                                       .arg(c.source, why)
                                 : QStringLiteral(
                                       "The daily backup of %1 was not made: %2\r\nAn earlier "
                                       "backup in %3 is left as it was; the next one is tried "
                                       "tomorrow.")
                                       .arg(c.source, why, c.backup);
        records::TellUntilMended(refused ? refusedKey : key, false,
                                 QStringLiteral("SMS Orlimar daily backup"), text);
    }
}
