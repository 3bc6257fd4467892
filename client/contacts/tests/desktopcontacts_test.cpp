/*
 * Tests of contacts::LoadOutlookContacts, which fills a two-column Grid with "name|mobile" rows.
 * The contacts come either from a ContactsSource or from the vCard file that the SMSOrlimar
 * setting names. When no file is named, a file chooser asks for one and its choice is stored. The
 * tests check which contacts are listed and how mobiles are trimmed, how the progress bar counts,
 * which boxes (LoadedMessage, NotReachedMessage, unknown character sets) appear, and that a load
 * stops once its window is unloaded.
 */
#include "client/contacts/desktopcontacts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QProgressBar>
#include <QTimer>

#include "platform/base/events.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

using contacts::ContactItem;

namespace {

// Hands the loader exactly the set items; left unset, Items() returns no list at all.
class FixedSource : public contacts::ContactsSource {
public:
    std::optional<std::vector<ContactItem>> items;
    std::optional<std::vector<ContactItem>> Items() override { return items; }
};

class DesktopContactsTest : public ::testing::Test {
protected:
    // Row 1 holds "earlier" so each test can tell whether a load replaced the rows or left the
    // grid as it was.
    DesktopContactsTest() {
        grid.setCols(2);
        grid.setRows(3);
        grid.setTextMatrix(1, 0, QStringLiteral("earlier"));
    }
    // Rows from 1, skipping the header row 0, as "name|mobile".
    QStringList rows() const {
        QStringList out;
        for (int r = 1; r < grid.Rows(); ++r)
            out << grid.TextMatrix(r, 0) + u'|' + grid.TextMatrix(r, 1);
        return out;
    }
    // Raw bytes, no encoding applied; the QFile closes when it goes out of scope, before any load
    // reads the file.
    void writeFile(const QString& name, const QByteArray& text) {
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;
    platform::ui::Grid grid;
};

// Every contact with a mobile is listed as typed, however many digits its country's numbers
// have (Singapore's eight): whether it can be sent to is the gate's to say, by name.
TEST_F(DesktopContactsTest, ContactsWithAMobileAreListedAsTyped) {
    // Each item is {flag, name, mobile}. The item whose flag is false is left out, as are those
    // with an empty or all-blank mobile. Mobiles lose only their outer blanks, so "  0412 345 67 "
    // is listed as "0412 345 67".
    FixedSource source;
    source.items = std::vector<ContactItem>{
        {true, QStringLiteral("Ann"), QStringLiteral("  0412 345 67 ")},
        {true, QStringLiteral("Mei"), QStringLiteral("81234567")},
        {false, QStringLiteral("Staff"), QStringLiteral("0412345678")},
        {true, QStringLiteral("None"), QString()},
        {true, QStringLiteral("Blank"), QStringLiteral("   ")},
        {true, QStringLiteral("Bo"), QStringLiteral("+61412000111")},
    };
    contacts::LoadOutlookContacts(&grid, nullptr, source);
    EXPECT_EQ(rows(),
              (QStringList{QStringLiteral("Ann|0412 345 67"), QStringLiteral("Mei|81234567"),
                           QStringLiteral("Bo|+61412000111")}));
    // No progress bar: the list is reported loaded.
    EXPECT_EQ(boxes.prompts(), QStringList{contacts::LoadedMessage});
    EXPECT_EQ(boxes.shown()[0].flags, platform::ui::Information);
}

// Runs with 25, 3 and 0 items. In each, the hidden bar must be shown, get its maximum set to the
// item count and step through 1..n once each. With items loaded no box appears; with none,
// LoadedMessage is still shown.
TEST_F(DesktopContactsTest, ProgressCountsEveryItem) {
    for (int items : {25, 3, 0}) {
        SCOPED_TRACE(items);
        boxes.clear();
        FixedSource source;
        source.items = std::vector<ContactItem>(
            items, ContactItem{true, QStringLiteral("N"), QStringLiteral("0412345678")});
        QProgressBar bar;
        bar.setVisible(false);
        bar.setMaximum(1000);
        bar.setValue(-1);
        std::vector<int> seen;
        QObject::connect(&bar, &QProgressBar::valueChanged, [&](int v) { seen.push_back(v); });
        contacts::LoadOutlookContacts(&grid, &bar, source);
        EXPECT_FALSE(bar.isHidden());
        EXPECT_EQ(bar.maximum(), items);
        EXPECT_EQ(grid.Rows(), items + 1);
        std::vector<int> expected;
        for (int v = 1; v <= items; ++v) expected.push_back(v);
        EXPECT_EQ(seen, expected);
        if (items > 0) {
            EXPECT_TRUE(boxes.shown().empty());
        } else {
            EXPECT_EQ(boxes.prompts(), QStringList{contacts::LoadedMessage});
        }
    }
}

// Cases: a missing file leaves the grid untouched and says NotReachedMessage, and an empty file
// clears the rows. A KIND:group card is skipped. Unknown character sets are named once each, in
// the order they first appear, and their names are read as Latin-1, so byte \xEB gives ë.
TEST_F(DesktopContactsTest, TheFileNamedInTheSetting) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: the setting names a file that is not there
        QStringList rows;
        QStringList prompts;
    } cases[] = {
        {"a missing file",
         nullptr,
         {QStringLiteral("earlier|"), QStringLiteral("|")},
         {contacts::NotReachedMessage}},
        {"an empty file", "", {}, {contacts::LoadedMessage}},
        {"two cards, one a group",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anne Lee\r\nTEL;TYPE=CELL:0412 345 678\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Staff\r\nTEL;TYPE=cell:0412345678\r\nEND:"
         "VCARD\r\n",
         {QStringLiteral("Anne Lee|0412 345 678")},
         {contacts::LoadedMessage}},
        {"names in character sets this program does not know",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=X-Nonesuch:Zo\xEB\r\nTEL;CELL;CHARSET=x-other:"
         "0412345678\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=x-nonesuch:Al\r\n"
         "TEL;CELL:0412345679\r\nEND:VCARD\r\n",
         {QStringLiteral("Zo\u00EB|0412345678"), QStringLiteral("Al|0412345679")},
         {QStringLiteral("The contacts file %1 names the character sets \"X-Nonesuch\", "
                         "\"x-other\", which this program does not know. Names written in it "
                         "were read as Western European (Latin-1) text, so some of their letters "
                         "may be wrong.")
              .arg(folder.file(QStringLiteral("contacts.vcf"))),
          contacts::LoadedMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        // Each case starts from the same three-row grid.
        grid.setRows(3);
        grid.setTextMatrix(1, 0, QStringLiteral("earlier"));
        const QString name = QStringLiteral("contacts.vcf");
        // Removed first so the missing-file case truly has no file.
        QFile::remove(folder.file(name));
        if (c.file) writeFile(name, c.file);
        platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), contacts::SettingsSection,
                                        contacts::FileSettingKey, folder.file(name));
        contacts::LoadOutlookContacts(&grid, nullptr);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(boxes.prompts(), c.prompts);
    }
    // The last box of the last case is informational.
    EXPECT_EQ(boxes.shown().back().flags, platform::ui::Information);
}

