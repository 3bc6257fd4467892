// Every command that talks to the SMS service, run from its own window against a service that
// fails: the user is told in one box, in front of the window the command came from, and the
// status bar says the service was not reached.
#include <poll.h>

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <string_view>

#include "client/contacts/FrmGroup.h"
#include "client/contacts/FrmSendList.h"
#include "client/contacts/FrmSendListSimple.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendCancelMessage.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/conversation.h"
#include "client/messaging/outbox.h"
#include "client/messaging/outboxrun.h"
#include "client/messaging/sentitems.h"
#include "client/records/MListsGeneral.h"
#include "client/records/clsGroupContact.h"
#include "client/records/clsSentItem.h"
#include "client/records/keptoutbox.h"
#include "client/records/programend.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/pickuprun.h"
#include "client/sendpane/historygrid.h"
#include "client/sendpane/panes.h"
#include "client/sendpane/sendpane.h"
#include "client/sendpane/sentpane.h"
#include "client/shell/FrmUpdate.h"
#include "client/shell/installerlauncher.h"
#include "client/shell/tests/keypair.h"
#include "client/shell/traywindows.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/grid.h"
#include "setuptest.h"
#include "testpeers/ftp/ftppeer.h"

using namespace setuptest;
namespace ui = platform::ui;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::DropRule;

namespace {

enum class Fault { Refused, ClosesAtOnce, NeverAnswers, NoServerLeft, AnswersNonsense };

const char* faultName(Fault f) {
    switch (f) {
        case Fault::Refused:
            return "refused port";
        case Fault::ClosesAtOnce:
            return "peer closes at once";
        case Fault::NeverAnswers:
            return "peer never answers";
        case Fault::NoServerLeft:
            return "slots a server list left empty";
        case Fault::AnswersNonsense:
            return "login answered with nonsense";
    }
    return "";
}

class CommandFailures : public SetupFixture {
public:
    CommandFailures() {
        for (int s = 1; s <= 3; ++s) EXPECT_EQ(peer.addSlot(), s);
        save(QStringLiteral("AC1"), QString::number(Account));
        save(QStringLiteral("AC2"), Password);
        save(QStringLiteral("TimeZone"), QStringLiteral("4"));
        MSMS::RequestLimits() = {1500, 400, MSMS::ConversationLimits{}.quietMs};
        sendpane::SetDeliveryPicker([] { return QDateTime(QDate(2030, 1, 2), QTime(9, 30)); });
    }
    ~CommandFailures() override {
        sendpane::SetDeliveryPicker({});
        MSMS::RequestLimits() = MSMS::ConversationLimits{};
    }

    // The stored slots as the fault wants them, then the main window loaded from them.
    frmSMSClient* loadWith(Fault fault) {
        for (int s = 1; s <= 3; ++s) {
            save(QStringLiteral("S%1").arg(s), QStringLiteral("127.0.0.1"));
            save(QStringLiteral("P%1").arg(s), QString::number(peer.port(s)));
        }
        switch (fault) {
            case Fault::Refused:
                for (int s = 1; s <= 3; ++s) peer.setRefusing(s, true);
                break;
            case Fault::ClosesAtOnce:
                peer.addDrop(DropRule{.afterAnswers = 0, .connections = -1});
                break;
            case Fault::NeverAnswers:
                peer.addRule(AnswerRule{.code = 2, .silent = true});
                break;
            case Fault::AnswersNonsense:
                peer.addRule(AnswerRule{.code = 2, .text = QStringLiteral("xx")});
                break;
            case Fault::NoServerLeft:
                // As a server list leaves them: the first refuses, the second names an address
                // that cannot be a server (the loaded form of an empty second slot is the
                // operator's, which a test must not reach), the third is empty.
                peer.setRefusing(1, true);
                save(QStringLiteral("S2"), QStringLiteral("0:0:0:0:0:0:0:0"));
                save(QStringLiteral("P2"), QStringLiteral("0"));
                save(QStringLiteral("S3"), QStringLiteral("0.0.0.0"));
                save(QStringLiteral("P3"), QStringLiteral("0"));
                break;
        }
        frmSMSClient* w = load();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        // A success earlier in the day.
        emit messaging::Notices().connectionStatusChanged(true);
        EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Connected"));
        return w;
    }

    // What the question names for each slot the fault leaves failing; the balance is asked on
    // the slot's second port.
    QStringList slotTroubles(Fault fault, const char* command) {
        const int offset = std::string_view(command) == "balance" ? 1 : 0;
        const int failing = fault == Fault::NoServerLeft ? 1 : 3;
        const QString what =
            fault == Fault::ClosesAtOnce ? QStringLiteral("closed the connection before it answered.")
            : fault == Fault::NeverAnswers
                ? QStringLiteral("did not answer within %1 seconds.")
                      .arg(MSMS::RequestLimits().answerMs / 1000.0)
                : QStringLiteral("refused the connection.");
        QStringList out;
        for (int s = 1; s <= failing; ++s)
            out << QStringLiteral("Server %1 (127.0.0.1:%2) %3").arg(s).arg(peer.port(s) + offset).arg(what);
        return out;
    }

    static void bringToFront(QWidget* window) {
        window->show();
        window->raise();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }

    static bool requestsOver() {
        return platform::waitUntil(
            [] {
                for (QWidget* top : ui::Forms::loaded())
                    if (qobject_cast<MSMS::RequestWindow*>(top)) return false;
                return !MSMS::BatchSends().busy();
            },
            20000);
    }

