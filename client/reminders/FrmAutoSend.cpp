#include "client/reminders/FrmAutoSend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "client/messaging/outboxrun.h"
#include "client/records/keptoutbox.h"
#include "client/records/notices.h"
#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/clock.h"
#include "client/reminders/reminderrun.h"
#include "mycontrols/integerctrlm.h"
#include "platform/settings/settings.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace reminders {
namespace {

ReminderHandOver& handOverSeam() {
    static ReminderHandOver h;
    return h;
}
WaitPrompt& waitSeam() {
    static WaitPrompt w;
    return w;
}

void defaultHandOver(HandOverTarget target, const QDate& day, bool displayList,
                     const QDateTime& delivery, const QDate& runDay) {
    if (target == HandOverTarget::HearingAid)
        FrmHearAidBookings::AutoSend(day, displayList, delivery, runDay);
    else
        FrmThrane7::AAAAutoReminders(day, displayList, delivery, runDay);
}

}  // namespace

HandOverTarget HandOverTargetFor(int link) {
    return link == 8 ? HandOverTarget::HearingAid : HandOverTarget::PracticeProduct;
}

void SetReminderHandOver(ReminderHandOver handOver) { handOverSeam() = std::move(handOver); }
void SetWaitPrompt(WaitPrompt prompt) { waitSeam() = std::move(prompt); }

}  // namespace reminders

// ---- FrmWait ----------------------------------------------------------------------------------

FrmWait::FrmWait(int seconds, QWidget* parent) : QDialog(parent), remaining_(seconds) {
    setWindowTitle(QStringLiteral("Waiting For Response"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* l = new QVBoxLayout(this);
    auto* head = new QLabel(QStringLiteral("About to send Appointment Reminders."));
    QFont f = head->font();
    f.setBold(true);
    head->setFont(f);
    l->addWidget(head);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Will send in")));
    TxtTime = new QLineEdit;
    TxtTime->setReadOnly(true);
    TxtTime->setMaximumWidth(60);
    row->addWidget(TxtTime);
    row->addWidget(new QLabel(QStringLiteral("seconds if you don't respond.")));
    l->addLayout(row);
    Command1 = new QPushButton(QStringLiteral("Send Them"));
    Command2 = new QPushButton(QStringLiteral("Show Me The List"));
    Command3 = new QPushButton(QStringLiteral("Cancel The Send"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addWidget(Command3);
    l->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, [this] { finish(0); });
    connect(Command2, &QPushButton::clicked, this, [this] { finish(1); });
    connect(Command3, &QPushButton::clicked, this, [this] { finish(2); });
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &FrmWait::Timer1_Timer);
    Timer1->start();
}

void FrmWait::Timer1_Timer() {
    if (remaining_ <= 0) {
        finish(0);
        return;
    }
    --remaining_;
    TxtTime->setText(QString::number(remaining_));
}

void FrmWait::finish(qint16 answer) {
    Timer1->stop();
    answer_ = answer;
    done(QDialog::Accepted);
}

// The dialog has no close box; Esc cancels the send rather than sending unasked.
void FrmWait::reject() { finish(2); }

qint16 FrmWait::AAAWait(qint16 iSec2Wait) {
    if (reminders::waitSeam()) return static_cast<qint16>(reminders::waitSeam()(iSec2Wait));
    FrmWait dialog(iSec2Wait);
    platform::ui::exec(dialog);
    return dialog.answer();
}

// ---- FrmAutoSend ------------------------------------------------------------------------------

namespace {
void selectRule(QComboBox* box, const QString& rule) {
    int i = box->findText(rule, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        // A stored text that is no choice is kept as it is and counts as no rule.
        box->addItem(rule);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}
}  // namespace

FrmAutoSend::FrmAutoSend() {
    setWindowTitle(QStringLiteral("Auto Appointment Reminders"));
    auto* l = new QVBoxLayout(this);
    l->addLayout(buildWeekGrids());
    buildRunChoices(l);
    Timer1 = new QTimer(this);
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &FrmAutoSend::Timer1_Timer);
    connect(Check1, &QCheckBox::toggled, this, &FrmAutoSend::Check1_Click);
    connect(Command1, &QPushButton::clicked, this, &FrmAutoSend::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FrmAutoSend::Command2_Click);
    // The wait box raises a value below 5 when the focus leaves it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old && IntegerCtrlM1->isAncestorOf(old) && !(now && IntegerCtrlM1->isAncestorOf(now)) &&
            IntegerCtrlM1->Val() < 5)
            IntegerCtrlM1->setText(QStringLiteral("5"));
    });

    loadRules();
    // A run a kill, a power cut or the service left unfinished goes on at the start.
    QTimer::singleShot(0, this, &FrmAutoSend::ResumeKeptRuns);
}

