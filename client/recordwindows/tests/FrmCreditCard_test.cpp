/*
 * Tests the masked edit box and the credit card window against a recorded peer program and
 * recorded message boxes. The mask test checks prompt characters, skipped literals, refused
 * letters and ignored overflow. The card window tests cover each refused entry, one valid
 * submission and the plain-text display of the payment details the service returns.
 */
#include "client/recordwindows/FrmCreditCard.h"

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "client/messaging/FrmSendCreditCard.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/recordwindows/MaskEdBox.h"

using platform::ui::Forms;
using recordwindows::MaskEdBox;

namespace {

// Pads to two digits with a zero: 3 gives "03", 24 gives "24".
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// "12a345678" puts 8 digits into the first two groups: the letter is refused and the hyphen is
// stepped over. The next 11 digits fill the last 8 places, and the 3 left over are dropped.
TEST(MaskEdBoxTest, ShowsPromptsInEmptyPlacesAndTypesOverThemSkippingLiterals) {
    MaskEdBox box;
    box.setMask(QStringLiteral("####-####-####-####"));
    EXPECT_EQ(box.Text(), QStringLiteral("____-____-____-____"));
    EXPECT_EQ(box.MaxLength(), 19);
    box.setFocus();
    box.setCursorPosition(0);
    QTest::keyClicks(&box, QStringLiteral("12a345678"));
    EXPECT_EQ(box.Text(), QStringLiteral("1234-5678-____-____"));
    QTest::keyClicks(&box, QStringLiteral("12345678999"));
    EXPECT_EQ(box.Text(), QStringLiteral("1234-5678-1234-5678"));

    MaskEdBox expiry;
    expiry.setMask(QStringLiteral("##/##"));
    // QTest sends the keys straight to the widget, so this box needs no focus to take them.
    expiry.setCursorPosition(0);
    QTest::keyClicks(&expiry, QStringLiteral("1"));
    EXPECT_EQ(expiry.Text(), QStringLiteral("1_/__"));
}

class CardWindowTest : public requesttest::ProgramPeerTest {
protected:
    CardWindowTest() { openSlots(1); }
    FrmCreditCard* open() {
        FrmCreditCard* w = Forms::instance<FrmCreditCard>();
        w->show();
        return w;
    }
    static void type(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->setCursorPosition(0);
        QTest::keyClicks(box, text);
    }
    // Both dates are taken when the fixture is made, and yy is the two-digit year the expiry box
    // expects.
    const QDate today = QDate::currentDate();
    const int yy = today.year() % 100;
};

// The entries in order: a 15-digit card number; no expiry; a partial expiry; month 13; month 00;
// last year; 21 years ahead; the current month, which counts as passed; and last month. In January
// last month falls in the previous year, so that case then expects the year error instead. The
// capital letters of the prompts differ between cases and are compared exactly.
TEST_F(CardWindowTest, EachFaultyEntryIsRefusedWithItsBoxAndNothingIsSent) {
    const QDate lastMonth = today.addMonths(-1);
    struct Case {
        QString card, expiry, box;
    };
    const QString card = QStringLiteral("1234567812345678");
    const std::vector<Case> cases{
        {QStringLiteral("123456781234567"), QStringLiteral("01") + twoDigits(yy + 1),
         QStringLiteral("Error in Credit Card number.")},
        {card, QString(), QStringLiteral("Expiry Date Error")},
        {card, QStringLiteral("1"), QStringLiteral("Expiry Date Error")},
        {card, QStringLiteral("13") + twoDigits(yy + 1), QStringLiteral("Expiry date error")},
        {card, QStringLiteral("00") + twoDigits(yy + 1), QStringLiteral("Expiry date error")},
        {card, QStringLiteral("12") + twoDigits(yy - 1), QStringLiteral("Expiry date error")},
        {card, QStringLiteral("01") + twoDigits(yy + 21), QStringLiteral("Expiry date error")},
        {card, twoDigits(today.month()) + twoDigits(yy), QStringLiteral("Expiry Date has passed.")},
        {card, twoDigits(lastMonth.month()) + twoDigits(lastMonth.year() % 100),
         lastMonth.year() == today.year() ? QStringLiteral("Expiry Date has passed.")
                                          : QStringLiteral("Expiry date error")},
    };
    FrmCreditCard* w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString() + " " + c.expiry.toStdString());
        // The recorded boxes are cleared for each case, so the size check below means exactly one
        // box for each attempt.
        boxes.clear();
        w->MaskEdBox2->clear();
        w->MaskEdBox1->clear();
        type(w->MaskEdBox2, c.card);
        type(w->MaskEdBox1, c.expiry);
        w->MyButton1->click();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].prompt, c.box);
        EXPECT_EQ(boxes.shown()[0].flags, platform::ui::OKOnly);
        EXPECT_TRUE(w->isVisible());
        // The send window never loaded, so no card request was made.
        EXPECT_FALSE(Forms::isLoaded<FrmSendCreditCard>());
    }
    // No payment under way: nothing can reach the service later.
    EXPECT_FALSE(MSMS::CardPayments().busy());
    EXPECT_TRUE(peer.payments().isEmpty());
}

