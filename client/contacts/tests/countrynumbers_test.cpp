// Numbers as people of six countries type them, under each site's country and as shipped,
// through every window of contacts that sends: each reaches the service as the number of the
// person meant, or is named with the country it was judged in and nothing of its send goes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>

#include "client/contacts/FrmGroup.h"
#include "client/contacts/FrmSendList.h"
#include "client/contacts/FrmSendListSimple.h"
#include "client/contacts/vcard.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/tests/numbersources.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/records/MListsGeneral.h"
#include "client/records/clsGroupContact.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "testpeers/smsservice/protocol.h"

namespace countrynumbers {

namespace ui = platform::ui;
using numbersources::Batch;
using numbersources::Mark;
using numbersources::Row;

class Sources : public requesttest::ProgramPeerTest {
protected:
    Sources() {
        for (const auto& [key, value] :
             {std::pair{"AC1", QString::number(requesttest::Account)},
              std::pair{"AC2", QStringLiteral("secret")}, std::pair{"AC3", QStringLiteral("0")}})
            MSMS::SaveAppSetting(QStringLiteral("SMS"), QLatin1String(key), value);
        MSMS::CurrentAccount().SubAcNo = 0;
        MSMS::CurrentAccount().SubAcPassword.clear();
        MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
        openSlots(1);
    }

    // A source whose every line is marked in its message (`byName`: in its name).
    numbersources::Source source(const char* name, std::function<void(const Batch&)> send,
                                 bool byName = false) {
        return numbersources::PeerSource(
            name, std::move(send), [this] { return waitUnloaded<FrmSendMessageArray>(); }, peer,
            boxes, byName);
    }

    qint32 newGroup() {
        const qint32 n = MListsGeneral::AddListEntry(QStringLiteral("G%1").arg(++groups_),
                                                     QStringLiteral("GroupTitles"), QString());
        MListsGeneral::CreateGroupTable(n);
        return n;
    }
    // The window lists the groups there were when it opened.
    FrmGroup* openGroup(qint32 n) {
        ui::Forms::unload<FrmGroup>();
        auto* w = ui::Forms::instance<FrmGroup>();
        EXPECT_TRUE(w->ChooseGroup(n));
        return w;
    }
    void sendGroup(qint32 n) {
        auto* w = openGroup(n);
        w->Text2->setPlainText(QStringLiteral("<<Surname>>"));
        w->MyButton1_Click();
    }

    // Members kept as a spreadsheet import writes them, then the group's send.
    numbersources::Source keptAsTheSheetHadIt() {
        return source("kept as the sheet had it", [this](const Batch& batch) {
            const qint32 n = newGroup();
            platform::db::Connection cn;
            cn.open(QStringLiteral("Groups.MDB"));
            for (const auto& [index, row] : batch)
                cn.execute(
                    QStringLiteral("INSERT INTO [G%1] (Surname, MobilePhone) VALUES (?, ?)").arg(n),
                    {Mark(index), row.typed});
            cn.close();
            sendGroup(n);
        });
    }
    // Each number typed into the message builder and added to its list, then the list sent.
    numbersources::Source builderList() {
        return source("message builder list", [](const Batch& batch) {
            ui::Forms::unload<FrmSendList>();
            auto* w = ui::Forms::instance<FrmSendList>();
            for (const auto& [index, row] : batch) {
                w->TxtToPhone->setText(row.typed);
                w->TxtToName->setText(QStringLiteral("Pat"));
                w->TxtMessage->setPlainText(Mark(index));
                w->CmdAddToList_Click();
            }
            w->CmdSendMessages_Click();
        });
    }

