#pragma once
// The daily reminder scheduler: the weekday rules, a 60-second timer that tests on every sixth
// tick whether today's run is due, and the run, which works out the appointment day and the
// delivery time, asks or tells the user as configured and hands both to the linked program's
// appointment-list window. And FrmWait, the countdown before an unattended send.
#include <QDateTime>
#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <set>

#include "client/reminders/autosendrules.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimeEdit;
class QTimer;
class QVBoxLayout;
namespace tesmoor {
class IntegerCtrlM;
}

namespace reminders {

// Who takes a run: the hearing-aid window when the linked program ("Link" of "Options") is 8,
// the practice product's window for every other value.
enum class HandOverTarget { PracticeProduct, HearingAid };
HandOverTarget HandOverTargetFor(int link);

// The run's hand-over: `day` invalid when the rule gives no day, `delivery` invalid for at
// once. The default calls the target's unattended entry; tests and the main window may put
// their own in place (an empty function restores the default).
using ReminderHandOver = std::function<void(HandOverTarget target, const QDate& day,
                                            bool displayList, const QDateTime& delivery)>;
void SetReminderHandOver(ReminderHandOver handOver);

// The countdown's answer: 0 send, 1 show the list, 2 cancel. Tests put their own answer in
// place of the dialog; an empty function restores it.
using WaitPrompt = std::function<int(int seconds)>;
void SetWaitPrompt(WaitPrompt prompt);

}  // namespace reminders

class FrmWait : public QDialog {
    Q_OBJECT
public:
    explicit FrmWait(int seconds, QWidget* parent = nullptr);
    static qint16 AAAWait(qint16 iSec2Wait);

    // One second of the countdown, as the timer runs it.
    void Timer1_Timer();
    qint16 answer() const { return answer_; }

    QLineEdit* TxtTime = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QTimer* Timer1 = nullptr;

public slots:
    void reject() override;

private:
    void finish(qint16 answer);
    qint32 remaining_;
    qint16 answer_ = 0;
};

class FrmAutoSend : public QWidget {
    Q_OBJECT
public:
    FrmAutoSend();

    // Today's alarm from the stored rules (the run works it out again at every test).
    void SetAlarm();
    // One run: LastSend, the prompt and the hand-over.
    void ProcessReminders();
    // The run of practice day `runDay` (today, or a day whose run was missed), telling the user
    // `note` first when it is not empty.
    void ProcessRemindersOf(const QDate& runDay, const QString& note);
    // One 60-second tick; the test runs on every sixth.
    void Timer1_Timer();
    // Goes on with the kept reminder runs left unfinished in the folder (at the start and at
    // every test).
    void ResumeKeptRuns();
    void Command2_Click();
    void Command1_Click();
    void Check1_Click();

    QTableWidget* VSFlexGrid2 = nullptr;
    QTableWidget* VFGDay2Deliver = nullptr;
    std::array<QComboBox*, 7> prepareRule{};
    std::array<QComboBox*, 7> deliverRule{};
    std::array<QTimeEdit*, 14> DTPicker1{};
    QCheckBox* Check1 = nullptr;
    std::array<QRadioButton*, 3> Option1{};
    tesmoor::IntegerCtrlM* IntegerCtrlM1 = nullptr;
    QLabel* LblLastSend = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QTimer* Timer1 = nullptr;

    reminders::Alarm alarm() const { return alarm_; }
    int ticks() const { return ticks_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QGridLayout* buildWeekGrids();
    void buildRunChoices(QVBoxLayout* l);
    void loadRules();
    reminders::AutoReminderRules rulesOnScreen() const;
    // A rule picked for weekday `i` that would deliver after its appointments is refused, and
    // the row goes back to what it was.
    void ruleChosen(int i);
    void saveRules();
    int promptOnScreen() const;

    int ticks_ = 0;
    reminders::Alarm alarm_;
    // The day the scheduler began to watch: a run missed since then is made late, even before
    // the first run is recorded.
    QDate watchedSince_;
    // The practice days she was told were prepared late: told once each.
    std::set<QDate> lateNoticeTold_;
    std::array<QString, 7> keptPrepare_;
    std::array<QString, 7> keptDeliver_;
};
