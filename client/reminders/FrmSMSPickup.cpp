#include "client/reminders/FrmSMSPickup.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "client/messaging/outbox.h"
#include "client/messaging/sentrows.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/sendsteps.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace {

// The hidden "Sent" column holds the row's place among the messages listed.
enum Col { ColBlank, ColSent, ColId, ColPhone, ColName, ColWhen, ColMessage, ColCount };

}  // namespace

FrmSMSPickup::FrmSMSPickup() {
    setWindowTitle(QStringLiteral("SMS CSV Pickup"));
    auto* l = new QVBoxLayout(this);
    VSFlexGrid1 = new ui::Grid;
    l->addWidget(ui::LabelFor(new QLabel(QStringLiteral("List of Messages that will be sent.")),
                              VSFlexGrid1));
    VSFlexGrid1->setCols(ColCount);
    VSFlexGrid1->setRows(1);
    const QStringList headers{QString(),
                              QStringLiteral("Sent"),
                              QStringLiteral("Message ID"),
                              QStringLiteral("To Phone"),
                              QStringLiteral(" To Name"),
                              QStringLiteral("When To Send"),
                              QStringLiteral("Message")};
    for (int c = 0; c < ColCount; ++c) VSFlexGrid1->setTextMatrix(0, c, headers[c]);
    VSFlexGrid1->setColHidden(ColSent, true);
    // The first column only marks the current row.
    VSFlexGrid1->setColumnWidth(ColBlank, 18);
    // The message, read in the preview below, takes what the other columns leave.
    VSFlexGrid1->horizontalHeader()->setStretchLastSection(true);
    l->addWidget(VSFlexGrid1, 1);
    auto* buttons = new QHBoxLayout;
    Command7 = new QPushButton(QStringLiteral("Send"));
    MyButton1 = new QPushButton(QStringLiteral("Send - Delayed Delivery"));
    MyButton1->setToolTip(QStringLiteral(
        "Sends the messages but they are not delivered to the Recipients until at a later date "
        "and time you speciify."));
    Command6 = new QPushButton(QStringLiteral("Delete Selected"));
    buttons->addWidget(Command7);
    buttons->addWidget(MyButton1);
    buttons->addWidget(Command6);
    l->addLayout(buttons);
    l->addWidget(new QLabel(QStringLiteral(
        "NB Use of 'Delayed Delivery' Button will override 'When to Send' setting. ")));
    LblPreview = new QLabel(
        QStringLiteral("Message Preview      (you can edit this message before sending)"));
    TxtMergeCtrl = new QPlainTextEdit;
    TxtMergeCtrl->setTabChangesFocus(true);
    ui::LabelFor(LblPreview, TxtMergeCtrl);
    Command4 = new QPushButton(QStringLiteral("Update This Message"));
    Command4->hide();
    l->addWidget(LblPreview);
    l->addWidget(TxtMergeCtrl);
    l->addWidget(Command4);
    connect(Command7, &QPushButton::clicked, this, &FrmSMSPickup::Command7_Click);
    connect(MyButton1, &QPushButton::clicked, this, &FrmSMSPickup::MyButton1_Click);
    connect(Command6, &QPushButton::clicked, this, &FrmSMSPickup::Command6_Click);
    review_ = {VSFlexGrid1, TxtMergeCtrl, Command4, ColMessage};
    review_.connect(this);
    review_.followSends(this, [this](bool pressAgain) {
        if (kept_ || !pressAgain) return;
        Command7->setEnabled(true);
        MyButton1->setEnabled(true);
    });
    connect(Command4, &QPushButton::clicked, this, &FrmSMSPickup::Command4_Click);
    resize(760, 480);
}

void FrmSMSPickup::Review(std::vector<reminders::PickupMessage> messages,
                          std::function<void()> letGo, QString key) {
    messages_ = std::move(messages);
    letGo_ = std::move(letGo);
    key_ = std::move(key);
    VSFlexGrid1->setRows(int(messages_.size()) + 1);
    for (int n = 1; n <= int(messages_.size()); ++n) {
        const reminders::PickupRecord& r = messages_[std::size_t(n - 1)].read;
        VSFlexGrid1->setTextMatrix(n, ColSent, QString::number(n - 1));
        VSFlexGrid1->setTextMatrix(n, ColId, r.messageId);
        VSFlexGrid1->setTextMatrix(n, ColPhone, r.toPhone);
        VSFlexGrid1->setTextMatrix(n, ColName, r.toName);
        VSFlexGrid1->setTextMatrix(n, ColWhen, r.whenToSend);
        VSFlexGrid1->setTextMatrix(n, ColMessage, r.message);
    }
    // The short fields show whole; the message stretches over the rest.
    for (int c : {ColId, ColPhone, ColName, ColWhen}) VSFlexGrid1->resizeColumnToContents(c);
    show();
}