// Each weekday's rules: what it prepares and when, and when that is delivered.
QGridLayout* FrmAutoSend::buildWeekGrids() {
    auto* grids = new QGridLayout;
    VSFlexGrid2 = new QTableWidget(7, 2);
    VSFlexGrid2->setHorizontalHeaderLabels(
        {QStringLiteral("On"), QStringLiteral("Do Reminders For")});
    VFGDay2Deliver = new QTableWidget(7, 1);
    VFGDay2Deliver->setHorizontalHeaderLabels({QStringLiteral("When to Deliver")});
    VSFlexGrid2->setAccessibleName(QStringLiteral("Do Reminders For"));
    VFGDay2Deliver->setAccessibleName(QStringLiteral("When to Deliver"));
    for (QTableWidget* g : {VSFlexGrid2, VFGDay2Deliver}) {
        g->setTabKeyNavigation(false);
        g->verticalHeader()->hide();
        g->horizontalHeader()->setStretchLastSection(true);
    }
    auto* prepareTimes = new QVBoxLayout;
    prepareTimes->addWidget(new QLabel(QStringLiteral("When to prepare")));
    auto* deliverTimes = new QVBoxLayout;
    deliverTimes->addWidget(new QLabel(QStringLiteral("Time to Deliver")));
    for (int i = 0; i < 7; ++i) {
        auto* name = new QTableWidgetItem(reminders::DayName(i));
        name->setFlags(Qt::ItemIsEnabled);
        VSFlexGrid2->setItem(i, 0, name);
        prepareRule[i] = new QComboBox;
        prepareRule[i]->addItems(reminders::PrepareRules());
        VSFlexGrid2->setCellWidget(i, 1, prepareRule[i]);
        deliverRule[i] = new QComboBox;
        deliverRule[i]->addItems(reminders::DeliverRules());
        VFGDay2Deliver->setCellWidget(i, 0, deliverRule[i]);
        DTPicker1[i] = new QTimeEdit;
        DTPicker1[i + 7] = new QTimeEdit;
        for (QTimeEdit* t : {DTPicker1[i], DTPicker1[i + 7]})
            t->setDisplayFormat(QStringLiteral("h:mm AP"));
        // Each row's boxes stand under column headings only: the weekday says whose they are.
        const QString day = reminders::DayName(i) + QStringLiteral(": ");
        ui::NameControl(prepareRule[i], day + QStringLiteral("Do Reminders For"));
        ui::NameControl(deliverRule[i], day + QStringLiteral("When to Deliver"));
        ui::NameControl(DTPicker1[i], day + QStringLiteral("When to prepare"));
        ui::NameControl(DTPicker1[i + 7], day + QStringLiteral("Time to Deliver"));
        prepareTimes->addWidget(DTPicker1[i]);
        deliverTimes->addWidget(DTPicker1[i + 7]);
    }
    prepareTimes->addStretch();
    deliverTimes->addStretch();
    // All seven weekdays show at once, level with their time pickers.
    for (QTableWidget* g : {VSFlexGrid2, VFGDay2Deliver}) {
        g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int row = std::max(g->verticalHeader()->defaultSectionSize(),
                                 DTPicker1[0]->sizeHint().height() + 4);
        g->verticalHeader()->setDefaultSectionSize(row);
        g->setFixedHeight(g->horizontalHeader()->sizeHint().height() + 7 * row +
                          2 * g->frameWidth());
    }
    grids->addWidget(VSFlexGrid2, 0, 0);
    grids->addLayout(prepareTimes, 0, 1);
    grids->addWidget(VFGDay2Deliver, 0, 2);
    grids->addLayout(deliverTimes, 0, 3);
    return grids;
}

