// Numbers as people of six countries type them, under each site's country and as shipped,
// through the Send pane, message files other programs drop and a spreadsheet imported into a
// group: each reaches the service as the number of the person meant, or is named with the
// country it was judged in and nothing of its send goes.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/contacts/FrmGroup.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/mainwindow/tests/signedinwindow.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/tests/numbersources.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/records/MListsGeneral.h"
#include "client/records/settingsapp.h"
#include "client/recordwindows/listbox.h"
#include "client/reminders/pickuprun.h"
#include "client/sendpane/panes.h"
#include "client/sendpane/sendpane.h"
#include "client/setuppane/setuppane.h"
#include "groupimport/FrmMain.h"
#include "groupimport/rowimport.h"
#include "mycontrols/integerctrlm.h"
#include "platform/settings/settings.h"
#include "testpeers/smsservice/protocol.h"

namespace mainwindowcountries {

namespace ui = platform::ui;
using numbersources::Batch;
using numbersources::Mark;
using numbersources::Row;

class NumberSources : public requesttest::ProgramPeerTest {
protected:
    NumberSources() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
        w = mainwindowtest::SignedInMainWindow(folder.path());
        MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
        openSlots(1);
    }
    ~NumberSources() override {
        ui::Forms::unloadAll();
        platform::doEvents();
        messaging::MainWindowLoaded() = false;
        QLocale::setDefault(QLocale::c());
    }

    bool sendDone() {
        return platform::waitUntil(
            [] {
                return !MSMS::BatchSends().busy() && MSMS::BatchSends().waiting() == 0 &&
                       !ui::Forms::isLoaded<FrmSendMessageArray>();
            },
            15000);
    }

    // A source whose lines are marked in their message (`byName`: in their name).
    numbersources::Source source(const char* name, std::function<void(const Batch&)> send,
                                 bool byName = false) {
        return numbersources::PeerSource(
            name, std::move(send), [this] { return sendDone(); }, peer, boxes, byName);
    }

    frmSMSClient* w = nullptr;
    int round = 0;
};

// The number typed in the To box and sent; those that reach typed one after another onto the
// Recipient List, each with its name.
TEST_F(NumberSources, TheSendPaneSendsEachNumberToThePersonMeantOrNamesIt) {
    sendpane::SendPane* pane = w->sendPane;
    numbersources::Judge(source(
                             "Send pane",
                             [&](const Batch& batch) {
                                 pane->CboSend2List->clear();
                                 pane->TxtMessage->setPlainText(QStringLiteral("Hello"));
                                 if (batch.size() == 1) {
                                     pane->TxtNumber->setText(batch[0].second.typed);
                                     pane->TxtToName->setText(Mark(batch[0].first));
                                 } else {
                                     for (const auto& [index, row] : batch) {
                                         pane->TxtNumber->setText(row.typed);
                                         pane->TxtToName->setText(Mark(index));
                                         pane->Command8_Click();
                                     }
                                 }
                                 pane->Command2_Click();
                                 pane->TxtNumber->clear();
                             },
                             true),
                         numbersources::TypedRows());
}

// A file of messages another program drops, sent without review: what reaches goes, what the
// gate refuses is named and kept in the file set aside.
TEST_F(NumberSources, AMessageFileSendsEachNumberToThePersonMeantOrNamesIt) {
    numbersources::Source s = source("message file", [&](const Batch& batch) {
        QByteArray text;
        for (const auto& [index, row] : batch)
            text += "M" + QByteArray::number(index) + "," + row.typed.toUtf8() + ",Pat,," +
                    Mark(index).toUtf8() + "\r\n";
        const QString path = folder.file(QStringLiteral("Send/SilentSend%1.csv").arg(++round));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        reminders::ScanCsvPickupFolder();
    });
    // With no country chosen such files wait for one, whatever their numbers.
    s.withoutCountry = false;
    numbersources::Judge(s, numberforms::Rows());
}

// A spreadsheet of members (a CSV, as a sheet or a contacts export saves it) imported into a
// group, then the group's send.
TEST_F(NumberSources, ASheetImportedIntoAGroupSendsEachMemberToThePersonMeantOrNamesIt) {
    numbersources::Judge(
        source("sheet imported into a group",
               [&](const Batch& batch) {
                   QByteArray text = "Surname,Mobile\r\n";
                   for (const auto& [index, row] : batch)
                       text += Mark(index).toUtf8() + "," + row.typed.toUtf8() + "\r\n";
                   const QString path = folder.file(QStringLiteral("sheet%1.csv").arg(++round));
                   QFile f(path);
                   ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                   f.write(text);
                   f.close();
                   const qint32 n = MListsGeneral::AddListEntry(
                       QStringLiteral("G%1").arg(round), QStringLiteral("GroupTitles"), QString());
                   MListsGeneral::CreateGroupTable(n);
                   ui::Forms::unload<FrmMain>();
                   auto* import = ui::Forms::instance<FrmMain>();
                   import->Text1->setText(path);
                   import->Command1->click();
                   import->List1->setCurrentRow(0);
                   import->List2->setCurrentRow(sheaflow::CodeSurname);
                   import->List1->setCurrentRow(1);
                   import->List2->setCurrentRow(sheaflow::CodeMobilePhone);
                   import->CboGroup->setCurrentIndex(import->CboGroup->findData(n));
                   ASSERT_GE(import->CboGroup->currentIndex(), 0);
                   import->Text3->setText(QStringLiteral("2"));
                   import->Command4->click();
                   ui::Forms::unload<FrmMain>();
                   boxes.clear();
                   // The group window lists the groups there were when it opened.
                   ui::Forms::unload<FrmGroup>();
                   auto* group = ui::Forms::instance<FrmGroup>();
                   ASSERT_TRUE(group->ChooseGroup(n));
                   ASSERT_EQ(group->VSFlexGrid1->Rows(), int(batch.size()) + 1);
                   group->Text2->setPlainText(QStringLiteral("<<Surname>>"));
                   group->MyButton1_Click();
               }),
        numberforms::Rows());
}

}  // namespace mainwindowcountries
