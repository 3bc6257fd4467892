/*
 * Shows one day's appointments from one of six appointment sources and hands the chosen ones to
 * the SMS reminder window. The reminders functions load a day, either through a loader set for the
 * source or through the source's own load run off the window thread. They sort the day so each
 * clinician's rows lie together in time order, and turn rows into reminder rows by the source's
 * column layout. FrmAppointmentList builds its grid from the source's Profile. A date click fills
 * table_ and the clinician list, a clinician click copies that clinician's run of rows into the
 * grid, and each send command hands rows to FrmSMSReminder before showing it. Six subclasses fix
 * the source and open the window.
 */
#include "client/reminders/FrmAppointmentList.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTime>
#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/messaging/phonenumbers.h"
#include "client/records/settingsapp.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/reminderrun.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"
#include "platform/base/offthread.h"
#include "platform/ui/pickers.h"

namespace ui = platform::ui;
using reminders::AptSource;

namespace reminders {
namespace {

// A loader set for a source takes the place of its real load in LoadAptDay. The map is a
// function-local static, so it exists from first use.
std::map<AptSource, AptLoader>& loaders() {
    static std::map<AptSource, AptLoader> m;
    return m;
}
// When set, the prompt gives the day in openWithChosenDay instead of the date picker.
DayPrompt& dayPrompt() {
    static DayPrompt p;
    return p;
}

// Returns the number of rows loaded. External chooses by kind: 2 loads as Monet, 3 loads the
// open-practice diary, and any other kind loads nothing and returns 0.
int realLoad(AptSource source, const QDate& day, AptDayArray& apts, bool onlyTicked, int kind) {
    using namespace MExternaPrgmLinks;
    switch (source) {
        case AptSource::Thrane:
            return LoadThraneDiary(day, apts, onlyTicked);
        case AptSource::FrontDesk:
            return LoadFrontDeskAppointments(day, apts, onlyTicked);
        case AptSource::Monet:
            return LoadMonetAppointments(day, apts);
        case AptSource::External:
            if (kind == 2) return LoadMonetAppointments(day, apts);
            if (kind == 3) return LoadOpenPracticeDiary(day, apts);
            return 0;
        case AptSource::NetHalvic:
            return LoadNetAppointments(day, apts);
        case AptSource::HearAid:
            return LoadHearAidBookings(day, apts);
    }
    return 0;
}

// The time of day a loader wrote ("9:15 AM", "14:05"...); midnight when it is none.
int timeValue(const QString& text) {
    // The formats are tried in turn and the first that parses wins: "9:15 AM" gives 33,300,000 ms
    // and "14:05" gives 50,700,000. Text matching no format gives 0 and sorts with midnight.
    const QString t = text.trimmed();
    for (const char* f : {"h:mm AP", "h:mm:ss AP", "h:mmAP", "H:mm", "H:mm:ss"}) {
        const QTime v = QTime::fromString(t, QLatin1String(f));
        if (v.isValid()) return v.msecsSinceStartOfDay();
    }
    return 0;
}

}  // namespace

// An empty loader removes the entry, so the source's real load is used again.
void SetAptLoader(AptSource source, AptLoader loader) {
    if (loader)
        loaders()[source] = std::move(loader);
    else
        loaders().erase(source);
}

void SetDayPrompt(DayPrompt prompt) { dayPrompt() = std::move(prompt); }

bool PassesMobileTest(const QString& phone, bool anyDigits) {
    // With anyDigits, any non-empty number passes; AllClinicianRows asks for this for hearing-aid
    // rows.
    if (anyDigits) return !phone.isEmpty();
    // A number the reading refused stays as written, to be named at the gate: its first
    // number counts.
    return MSMS::ReachesAMobile(phone);
}

// Sorts the first rows rows by key column, greater keys first, then by time within a key.
// stable_sort keeps load order for equal times, and rows past rows stay after the sorted ones in
// their own order. Example: Ann 10:00, Lee 9:00, Ann 9:00 become Lee 9:00, Ann 9:00, Ann 10:00.
void SortAptDay(AptDayArray& apts, int rows) {
    // rows is clamped to the array's size, and fewer than two rows need no sorting.
    rows = std::min(rows, apts.rowCount());
    if (rows < 2) return;
    const int key = apts.keyColumn();
    std::vector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    std::vector<int> times(rows);
    // Times are parsed once per row rather than inside each comparison.
    for (int r = 0; r < rows; ++r) times[r] = timeValue(apts.cell(0, r));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = QString::compare(apts.cell(key, a), apts.cell(key, b), Qt::CaseSensitive);
        if (c != 0) return c > 0;
        return times[a] < times[b];
    });
    for (int r = rows; r < apts.rowCount(); ++r) order.push_back(r);
    // The rows are copied in the new order into a fresh array of the same layout, each keeping its
    // row key, and then taken back into apts.
    AptDayArray sorted(apts.layout());
    for (int r : order) {
        QStringList cells;
        for (int c = 0; c < apts.columnCount(); ++c) cells << apts.cell(c, r);
        sorted.setRowKey(sorted.appendRow(cells), apts.rowKey(r));
    }
    apts.takeRowsFrom(sorted);
}