    // A sent message of the signed-in account, delivered later when `delayed`; its key.
    static qint32 sentRow(qint32 msgId, bool delayed) {
        clsSentItem item;
        item.MsgID(msgId);
        item.ToPhone(QStringLiteral("0412000%1").arg(msgId));
        item.ToName(QStringLiteral("Name"));
        item.MessageSent(QStringLiteral("Hello"));
        item.DateSent(QDateTime::currentDateTime());
        if (delayed) item.WhenToDeliver(QDateTime::currentDateTime().addDays(3));
        item.Save();
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        auto rs = cn.query(QStringLiteral("SELECT MAX(SentItemRecordNo) AS n FROM SentSMSMessage"));
        return static_cast<qint32>(rs.number(QStringLiteral("n")));
    }

    // A group of three, made once in this test's data.
    qint32 makeGroup() {
        qint32& made = madeGroup_;
        if (made) return made;
        MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
        const qint32 n = MListsGeneral::AddListEntry(QStringLiteral("Staff"),
                                                     QStringLiteral("GroupTitles"), QString());
        MListsGeneral::CreateGroupTable(n);
        for (const char* phone : {"0412345601", "0412345602", "0412345603"}) {
            clsGroupContact c;
            c.Surname(QStringLiteral("Smith"));
            c.Firstname(QString::fromLatin1(phone).right(2));
            c.MobilePhone(QString::fromLatin1(phone));
            c.ListID(n);
            c.SaveRecord();
        }
        made = n;
        return n;
    }

    static void chooseSentRow(frmSMSClient* w, qint32 key) {
        w->MyBBar_Click(1);
        w->VSFGSent_Load();
        auto* grid = w->sentPane->VSFGSent;
        const int col = grid->ColIndex(QStringLiteral("SentItemRecordNo"));
        for (int r = 1; r < grid->Rows(); ++r)
            if (grid->TextMatrix(r, col).toInt() == key) {
                const QModelIndex i = grid->model()->index(r - 1, 1);
                grid->selectionModel()->setCurrentIndex(
                    i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
    }

private:
    qint32 madeGroup_ = 0;
};

struct Command {
    const char* name;
    // A service out of reach is the question whether to try again; otherwise the request's
    // own box tells it.
    bool asks;
    // Makes the request from its window the way the user does; returns that window.
    std::function<QWidget*(CommandFailures&, frmSMSClient*)> run;
};

}  // namespace

// Every command, made from its window the way the user makes it.
std::vector<Command> userCommands() {
    return {
        {"send", true,
         [](CommandFailures& t, frmSMSClient* w) -> QWidget* {
             w->MyBBar_Click(0);
             t.bringToFront(w);
             w->sendPane->TxtNumber->setText(QStringLiteral("0412000001"));
             w->sendPane->TxtMessage->setPlainText(QStringLiteral("Hello"));
             w->sendPane->Command2->click();
             return w;
         }},
        {"delayed send", true,
         [](CommandFailures& t, frmSMSClient* w) -> QWidget* {
             w->MyBBar_Click(0);
             t.bringToFront(w);
             w->sendPane->TxtNumber->setText(QStringLiteral("0412000001"));
             w->sendPane->TxtMessage->setPlainText(QStringLiteral("Later"));
             w->sendPane->BtnScheduledSend->click();
             return w;
         }},
        {"group send", true,
         [](CommandFailures& t, frmSMSClient*) -> QWidget* {
             const qint32 g = t.makeGroup();
             auto* group = ui::Forms::instance<FrmGroup>();
             EXPECT_TRUE(group->ChooseGroup(g));
             t.bringToFront(group);
             group->Text2->setPlainText(QStringLiteral("Hi all"));
             group->MyButton1->click();
             return group;
         }},
        {"message file review (reminders)", true,
         [](CommandFailures& t, frmSMSClient*) -> QWidget* {
             QDir().mkpath(QStringLiteral("Send"));
             QFile f(QStringLiteral("Send/Send1.csv"));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("R1,0412000002,Rae,,One\r\n");
             f.close();
             reminders::ScanCsvPickupFolder();
             FrmSMSPickup* review = nullptr;
             for (QWidget* top : ui::Forms::loaded())
                 if (auto* p = qobject_cast<FrmSMSPickup*>(top)) review = p;
             EXPECT_NE(review, nullptr);
             if (!review) return nullptr;
             t.bringToFront(review);
             review->Command7->click();
             return review;
         }},
        {"balance", true,
         [](CommandFailures& t, frmSMSClient* w) -> QWidget* {
             t.bringToFront(w);
             w->CommandBars1_Execute(w->CommandBars1->FindControl(102, true));
             return w;
         }},
        {"status", false,
         [](CommandFailures& t, frmSMSClient* w) -> QWidget* {
             CommandFailures::chooseSentRow(w, CommandFailures::sentRow(701, false));
             t.bringToFront(w);
             w->sentPane->BtnCheckStatus->click();
             return w;
         }},
        {"cancel", false,
         [](CommandFailures& t, frmSMSClient* w) -> QWidget* {
             CommandFailures::chooseSentRow(w, CommandFailures::sentRow(702, true));
             t.bringToFront(w);
             w->sentPane->BtnCancelSend->click();
             return w;
         }},
        {"replies", false,
         [](CommandFailures& t, frmSMSClient* w) -> QWidget* {
             t.bringToFront(w);
             w->Command9_Click();
             return w;
         }},
        {"setup test", false,
         [](CommandFailures& t, frmSMSClient* w) -> QWidget* {
             w->MyBBar_Click(5);
             t.bringToFront(w);
             w->CmdTestUserLogin_Click();
             return w;
         }},
    };
}

TEST_F(CommandFailures, EachCommandTellsItsFailureOnceInFrontOfItsWindow) {
    const std::vector<Command> commands = userCommands();
    for (Fault fault : {Fault::Refused, Fault::ClosesAtOnce, Fault::NeverAnswers,
                        Fault::NoServerLeft, Fault::AnswersNonsense}) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + ", " + faultName(fault));
            peer.clearFaults();
            for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
            boxes.clear();
            frmSMSClient* w = loadWith(fault);
            // The request windows up as the box shows, with the window each stands above.
            std::vector<QWindow*> above;
            boxes.onShow([&](const ui::ShownBox&) {
                for (QWidget* top : ui::Forms::loaded())
                    if (qobject_cast<MSMS::RequestWindow*>(top) && top->isVisible())
                        above.push_back(top->windowHandle()->transientParent());
            });
            QWidget* from = c.run(*this, w);
            ASSERT_TRUE(requestsOver());
            const auto& shown = boxes.shown();
            QStringList titled;
            for (const auto& b : boxes.shown()) titled << b.title + QStringLiteral(": ") + b.prompt;
            const std::string said = titled.join(QStringLiteral(" | "))
                                         .replace(QStringLiteral("\r\n"), QStringLiteral(" / "))
                                         .toStdString();
            EXPECT_EQ(shown.size(), 1u) << said;
            if (!shown.empty()) {
                // A service that answers, wrongly, was reached: its own box says so.
                if (c.asks && fault != Fault::AnswersNonsense) {
                    EXPECT_EQ(shown[0].prompt, MSMS::TryAgainQuestion(slotTroubles(fault, c.name)))
                        << said;
                    EXPECT_EQ(shown[0].title, QStringLiteral("Send Error"));
                }
                EXPECT_EQ(shown[0].owner, from)
                    << (shown[0].owner ? shown[0].owner->objectName().toStdString() : "none");
            }
            // A send's progress is up while it is asked whether to try again.
            if (c.asks && fault != Fault::AnswersNonsense) {
                EXPECT_FALSE(above.empty());
            }
            for (QWindow* owner : above) EXPECT_EQ(owner, from->windowHandle());
            EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Not Logged In"));
            EXPECT_TRUE(peer.requestTexts(1).isEmpty());
            ui::Forms::unloadAll();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QFile::remove(QStringLiteral("Send/Send1.csv"));
        }
    }
}