void FrmSMSPickup::Command4_Click() { review_.UpdateCurrentMessage(); }

void FrmSMSPickup::Command6_Click() { review_.DeleteCurrentRow({}, ColPhone, this); }

void FrmSMSPickup::Command7_Click() {
    Command7->setEnabled(false);
    MyButton1->setEnabled(false);
    LblPreview->hide();
    TxtMergeCtrl->hide();
    if (VSFlexGrid1->Rows() > 1) SendAll();
}

void FrmSMSPickup::SendAll() {
    // The rows left, each with the text as the user left it and the moment chosen for all.
    std::vector<MSMS::MessageRecord> records;
    std::vector<std::size_t> listed;  // each record's place among the messages listed
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r) {
        bool ok = false;
        const std::size_t at = VSFlexGrid1->TextMatrix(r, ColSent).toULongLong(&ok);
        if (!ok || at >= messages_.size()) continue;
        MSMS::MessageRecord m = messages_[at].message;
        m.Message = reminders::ServiceMessageText(VSFlexGrid1->TextMatrix(r, ColMessage));
        if (sendAt_.isValid()) {
            MSMS::SetDelivery(m, sendAt_);
            m.TimeZone = static_cast<qint16>(timeZone_);
        }
        review_.sent->add(m.MsgID, r - 1);
        records.push_back(std::move(m));
        listed.push_back(at);
    }
    // The text and moment are the user's now: their lines are laid out again.
    MSMS::LaidOut laid = MSMS::LayOutMessages(std::move(records));
    QStringList refused;
    std::vector<reminders::PickupMessage> going;
    std::size_t next = 0;
    for (std::size_t i = 0, refusal = 0; i < listed.size(); ++i) {
        if (refusal < laid.refused.size() && laid.refused[refusal].index == int(i)) {
            const MSMS::LineRefusal& n = laid.refused[refusal++];
            refused << QStringLiteral("%1: %2").arg(n.toPhone, n.why);
            continue;
        }
        going.push_back({messages_[listed[i]].read, std::move(laid.records[next++])});
    }
    // Kept before the file is let go, so that a stop from here on sends each once; messages
    // that could not be kept leave the file claimed, and Send may be pressed again.
    if (!going.empty() &&
        reminders::SendReviewed(key_, going, sendAt_, timeZone_) == reminders::RunStart::Failed) {
        Command7->setEnabled(true);
        MyButton1->setEnabled(true);
        return;
    }
    // Every send of hers is a kept run (a file shown without one gets a run of its own).
    kept_ = true;
    if (const std::function<void()> letGo = std::exchange(letGo_, {})) letGo();
    reminders::ReportRefused(refused, QStringLiteral("Messages not sent"), true, this);
}

void FrmSMSPickup::MyButton1_Click() {
    if (reminders::AskDeliveryMoment(this, sendAt_, timeZone_)) Command7_Click();
}

void FrmSMSPickup::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closed without sending: the file is done with, as it is once shown.
    if (const std::function<void()> letGo = std::exchange(letGo_, {})) letGo();
    ui::Forms::unload(this);
}

void FrmSMSPickup::RegisterAsPickupReviewer() {
    reminders::RegisterPickupReviewer([](std::vector<reminders::PickupMessage> messages,
                                         std::function<void()> letGo,
                                         const QString& runKey) -> QObject* {
        auto* w = new FrmSMSPickup;
        platform::ui::Forms::track(w);
        w->Review(std::move(messages), std::move(letGo), runKey);
        return w;
    });
}

namespace {
// Wherever this window is part of the program, it shows the pickup's files to review.
const bool registeredAsReviewer = (FrmSMSPickup::RegisterAsPickupReviewer(), true);
}  // namespace