    int groups_ = 0;
};

// The simple list writes each number after a "+": the international form, or the national one
// after "+0"; a number without its trunk 0 has no place in it.
TEST_F(Sources, TheSimpleListSendsEachNumberToThePersonMeantOrNamesIt) {
    std::vector<Row> table;
    // The list's file is a program's: "+" and ASCII digits.
    for (const Row& r : numbersources::TypedRows())
        if ((r.typed.startsWith(u'+') || r.typed.startsWith(u'0')) &&
            records::WesternDigits(r.typed) == r.typed)
            table.push_back(r);
    int file = 0;
    numbersources::Judge(
        source("simple list",
               [&](const Batch& batch) {
                   QByteArray text;
                   for (const auto& [index, row] : batch)
                       text += "+" + numbersources::DigitsOf(row.typed).toLatin1() + "\"" +
                               Mark(index).toLatin1() + "\"\r\n";
                   QDir().mkpath(folder.file(QStringLiteral("lists")));
                   QFile f(folder.file(QStringLiteral("lists/l%1.csv").arg(++file)));
                   ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                   f.write(text);
                   f.close();
                   ui::Forms::unload<FrmSendListSimple>();
                   auto* w = ui::Forms::instance<FrmSendListSimple>();
                   const QString path = f.fileName();
                   w->ChooseFile = [path](const QString&) { return path; };
                   w->AAABuildList();
                   w->Command7_Click();
               }),
        table);
}

// Members typed into a group, dropped on it from the desktop's contacts (a vCard), and kept as
// a spreadsheet import writes them; then the group's send.
TEST_F(Sources, TheGroupSendSendsEachMemberToThePersonMeantOrNamesIt) {
    numbersources::Judge(source("member added",
                                [&](const Batch& batch) {
                                    const qint32 n = newGroup();
                                    for (const auto& [index, row] : batch) {
                                        clsGroupContact c;
                                        c.Surname(Mark(index));
                                        c.MobilePhone(row.typed);
                                        c.ListID(n);
                                        c.SaveRecord();
                                    }
                                    sendGroup(n);
                                }),
                         numbersources::TypedRows());
    numbersources::Judge(
        source("dropped from a vCard",
               [&](const Batch& batch) {
                   QByteArray cards;
                   for (const auto& [index, row] : batch)
                       cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Pat " + Mark(index).toUtf8() +
                                "\r\nTEL;TYPE=CELL:" + row.typed.toUtf8() + "\r\nEND:VCARD\r\n";
                   QString dropped;
                   for (const vcard::Card& c : vcard::Parse(cards))
                       dropped += MSMS::JoinTabFields(c.FullName.section(u' ', 1),
                                                      QStringLiteral("Pat"), c.FullName, c.Mobile);
                   const qint32 n = newGroup();
                   openGroup(n)->VSFlexGrid1_OLEDragDrop(dropped);
                   sendGroup(n);
               }),
        numbersources::TypedRows());
    numbersources::Judge(keptAsTheSheetHadIt(), numberforms::Rows());
}

// The message builder: each number typed and added to its list, then the list sent; and one
// typed and sent at once.
TEST_F(Sources, TheMessageBuilderSendsEachNumberToThePersonMeantOrNamesIt) {
    numbersources::Judge(builderList(), numbersources::TypedRows());
    numbersources::Judge(source("message builder, sent at once",
                                [&](const Batch& batch) {
                                    auto* w = ui::Forms::instance<FrmSendList>();
                                    for (const auto& [index, row] : batch) {
                                        w->TxtToPhone->setText(row.typed);
                                        w->TxtToName->setText(QStringLiteral("Pat"));
                                        w->TxtMessage->setPlainText(Mark(index));
                                        w->CmdSendNow_Click();
                                        ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
                                    }
                                }),
                         numbersources::TypedRows());
}

// What is sent never depends on the desktop's language: the same rows go to the same numbers
// (or are named alike) under desktops that write numbers and dates their own way.
TEST_F(Sources, UnderADesktopInAnotherLanguageTheSameNumbersAreSent) {
    for (const char* name : {"de_DE", "tr_TR", "ja_JP", "ar_EG"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QLatin1String(name)));
        numbersources::Source builder = builderList();
        builder.zones = QStringList{QStringLiteral("65"), QStringLiteral("353"), QString()};
        numbersources::Judge(builder, numbersources::TypedRows());
        numbersources::Source sheet = keptAsTheSheetHadIt();
        sheet.zones = QStringList{QStringLiteral("61"), QStringLiteral("1")};
        numbersources::Judge(sheet, numberforms::Rows());
    }
    QLocale::setDefault(QLocale::c());
}

}  // namespace countrynumbers