// The first slot fails before its login is answered, or cannot be a server at all; the second
// serves. Every command goes on there, and nothing tells the user of a failure.
TEST_F(CommandFailures, EachCommandGoesOnAtTheNextSlotWhenTheFirstFailsBeforeItsLogin) {
    enum class First { Closes, Resets, Silent, Refuses, UnspecifiedWithPort, PortTooLarge,
                       DoesNotResolve };
    const struct {
        const char* name;
        First first;
    } firstSlots[] = {
        {"closes at once", First::Closes},
        {"resets at once", First::Resets},
        {"never answers the login", First::Silent},
        {"refuses", First::Refuses},
        {"the unspecified address with a port", First::UnspecifiedWithPort},
        {"localhost port 65536", First::PortTooLarge},
        {"a host name that does not resolve", First::DoesNotResolve},
    };
    const std::vector<Command> commands = userCommands();
    for (const auto& slot : firstSlots) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + ", first slot " + slot.name);
            peer.clearFaults();
            for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
            boxes.clear();
            for (int s = 1; s <= 3; ++s) {
                save(QStringLiteral("S%1").arg(s), QStringLiteral("127.0.0.1"));
                save(QStringLiteral("P%1").arg(s), QString::number(peer.port(s)));
            }
            switch (slot.first) {
                case First::Closes:
                    peer.addDrop(DropRule{.afterAnswers = 0, .slot = 1, .connections = -1});
                    break;
                case First::Resets:
                    peer.addDrop(
                        DropRule{.afterAnswers = 0, .reset = true, .slot = 1, .connections = -1});
                    break;
                case First::Silent:
                    peer.addRule(AnswerRule{.code = 2, .slot = 1, .silent = true});
                    break;
                case First::Refuses:
                    peer.setRefusing(1, true);
                    break;
                case First::UnspecifiedWithPort:
                    save(QStringLiteral("S1"), QStringLiteral("0.0.0.0"));
                    peer.setRefusing(1, true);
                    break;
                case First::PortTooLarge:
                    save(QStringLiteral("S1"), QStringLiteral("localhost"));
                    save(QStringLiteral("P1"), QStringLiteral("65536"));
                    break;
                case First::DoesNotResolve:
                    save(QStringLiteral("S1"), QStringLiteral("no-such-host.invalid"));
                    break;
            }
            frmSMSClient* w = load();
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            emit messaging::Notices().connectionStatusChanged(false);
            const qsizetype before = peer.requests().size();
            c.run(*this, w);
            ASSERT_TRUE(requestsOver());
            for (const auto& b : boxes.shown()) {
                EXPECT_NE(b.prompt, MSMS::TryAgainQuestion());
                EXPECT_FALSE(b.prompt.contains(QLatin1String("not completed")) ||
                             b.prompt.contains(QLatin1String("No message was sent")) ||
                             b.prompt.contains(QLatin1String("Error No.")) ||
                             b.prompt.contains(QLatin1String("Communication Error")))
                    << b.title.toStdString() << ": " << b.prompt.toStdString();
            }
            const auto requests = peer.requests();
            EXPECT_TRUE(std::any_of(requests.begin() + before, requests.end(),
                                    [](const auto& r) { return r.slot == 2; }));
            EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Connected"));
            ui::Forms::unloadAll();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QFile::remove(QStringLiteral("Send/Send1.csv"));
        }
    }
}

