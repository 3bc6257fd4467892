#pragma once
// The appointment-list windows: one day of an outside program's appointments, grouped by
// clinician (or resource), handed over to the reminder window. One implementation; each source
// is a profile (captions, grid, loader, hand-over values), reached under the window's own name.
#include <QDate>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <vector>

#include "client/appointments/AptDayArray.h"

class QCalendarWidget;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
namespace platform::ui {
class Grid;
}

namespace reminders {

enum class AptSource { Thrane, FrontDesk, Monet, External, NetHalvic, HearAid };

// The loader of a source; tests put a fixture reader in its place (an empty function restores
// the real loader). `kind` is the external window's source kind.
using AptLoader =
    std::function<int(const QDate& day, AptDayArray& apts, bool onlyTicked, int kind)>;
void SetAptLoader(AptSource source, AptLoader loader);

// The day dialog of the windows; tests answer it (an invalid date is Cancel).
using DayPrompt = std::function<QDate()>;
void SetDayPrompt(DayPrompt prompt);

// The mobile test of the all-clinicians hand-over: a mobile in its own country, as
// MSMS::ReachesAMobile has it; the hearing-aid window asks only for one digit.
bool PassesMobileTest(const QString& digits, bool anyDigits);

// One appointment as it goes to the reminder window or a run.
struct ReminderRow {
    QString surname, firstName, time, staff, phone;
    QString key;  // the booking's number in the practice program; "" where it gives none
};

// Loads a day with the source's loader into `apts` and sorts it; the number of rows kept.
int LoadAptDay(AptSource source, const QDate& day, AptDayArray& apts, bool onlyTicked, int kind);
// True when a loaded day lists a clinician: a day without one hands nothing over.
bool ListsAClinician(const AptDayArray& apts, int rows);
// The rows "Send Reminders for All Clinicians" hands over from a loaded day: those passing the
// mobile test, with the source's values.
std::vector<ReminderRow> AllClinicianRows(AptSource source, const AptDayArray& apts, int rows);

// Clinicians in descending order of character codes (the empty one last), each one's rows by
// ascending time of day; rows of equal key and time keep their order. A time that cannot be
// read counts as midnight.
void SortAptDay(AptDayArray& apts, int rows);

}  // namespace reminders

class FrmAppointmentList : public QWidget {
    Q_OBJECT
public:
    explicit FrmAppointmentList(reminders::AptSource source);

    // The hidden grid column that names each appointment by every cell of its table row:
    // the other program gives an appointment no number of its own.
    static inline const QString AptKeyColumn = QStringLiteral("Appointment");

    reminders::AptSource source() const { return source_; }
    // Loads a day into the table, sorts it and lists its clinicians. A load while another is
    // under way (a box of the loader is up) is refused.
    void MonthView1_DateClick(const QDate& day);
    void List1_Click();
    void Command1_Click();  // all clinicians
    void Command2_Click();  // selected appointments
    void Command3_Click();  // current clinician
    void Command4_Click();  // template setup
    void Command5_Click();  // connection setup
    void Check1_Click();

    // The list stands for the day's run `key` (reminderrun.h, ListShown): a hand-over passes it
    // to the reminder window, and closing the window before one makes the day.
    void HoldDayList(const QString& key) { dayKey_ = key; }

    const AptDayArray& table() const { return table_; }
    int rowsLoaded() const { return rows_; }

    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* List1 = nullptr;
    QLabel* Label2 = nullptr;
    platform::ui::Grid* VSFlexGrid1 = nullptr;
    QLabel* Label3 = nullptr;
    QCalendarWidget* MonthView1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command2 = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* Command6 = nullptr;

protected:
    // Shows the window, asks for a day and loads it.
    void openWithChosenDay();
    // Hands every qualifying row to the reminder window; false when the list is empty.
    bool handOverAll();
    void showReminderWindow();
    void closeEvent(QCloseEvent* event) override;

    int iConnectedData = 0;

private:
    using Values = reminders::ReminderRow;
    void handOver(const Values& v);
    Values gridValues(int row, bool trimmed) const;
    int keyColumn() const { return table_.keyColumn(); }

    reminders::AptSource source_;
    AptDayArray table_;
    int rows_ = 0;
    bool loading_ = false;
    QDate shownDay_;
    QString dayKey_;
};

class FrmThrane7 : public FrmAppointmentList {
    Q_OBJECT
public:
    FrmThrane7();
    static void AAAAptReminders();
    // The scheduler's run of a day, which needs no instance of this window (reminderrun.h).
    static void AAAAutoReminders(const QDate& dProcessDay, bool bDisplayList,
                                 const QDateTime& dDeliveryDate, const QDate& runDay = {});
};

class FrmFrontDesk : public FrmAppointmentList {
    Q_OBJECT
public:
    FrmFrontDesk();
    // Loading the window opens it on a chosen day; a loaded window only comes to the front.
    static void Open();
};

class FrmMonet : public FrmAppointmentList {
    Q_OBJECT
public:
    FrmMonet();
    static void Open();
};

class FrmExternalApts : public FrmAppointmentList {
    Q_OBJECT
public:
    FrmExternalApts();
    // 2 Monet, 3 Open Practice; any other kind loads nothing.
    static void AAAShow(int iConnectedData);
};

class FrmNetHalvic : public FrmAppointmentList {
    Q_OBJECT
public:
    FrmNetHalvic();
    // Opens on tomorrow without asking.
    static void Open();
};

class FrmHearAidBookings : public FrmAppointmentList {
    Q_OBJECT
public:
    FrmHearAidBookings();
    static void AAAAptReminders();
    // The same run for the hearing-aid program.
    static void AutoSend(const QDate& dProcessDay, bool bDisplayList,
                         const QDateTime& dDeliveryDate, const QDate& runDay = {});
};