// The examples, the switch, how a prepared list is handled and the last send.
void FrmAutoSend::buildRunChoices(QVBoxLayout* l) {
    l->addWidget(new QLabel(QStringLiteral(
        "EG. Monday might go  'process Next Days appointments, prepare the list at 4:00pm for "
        "immediate delivery. Then show it to me'.")));
    l->addWidget(new QLabel(QStringLiteral("Friday might go \"") +
                            QStringLiteral("Process next Monday's appointments at 4:00pm  for "
                                           "delivery on Sunday afternoon at 6:00pm. Then show me "
                                           "the list.")));
    l->addWidget(new QLabel(QStringLiteral("(A setting of Immediate overides the time setting)")));
    l->addWidget(new QLabel(QStringLiteral(
        "Only appointments with entries in the Mobile Phone in the Client Record are processed.")));
    Check1 = new QCheckBox(QStringLiteral("Enable Auto Appointment Reminders"));
    QFont bold = Check1->font();
    bold.setBold(true);
    Check1->setFont(bold);
    l->addWidget(Check1);
    Option1[0] = new QRadioButton(
        QStringLiteral("Prepare the list then show it to me on screen for further action."));
    Option1[1] =
        new QRadioButton(QStringLiteral("Ask me if I want to see the list or just send them."));
    Option1[2] = new QRadioButton(QStringLiteral("Prepare the list and send it, don't bother me."));
    IntegerCtrlM1 = new tesmoor::IntegerCtrlM;
    IntegerCtrlM1->setMaxLength(2);
    l->addWidget(Option1[0]);
    l->addWidget(Option1[1]);
    auto* waitRow = new QHBoxLayout;
    waitRow->addWidget(IntegerCtrlM1);
    waitRow->addWidget(ui::LabelFor(
        new QLabel(QStringLiteral("If I don't respond in this many seconds just send them.")),
        IntegerCtrlM1));
    waitRow->addStretch();
    l->addLayout(waitRow);
    l->addWidget(Option1[2]);
    LblLastSend = new QLabel;
    Command1 = new QPushButton(QStringLiteral("?"));
    ui::NameControl(Command1, QStringLiteral("When the delivery settings are used"));
    Command2 = new QPushButton(QStringLiteral("Clear Last Send"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LblLastSend, 1);
    bottom->addWidget(Command1);
    bottom->addWidget(Command2);
    l->addLayout(bottom);
}

// The rules as the settings hold them; from then on each edit is saved.
void FrmAutoSend::loadRules() {
    const reminders::AutoReminderRules r = reminders::AutoReminderRules::Load();
    Check1->setChecked(r.state);
    Check1_Click();
    for (int i = 0; i < 7; ++i) {
        selectRule(prepareRule[i], r.dayPrepare[i]);
        DTPicker1[i]->setTime(r.prepareAt[i]);
        selectRule(deliverRule[i], r.dayDeliver[i]);
        DTPicker1[i + 7]->setTime(r.deliverAt[i]);
    }
    Option1[r.prompt]->setChecked(true);
    IntegerCtrlM1->setText(QString::number(r.prompt1Wait));
    SetAlarm();
    LblLastSend->setText(QStringLiteral("Last Send Processed ") + r.lastSend);
    watchedSince_ = reminders::Now().date();
    for (int i = 0; i < 7; ++i) {
        keptPrepare_[i] = r.dayPrepare[i];
        keptDeliver_[i] = r.dayDeliver[i];
        connect(prepareRule[i], &QComboBox::currentIndexChanged, this,
                [this, i] { ruleChosen(i); });
        connect(deliverRule[i], &QComboBox::currentIndexChanged, this,
                [this, i] { ruleChosen(i); });
        for (QTimeEdit* t : {DTPicker1[i], DTPicker1[i + 7]})
            connect(t, &QTimeEdit::timeChanged, this, &FrmAutoSend::saveRules);
    }
    // The window only edits the rules: each edit is in the settings at once, where the daily
    // run reads them.
    for (QRadioButton* o : Option1)
        connect(o, &QRadioButton::toggled, this, [this](bool on) {
            if (on) saveRules();
        });
    connect(IntegerCtrlM1, &tesmoor::IntegerCtrlM::Change, this, &FrmAutoSend::saveRules);
    connect(Check1, &QCheckBox::toggled, this, &FrmAutoSend::saveRules);
    if (!r.unreadable.isEmpty())
        records::Tell(windowTitle(),
                      QStringLiteral("These prepare times in the settings are not numbers this "
                                     "program can use: %1. Until they are set again in Auto "
                                     "Appointment Reminders those days are prepared at 4:00 PM.")
                          .arg(r.unreadable.join(QStringLiteral("; "))));
}

void FrmAutoSend::ResumeKeptRuns() {
    reminders::RegisterReminderRuns();
    reminders::OutboxRun::ResumeWaiting(reminders::ReminderRunKind, reminders::SendContext());
}

void FrmAutoSend::ruleChosen(int i) {
    const QString why = reminders::DeliveryAfterAppointments(i, prepareRule[i]->currentText(),
                                                             deliverRule[i]->currentText());
    if (why.isEmpty()) {
        keptPrepare_[i] = prepareRule[i]->currentText();
        keptDeliver_[i] = deliverRule[i]->currentText();
        saveRules();
        return;
    }
    for (auto [box, kept] :
         {std::pair{prepareRule[i], keptPrepare_[i]}, std::pair{deliverRule[i], keptDeliver_[i]}}) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(box->findText(kept, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    ui::MsgBox(why, ui::OKOnly | ui::Exclamation, windowTitle(), this);
}

void FrmAutoSend::SetAlarm() {
    alarm_ = reminders::AutoReminderRules::Load().AlarmFor(reminders::Now().date());
}

void FrmAutoSend::Check1_Click() {
    if (Check1->isChecked())
        Timer1->start();
    else
        Timer1->stop();
}

void FrmAutoSend::Timer1_Timer() {
    if (++ticks_ <= 5) return;
    ticks_ = 0;
    ResumeKeptRuns();
    const reminders::AutoReminderRules stored = reminders::AutoReminderRules::Load();
    LblLastSend->setText(QStringLiteral("Last Send ") + stored.lastSend);
    const QDateTime now = reminders::Now();
    alarm_ = stored.AlarmFor(now.date());
    const reminders::DueRun due = stored.Due(now, watchedSince_);
    if (!due.day.isValid()) return;
    QString note;
    if (due.lastSendAhead) {
        note = QStringLiteral(
                   "The last run of the appointment reminders was recorded for %1, a day that has "
                   "not come yet: the computer's clock was probably wrong then. %2's reminders "
                   "are prepared now.")
                   .arg(QLocale().toString(reminders::ReadLastSend(stored.lastSend).date(),
                                           QLocale::LongFormat),
                        reminders::DayName(due.day.dayOfWeek() % 7));
    } else if (due.missed) {
        // A prepare time that merely fell between two tests is no news; one the program was not
        // running for is.
        const reminders::Alarm a = stored.AlarmFor(due.day);
        const qint64 late = due.day.daysTo(now.date()) * 24 * 60 + now.time().hour() * 60 +
                            now.time().minute() - (a.hour * 60 + a.minute);
        if (late > 10)
            note =
                QStringLiteral(
                    "%1's appointment reminders were not prepared at their time, %2: the "
                    "program was not running or the computer was asleep. Those whose "
                    "appointments are still to come are prepared now.")
                    .arg(reminders::DayName(due.day.dayOfWeek() % 7),
                         QLocale().toString(due.day, QLocale::LongFormat) + QStringLiteral(" at ") +
                             QLocale().toString(
                                 QTime(std::clamp(a.hour, 0, 23), std::clamp(a.minute, 0, 59)),
                                 QLocale::ShortFormat));
    }
    ProcessRemindersOf(due.day, note);
}

int FrmAutoSend::promptOnScreen() const {
    for (int i = 0; i < 3; ++i)
        if (Option1[i]->isChecked()) return i;
    return 0;
}

void FrmAutoSend::ProcessReminders() { ProcessRemindersOf(reminders::Now().date(), QString()); }

void FrmAutoSend::ProcessRemindersOf(const QDate& runDay, const QString& note) {
    using namespace reminders;
    const QString linkText = platform::settings::GetSetting(
        MSMS::SettingsApp, QStringLiteral("Options"), QStringLiteral("Link"), QStringLiteral("0"));
    const int link = StoredNumber(linkText).value_or(0);
    const QDateTime now = Now();
    const int d = WeekdayNumber(runDay);
    // The rules as stored: the run needs no window, and a window open meanwhile has saved its
    // edits already.
    const AutoReminderRules rules = AutoReminderRules::Load();
    const QString prepare = rules.dayPrepare[d - 1];
    const QString deliver = rules.dayDeliver[d - 1];
    const QDate day = AppointmentDay(prepare, runDay);
    QDateTime delivery = DeliveryMoment(deliver, day, runDay, rules.deliverAt[d - 1]);
    // A run made late whose delivery time has gone by delivers at once.
    if (delivery.isValid() && delivery <= now) delivery = QDateTime();

    // LastSend says the day's run is finished: at once when nothing goes unattended, else when
    // the kept run's last message has gone (RegisterReminderRuns).
    const auto finished = [this, runDay, now] {
        RecordRun(runDay, now);
        LblLastSend->setText(QStringLiteral("Last Send Processed ") + WriteLastSend(now));
    };
    const QString refused = DeliveryAfterAppointments(d - 1, prepare, deliver);
    if (!refused.isEmpty()) {
        records::Tell(windowTitle(), refused + QStringLiteral(" No reminders were sent for them."));
        return finished();
    }
    // A day without appointments to remind ends here: nothing to ask about, nothing to hand over.
    if (!day.isValid()) return finished();
    const HandOverTarget target = HandOverTargetFor(link);
    const QString runKey = ReminderRunKey(
        target == HandOverTarget::HearingAid ? AptSource::HearAid : AptSource::Thrane, day, runDay);
    // The day's run kept in the folder (made by this copy before a restart, or by another
    // copy) is finished or taken up where it stands, never made again.
    switch (records::KeptOutbox::Look(runKey).outcome) {
        case records::ClaimOutcome::Finished:
            return finished();
        case records::ClaimOutcome::HeldByOther:
            return;
        case records::ClaimOutcome::TakenOver:
        case records::ClaimOutcome::CopiedFromOtherPc:  // she is asked which PC sends it
            RegisterReminderRuns();
            OutboxRun::ResumeWaiting(ReminderRunKind, SendContext());
            return;
        default:
            break;
    }
    // Shown to her and not yet sent or closed: the day is hers to make, and shown once.
    if (ListAwaitingHer(runKey)) return;
    // Said only when the day is made now, by this copy, and once: a run of the day kept (made
    // by this copy or another, waiting for the service) or a day tried again at each test
    // because its bookings could not be read was prepared at its time.
    if (!note.isEmpty() && !OutboxRun::StartFailed(runKey) && lateNoticeTold_.insert(runDay).second)
        records::Tell(windowTitle(), note, true, ui::Information);

    bool displayList = true;
    switch (rules.prompt) {
        case 2:
            displayList = false;
            break;
        case 1: {
            const qint16 answer = FrmWait::AAAWait(static_cast<qint16>(rules.prompt1Wait));
            if (answer == 2) return finished();
            displayList = answer == 1;
            break;
        }
        default:
            break;
    }
    if (handOverSeam())
        handOverSeam()(target, day, displayList, delivery);
    else
        defaultHandOver(target, day, displayList, delivery, runDay);
    // Nothing to keep: the run is over. A kept run ends on its own, and a list shown to her
    // when she sends it or closes it unsent; one whose appointments could not be read or whose
    // messages the database would not keep is made again at the next test.
    if (ListAwaitingHer(runKey) || OutboxRun::StartFailed(runKey)) return;
    const records::ClaimOutcome kept = records::KeptOutbox::Look(runKey).outcome;
    if (kept == records::ClaimOutcome::Finished || kept == records::ClaimOutcome::NoRun) finished();
}

void FrmAutoSend::Command2_Click() {
    for (const char* key : {"LastSend", "LastSendDay"})
        platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("Auto"),
                                        QLatin1String(key), QString());
    // Today's finished runs no longer count as made: the next test makes the day again.
    records::KeptOutbox::SetAsideFinished(reminders::ReminderRunsOf(reminders::Now().date()));
    LblLastSend->setText(QStringLiteral("No Send Today "));
}

void FrmAutoSend::Command1_Click() {
    ui::MsgBox(QStringLiteral(
                   "If you don't preview the list for sending then the preset delivery settings "
                   "are used.\r\n\r\nIf you do display the send list, then it is over to you to "
                   "set the required delivery time by using the 'Send' or 'Delayed Send' buttons "
                   "in the usual way.\r\n\r\nThe preset delivery settings here are only used if "
                   "you DON'T preview the send list first."),
               ui::OKOnly | ui::Information, QString(), this);
}

reminders::AutoReminderRules FrmAutoSend::rulesOnScreen() const {
    reminders::AutoReminderRules r;
    r.state = Check1->isChecked();
    for (int i = 0; i < 7; ++i) {
        r.dayPrepare[i] = prepareRule[i]->currentText();
        r.prepareAt[i] = DTPicker1[i]->time();
        r.prepareAlarm[i] = {r.prepareAt[i].hour(), r.prepareAt[i].minute()};
        r.dayDeliver[i] = deliverRule[i]->currentText();
        r.deliverAt[i] = DTPicker1[i + 7]->time();
    }
    r.prompt = promptOnScreen();
    r.prompt1Wait = reminders::ReadPromptWait(IntegerCtrlM1->Text());
    return r;
}

void FrmAutoSend::saveRules() { rulesOnScreen().Save(); }

void FrmAutoSend::closeEvent(QCloseEvent* event) {
    saveRules();
    if (Check1->isChecked()) {
        // The rules are on: the window only hides and its timer goes on.
        event->ignore();
        hide();
        return;
    }
    event->accept();
    ui::Forms::unload(this);
}