// The request text shows the card number grouped by its mask, and the name with its outer blanks
// trimmed but the double blank inside kept.
TEST_F(CardWindowTest, AValidEntryIsSubmittedAndTheDialogCloses) {
    FrmCreditCard* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Add Credit To Your Messaging Account"));
    EXPECT_TRUE(w->Option1[0]->isChecked());
    EXPECT_EQ(w->IntegerCtrlM2->Text(), QStringLiteral("0"));
    type(w->MaskEdBox2, QStringLiteral("4111111111111111"));
    type(w->MaskEdBox1, QStringLiteral("03") + twoDigits(yy + 2));
    w->Option1[1]->setChecked(true);
    // The box starts as "0", so it is emptied first so that the typed "5" is its whole value.
    w->IntegerCtrlM2->setText(QString());
    type(w->IntegerCtrlM2->Text1(), QStringLiteral("5"));
    w->Text2->setText(QStringLiteral("  Jo  Bloggs  "));
    w->MyButton1->click();
    EXPECT_FALSE(Forms::isLoaded<FrmCreditCard>());
    // The send window unloads once its request is done, so the peer's recorded requests are
    // complete after this wait.
    ASSERT_TRUE(waitUnloaded<FrmSendCreditCard>());
    const QStringList sent = peer.requestTexts(57);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], QStringLiteral("57 4111-1111-1111-1111 0 03/") + twoDigits(yy + 2) +
                           QStringLiteral(" 05 Jo  Bloggs"));
    ASSERT_FALSE(boxes.shown().empty());
    EXPECT_TRUE(boxes.shown().back().prompt.startsWith(
        QStringLiteral("Credit Card payment request has been logged.\r\n")));
}

// The reference contains markup; the label must show it as typed and not render it.
TEST_F(CardWindowTest, TheServiceBPayDetailsAreShownAsPlainText) {
    peer.setPaymentReference(QStringLiteral("12345"), QStringLiteral("<b>987</b>"));
    FrmCreditCard* w = open();
    EXPECT_EQ(w->Label5->text(), QStringLiteral("Biller Code : "));
    // The details arrive from the service after the window opens, so the test polls for up to
    // 10000 ms until the reference label changes.
    ASSERT_TRUE(
        platform::waitUntil([&] { return w->Label6->text() != QStringLiteral("Ref : "); }, 10000));
    EXPECT_EQ(w->Label5->text(), QStringLiteral("Biller Code : 12345"));
    EXPECT_EQ(w->Label6->text(), QStringLiteral("Ref : <b>987</b>"));
    EXPECT_EQ(w->Label6->textFormat(), Qt::PlainText);
    EXPECT_EQ(peer.requestTexts(58).size(), 1);
}

}  // namespace