// Asked whether to try again, the user says Yes and the service fails the same way: the
// question comes again, as it did the first time, and No then ends the command.
TEST_F(CommandFailures, TryingAgainAfterAFailureIsAskedAgainWhenItFailsAgain) {
    const std::vector<Command> commands = userCommands();
    for (Fault fault : {Fault::Refused, Fault::ClosesAtOnce, Fault::NeverAnswers}) {
        for (const Command& c : commands) {
            if (!c.asks) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + faultName(fault));
            peer.clearFaults();
            for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
            // A script of this round's own answers, so none is left for the next.
            ui::MsgBoxScript asked;
            asked.answer(ui::Yes).answer(ui::No);
            frmSMSClient* w = loadWith(fault);
            c.run(*this, w);
            ASSERT_TRUE(requestsOver());
            QStringList said;
            for (const auto& b : asked.shown())
                said << (b.title + QStringLiteral(": ") + b.prompt.left(60));
            EXPECT_EQ(asked.shown().size(), 2u) << said.join(QStringLiteral(" | ")).toStdString();
            for (const auto& b : asked.shown())
                EXPECT_EQ(b.prompt, MSMS::TryAgainQuestion(slotTroubles(fault, c.name)));
            EXPECT_EQ(asked.unusedAnswers(), 0u);
            EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Not Logged In"));
            ui::Forms::unloadAll();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QFile::remove(QStringLiteral("Send/Send1.csv"));
        }
    }
}

