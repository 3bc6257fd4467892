#pragma once
// The background processor: a hidden window whose timer runs a fixed cycle of 30 slots that
// polls for replies, keeps the service's copy of the reply settings current, checks the
// balance, refreshes the server list and backs up the databases once a day, reminds of unread
// replies and hands dropped message files on. It only starts requests; it never waits for one.
// Its unload ends the program (it is the tray's watched window).
#include <QDate>
#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace background {

// Ticks left in fast mode; a send from the main window sets 300.
qint16& FastPollTicks();

// Where the cycle takes the date and time from.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};
// nullptr goes back to the system clock.
void SetClock(Clock* clock);
const Clock& CurrentClock();

// What the cycle starts; the default starts the real requests, tests record them.
class CycleActions {
public:
    virtual ~CycleActions() = default;
    virtual void GetMyReplies(qint16 server);    // replies from one server slot, no window
    virtual void SendMySettings(qint16 server);  // reply settings; 0: every slot in turn
    virtual void UploadForwardSettings();        // the stored forwarding row, when there is one
    virtual void CurrentBalance();               // balance check without a box
    virtual void GetServerIPs();                 // fetches and stores the server list
    virtual qint16 CountUnreadRepliesBefore(qint16 minutes);
    virtual void BalloonTipShow(const QString& prompt, const QString& title);
    virtual void ScanCsvPickupFolder();
    virtual void ResumeKeptBatches();  // her batches a stop left unfinished go on
    // A live database copied to `target` (a failure throws; the old copy stays).
    virtual void BackupDatabase(const QString& source, const QString& target);
    virtual void DoEvents();
};
// nullptr goes back to the real requests.
void SetCycleActions(CycleActions* actions);

// The whole days of a date since the date 0 (30 December 1899).
qint32 DayNumber(const QDate& date);
// A date kept in the settings as text: "" or a text that is no date gives no date.
std::optional<QDate> SettingDate(const QString& text);

}  // namespace background

class FrmProcess : public QWidget {
    Q_OBJECT
public:
    explicit FrmProcess(QWidget* parent = nullptr);

    // Makes this window the tray's watched window.
    void Form_Load();
    // One tick of the cycle.
    void Timer1_Timer();

    QTimer Timer1;

    // The cycle's state for this run.
    qint32 SlotCounter = 0;
    qint16 BalanceCountdown = 0;
    qint16 IdleServerIndex = 0;
    qint32 LastDayChecked = 0;
    bool BackupDone = false;
    qint16 SettingsUploadCount = 0;

    static constexpr int NormalInterval = 10000;
    static constexpr int PushedInterval = 60000;
    static constexpr int FastInterval = 2000;
    static constexpr qint16 FastTicks = 300;

private:
    void UploadSettingsUntilContacted();
    void BalanceCheck();
    void PollPrimaryServer();
    void PollRecentServer(int server);
    void PollIdleServer();
    void UploadMyDetails();
    void DailyServerListRefresh();
    void UnreadReplyReminder();
    void DailyDatabaseBackup();
    bool RecentlyUsed(int server) const;
    QDate today() const;
};
