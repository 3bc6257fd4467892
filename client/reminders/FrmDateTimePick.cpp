/*
 * A calendar dialog that picks either a delivery moment, with a time and a state time-zone list,
 * or, through FrmPickDay, a bare date. Editing the date-time field or clicking the calendar
 * updates chosen_ through ShowDate. accept takes the field's value without seconds, and reject
 * empties it; both store the zone choice when the list exists. The static AAASelectDate helpers
 * run the dialog modally and return an invalid result when it was cancelled.
 */
#include "client/reminders/FrmDateTimePick.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <cmath>

#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"
#include "client/reminders/clock.h"
#include "platform/base/localmoment.h"
#include "platform/settings/settings.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/messagebox.h"

const std::vector<TimeZoneCode>& TimeZoneCodes() {
    // The codes 1 to 9 are the item data of the zone list and the value stored in the "TimeZone"
    // setting.
    static const std::vector<TimeZoneCode> zones{{"ACT", 1}, {"NSW", 2}, {"NT", 3},
                                                 {"QLD", 4}, {"SA", 5},  {"TAS", 6},
                                                 {"VIC", 7}, {"WA", 8},  {"NZ", 9}};
    return zones;
}

FrmDateTimePick::FrmDateTimePick(QWidget* parent, bool withTime)
    : QDialog(parent), withTime_(withTime) {
    setWindowTitle(withTime ? QStringLiteral("Schedule Message Delivery")
                            : QStringLiteral("Pick Appointment Date"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* grid = new QGridLayout(this);
    DTPicker2 = new QDateTimeEdit(this);
    DTPicker2->setDisplayFormat(withTime ? QStringLiteral("dd/MM/yyyy  h:mm  AP")
                                         : QStringLiteral("dd/MM/yyyy"));
    Label1 = new QLabel(QStringLiteral("Day To Send Message(s)"), this);
    Label1->setAlignment(Qt::AlignCenter);
    MonthView1 = new QCalendarWidget(this);
    CmdOk = new QPushButton(QStringLiteral("Ok"), this);
    CmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CmdOk->setDefault(true);
    platform::ui::NameControl(DTPicker2, withTime ? QStringLiteral("Delivery date and time")
                                                  : QStringLiteral("Appointment date"));
    platform::ui::LabelFor(Label1, MonthView1);
    grid->addWidget(DTPicker2, 0, 0, 1, 2);
    grid->addWidget(Label1, 1, 0, 1, 2);
    grid->addWidget(MonthView1, 2, 0, 1, 2);
    if (withTime) {
        Label2 = new QLabel(QStringLiteral("State Time Zone"), this);
        Combo1 = new QComboBox(this);
        Combo1->setEditable(false);
        for (const TimeZoneCode& z : TimeZoneCodes())
            Combo1->addItem(QLatin1String(z.text), z.code);
        platform::ui::LabelFor(Label2, Combo1);
        grid->addWidget(Label2, 3, 0);
        grid->addWidget(Combo1, 3, 1);
    }
    grid->addWidget(CmdOk, 4, 0);
    grid->addWidget(CmdCancel, 4, 1);
    connect(CmdOk, &QPushButton::clicked, this, &FrmDateTimePick::accept);
    connect(CmdCancel, &QPushButton::clicked, this, &FrmDateTimePick::reject);
    platform::ui::SetWindowButtons(this, CmdOk, CmdCancel);
    connect(DTPicker2, &QDateTimeEdit::dateTimeChanged, this, [this] { ShowDate(); });
    connect(MonthView1, &QCalendarWidget::clicked, this, &FrmDateTimePick::MonthView1_DateClick);

    if (withTime) {
        const QString stored =
            platform::settings::GetSetting(MSMS::SettingsApp, QStringLiteral("SMS"),
                                           QStringLiteral("TimeZone"), QStringLiteral("0"));
        // Only the stored text's leading number counts, with its fraction cut off. A value outside
        // ±32767 counts as 0.
        const double v = std::trunc(records::LeadingNumber(stored));
        const int code = std::fabs(v) <= 32767 ? static_cast<int>(v) : 0;
        // QLD is the fourth entry, code 4. A stored code with no entry, such as 12, also falls
        // back to it, but without the hint.
        int index = 3;  // QLD
        if (code != 0) {
            const int found = Combo1->findData(code);
            if (found >= 0) index = found;
        } else {
            // A hint for a first use, not an error: no critical icon.
            platform::ui::MsgBox(QStringLiteral("Please start by choosing your Time Zone.\r\n"
                                                "See the list at the bottom"),
                                 platform::ui::OKOnly | platform::ui::Information, QString(), this);
        }
        Combo1->setCurrentIndex(index);
    }
    // The field and the calendar both start at the current moment.
    const QDateTime now = reminders::Now();
    DTPicker2->setDateTime(now);
    MonthView1->setSelectedDate(now.date());
    ShowDate();
}

void FrmDateTimePick::ShowDate() {
    const QTime t = DTPicker2->time();
    // The calendar's day is joined with the field's hour and minute, so seconds are dropped. In
    // date-only mode the time is midnight.
    chosen_ = platform::LocalMoment(MonthView1->selectedDate(),
                                    withTime_ ? QTime(t.hour(), t.minute()) : QTime(0, 0));
}

void FrmDateTimePick::MonthView1_DateClick(const QDate& day) {
    // Only the last clicked day is shown in bold; the previous one goes back to plain.
    if (lastClicked_.isValid()) MonthView1->setDateTextFormat(lastClicked_, QTextCharFormat());
    lastClicked_ = day;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    MonthView1->setDateTextFormat(day, bold);
    // Setting the field's date fires dateTimeChanged, which refreshes chosen_.
    DTPicker2->setDate(day);
    CmdOk->setFocus();
}

void FrmDateTimePick::accept() {
    const QDateTime p = DTPicker2->dateTime();
    // Ok takes the field's date rather than the calendar's, so 14:37:52 becomes 14:37.
    chosen_ = platform::LocalMoment(
        p.date(), withTime_ ? QTime(p.time().hour(), p.time().minute()) : QTime(0, 0));
    saveZone();
    QDialog::accept();
}

// Esc, Cancel and the close box all end here: each is a cancel.
void FrmDateTimePick::reject() {
    // An invalid moment is how callers learn the dialog was cancelled.
    chosen_ = QDateTime();
    saveZone();
    QDialog::reject();
}

void FrmDateTimePick::saveZone() {
    // Combo1 exists only when a time is asked for, so the date-only picker stores nothing.
    if (!Combo1) return;
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("SMS"),
                                    QStringLiteral("TimeZone"),
                                    QString::number(Combo1->currentData().toInt()));
}

QDateTime FrmDateTimePick::AAASelectDate(QWidget* owner) {
    FrmDateTimePick dialog(owner, true);
    platform::ui::exec(dialog);
    return dialog.chosen();
}

FrmPickDay::FrmPickDay(QWidget* parent) : FrmDateTimePick(parent, false) {}

QDate FrmPickDay::AAASelectDate(const QString& caption, QWidget* owner, const QRect& over) {
    FrmPickDay dialog(owner);
    if (!caption.isEmpty()) dialog.setWindowTitle(caption);
    // A given rectangle centres the dialog over it; an empty one leaves the usual placement.
    if (!over.isEmpty()) {
        dialog.adjustSize();
        QRect at(QPoint(), dialog.size());
        at.moveCenter(over.center());
        dialog.move(at.topLeft());
    }
    platform::ui::exec(dialog);
    // A cancelled pick gives a null QDate.
    return dialog.chosen().isValid() ? dialog.chosen().date() : QDate();
}