// What the error log says of a failed command names the server that failed and how: a refused
// first server is not logged as a server that closed the connection, nor as a server never tried.
TEST_F(CommandFailures, TheErrorLogNamesTheServerThatFailedAndHow) {
    const std::vector<Command> commands = userCommands();
    for (const Command& c : commands) {
        if (!c.asks) continue;
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
        boxes.clear();
        QFile::remove(QStringLiteral("Client Send Errors.Txt"));
        frmSMSClient* w = loadWith(Fault::NoServerLeft);
        c.run(*this, w);
        ASSERT_TRUE(requestsOver());
        QFile log(QStringLiteral("Client Send Errors.Txt"));
        const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll())
                                                           : QString();
        EXPECT_FALSE(text.contains(QLatin1String("closed the connection"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Server 2"))) << text.toStdString();
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(QStringLiteral("Send/Send1.csv"));
    }
}

// The window a command came from is closed to the tray while the request waits for the service:
// the failure is still told, in a box standing on its own (nothing left to stand above), and the
// error log has its line, rather than the progress going away with no word.
TEST_F(CommandFailures, AFailureIsToldWhenItsWindowWasClosedToTheTray) {
    std::vector<Command> commands = userCommands();
    commands.push_back({"setup balance", true, [](CommandFailures& t, frmSMSClient* w) {
                            w->MyBBar_Click(5);
                            t.bringToFront(w);
                            w->setupPane->CmdBalance->click();
                            return static_cast<QWidget*>(w);
                        }});
    for (Fault fault : {Fault::NeverAnswers, Fault::ClosesAtOnce}) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + ", " + faultName(fault));
            peer.clearFaults();
            for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
            boxes.clear();
            boxes.onShow({});
            QFile::remove(QStringLiteral("Client Send Errors.Txt"));
            frmSMSClient* w = loadWith(fault);
            QWidget* from = c.run(*this, w);
            if (from != w) {
                // Only the main window goes to the tray. The request is let end first, so it
                // cannot ask its question during the next command's.
                EXPECT_TRUE(requestsOver());
                ui::Forms::unloadAll();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QFile::remove(QStringLiteral("Send/Send1.csv"));
                continue;
            }
            QStringList owners;
            boxes.onShow([&](const ui::ShownBox& b) {
                owners << (b.owner ? QString::fromLatin1(b.owner->metaObject()->className()) +
                                         (b.owner->isVisible() ? QStringLiteral(" shown")
                                                               : QStringLiteral(" hidden"))
                                   : QString());
            });
            w->close();
            ASSERT_TRUE(requestsOver());
            QStringList said;
            for (const auto& b : boxes.shown()) said << b.title + QStringLiteral(": ") + b.prompt;
            // Told once: one question, not one for each part of the request that gave up.
            EXPECT_EQ(boxes.shown().size(), 1u) << said.join(QStringLiteral(" | ")).toStdString();
            // Nothing hidden owns it: the window in the tray is on its way out.
            for (const QString& o : owners)
                EXPECT_TRUE(o.isEmpty() || o.endsWith(QLatin1String(" shown"))) << o.toStdString();
            QFile log(QStringLiteral("Client Send Errors.Txt"));
            EXPECT_TRUE(log.open(QIODevice::ReadOnly) && log.size() > 0);
            ui::Forms::unloadAll();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// Exit from the tray while a send waits for the service's answer: the question says the send is
// on its way, not that the message was never sent; No keeps the program and the send goes on.
// With no send on its way, a message left typed is still the one asked about.
TEST_F(CommandFailures, ExitWhileASendWaitsForItsAnswerSaysTheSendIsOnItsWay) {
    const QString lose = QStringLiteral(
        "The message you are writing has not been sent.\r\n\r\nExit SMS Orlimar and lose it?");
    frmSMSClient* w = loadWith(Fault::NeverAnswers);
    userCommands()[0].run(*this, w);  // the Send pane's Send
    ASSERT_TRUE(MSMS::BatchSends().busy());
    w->close();
    mainwindow::MainWindowWindows host;
    boxes.clear();
    boxes.answer(ui::No);
    EXPECT_FALSE(host.MayEnd());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].prompt, lose);
    EXPECT_TRUE(boxes.shown()[0].prompt.contains(QLatin1String("being sent")))
        << boxes.shown()[0].prompt.toStdString();
    EXPECT_TRUE(MSMS::BatchSends().busy());
    boxes.answer(ui::No);  // the failure's question: not again
    ASSERT_TRUE(requestsOver());

    // The send over, a message typed afresh is the one asked about.
    boxes.clear();
    w = ui::Forms::loadedOrNull<frmSMSClient>();
    if (!w) w = host.loaded();
    ASSERT_NE(w, nullptr);
    w->sendPane->TxtMessage->setPlainText(QStringLiteral("Not sent yet"));
    boxes.answer(ui::No);
    EXPECT_FALSE(host.MayEnd());
    EXPECT_EQ(boxes.prompts(), QStringList{lose});
    ui::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A batch whose connection breaks part-way leaves the status bar saying the service is out of
// reach; the next batch that the service takes whole says it is connected again.
TEST_F(CommandFailures, TheStatusBarTellsHowTheLastBatchEnded) {
    const std::vector<Command> commands = userCommands();
    for (int which : {0, 2}) {  // the Send pane's Send, a group's send
        const Command& c = commands[which];
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
        boxes.clear();
        frmSMSClient* w = loadWith(Fault::Refused);
        for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
        // The login (and a group's first message) answered, then every connection breaks.
        peer.addDrop(DropRule{.afterAnswers = which == 0 ? 1 : 2, .connections = -1});
        c.run(*this, w);
        ASSERT_TRUE(requestsOver());
        EXPECT_FALSE(boxes.shown().empty());
        EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Not Logged In"));

        peer.clearFaults();
        boxes.clear();
        c.run(*this, w);
        ASSERT_TRUE(requestsOver());
        EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Connected"))
            << boxes.prompts().join(u'|').toStdString();
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Every window that sends a batch, eight rows, the service gone after the login and three
// messages: the three it took leave the window, and so do the five it did not, which are kept
// and go on their own, once, when the service is back; the window says so, and offers none of
// them to another Send (a second press at once sends nothing of them).
TEST_F(CommandFailures, AfterABrokenSendTheRestGoesOnItsOwnOnce) {
    struct ListCase {
        const char* name;
        // Lists one row per phone and shows the window; returns its Send button.
        std::function<QPushButton*(const QStringList& phones)> load;
    };
    reminders::OutboxRun::SetRetryDelays(200, 1000);
    const std::vector<ListCase> lists = {
        {"simple list",
         [](const QStringList& phones) {
             auto* w = ui::Forms::instance<FrmSendListSimple>();
             for (const QString& p : phones) w->AAAAddMessage(p, QStringLiteral("Hello"));
             w->show();
             return w->Command7;
         }},
        {"message-builder list",
         [](const QStringList& phones) {
             auto* w = ui::Forms::instance<FrmSendList>();
             w->VSFlexGrid1->setRows(int(phones.size()) + 1);
             for (int r = 1; r <= int(phones.size()); ++r) {
                 w->VSFlexGrid1->setTextMatrix(r, 1, phones[r - 1]);
                 w->VSFlexGrid1->setTextMatrix(r, 2, QStringLiteral("Lee"));
                 w->VSFlexGrid1->setTextMatrix(r, 3, QStringLiteral("Hello"));
             }
             w->show();
             return w->CmdSendMessages;
         }},
        {"group",
         [](const QStringList& phones) {
             MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
             const qint32 n = MListsGeneral::AddListEntry(
                 QStringLiteral("Eight"), QStringLiteral("GroupTitles"), QString());
             MListsGeneral::CreateGroupTable(n);
             for (const QString& phone : phones) {
                 clsGroupContact c;
                 c.Surname(QStringLiteral("Smith"));
                 c.Firstname(phone.right(2));
                 c.MobilePhone(phone);
                 c.ListID(n);
                 c.SaveRecord();
             }
             auto* group = ui::Forms::instance<FrmGroup>();
             EXPECT_TRUE(group->ChooseGroup(n));
             group->Text2->setPlainText(QStringLiteral("Hi all"));
             group->show();
             return group->MyButton1;
         }},
        {"Send pane",
         [this](const QStringList& phones) {
             auto* w = ui::Forms::loadedOrNull<frmSMSClient>();
             EXPECT_NE(w, nullptr);
             if (!w) return static_cast<QPushButton*>(nullptr);
             w->MyBBar_Click(0);
             bringToFront(w);
             for (const QString& p : phones) w->sendPane->AAAAdd2Send2List(p, 0);
             w->sendPane->TxtMessage->setPlainText(QStringLiteral("Hello"));
             return w->sendPane->Command2;
         }},
        {"reminders' review",
         [](const QStringList& phones) {
             auto* w = ui::Forms::instance<FrmSMSReminder>();
             const qint32 day = static_cast<qint32>(QDate(1899, 12, 30).daysTo(QDate(2030, 1, 7)));
             for (const QString& p : phones)
                 w->AAAAddFrontDeskRecipient(0, QStringLiteral("Lee"), p.right(2), day,
                                             QStringLiteral("9:00 AM"), QStringLiteral("Dr A"), p,
                                             0, 0);
             w->AAFrontDeskReminders(false);
             w->TxtTemplate->setPlainText(QStringLiteral("See you <<Day>> <<Time>>"));
             w->Command8->click();
             return w->Command7;
         }},
        {"pickup review",
         [](const QStringList& phones) -> QPushButton* {
             QDir().mkpath(QStringLiteral("Send"));
             QFile f(QStringLiteral("Send/Send1.csv"));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             for (const QString& p : phones)
                 f.write(QStringLiteral("R%1,%2,Rae,,Hello\r\n").arg(p.right(2), p).toLatin1());
             f.close();
             reminders::ScanCsvPickupFolder();
             for (QWidget* top : ui::Forms::loaded())
                 if (auto* p = qobject_cast<FrmSMSPickup*>(top)) return p->Command7;
             ADD_FAILURE() << "no review";
             return nullptr;
         }},
    };
    QStringList phones, onTheLine;  // as listed, and as the request lines carry them
    for (int i = 1; i <= 8; ++i) {
        phones << QStringLiteral("04123456%1").arg(i, 2, 10, QChar(u'0'));
        onTheLine << QStringLiteral("614123456%1").arg(i, 2, 10, QChar(u'0'));
    }
    const QStringList notReached = onTheLine.mid(3);  // the fourth in doubt, and the four after it
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
        frmSMSClient* w = loadWith(Fault::Refused);
        for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
        QPushButton* send = c.load(phones);
        ASSERT_NE(send, nullptr);
        peer.addDrop(DropRule{.afterAnswers = 4, .connections = 1});
        peer.addDrop(DropRule{.afterAnswers = 0, .connections = -1});
        boxes.clear();
        // Presses Send and waits for the batch; the numbers the service was sent.
        const auto press = [&] {
            const qsizetype before = peer.messages().size();
            send->click();
            EXPECT_TRUE(requestsOver());
            QStringList to;
            for (qsizetype i = before; i < peer.messages().size(); ++i)
                to << peer.messages()[i].line.phone;
            return to;
        };
        const qsizetype earlier = peer.messages().size();  // the lists before this one
        EXPECT_EQ(press(), onTheLine.mid(0, 3));
        EXPECT_TRUE(boxes.prompts().join(u'|').contains(QLatin1String("sends them on its own")))
            << boxes.prompts().join(u'|').toStdString();
        peer.clearFaults();
        // Her second press, before the kept run has taken the rest up: none of it goes with it.
        if (send->isEnabled()) {
            EXPECT_EQ(press(), QStringList{});
        }
        // Nor does the background's look for runs left unfinished (as at a start): the run is
        // this copy's, and alive.
        for (const QString& kind : {MSMS::BatchRunKind, reminders::PickupRunKind})
            EXPECT_EQ(MSMS::OutboxRun::ResumeWaiting(kind, MSMS::ConversationContext::Program()),
                      0);
        ASSERT_TRUE(platform::waitUntil(
            [&] { return peer.messages().size() >= earlier + onTheLine.size(); }, 30000));
        // Nothing is under way and no kept run is left to send: a second copy had to come
        // before these ended.
        EXPECT_TRUE(requestsOver());
        EXPECT_TRUE(platform::waitUntil(
            [] {
                for (const QString& kind : {MSMS::BatchRunKind, reminders::PickupRunKind})
                    if (!records::KeptOutbox::Unfinished(kind).isEmpty()) return false;
                return !MSMS::BatchSends().busy();
            },
            30000));
        QStringList to;
        for (qsizetype i = earlier + 3; i < peer.messages().size(); ++i)
            to << peer.messages()[i].line.phone;
        EXPECT_EQ(to, notReached);
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(QStringLiteral("Send/Send1.csv"));
        Q_UNUSED(w);
    }
    reminders::OutboxRun::SetRetryDelays(5000, 120000);
}

namespace {

// ---- An update that must close the program ----------------------------------------------------

// Records each start and says it started; nothing runs.
class RecordingLauncher : public updateservice::InstallerLauncher {
public:
    int starts = 0;
    int sentAtStart = -1;
    std::function<int()> sent;
    bool Start(int, int, const QString&, QString*, platform::files::UniqueFd*) override {
        ++starts;
        if (sent) sentAtStart = sent();
        return true;
    }
};

enum class AtQuestion { EndNow, Wait, WaitThenStop, KeepTyped };

struct UpdateCloseCase {
    const char* name;
    bool groupSend;  // a group send of 20 runs when Update is pressed
    AtQuestion answer;
    const char* asked;  // in the question asked first
    bool started;       // the installer started
    bool ended;         // the program ended
    int sentAtStart;    // the messages the service had when the installer started; -1 any
};

// An update on the FTP peer whose Update.inf says the program must close, signed by the
// publisher the settings trust, and a group of twenty to send.
class UpdateThatCloses : public CommandFailures {
protected:
    void SetUp() override {
        ASSERT_TRUE(ftp.started());
        const QByteArray installer(4000, 'i');
        const QByteArray manifest =
            QStringLiteral("[Manifest]\r\nFile=Setup.bin\r\nVersion=999.0.0\r\nSHA256=%1\r\n")
                .arg(QString::fromLatin1(
                    QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()))
                .toUtf8();
        ftp.put(QStringLiteral("pub/Setup.bin"), installer);
        ftp.put(QStringLiteral("pub/Setup.bin.manifest"), manifest);
        ftp.put(QStringLiteral("pub/Setup.bin.manifest.sig"), publisher.sign(manifest));
        ftp.put(QStringLiteral("updates/Update.inf"),
                QByteArray("[Version]\r\nVersion=999.0.0\r\nDownloadSite=127.0.0.1\r\n"
                           "DownloadPath=/pub\r\nDownloadFile=Setup.bin\r\n"
                           "CloseProgramBeforeUpdate=Yes\r\n"));
        QFile settings(QStringLiteral("UpdateSettings.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("127.0.0.1\r\nupdates/\r\n%1\r\n").arg(ftp.port()).toUtf8());
        settings.close();
        const QString app = QCoreApplication::applicationName();
        platform::settings::SaveSetting(app, QStringLiteral("Update"), QStringLiteral("PublicKey"),
                                        QString::fromUtf8(publisher.publicPem()));
        platform::settings::SaveSetting(app, QStringLiteral("Update"),
                                        QStringLiteral("PlainFtpHosts"),
                                        QStringLiteral("127.0.0.1"));
        // The tray asks the main window before the program ends, as in the program.
        shell::SetTrayWindows(&windows);
        launcher.sent = [this] { return static_cast<int>(peer.messages().size()); };
        updateservice::setInstallerLauncher(&launcher);
        records::setProgramEndHandler([this](int code) {
            endedWith = code;
            sentAtEnd = static_cast<int>(peer.messages().size());
        });
    }
    void TearDown() override {
        shell::SetTrayWindows(nullptr);
        updateservice::setInstallerLauncher(nullptr);
        records::setProgramEndHandler({});
    }
    qint32 groupOf20() {
        MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
        const qint32 n = MListsGeneral::AddListEntry(QStringLiteral("Clinic"),
                                                     QStringLiteral("GroupTitles"), QString());
        MListsGeneral::CreateGroupTable(n);
        for (int i = 0; i < 20; ++i) {
            clsGroupContact c;
            c.Surname(QStringLiteral("Patient"));
            c.Firstname(QString::number(i));
            c.MobilePhone(QStringLiteral("04123456%1").arg(i, 2, 10, QLatin1Char('0')));
            c.ListID(n);
            c.SaveRecord();
        }
        return n;
    }

    ftppeer::FtpServer ftp;
    shelltest::KeyPair publisher;
    RecordingLauncher launcher;
    mainwindow::MainWindowWindows windows;
    int endedWith = -1;
    int sentAtEnd = -1;
};

class UpdateCloses : public UpdateThatCloses,
                     public ::testing::WithParamInterface<UpdateCloseCase> {};

// Update asks before it ends the program exactly as the tray's Exit does: a group send under way
// (its messages answered slowly by the service) or a message being written. She may end at
// once, wait for the send (the installer starts once the last message is answered), give the
// update up while it waits, or keep her message; nothing ends the program unasked.
TEST_P(UpdateCloses, AsksAsExitDoesAndWaitsForTheSendOrGivesUp) {
    const UpdateCloseCase& c = GetParam();
    // Slow enough that the send still runs when the download is done, on a loaded machine too.
    MSMS::RequestLimits().answerMs = 3000;
    peer.addRule(AnswerRule{.code = 1, .delayMs = 600});
    frmSMSClient* w = loadWith(Fault::Refused);
    for (int s = 1; s <= 3; ++s) peer.setRefusing(s, false);
    if (c.groupSend) {
        const qint32 g = groupOf20();
        auto* group = ui::Forms::instance<FrmGroup>();
        ASSERT_TRUE(group->ChooseGroup(g));
        group->Text2->setPlainText(QStringLiteral("The clinic is closed on Friday"));
        group->MyButton1->click();
        ASSERT_TRUE(platform::waitUntil([&] { return peer.messages().size() >= 2; }, 20000));
        ASSERT_TRUE(MSMS::BatchSends().busy());
    } else {
        w->sendPane->TxtMessage->setPlainText(QStringLiteral("Half a message"));
    }
    // The FTP peer's own login.
    FrmUpdate* u = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), QStringLiteral("pa55word"));
    boxes.clear();
    u->Command1_Click();
    ASSERT_EQ(u->findChild<QLabel*>(QStringLiteral("Label3"))->text(),
              QStringLiteral("Status: Update Available"))
        << boxes.prompts().join(u'|').toStdString();
    boxes.clear();
    if (c.groupSend) {
        ASSERT_TRUE(MSMS::BatchSends().busy());
    }
    QStringList asked;
    boxes.onShow([&](const ui::ShownBox& b) { asked << b.prompt; });
    // While the window waits for the send, Stop Transfer gives the update up.
    QTimer stop;
    if (c.answer == AtQuestion::WaitThenStop) {
        QObject::connect(&stop, &QTimer::timeout, u, [u] {
            auto* button = u->findChild<QPushButton*>(QStringLiteral("Command3"));
            if (u->findChild<QLabel*>(QStringLiteral("Label3"))
                    ->text()
                    .contains(QLatin1String("Waiting for the send")) &&
                button->isEnabled())
                button->click();
        });
        stop.start(20);
    }
    boxes.answer(ui::OK);  // the update's own warning that the program will close
    boxes.answer(c.answer == AtQuestion::EndNow ? ui::Yes : ui::No);
    boxes.answer(ui::OK);
    u->Command2_Click();
    ASSERT_GE(asked.size(), 2) << asked.join(u'|').toStdString();
    EXPECT_TRUE(asked[0].contains(QLatin1String("this program will close")));
    EXPECT_TRUE(asked[1].contains(QLatin1String(c.asked))) << asked[1].toStdString();
    EXPECT_EQ(launcher.starts, c.started ? 1 : 0) << asked.join(u'|').toStdString();
    EXPECT_EQ(endedWith, c.ended ? 0 : -1);
    if (c.sentAtStart >= 0) {
        EXPECT_EQ(launcher.sentAtStart, c.sentAtStart);
    }
    if (!c.started) {
        EXPECT_TRUE(asked.back().contains(QLatin1String("you chose to keep it open")))
            << asked.back().toStdString();
    }
    // Ended at her word in the middle of the send, not after it.
    if (c.answer == AtQuestion::EndNow) {
        EXPECT_LT(sentAtEnd, 20);
    }
    boxes.onShow({});
    boxes.answer(ui::OK);  // the send's own word that it is done
    ASSERT_TRUE(requestsOver());
    ui::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCloses,
    ::testing::Values(
        UpdateCloseCase{"GroupSendEndNow", true, AtQuestion::EndNow, "being sent", true, true, -1},
        UpdateCloseCase{"GroupSendWait", true, AtQuestion::Wait, "being sent", true, true, 20},
        UpdateCloseCase{"GroupSendWaitThenStop", true, AtQuestion::WaitThenStop, "being sent",
                        false, false, -1},
        UpdateCloseCase{"MessageTypedKept", false, AtQuestion::KeepTyped, "lose it", false, false,
                        -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The child: one start of the program that sends the group its parent made and, once its parent
// has seen the first messages arrive, takes the update and ends the program at her word, the
// way the program ends.
TEST(UpdateEndChild, SendsTheGroupThenEndsForTheUpdate) {
    const QString folder = qEnvironmentVariable("ORLIMAR_UPDATE_CHILD_FOLDER");
    if (folder.isEmpty()) GTEST_SKIP() << "only run as the child of the update tests";
    qputenv("XDG_CONFIG_HOME", qgetenv("ORLIMAR_UPDATE_CHILD_CONFIG"));
    QDir::setCurrent(folder);
    ui::MsgBoxScript boxes;
    boxes.onShow([](const ui::ShownBox& b) {
        std::cout << "BOX " << b.prompt.simplified().toStdString() << std::endl;
    });
    mainwindowtest::RecordingActions actions;
    background::SetCycleActions(&actions);
    mainwindow::InstallStartWizardHost();
    mainwindow::MainWindowWindows windows;
    shell::SetTrayWindows(&windows);
    RecordingLauncher launcher;
    updateservice::setInstallerLauncher(&launcher);
    MSMS::RequestLimits().answerMs = 3000;
    auto* w = ui::Forms::instance<frmSMSClient>();
    w->others.ImportVersion1 = [] {};
    ASSERT_TRUE(w->Form_Load());
    auto* group = ui::Forms::instance<FrmGroup>();
    ASSERT_TRUE(group->ChooseGroup(qEnvironmentVariableIntValue("ORLIMAR_UPDATE_CHILD_GROUP")));
    group->Text2->setPlainText(QStringLiteral("The clinic is closed on Friday"));
    group->MyButton1->click();
    // The parent's word on the standard input, read without holding the send up.
    ASSERT_TRUE(platform::waitUntil(
        [] {
            pollfd in{0, POLLIN, 0};
            return ::poll(&in, 1, 0) > 0;
        },
        60000));
    ASSERT_TRUE(MSMS::BatchSends().busy());
    FrmUpdate* u = FrmUpdate::AAACheck4Updates(QStringLiteral("1234"), QStringLiteral("pa55word"));
    u->Command1_Click();
    boxes.answer(ui::OK);   // the update's own warning that the program will close
    boxes.answer(ui::Yes);  // end now, in the middle of the send
    u->Command2_Click();
    std::cout << "ENDED " << (records::ProgramEnding() ? "yes" : "no") << " installer "
              << launcher.starts << std::endl;
    shell::SetTrayWindows(nullptr);
    updateservice::setInstallerLauncher(nullptr);
    background::SetCycleActions(nullptr);
}

// A group send the update ended in its middle: at the next start the rest goes on its own, she
// is told of it, and every member has the message once, on the service and in Sent Items.
TEST_F(UpdateThatCloses, ASendItEndedGoesOnAtTheNextStartOnceAndSheIsTold) {
    MSMS::OutboxRun::SetRetryDelays(200, 1000);
    MSMS::RequestLimits().answerMs = 3000;
    peer.addRule(AnswerRule{.code = 1, .delayMs = 600});
    for (int s = 1; s <= 3; ++s) {
        save(QStringLiteral("S%1").arg(s), QStringLiteral("127.0.0.1"));
        save(QStringLiteral("P%1").arg(s), QString::number(peer.port(s)));
    }
    const qint32 g = groupOf20();
    platform::db::releaseIdleHandles();
    ASSERT_TRUE(platform::settings::FlushSettings());

    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLIMAR_UPDATE_CHILD_CONFIG"),
               qEnvironmentVariable("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("ORLIMAR_UPDATE_CHILD_FOLDER"), QDir::currentPath());
    env.insert(QStringLiteral("ORLIMAR_UPDATE_CHILD_GROUP"), QString::number(g));
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=UpdateEndChild.*")});
    QString output;
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            output += QString::fromUtf8(first.readAll());
            return peer.messages().size() >= 2 || first.state() == QProcess::NotRunning;
        },
        60000))
        << output.toStdString();
    first.write("go\n");
    EXPECT_TRUE(platform::waitUntil(
        [&] {
            output += QString::fromUtf8(first.readAll());
            return first.state() == QProcess::NotRunning;
        },
        90000));
    output += QString::fromUtf8(first.readAll());
    const qsizetype cut = peer.messages().size();
    ASSERT_TRUE(output.contains(QLatin1String("ENDED yes installer 1"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("being sent"))) << output.toStdString();
    EXPECT_LT(cut, 20) << output.toStdString();

    // The next start, whose background looks for what a stop left.
    boxes.clear();
    load();
    ASSERT_TRUE(platform::waitUntil(
        [] {
            MSMS::ResumeKeptBatches(MSMS::ConversationContext::Program());
            return records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        },
        90000))
        << "cut after " << cut;
    // Nothing is under way and no kept run is left to send: a second copy had to come before.
    std::map<QString, int> onTheService, inSentItems, once, loggedOnce;
    for (const auto& m : peer.messages()) ++onTheService[m.line.phone];
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        for (auto rs = cn.query(QStringLiteral("SELECT ToPhone FROM SentSMSMessage")); !rs.eof();
             rs.moveNext())
            ++inSentItems[rs.text(QStringLiteral("ToPhone"))];
    }
    for (int i = 0; i < 20; ++i) {
        once[QStringLiteral("614123456%1").arg(i, 2, 10, QLatin1Char('0'))] = 1;
        loggedOnce[QStringLiteral("04123456%1").arg(i, 2, 10, QLatin1Char('0'))] = 1;
    }
    EXPECT_EQ(onTheService, once) << "cut after " << cut;
    EXPECT_EQ(inSentItems, loggedOnce) << "cut after " << cut;
    const QString told = boxes.prompts().join(u'|');
    EXPECT_TRUE(told.contains(QLatin1String("had not finished when the program last ended")) &&
                told.contains(QLatin1String("now been sent")))
        << told.toStdString();
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

}  // namespace
