/*
 * Takes a credit card payment for the messaging account and shows the BPay details the service
 * returns for that account. The constructor builds the form, registers the window as the payment
 * details host and then sends the BPay details request. The answer comes back through BPayDetails,
 * which fills the two labels in the blue panel. Submit packs the fields into a CardEntry and has
 * FrmSendCreditCard::CheckCardEntry check them against today's date. When the check passes, it
 * hands the prepared payment text to the card request and unloads the window. The destructor
 * clears the host only while it still points here.
 */
#include "client/recordwindows/FrmCreditCard.h"

#include <QCloseEvent>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "client/messaging/FrmSendCreditCard.h"
#include "client/recordwindows/MaskEdBox.h"
#include "client/recordwindows/windowlook.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace recordwindows;
using platform::ui::Forms;

FrmCreditCard::FrmCreditCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrmCreditCard"));
    platform::ui::EnterPressesFocusedButton(this);
    MakeToolWindow(this);
    setWindowTitle(QStringLiteral("Add Credit To Your Messaging Account"));

    Label9 = PlainLabel(QStringLiteral("Payment By Credit Card"), this, true);
    Label3 = PlainLabel(QStringLiteral("Name on Card"), this);
    Text2 = new QLineEdit(this);
    Text2->setMaxLength(100);
    Label1 = PlainLabel(QStringLiteral("Card Number"), this);
    MaskEdBox2 = new MaskEdBox(this);
    MaskEdBox2->setMask(QStringLiteral("####-####-####-####"));
    Label2 = PlainLabel(QStringLiteral("Expiry (mm/yy)"), this);
    MaskEdBox1 = new MaskEdBox(this);
    MaskEdBox1->setMask(QStringLiteral("##/##"));
    Option1[0] = new QRadioButton(QStringLiteral("Visa"), this);
    Option1[1] = new QRadioButton(QStringLiteral("MasterCard"), this);
    // Visa starts checked, so one card type is always chosen, and Submit reads only this button:
    // checked means Visa, unchecked means MasterCard.
    Option1[0]->setChecked(true);
    Label4 = PlainLabel(QStringLiteral("Credit Amount (in whole $'s)"), this);
    IntegerCtrlM2 = new tesmoor::IntegerCtrlM(this);
    // The amount box accepts at most two characters.
    IntegerCtrlM2->setMaxLength(2);
    MyButton1 = Button(QStringLiteral("Submit"), this);
    Label10 = PlainLabel(QStringLiteral("SMS Orlimar"), this, true);
    auto* Line1 = new QFrame(this);
    Line1->setFrameShape(QFrame::HLine);
    Label7 = PlainLabel(QStringLiteral("Below are the details you need to make a BPay payment "
                                       "using your banks BPay facility."),
                        this, true);
    Label7->setWordWrap(true);
    auto* Image1 = new QFrame(this);
    Image1->setFrameShape(QFrame::StyledPanel);
    PaintBackground(Image1, LightBlue());
    // Service answers are shown as they came, never as markup.
    Label5 = PlainLabel(QStringLiteral("Biller Code : "), Image1, true);
    Label6 = PlainLabel(QStringLiteral("Ref : "), Image1, true);
    // Both BPay lines get a larger 13.5 point font so the biller code and reference stand out
    // inside the panel.
    for (QLabel* l : {Label5, Label6}) {
        QFont f = l->font();
        f.setPointSizeF(13.5);
        l->setFont(f);
    }
    Label8 = PlainLabel(QStringLiteral("NB BPay Payments can take up to three business days to "
                                       "show on your balance. "),
                        this);
    Label8->setWordWrap(true);

    auto* g = new QGridLayout;
    g->addWidget(Label3, 0, 0);
    g->addWidget(Text2, 0, 1, 1, 2);
    g->addWidget(Label1, 1, 0);
    g->addWidget(MaskEdBox2, 1, 1, 1, 2);
    g->addWidget(Label2, 2, 0);
    g->addWidget(MaskEdBox1, 2, 1);
    g->addWidget(Option1[0], 3, 1);
    g->addWidget(Option1[1], 3, 2);
    g->addWidget(Label4, 4, 0);
    g->addWidget(IntegerCtrlM2, 4, 1);
    g->addWidget(MyButton1, 5, 2);
    auto* bpay = new QVBoxLayout(Image1);
    bpay->addWidget(Label5);
    bpay->addWidget(Label6);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Label9);
    v->addLayout(g);
    v->addWidget(Label10, 0, Qt::AlignHCenter);
    v->addWidget(Line1);
    v->addWidget(Label7);
    v->addWidget(Image1);
    v->addWidget(Label8);

    setTabOrder(Text2, MaskEdBox2);
    setTabOrder(MaskEdBox2, MaskEdBox1);
    setTabOrder(MaskEdBox1, Option1[0]);
    // The tab chain goes through the integer control's inner edit, because that is the widget that
    // takes focus. Only the first radio button is listed in the chain.
    setTabOrder(Option1[0], IntegerCtrlM2->Text1());
    setTabOrder(IntegerCtrlM2->Text1(), MyButton1);

    connect(MyButton1, &QPushButton::clicked, this, [this] { MyButton1_Click(); });
    FixSize(this, 4635, 6270);

    // The host is registered before the request is sent, so an answer that arrives at once already
    // finds this window.
    messaging::SetPaymentDetailsHost(this);
    // The BPay details request goes out as soon as the window is built, and its answer reaches
    // BPayDetails later.
    Forms::instance<FrmSendGetBPayDetails>()->AAASend(QString(), 58, false, 1, 0);
}

FrmCreditCard::~FrmCreditCard() {
    // A late answer finds no dialog and is dropped.
    if (messaging::PaymentDetails() == this) messaging::SetPaymentDetailsHost(nullptr);
}

// Called with the service's answer. It replaces the whole label text, keeping the prefixes set in
// the constructor, so a second answer overwrites the first rather than adding to it.
void FrmCreditCard::BPayDetails(const QString& strBillerCode, const QString& strRefNo) {
    Label5->setText(QStringLiteral("Biller Code : ") + strBillerCode);
    Label6->setText(QStringLiteral("Ref : ") + strRefNo);
}

void FrmCreditCard::MyButton1_Click() {
    const CardEntry entry{MaskEdBox2->Text(), MaskEdBox1->Text(), Option1[0]->isChecked(),
                          IntegerCtrlM2->Val(), Text2->text()};
    QString payment;
    // An empty refusal means the entry passed, and only then has payment been filled with what is
    // sent. A non-empty refusal is shown as it stands and the form stays open for correction.
    const QString refusal = FrmSendCreditCard::CheckCardEntry(entry, QDate::currentDate(), payment);
    if (!refusal.isEmpty()) {
        platform::ui::MsgBox(refusal);
        return;
    }
    // The payment is handed to the card request before the window unloads, so the entered values
    // are no longer needed afterwards.
    Forms::instance<FrmSendCreditCard>()->AAASendCreditCard(false, payment);
    Forms::unload(this);
}

void FrmCreditCard::closeEvent(QCloseEvent* event) {
    // Closing is always allowed, and the window is unloaded through Forms rather than only hidden.
    event->accept();
    Forms::unload(this);
}