// Returns the count the load gave. Only a positive count is sorted, so zero or less leaves apts as
// the load left it.
int LoadAptDay(AptSource source, const QDate& day, AptDayArray& apts, bool onlyTicked, int kind) {
    auto it = loaders().find(source);
    int n = 0;
    if (it != loaders().end()) {
        n = it->second(day, apts, onlyTicked, kind);
    } else {
        // Another program may hold its database locked: the window must not wait with it.
        platform::ui::RunOffWindowThread(
            [&] { n = realLoad(source, day, apts, onlyTicked, kind); });
    }
    if (n > 0) SortAptDay(apts, n);
    return n;
}

// True when any of the first rows names a clinician in the key column; false for zero rows.
bool ListsAClinician(const AptDayArray& apts, int rows) {
    for (int r = 0; r < rows; ++r)
        if (!apts.cell(apts.keyColumn(), r).isEmpty()) return true;
    return false;
}

// Builds a reminder row from each of the first rows whose digits pass the mobile test. Rows that
// fail are skipped without notice.
std::vector<ReminderRow> AllClinicianRows(AptSource source, const AptDayArray& apts, int rows) {
    std::vector<ReminderRow> out;
    const bool hearAid = source == AptSource::HearAid;
    for (int r = 0; r < rows; ++r) {
        // The phone sits in column 4 in the hearing-aid layout and in column 3 otherwise.
        const QString phone = PhoneDigits(apts.cell(hearAid ? 4 : 3, r));
        if (!PassesMobileTest(phone, hearAid)) continue;
        ReminderRow v;
        v.phone = phone;
        v.time = apts.cell(0, r);
        v.key = apts.rowKey(r);
        const QString name = apts.cell(1, r).trimmed();
        switch (source) {
            case AptSource::Thrane:
                v.firstName = name;
                v.staff = apts.cell(2, r).trimmed();
                // Thrane's "(Blank)" clinician becomes a single space.
                if (v.staff == QLatin1String("(Blank)")) v.staff = QStringLiteral(" ");
                break;
            case AptSource::FrontDesk:
                v.firstName = name;
                v.staff = apts.cell(2, r);
                break;
            case AptSource::Monet:
            case AptSource::External: {
                // The name is split at the first blank: "Ann Marie Lee" gives first name Ann and
                // surname Marie Lee. A name with no blank is all first name.
                const qsizetype blank = name.indexOf(u' ');
                v.firstName = blank < 0 ? name : name.left(blank);
                v.surname = blank < 0 ? QString() : name.mid(blank + 1);
                v.staff = apts.cell(2, r);
                break;
            }
            case AptSource::NetHalvic:
                v.surname = name;
                v.firstName = apts.cell(4, r).trimmed();
                v.staff = apts.cell(2, r);
                break;
            case AptSource::HearAid:
                v.surname = name;
                v.firstName = apts.cell(2, r).trimmed();
                v.staff = apts.cell(3, r);
                break;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace reminders

namespace {

// A grid column: its heading, the table column it shows, and whether it starts hidden.
struct GridColumn {
    const char* header;
    int tableColumn;
    bool hidden = false;
};

// Per-source settings: the caption, the grid columns, which recipient and reminder calls
// FrmSMSReminder receives, whether the list is labelled Resources, and whether Command5 shows.
struct Profile {
    const char* caption;
    std::vector<GridColumn> grid;
    bool frontDeskRows;  // AAAAddFrontDeskRecipient and AAFrontDeskReminders
    bool hearAid;
    bool connectionSetup;
};

// Clinician is hidden in every layout, since the clinician list beside the grid already shows it.
// at() throws for a source missing from the map, and each of the six sources has an entry.
const Profile& profileOf(AptSource s) {
    static const std::vector<GridColumn> standard{
        {"Time", 0}, {"Client Name", 1}, {"Clinician", 2, true}, {"Mobile Number", 3}};
    static const std::map<AptSource, Profile> profiles{
        {AptSource::Thrane,
         {"SMS Orlimar - Thrane Appointment Reminders", standard, true, false, false}},
        {AptSource::FrontDesk,
         {"SMS Orlimar - Front Desk Appointment Reminders", standard, true, false, true}},
        {AptSource::Monet,
         {"SMS Orlimar - Monet Appointment Reminders", standard, false, false, true}},
        {AptSource::External,
         {"SMS Orlimar - Appointment Reminders", standard, false, false, true}},
        {AptSource::NetHalvic,
         {"SMS Orlimar -    'Net XXX'     Appointment Reminders",
          {{"Time", 0},
           {"Firstname", 4},
           {"Surname Name", 1},
           {"Clinician", 2, true},
           {"Mobile Number", 3}},
          false,
          false,
          true}},
        {AptSource::HearAid,
         {"SMS Orlimar - Hear Aid Appointment Reminders",
          {{"Time", 0},
           {"Client Surname", 1},
           {"Forename", 2},
           {"Clinician", 3, true},
           {"Mobile Number", 4}},
          false,
          true,
          false}},
    };
    return profiles.at(s);
}

// The bounds of the clinicians' list beside the grid.
constexpr int ListLeastWidth = 70;
// Pixels; the clinician list's maximum width stays within these bounds.
constexpr int ListWidestWidth = 160;

// Days counted from 30 December 1899: 31 December 1899 is 1 and 1 January 1900 is 2.
qint32 dayNumber(const QDate& d) { return static_cast<qint32>(QDate(1899, 12, 30).daysTo(d)); }

}  // namespace

FrmAppointmentList::FrmAppointmentList(AptSource source)
    : source_(source),
      table_(source == AptSource::HearAid ? AptDayArray::Layout::HearingAid
                                          : AptDayArray::Layout::Standard) {
    const Profile& p = profileOf(source);
    platform::ui::EscapeClosesWindow(this);
    setWindowTitle(QLatin1String(p.caption));
    auto* l = new QGridLayout(this);
    auto* toolbar = new QHBoxLayout;
    Command4 = new QPushButton(QStringLiteral("Message Template Setup"));
    Command5 = new QPushButton(QStringLiteral("Setup Database Connection"));
    toolbar->addWidget(Command4);
    toolbar->addWidget(Command5);
    Command5->setVisible(p.connectionSetup);
    // Check1 is created only for Front Desk and Thrane, and shown only for Front Desk, the one
    // source whose load reads it.
    if (source == AptSource::FrontDesk || source == AptSource::Thrane) {
        Check1 = new QCheckBox(QStringLiteral("Only SMS Reminder Ticked"));
        toolbar->addWidget(Check1);
        Check1->setVisible(source == AptSource::FrontDesk);
        connect(Check1, &QCheckBox::clicked, this, &FrmAppointmentList::Check1_Click);
    }
    if (source == AptSource::HearAid) {
        Command6 = new QPushButton(QStringLiteral("Schedule Auto Sending"));
        Command6->setToolTip(QStringLiteral(
            "Crerate a schedue SMSOrlimar uses to automatically process the appointment reminders "
            "each day"));
        Command4->setToolTip(QStringLiteral(
            "Create message templates to be used to build the appointment reminder messages"));
        toolbar->addWidget(Command6);
        connect(Command6, &QPushButton::clicked, this, [] {
            auto* w = ui::Forms::instance<FrmAutoSend>();
            w->show();
            w->raise();
        });
    }
    toolbar->addStretch();
    l->addLayout(toolbar, 0, 0, 1, 3);
    Label1 = new QLabel(p.hearAid ? QStringLiteral("Resources") : QStringLiteral("Clinician"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    List1 = new QListWidget;
    List1->setMaximumWidth(ListWidestWidth);
    Label2 = new QLabel;
    Label2->setFont(bold);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setFrameShape(QFrame::Box);
    VSFlexGrid1 = new ui::Grid;
    // The columns of the layout, then a hidden one that names each appointment, by which a
    // reload of the day finds the appointments the user chose.
    const int shownColumns = static_cast<int>(p.grid.size()) + 1;
    // With four layout columns, shownColumns is 5, giving columns 0 to 5. Column 0 is the narrow
    // unlabelled one, 1 to 4 are the layout's, and 5 is the hidden key.
    VSFlexGrid1->setCols(shownColumns + 1);
    VSFlexGrid1->setRows(1);
    for (std::size_t c = 0; c < p.grid.size(); ++c) {
        VSFlexGrid1->setTextMatrix(0, static_cast<int>(c) + 1, QLatin1String(p.grid[c].header));
        VSFlexGrid1->setColHidden(static_cast<int>(c) + 1, p.grid[c].hidden);
    }
    VSFlexGrid1->setColKey(shownColumns, AptKeyColumn);
    VSFlexGrid1->setColHidden(shownColumns, true);
    VSFlexGrid1->setTextMatrix(0, 0, QString());
    VSFlexGrid1->setColumnWidth(0, 18);
    VSFlexGrid1->horizontalHeader()->setStretchLastSection(true);
    // Multi-select lets Command2 send any chosen set of rows.
    VSFlexGrid1->setMultiSelect(true);
    Label3 = new QLabel(QStringLiteral("Appointment Reminders"));
    Label3->setFont(bold);
    Label3->setAlignment(Qt::AlignCenter);
    MonthView1 = new QCalendarWidget;
    Command1 = new QPushButton(QStringLiteral("Send Reminders for All Clinicians"));
    Command3 = new QPushButton(QStringLiteral("Send Reminders for the Current Clinician"));
    Command2 = new QPushButton(QStringLiteral("Send Reminders for the Selected Appointments"));
    if (source == AptSource::Thrane)
        Command2->setToolTip(
            QStringLiteral("Hold the Ctrl key down while clicking to multi select appointments"));
    if (source == AptSource::HearAid)
        VSFlexGrid1->setToolTip(
            QStringLiteral("To select random entries hold the Ctrl key down while clicking"));
    ui::LabelFor(Label1, List1);
    ui::NameControl(VSFlexGrid1, QStringLiteral("Appointments"));
    ui::NameControl(MonthView1, QStringLiteral("Appointment day"));
    l->addWidget(Label1, 1, 0);
    l->addWidget(List1, 2, 0);
    l->addWidget(Label2, 1, 1);
    l->addWidget(VSFlexGrid1, 2, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(Label3);
    side->addWidget(MonthView1);
    side->addWidget(Command1);
    side->addWidget(Command3);
    side->addWidget(Command2);
    side->addStretch();
    l->addLayout(side, 1, 2, 2, 1);
    l->setColumnStretch(1, 1);
    connect(MonthView1, &QCalendarWidget::clicked, this, &FrmAppointmentList::MonthView1_DateClick);
    connect(List1, &QListWidget::currentRowChanged, this, &FrmAppointmentList::List1_Click);
    connect(Command1, &QPushButton::clicked, this, &FrmAppointmentList::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FrmAppointmentList::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &FrmAppointmentList::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &FrmAppointmentList::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &FrmAppointmentList::Command5_Click);
    resize(900, 560);
}

void FrmAppointmentList::openWithChosenDay() {
    // The window is shown first, so the prompt can be placed over its list and grid.
    show();
    raise();
    // The prompt opens over the list and grid the day will fill, not over the calendar and
    // the send commands beside them.
    const QRect lists(
        List1->mapToGlobal(QPoint(0, 0)),
        VSFlexGrid1->mapToGlobal(QPoint(VSFlexGrid1->width(), VSFlexGrid1->height())));
    const QDate day =
        reminders::dayPrompt()
            ? reminders::dayPrompt()()
            : FrmPickDay::AAASelectDate(QStringLiteral("Please Choose Date Required"), this, lists);
    // A cancelled or invalid pick, or a day on or before 30 December 1899, loads nothing and
    // leaves the window as it was.
    if (!day.isValid() || day <= QDate(1899, 12, 30)) return;
    MonthView1->setSelectedDate(day);
    // Setting the date does not emit clicked, so the load is called directly.
    MonthView1_DateClick(day);
}

// Loads the day into table_, lists each clinician once and labels the grid with the day.
void FrmAppointmentList::MonthView1_DateClick(const QDate& day) {
    // loading_ refuses a second load started from an event handled while the first is still
    // running.
    if (loading_) return;
    // The load runs off the window's thread while this one takes events: a close meanwhile
    // waits for it.
    const platform::WindowAtWork atWork(this);
    loading_ = true;
    const bool busy = source_ == AptSource::Thrane;
    // Only the Thrane load shows the wait cursor. It is restored at the end on both paths,
    // including after a failure caught below.
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    // The day shown loaded again (the only-ticked box changed, the other program's diary
    // moved on) keeps the clinician and the appointments the user chose, so a send command
    // goes on acting on them; another day starts with none chosen.
    const QListWidgetItem* shownClinician = day == shownDay_ ? List1->currentItem() : nullptr;
    const std::optional<QString> clinician =
        shownClinician ? std::optional<QString>(shownClinician->text()) : std::nullopt;
    std::optional<ui::KeepChoice> keep;
    // KeepChoice is given the grid and its key column, where each row's whole appointment text is
    // stored.
    if (clinician) keep.emplace(VSFlexGrid1, VSFlexGrid1->ColIndex(AptKeyColumn));
    // The grid is emptied to its heading row before the load, and stays that way until a clinician
    // is picked.
    VSFlexGrid1->setRows(1);
    int n = 0;
    try {
        // Only the Front Desk load takes the only-ticked box.
        const bool onlyTicked = source_ == AptSource::FrontDesk && Check1 && Check1->isChecked();
        n = reminders::LoadAptDay(source_, day, table_, onlyTicked, iConnectedData);
    } catch (const std::exception& e) {
        // A loader's failure after its connection opened: the day is not shown, the window
        // and a running scheduler go on.
        n = 0;
        ui::MsgBox(QStringLiteral("Load apts ") + QString::fromUtf8(e.what()),
                   ui::OKOnly | ui::Exclamation, QString(), this);
    }
    // rows_ bounds every later read of table_.
    rows_ = n;
    // Signals are blocked so that clearing and filling the list does not run List1_Click on a
    // half-built list.
    List1->blockSignals(true);
    List1->clear();
    QString previous;
    // Rows are sorted by key, so each clinician's rows form one run. The item for a run stores the
    // run's first row in UserRole, and List1_Click starts from it.
    for (int r = 0; r < n; ++r) {
        const QString key = table_.cell(keyColumn(), r);
        if (key != previous) {
            auto* item = new QListWidgetItem(key);
            item->setData(Qt::UserRole, r);
            List1->addItem(item);
            previous = key;
        }
    }
    // No clinician is current after a load, so the grid stays empty until one is picked.
    List1->setCurrentRow(-1);
    List1->blockSignals(false);
    // The list is as wide as the names it holds, within bounds, and the grid takes the rest: on
    // an 800x600 screen every column of the appointments shows without a sideways scroll.
    List1->setMaximumWidth(std::clamp(List1->sizeHintForColumn(0) + 2 * List1->frameWidth() +
                                          List1->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                                          8,
                                      ListLeastWidth, ListWidestWidth));
    // A kept clinician missing from the reloaded day leaves none chosen.
    if (clinician)
        for (int i = 0; i < List1->count(); ++i)
            if (List1->item(i)->text() == *clinician) {
                List1->setCurrentRow(i);  // shows that clinician's appointments again
                break;
            }
    shownDay_ = day;
    // A fixed English locale keeps day names the same whatever the system's: 25/12/2010 reads "Sat
    // 25/12/2010".
    Label2->setText(QStringLiteral("Appointments for ") +
                    QLocale(QLocale::English).toString(day, QStringLiteral("ddd dd/MM/yyyy")));
    if (busy) QApplication::restoreOverrideCursor();
    loading_ = false;
}

// Copies the current clinician's run of rows from table_ into the grid, from the run's first row
// until the key changes or rows_ ends.
void FrmAppointmentList::List1_Click() {
    QListWidgetItem* it = List1->currentItem();
    // With no current clinician the grid is left as it is.
    if (!it) return;
    const Profile& p = profileOf(source_);
    VSFlexGrid1->setRows(1);
    int taken = 0;
    for (int r = it->data(Qt::UserRole).toInt(); r < rows_; ++r) {
        if (table_.cell(keyColumn(), r) != it->text()) break;
        ++taken;
        VSFlexGrid1->setRows(taken + 1);
        for (std::size_t c = 0; c < p.grid.size(); ++c)
            VSFlexGrid1->setTextMatrix(taken, static_cast<int>(c) + 1,
                                       table_.cell(p.grid[c].tableColumn, r));
        // The hidden key cell holds every table cell of the row joined by the 0x1f separator, so
        // the whole appointment, not one column, identifies the row.
        QStringList whole;
        for (int c = 0; c < table_.columnCount(); ++c) whole << table_.cell(c, r);
        VSFlexGrid1->setTextMatrix(taken, VSFlexGrid1->ColIndex(AptKeyColumn),
                                   whole.join(QChar(0x1f)));
    }
    // Each column as wide as its heading and its texts rather than a fixed width, the last one
    // taking what is left.
    for (int c = 1; c < VSFlexGrid1->Cols(); ++c)
        if (!VSFlexGrid1->ColHidden(c)) VSFlexGrid1->resizeColumnToContents(c);
}

// Adds one recipient to the reminder window, dated as a day number by the day shown, or by the
// calendar's selection before any day is shown.
void FrmAppointmentList::handOver(const Values& v) {
    auto* w = ui::Forms::instance<FrmSMSReminder>();
    const qint32 d = dayNumber(shownDay_.isValid() ? shownDay_ : MonthView1->selectedDate());
    // Profiles marked frontDeskRows (Thrane and Front Desk) add through the Front Desk call; the
    // rest add through the Monet call.
    if (profileOf(source_).frontDeskRows)
        w->AAAAddFrontDeskRecipient(0, v.surname, v.firstName, d, v.time, v.staff, v.phone, 0, 0);
    else
        w->AAAAddMonetRecipient(0, v.surname, v.firstName, d, v.time, v.staff, v.phone, 0, 0);
}

// Hands the reminder window the day's list key and empties dayKey_, so a later close of this
// window does not report the list as done.
void FrmAppointmentList::showReminderWindow() {
    auto* w = ui::Forms::instance<FrmSMSReminder>();
    w->TakeDayList(std::exchange(dayKey_, {}));
    if (source_ == AptSource::HearAid)
        w->AAHearAidReminders(false);
    else if (profileOf(source_).frontDeskRows)
        w->AAFrontDeskReminders(false);
    else
        w->AAMonetReminders(false);
}

// Adds every loaded row with a passing phone, for all clinicians, read from table_ rather than the
// grid. An empty clinician list adds nothing and returns false, so Command1 opens no window.
bool FrmAppointmentList::handOverAll() {
    if (List1->count() == 0) return false;
    for (const Values& v : reminders::AllClinicianRows(source_, table_, rows_)) handOver(v);
    return true;
}

// Reads a grid row by column heading, so a heading missing from the source's layout yields an
// empty string. When trimmed is set and the source is not Net Halvic, the time, the clinician and
// the names read through t are trimmed; the phone never is.
FrmAppointmentList::Values FrmAppointmentList::gridValues(int row, bool trimmed) const {
    const auto cell = [&](const char* header) {
        const Profile& p = profileOf(source_);
        for (std::size_t c = 0; c < p.grid.size(); ++c)
            if (QLatin1String(p.grid[c].header) == QLatin1String(header))
                return VSFlexGrid1->TextMatrix(row, static_cast<int>(c) + 1);
        return QString();
    };
    const bool trim = trimmed && source_ != AptSource::NetHalvic;
    const auto t = [&](const QString& s) { return trim ? s.trimmed() : s; };
    Values v;
    v.phone = cell("Mobile Number");
    v.time = t(cell("Time"));
    v.staff = cell("Clinician");
    switch (source_) {
        case AptSource::Thrane:
            // The "(Blank)" test comes before any trimming, so only that exact text becomes a
            // space.
            if (v.staff == QLatin1String("(Blank)")) v.staff = QStringLiteral(" ");
            v.firstName = t(cell("Client Name"));
            break;
        case AptSource::FrontDesk:
            v.firstName = t(cell("Client Name"));
            break;
        case AptSource::Monet:
        case AptSource::External:
            // Monet and External rows carry the whole Client Name as surname here, whereas
            // AllClinicianRows splits it.
            v.surname = t(cell("Client Name"));
            break;
        case AptSource::NetHalvic:
            v.surname = cell("Surname Name");
            v.firstName = cell("Firstname");
            break;
        case AptSource::HearAid:
            v.surname = t(cell("Client Surname"));
            v.firstName = cell("Forename");
            break;
    }
    v.staff = t(v.staff);
    return v;
}

void FrmAppointmentList::Command1_Click() {
    if (!handOverAll()) return;
    showReminderWindow();
}

void FrmAppointmentList::Command3_Click() {
    // Takes every grid row after the heading, that is the current clinician's appointments,
    // untrimmed. The window opens even when there are none.
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r) handOver(gridValues(r, false));
    showReminderWindow();
}

void FrmAppointmentList::Command2_Click() {
    // Takes only the selected rows, trimmed; row 0 is the heading and is skipped.
    for (int r : VSFlexGrid1->SelectedRows())
        if (r >= 1) handOver(gridValues(r, true));
    showReminderWindow();
}

// The same dispatch as showReminderWindow, but with true and without handing over the day's list.
void FrmAppointmentList::Command4_Click() {
    auto* w = ui::Forms::instance<FrmSMSReminder>();
    if (source_ == AptSource::HearAid)
        w->AAHearAidReminders(true);
    else if (profileOf(source_).frontDeskRows)
        w->AAFrontDeskReminders(true);
    else
        w->AAMonetReminders(true);
}

void FrmAppointmentList::Command5_Click() {
    // Net Halvic picks a data file and stores its path, and a cancelled pick stores nothing. Other
    // sources open their connection with true and close it if it opened.
    if (source_ == AptSource::NetHalvic) {
        const QString chosen =
            ui::PickOpenFile(this, QString(), MExternaPrgmLinks::HarlDatabasePath(),
                             QStringLiteral("All Files (*.*);;Microsoft Access (*.MDB)"));
        if (!chosen.isEmpty())
            platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("NetXXXDataPath"),
                                            QStringLiteral("Data Folder"), chosen);
        return;
    }
    platform::db::Connection conn;
    if (source_ == AptSource::FrontDesk)
        MExternaPrgmLinks::ConnectFrontDesk(conn, true);
    else
        MExternaPrgmLinks::ConnectMonet(conn, true);
    if (conn.isOpen()) conn.close();
}

// Changing the box does not reload; the user is told to click the date again.
void FrmAppointmentList::Check1_Click() {
    ui::MsgBox(
        QStringLiteral("Reselect (click) the appointment date on the calendar to load the new "
                       "appointments list."),
        ui::OKOnly | ui::Information, QString(), this);
}

void FrmAppointmentList::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closed before any of the day's list went to the reminder window: she chose not to send.
    if (!dayKey_.isEmpty()) reminders::ListDone(std::exchange(dayKey_, {}));
    ui::Forms::unload(this);
}

// ---- The six windows --------------------------------------------------------------------------

FrmThrane7::FrmThrane7() : FrmAppointmentList(AptSource::Thrane) {}

// Opens the shared Thrane window and prompts for the day.
void FrmThrane7::AAAAptReminders() { ui::Forms::instance<FrmThrane7>()->openWithChosenDay(); }

void FrmThrane7::AAAAutoReminders(const QDate& dProcessDay, bool bDisplayList,
                                  const QDateTime& dDeliveryDate, const QDate& runDay) {
    // The entry point for the automatic run; the window itself is not opened here.
    reminders::RunReminders(AptSource::Thrane, dProcessDay, bDisplayList, dDeliveryDate, runDay);
}

FrmFrontDesk::FrmFrontDesk() : FrmAppointmentList(AptSource::FrontDesk) {}

void FrmFrontDesk::Open() {
    // An open window is brought forward as it is, keeping its day, instead of prompting again.
    if (auto* w = ui::Forms::loadedOrNull<FrmFrontDesk>()) {
        w->show();
        w->raise();
        return;
    }
    ui::Forms::instance<FrmFrontDesk>()->openWithChosenDay();
}

FrmMonet::FrmMonet() : FrmAppointmentList(AptSource::Monet) {}

void FrmMonet::Open() {
    if (auto* w = ui::Forms::loadedOrNull<FrmMonet>()) {
        w->show();
        w->raise();
        return;
    }
    ui::Forms::instance<FrmMonet>()->openWithChosenDay();
}

FrmExternalApts::FrmExternalApts() : FrmAppointmentList(AptSource::External) {}

void FrmExternalApts::AAAShow(int kind) {
    auto* w = ui::Forms::instance<FrmExternalApts>();
    // kind must be set before the load, which passes it to realLoad: 2 and 3 pick the program, and
    // any other kind loads nothing.
    w->iConnectedData = kind;
    w->openWithChosenDay();
}

FrmNetHalvic::FrmNetHalvic() : FrmAppointmentList(AptSource::NetHalvic) {}

void FrmNetHalvic::Open() {
    if (auto* w = ui::Forms::loadedOrNull<FrmNetHalvic>()) {
        w->show();
        w->raise();
        return;
    }
    auto* w = ui::Forms::instance<FrmNetHalvic>();
    w->show();
    // Net Halvic opens on tomorrow with no prompt.
    const QDate tomorrow = reminders::Now().date().addDays(1);
    w->MonthView1->setSelectedDate(tomorrow);
    w->MonthView1_DateClick(tomorrow);
}

FrmHearAidBookings::FrmHearAidBookings() : FrmAppointmentList(AptSource::HearAid) {}

void FrmHearAidBookings::AAAAptReminders() {
    ui::Forms::instance<FrmHearAidBookings>()->openWithChosenDay();
}

void FrmHearAidBookings::AutoSend(const QDate& dProcessDay, bool bDisplayList,
                                  const QDateTime& dDeliveryDate, const QDate& runDay) {
    reminders::RunReminders(AptSource::HearAid, dProcessDay, bDisplayList, dDeliveryDate, runDay);
}
