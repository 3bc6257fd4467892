/*
 * Tests the sign-up window, which asks the service for a new account with request 51 and no login.
 * On success it hands the account number and password to the start-wizard host. AccountWizard
 * records what the window sets, and its initial "0" values reveal whether any setter ran. Other
 * tests cover the request line's fixed width, refusals, a request that is written but never
 * answered, and a second press while the window is still connecting, plus the pure applicant
 * checks and the layout of the details.
 */
#include "client/messaging/FrmSendGetAccount.h"

#include "accountpeer.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::DropRule;
namespace ui = platform::ui;

namespace {

struct AccountWizard : messaging::StartWizardHost {
    void SetClientAcNo(const QString& n) override { account = n; }
    void SetPassword(const QString& p) override { password = p; }
    QString account = QStringLiteral("0");
    QString password = QStringLiteral("0");
};

class SignUp : public AccountRequestTest {
protected:
    // Registers the recording wizard as the host the window reports to.
    SignUp() { hosts.startWizard = &wizard; }
    void ask(const QString& name = QStringLiteral("Ann Lee"),
             const QString& contact = QStringLiteral("0412345678")) {
        requestWindow<FrmSendGetAccount>()->AAASendMessage(
            0, 0, false, true, FrmSendGetAccount::ApplicantDetails(name, contact));
        ASSERT_TRUE(waitUnloaded<FrmSendGetAccount>());
    }
    AccountWizard wizard;
};

// The line pads the name and the contact with spaces to 204 characters. It goes on the first port,
// with no login request (code 2) before it, and the wizard receives the account number and
// password the peer issued.
TEST_F(SignUp, RequestLineIsTwoHundredAndFourCharactersWithoutLogin) {
    openSlots(1);
    peer.setNextAccountNumber(9000123);
    ask();
    const auto requests = requestsOf(51);
    ASSERT_EQ(requests.size(), 1);
    const QString expected = QStringLiteral("51  Ann Lee") + QString(93, QLatin1Char(' ')) +
                             QStringLiteral("0412345678") + QString(90, QLatin1Char(' '));
    EXPECT_EQ(requests[0].text, expected);
    EXPECT_EQ(requests[0].text.size(), 204);
    EXPECT_FALSE(requests[0].secondPort);
    EXPECT_TRUE(requestsOf(2).isEmpty());
    EXPECT_EQ(wizard.account, QStringLiteral("9000123"));
    EXPECT_EQ(wizard.password, peer.signUps().first().password);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SignUp, PasswordIsShownAsItsNumber) {
    openSlots(1);
    // The password field "000045678" reaches the wizard as the number 45678, with its leading
    // zeros gone.
    peer.addRule(AnswerRule{.code = 51, .text = QStringLiteral("51 Ok    123456   000045678")});
    ask();
    EXPECT_EQ(wizard.account, QStringLiteral("123456"));
    EXPECT_EQ(wizard.password, QStringLiteral("45678"));
}

TEST_F(SignUp, RefusalsAndOtherAnswersLeaveTheWizardAlone) {
    struct Case {
        const char* answer;
        const char* box;
    };
    openSlots(1);
    // An error with a reason shows it on a second line, while "51 Error X" shows only "Retrieve
    // Error ". An unexpected answer is shown after "0 Sent IMPORTANT : ", and a mismatched code
    // gives "Communication Error".
    for (const Case c : {Case{"51 Error No more accounts", "Retrieve Error \r\nNo more accounts"},
                         Case{"51 Error X", "Retrieve Error "},
                         Case{"51 Maybe later", "0 Sent IMPORTANT : Maybe later"},
                         Case{"52 Ok    123456   000045678", "Communication Error"}}) {
        // Faults and boxes are cleared each round, so each answer rule and each prompt stand
        // alone.
        peer.clearFaults();
        peer.addRule(AnswerRule{.code = 51, .text = QString::fromLatin1(c.answer)});
        boxes.clear();
        ask();
        EXPECT_EQ(boxes.prompts(), QStringList{QString::fromLatin1(c.box)}) << c.answer;
    }
    EXPECT_EQ(wizard.account, QStringLiteral("0"));
    EXPECT_EQ(wizard.password, QStringLiteral("0"));
}

TEST_F(SignUp, RequestWrittenIsNeverSentAgainToAnotherSlot) {
    openSlots(2);
    limits.answerMs = 800;
    // Slot 1 never answers within the 800 ms limit, and the request that was already written is
    // not repeated on slot 2.
    peer.addRule(AnswerRule{.code = 51, .slot = 1, .silent = true});
    ask();
    ASSERT_EQ(requestsOf(51).size(), 1);
    EXPECT_EQ(requestsOf(51)[0].slot, 1);
    // A dropped connection after the write ends it the same way.
    peer.clearFaults();
    peer.addDrop(DropRule{.afterAnswers = 0, .slot = 1});
    ask();
    ASSERT_EQ(requestsOf(51).size(), 2);
    EXPECT_EQ(requestsOf(51)[1].slot, 1);
    EXPECT_EQ(wizard.account, QStringLiteral("0"));
}

TEST_F(SignUp, ASecondPressWhileTheFirstStillConnectsAsksForTheAccount) {
    openSlots(1);
    peer.setNextAccountNumber(9000123);
    // The unresponsive slot holds the window in its connecting state until the title shows it, and
    // the second press comes then.
    peer.setUnresponsive(1, true);
    const QString details = FrmSendGetAccount::ApplicantDetails(QStringLiteral("Ann Lee"),
                                                                QStringLiteral("0412345678"));
    auto* w = requestWindow<FrmSendGetAccount>();
    w->AAASendMessage(0, 0, false, true, details);
    ASSERT_TRUE(platform::waitUntil(
        [&] { return w->windowTitle().startsWith(QStringLiteral("Connection 1  State")); }, 5000));
    peer.setUnresponsive(1, false);
    w->AAASendMessage(0, 0, false, true, details);
    ASSERT_TRUE(waitUnloaded<FrmSendGetAccount>());
    // The second press does not send a second request 51, and the one answer still reaches the
    // wizard.
    EXPECT_EQ(requestsOf(51).size(), 1);
    EXPECT_EQ(wizard.account, QStringLiteral("9000123"));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST(ApplicantDetails, WizardChecksAndTheFieldsThatNeverCut) {
    struct Case {
        QString name;
        QString contact;
        const char* box;
    };
    for (const Case& c :
         {Case{QStringLiteral("  Al  "), QStringLiteral("0412345678"), "Please supply a name"},
          Case{QStringLiteral("Ann"), QStringLiteral(" a@b.com "),
               "Please supply a contact email address or phone number."},
          Case{QStringLiteral("Ann"), QStringLiteral("a@bb.com"), ""}}) {
        EXPECT_EQ(FrmSendGetAccount::CheckApplicant(c.name, c.contact), QString::fromLatin1(c.box))
            << c.name.toStdString();
    }
    // A 150-character name is kept whole, and the contact starts right after it in a 250-character
    // block.
    const QString details = FrmSendGetAccount::ApplicantDetails(QString(150, QLatin1Char('n')),
                                                                QStringLiteral("x@y.example"));
    EXPECT_EQ(details.size(), 250);
    EXPECT_EQ(details.indexOf(QLatin1Char('x')), 150);  // column 155 of the line
}

}  // namespace