// With no file named, the desktop's file chooser asks for one; the choice is kept and read, and
// the next load reads it without asking. A cancelled chooser loads nothing.
TEST_F(DesktopContactsTest, WithoutAFileTheChooserAsksOnceAndTheChoiceIsKept) {
    // The file opens with a UTF-8 byte order mark, which must not end up in the first name read.
    writeFile(QStringLiteral("exported.vcf"),
              "\xEF\xBB\xBF"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anne Lee\r\n"
              "TEL;TYPE=CELL:0412 345 678\r\nEND:VCARD\r\n");
    const QString path = folder.file(QStringLiteral("exported.vcf"));
    struct Case {
        const char* what;
        QString choose;  // empty: cancel
        QString stored;
        QStringList rows;
        QStringList prompts;
    };
    const Case cases[] = {
        {"cancelled",
         QString(),
         QStringLiteral("<none>"),
         {QStringLiteral("earlier|"), QStringLiteral("|")},
         {contacts::NotReachedMessage}},
        {"chosen",
         path,
         path,
         {QStringLiteral("Anne Lee|0412 345 678")},
         {contacts::LoadedMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No file named, so the load must open the chooser.
        platform::settings::DeleteSetting(QStringLiteral("SMSOrlimar"), contacts::SettingsSection);
        boxes.clear();
        grid.setRows(3);
        grid.setTextMatrix(1, 0, QStringLiteral("earlier"));
        QString caption;
        // The load blocks inside the chooser's modal loop. This zero-delay timer runs within that
        // loop, finds the chooser as the active modal widget and answers it.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            caption = d->windowTitle();
            if (c.choose.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(c.choose);
                static_cast<QDialog*>(d)->accept();  // as "Open" does
            }
        });
        contacts::LoadOutlookContacts(&grid, nullptr);
        EXPECT_EQ(caption, contacts::ChooserCaption);
        EXPECT_EQ(
            platform::settings::GetSetting(QStringLiteral("SMSOrlimar"), contacts::SettingsSection,
                                           contacts::FileSettingKey, QStringLiteral("<none>")),
            c.stored);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(boxes.prompts(), c.prompts);
    }
    // Kept: the next load reads the file without a chooser.
    boxes.clear();
    bool asked = false;
    // If any modal window did open, it is closed so the test cannot hang, and asked records that
    // it appeared.
    QTimer::singleShot(0, [&asked] {
        if (QWidget* d = QApplication::activeModalWidget()) {
            asked = true;
            d->close();
        }
    });
    contacts::LoadOutlookContacts(&grid, nullptr);
    // Fires the pending timer when the load opened no window of its own.
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked);
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Anne Lee|0412 345 678")});
    // Cleared so later tests start with no file named.
    platform::settings::DeleteSetting(QStringLiteral("SMSOrlimar"), contacts::SettingsSection);
}

}  // namespace

// The program's Exit unloads the window while its list of 2,000 contacts loads: the load stops
// there, before the last contact, and says nothing more.
TEST_F(DesktopContactsTest, ALoadStopsWhenItsWindowIsUnloaded) {
    // The window is tracked by Forms so that unloading it from inside the progress signal reaches
    // the load in progress.
    auto* window = new QWidget;
    platform::ui::Forms::track(window);
    auto* list = new platform::ui::Grid(window);
    list->setCols(2);
    FixedSource source;
    source.items = std::vector<ContactItem>(
        2000, ContactItem{true, QStringLiteral("N"), QStringLiteral("0412345678")});
    QProgressBar bar;
    QObject::connect(&bar, &QProgressBar::valueChanged, [&](int v) {
        // The unload happens as the 100th item is counted.
        if (v == 100) platform::ui::Forms::unload(window);
    });
    {
        // As the pane holds its window while the list loads.
        const platform::WindowAtWork atWork(window);
        contacts::LoadOutlookContacts(list, &bar, source);
        // The load stops somewhere after that unload, before it reaches the 2,000th contact.
        EXPECT_GE(list->Rows() - 1, 99);
        EXPECT_LT(list->Rows() - 1, 2000);
    }
    EXPECT_TRUE(boxes.shown().empty());
    // Runs deferred deletions now, so anything the unload queued with deleteLater is destroyed
    // before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
