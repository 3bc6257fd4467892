#pragma once
// The two modal pickers of a point in time: a delivery date and time with its state time zone,
// and an appointment day. Callers use the static AAASelectDate of each.
#include <QDateTime>
#include <QDialog>
#include <vector>

class QCalendarWidget;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

// The zones of the "State Time Zone" list, in list order, with the code stored for each.
struct TimeZoneCode {
    const char* text;
    int code;
};
const std::vector<TimeZoneCode>& TimeZoneCodes();

class FrmDateTimePick : public QDialog {
    Q_OBJECT
public:
    explicit FrmDateTimePick(QWidget* parent = nullptr, bool withTime = true);

    // Shows the delivery-time picker modally. The chosen moment (seconds 0), or an invalid
    // QDateTime after Cancel, Esc or the close box. The zone shown is saved as "TimeZone" of
    // section "SMS" on every close.
    static QDateTime AAASelectDate(QWidget* owner = nullptr);

    // The chosen date from the calendar's day and the picker's hour and minute.
    void ShowDate();
    QDateTime chosen() const { return chosen_; }

    QDateTimeEdit* DTPicker2 = nullptr;
    QLabel* Label1 = nullptr;
    QCalendarWidget* MonthView1 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* Combo1 = nullptr;
    QPushButton* CmdOk = nullptr;
    QPushButton* CmdCancel = nullptr;

public slots:
    void accept() override;
    void reject() override;

protected:
    void MonthView1_DateClick(const QDate& day);
    void saveZone();

    bool withTime_;
    QDateTime chosen_;
    QDate lastClicked_;
};

class FrmPickDay : public FrmDateTimePick {
    Q_OBJECT
public:
    explicit FrmPickDay(QWidget* parent = nullptr);
    // The chosen day, or an invalid date when cancelled. `caption` replaces the window's own.
    // `over`, in screen coordinates, is the part of the owner the dialog opens centred on, so
    // the owner's other commands stay in sight beside it; empty centres it on the owner.
    static QDate AAASelectDate(const QString& caption = QString(), QWidget* owner = nullptr,
                               const QRect& over = QRect());
};
