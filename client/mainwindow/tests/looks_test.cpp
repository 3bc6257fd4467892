// How the main window and the windows it opens look to a person: readable texts in every
// appearance profile, headings and names shown whole, windows where the eye finds them, and a
// help page that says when it cannot open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHash>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "client/accounting/FrmChooseQBContact.h"
#include "client/accounting/FrmMyob.h"
#include "client/accounting/accountinglinks.h"
#include "client/accounting/frmMYOBSetup.h"
#include "client/accounting/frmQBSetup.h"
#include "client/contacts/FrmAddressBook.h"
#include "client/contacts/FrmGroup.h"
#include "client/contacts/FrmSendList.h"
#include "client/contacts/FrmSendListSimple.h"
#include "client/mainwindow/FrmStartWizard.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/mainwindow/tests/mainwindowtest.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/servicesettings.h"
#include "client/records/clsContact.h"
#include "client/records/programflags.h"
#include "client/recordwindows/FrmConnectionSettings.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/FrmRepliesView.h"
#include "client/recordwindows/FrmReplyShow.h"
#include "client/recordwindows/FrmSetupReplyForward.h"
#include "client/recordwindows/frmLogin.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/sendpane/historygrid.h"
#include "client/sendpane/repliespane.h"
#include "client/sendpane/sendpane.h"
#include "client/sendpane/sentpane.h"
#include "client/shell/FrmUpdate.h"
#include "client/shell/frmAbout.h"
#include "client/shell/shippedfiles.h"
#include "groupimport/FrmMain.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/testsupport/accessible.h"
#include "platform/testsupport/columns.h"
#include "platform/testsupport/contrast.h"
#include "platform/testsupport/shownwindow.h"
#include "platform/ui/grid.h"
#include "platform/ui/placement.h"
#include "platform/ui/titlebar.h"

using namespace mainwindowtest;
namespace ui = platform::ui;

namespace {

constexpr int LooksAccount = 1234567;
constexpr int LooksSubAccount = 7;
const QString LongName = QStringLiteral("Dr Karen Wellington-Smythe");

// A main window signed in to an account whose messages, replies and contacts carry long names,
// with the skins the program ships in its current folder.
class LooksTest : public MainWindowFixture {
protected:
    LooksTest() {
        settingsForAQuietLoad();
        shipSkins();
    }
    ~LooksTest() override { mainwindow::SkinApplied() = false; }

    frmSMSClient* load() {
        auto* w = ui::Forms::instance<frmSMSClient>();
        EXPECT_TRUE(w->Form_Load());
        w->resize(1000, 700);
        return w;
    }

    // Rows whose names are longer than their columns were drawn for.
    void addLongNames(frmSMSClient* w) {
        auto& a = MSMS::CurrentAccount();
        a.AcNoText = QString::number(LooksAccount);
        a.SubAcNo = LooksSubAccount;
        platform::db::Connection db;
        db.open(QStringLiteral("SMSLog.MDB"));
        db.execute(QStringLiteral("INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, "
                                  "SenderAcNo, SenderSubAcNo, MessageSent, MessageStatus, "
                                  "MessageStatusLastUpdate, ContactID) "
                                  "VALUES (5, ?, ?, ?, ?, ?, 'Hello', 'Not checked', ?, 0)"),
                   {QStringLiteral("2009-03-10 09:00:00"), QStringLiteral("+61412345678"), LongName,
                    LooksAccount, LooksSubAccount, QStringLiteral("1899-12-30 00:00:00")});
        db.execute(QStringLiteral("INSERT INTO SMSReply (DateReceived, RepliedFromName, "
                                  "MessageReply, RepliedFromPhoneNo, SMSAcNo, SMSSubAcNo, "
                                  "ReplyRead, RepliedToMsgID) VALUES (?,?,?,?,?,?,-1,5)"),
                   {QStringLiteral("2009-03-10 10:00:00"), LongName, QStringLiteral("Yes"),
                    QStringLiteral("0412345678"), QString::number(LooksAccount), LooksSubAccount});
        db.close();
        clsContact c;
        c.Contact_Name(LongName);
        c.Phone(QStringLiteral("0412345678"));
        c.AutoSign(1);
        c.SubAccountNo(LooksSubAccount);
        c.Save();
        w->sentPane->VSFGSent_Load();
        w->repliesPane->VSFGReplies_LoadGrid(true);
        w->sendPane->VSFGAddressList_LoadGrid();
    }

    // The same rows, the reply not yet read: the Replies command then counts it.
    void addLongNamesUnread(frmSMSClient* w) {
        addLongNames(w);
        {
            platform::db::Connection db;
            db.open(QStringLiteral("SMSLog.MDB"));
            db.execute(QStringLiteral("UPDATE SMSReply SET ReplyRead = 0"));
        }
        w->repliesPane->VSFGReplies_LoadGrid(true);
    }

    void settle(QWidget* w) {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

// Every appearance profile, in the order the Appearance list shows them.
const char* const Profiles[] = {"Classic",    "Princess", "Royale", "Vista",
                                "Office2007", "Prince",   "Luna"};

// Every appearance profile, with the palette it leaves the window in.
class SkinLooks : public LooksTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SkinLooks, EveryTextOfEveryPaneAndOwnedWindowKeepsItsContrast) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(u'|').toStdString();
    EXPECT_EQ(mainwindow::SkinApplied(), QLatin1String(GetParam()) != QLatin1String("Classic"));
    addLongNames(w);
    w->sendPane->CmdSuccessMessage->show();
    // A chosen row in every grid: its text is read in the selection's colours.
    w->sentPane->VSFGSent->setRow(1);
    w->repliesPane->VSFGReplies->setRow(1);
    w->sendPane->VSFGAddresses->selectRow(0);
    settle(w);
    for (int pane : {0, 1, 2}) {
        SCOPED_TRACE(pane);
        w->MyBBar_Click(pane);
        settle(w);
        testsupport::expectReadableTexts(w);
    }
    // The notice reads on every part of its face, the shading above and below its words too.
    {
        QPushButton* notice = w->sendPane->CmdSuccessMessage;
        w->MyBBar_Click(0);
        settle(w);
        const QImage face = notice->grab().toImage();
        const QColor text = notice->palette().color(QPalette::ButtonText);
        const int words = notice->fontMetrics().height();
        const int top = (face.height() - words) / 2;
        double worst = 21;
        for (int y = 3; y < face.height() - 3; ++y) {
            if (y >= top && y < top + words) continue;
            for (int x = 4; x < face.width() - 4; ++x)
                worst = std::min(worst, testsupport::contrastRatio(text, QColor(face.pixel(x, y))));
        }
        EXPECT_GE(worst, 4.5) << "the notice's " << text.name().toStdString();
        // Its strokes read too where smoothing thins them to three quarters of their colour, as
        // a screen draws most of the pixels of small words.
        const QColor back = testsupport::commonestColour(face, face.rect().adjusted(4, 3, -4, -3));
        const auto part = [](int of, int on) { return (3 * of + on + 2) / 4; };
        const QColor thinned(part(text.red(), back.red()), part(text.green(), back.green()),
                             part(text.blue(), back.blue()));
        EXPECT_GE(testsupport::contrastRatio(thinned, back), 4.5)
            << "the notice's " << text.name().toStdString() << " thinned to "
            << thinned.name().toStdString() << " on " << back.name().toStdString();
    }
    w->MyBBar_Click(5);
    for (int tab = 0; tab < w->vsIndexTab3->count(); ++tab) {
        if (!w->vsIndexTab3->isTabEnabled(tab)) continue;
        SCOPED_TRACE(w->vsIndexTab3->tabText(tab).toStdString());
        w->vsIndexTab3->setCurrentIndex(tab);
        settle(w);
        testsupport::expectReadableTexts(w);
    }
    w->vsIndexTab3->setCurrentIndex(0);
    for (int page = 1; page < w->vsIndexTab4->count(); ++page) {
        SCOPED_TRACE(w->vsIndexTab4->tabText(page).toStdString());
        w->vsIndexTab4->setCurrentIndex(page);
        settle(w);
        testsupport::expectReadableTexts(w);
    }
    // Windows that paint themselves by the profile in force.
    for (QWidget* other : std::initializer_list<QWidget*>{ui::Forms::instance<FrmAddressBook>(),
                                                          ui::Forms::instance<FrmGroup>(),
                                                          ui::Forms::instance<FrmStartWizard>()}) {
        SCOPED_TRACE(other->metaObject()->className());
        settle(other);
        testsupport::expectReadableTexts(other);
    }
}

// With the Open Practice link the ribbon carries one button more; the Replies button still
// shows the whole of its caption, unread count and all.
TEST_P(SkinLooks, TheRepliesButtonShowsItsWholeCaptionBesideTheOpenPracticeButton) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    saveSetting(QStringLiteral("Options"), QStringLiteral("Link"), QStringLiteral("5"));
    frmSMSClient* w = load();
    w->resize(900, 640);  // the size the window first opens at
    addLongNamesUnread(w);
    settle(w);
    ASSERT_TRUE(w->CommandBars1->FindControl(1700, true)->button()->isVisible());
    QToolButton* replies = w->CommandBars1->FindControl(23, true)->button();
    ASSERT_TRUE(replies->text().contains(QLatin1String("UnRead"))) << replies->text().toStdString();
    // The button is given all it asks for, and that holds the picture and the whole caption.
    const int needed =
        replies->iconSize().width() + 4 + replies->fontMetrics().horizontalAdvance(replies->text());
    EXPECT_GE(replies->width(), replies->sizeHint().width());
    EXPECT_GE(replies->width(), needed) << replies->width();
    // The window is no narrower than it needs to be for that.
    EXPECT_EQ(w->width(), std::max(900, w->CommandBars1->minimumSizeHint().width()));
}

// ---- Marks drawn on the panels ----

QColor commonest(const QImage& img, const QRect& area) {
    return testsupport::commonestColour(img, area);
}

// The strongest contrast any pixel of `area` keeps against `against`.
double strongest(const QImage& img, const QRect& area, const QColor& against) {
    double s = 1;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            s = std::max(s, testsupport::contrastRatio(QColor(img.pixel(x, y)), against));
    return s;
}

// Every check box and option button shown on `window`: its box or circle keeps 3:1 against
// the panel around it, and a tick or dot 3:1 against the inside of the mark.
int expectReadableMarks(QWidget* window) {
    const QImage img = window->grab().toImage();
    EXPECT_EQ(img.devicePixelRatio(), 1.0);
    int seen = 0;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        const bool radio = qobject_cast<QRadioButton*>(b);
        if ((!radio && !qobject_cast<QCheckBox*>(b)) || !b->isVisibleTo(window) || !b->isEnabled())
            continue;
        QStyleOptionButton opt;
        opt.initFrom(b);
        const QRect local = b->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
        const QRect mark(b->mapTo(window, local.topLeft()), local.size());
        if (!img.rect().contains(mark)) continue;
        ++seen;
        SCOPED_TRACE((b->objectName() + u' ' + b->text()).toStdString());
        // The panel: what lies just left of the mark, inside the control.
        const QColor panel = commonest(img, QRect(mark.left() - 3, mark.top(), 2, mark.height()));
        const QPoint c = mark.center();
        const int half = std::min(mark.width(), mark.height()) / 2;
        // The outline, sampled round the mark: each sample the strongest pixel near the edge.
        int strong = 0, samples = 0;
        for (int i = 0; i < 16; ++i) {
            const double a = i * 2 * M_PI / 16;
            const QPoint edge = radio ? c + QPoint(qRound(std::cos(a) * (half - 0.5)),
                                                   qRound(std::sin(a) * (half - 0.5)))
                                      : QPoint(std::clamp(c.x() + qRound(std::cos(a) * half * 2),
                                                          mark.left(), mark.right()),
                                               std::clamp(c.y() + qRound(std::sin(a) * half * 2),
                                                          mark.top(), mark.bottom()));
            ++samples;
            if (strongest(img, QRect(edge - QPoint(1, 1), QSize(3, 3)), panel) >= 3.0) ++strong;
        }
        EXPECT_GE(strong, samples * 3 / 4)
            << "outline on " << panel.name().toStdString() << ", " << strong << " of " << samples;
        // The inside, and the tick or dot on it.
        const QColor inside = QColor(img.pixel(c + QPoint(radio ? half * 2 / 3 : half - 3, 0)));
        if (b->isChecked()) {
            EXPECT_GE(strongest(img,
                                QRect(c - QPoint(half / 3, half / 3),
                                      QSize(half * 2 / 3 + 1, half * 2 / 3 + 1)),
                                inside),
                      3.0)
                << "mark on " << inside.name().toStdString();
        }
    }
    return seen;
}

// The check boxes and option buttons of every pane and Setup page, unticked and ticked, and the
// push button the keyboard is on, in every profile.
TEST_P(SkinLooks, CheckMarksStandOutAndTheFocusedButtonShowsIt) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    settle(w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    const auto eachView = [&](const std::function<void()>& check) {
        w->MyBBar_Click(0);
        settle(w);
        check();
        w->MyBBar_Click(5);
        for (int page = 0; page < w->vsIndexTab4->count(); ++page) {
            SCOPED_TRACE(w->vsIndexTab4->tabText(page).toStdString());
            w->vsIndexTab4->setCurrentIndex(page);
            settle(w);
            check();
        }
    };
    int marks = 0;
    eachView([&] { marks += expectReadableMarks(w); });
    EXPECT_GT(marks, 4);
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
            const QSignalBlocker quiet(b);
            b->setChecked(!b->isChecked());
        }
    eachView([&] { expectReadableMarks(w); });

    // "Send the Message" with the keyboard on it and without: a ring that stands out.
    w->MyBBar_Click(0);
    settle(w);
    QPushButton* send = w->sendPane->Command2;
    w->sendPane->TxtMessage->setFocus();
    settle(w);
    const QImage plain = send->grab().toImage();
    send->setFocus(Qt::TabFocusReason);
    settle(w);
    ASSERT_TRUE(send->hasFocus());
    const QImage focused = send->grab().toImage();
    ASSERT_EQ(plain.size(), focused.size());
    int ring = 0;
    const int y = plain.height() / 2;
    for (int x = 0; x < 3; ++x)
        ring = std::max(ring, testsupport::contrastRatio(QColor(plain.pixel(x, y)),
                                                         QColor(focused.pixel(x, y))) >= 3.0
                                  ? 1
                                  : 0);
    EXPECT_EQ(ring, 1) << "no focus mark at the button's edge";

    // The box the message is typed in is never drawn as a disabled one.
    const QImage box = w->sendPane->TxtMessage->viewport()->grab().toImage();
    EXPECT_EQ(commonest(box, box.rect()), QColor(Qt::white));
}

// The bar of a request window shows how far it got: its fill keeps 3:1 against the window and
// against the groove it runs in, in every profile.
TEST_P(SkinLooks, TheProgressBarsFillStandsOut) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    settle(w);
    auto* progress = ui::Forms::instance<FrmCurrentBalance>();
    progress->ProgressBar1->setValue(2);
    settle(progress);
    const QImage img = progress->grab().toImage();
    const QRect bar(progress->ProgressBar1->mapTo(progress, QPoint()),
                    progress->ProgressBar1->size());
    const QColor window = commonest(img, progress->rect());
    const QColor fill =
        commonest(img, QRect(bar.left() + 3, bar.top() + 3, bar.width() / 3, bar.height() - 6));
    const QColor groove = commonest(img, QRect(bar.right() - bar.width() / 4, bar.top() + 3,
                                               bar.width() / 5, bar.height() - 6));
    EXPECT_GE(testsupport::contrastRatio(fill, window), 3.0)
        << fill.name().toStdString() << " on " << window.name().toStdString();
    EXPECT_GE(testsupport::contrastRatio(fill, groove), 3.0)
        << fill.name().toStdString() << " in " << groove.name().toStdString();
    ui::Forms::unload(progress);
}

// Tabs that cannot be chosen ("Message Templates", "External Addresses" on Setup) are drawn
// fainter than the ones that can, in every profile.
TEST_P(SkinLooks, DisabledTabsLookDisabled) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    w->MyBBar_Click(5);
    settle(w);
    QTabBar* bar = w->vsIndexTab3->tabBar();
    const QImage img = bar->grab().toImage();
    double enabled = 21, disabled = 1;
    int disabledTabs = 0;
    for (int i = 0; i < bar->count(); ++i) {
        const QRect r = bar->tabRect(i).adjusted(4, 4, -4, -4);
        const QColor back = commonest(img, r);
        const double s = strongest(img, r, back);
        if (bar->isTabEnabled(i)) {
            enabled = std::min(enabled, s);
        } else {
            ++disabledTabs;
            disabled = std::max(disabled, s);
        }
    }
    ASSERT_GE(disabledTabs, 2);
    EXPECT_LT(disabled, enabled * 0.7) << "disabled " << disabled << ", enabled " << enabled;
}

// The group and address-book windows wear the profile the main window wears: no grey window
// beside a skinned one, and their texts read on it (the contrast test above walks them).
TEST_P(SkinLooks, TheGroupAndAddressBookWindowsWearTheProfile) {
    if (QLatin1String(GetParam()) == QLatin1String("Classic")) GTEST_SKIP() << "no skin";
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    settle(w);
    const QColor grey = QApplication::palette().color(QPalette::Window);
    // The main window's own colour in the profile.
    const QRegularExpression own(
        QStringLiteral("QWidget#frmSMSClient \\{ background-color: (#[0-9a-fA-F]{6})"));
    const auto match = own.match(mainwindow::SkinSheet());
    ASSERT_TRUE(match.hasMatch());
    const QColor skinned(match.captured(1));
    for (QWidget* other : std::initializer_list<QWidget*>{ui::Forms::instance<FrmAddressBook>(),
                                                          ui::Forms::instance<FrmGroup>()}) {
        SCOPED_TRACE(other->metaObject()->className());
        settle(other);
        const QImage img = other->grab().toImage();
        const QColor edge = commonest(img, QRect(0, 0, 4, img.height()));
        EXPECT_NE(edge, grey) << "unskinned";
        // A neutral profile draws them in the main window's colour.
        if (!mainwindow::SkinSheet().contains(QLatin1String("coloured palette"))) {
            EXPECT_EQ(edge, skinned)
                << edge.name().toStdString() << " beside " << skinned.name().toStdString();
        }
    }
}

// The QuickBooks chooser wears the profile too, as the other windows the main window opens do,
// and its texts read on it.
TEST_P(SkinLooks, TheQuickBooksChooserWearsTheProfile) {
    if (QLatin1String(GetParam()) == QLatin1String("Classic")) GTEST_SKIP() << "no skin";
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    accounting::StoreQuickBooksConnection(QStringLiteral("/q/Clinic.QBW"),
                                          QStringLiteral("/q/Clinic.QBW"));
    frmSMSClient* w = load();
    settle(w);
    const QColor grey = QApplication::palette().color(QPalette::Window);
    auto* chooser = ui::Forms::instance<FrmChooseQBContact>();
    settle(chooser);
    const QImage img = chooser->grab().toImage();
    const QColor edge = commonest(img, QRect(0, 0, 4, img.height()));
    EXPECT_NE(edge, grey) << "unskinned";
    testsupport::expectReadableTexts(chooser);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SkinLooks, ::testing::ValuesIn(Profiles));

// "Prince" and "Princess" keep the coloured palette under the skin they share with "Office2007"
// and "Royale": the panels show the palette's colours, the Setup frames the button face.
TEST_F(LooksTest, PrinceAndPrincessKeepTheColouredPaletteUnderTheirSkins) {
    const struct {
        const char* coloured;
        const char* neutral;
    } pairs[] = {{"Prince", "Office2007"}, {"Princess", "Royale"}};
    const auto look = [&](const char* profile) {
        saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(profile));
        frmSMSClient* w = load();
        settle(w);
        w->MyBBar_Click(2);
        settle(w);
        const QColor sent =
            commonest(w->vsElastic2->grab().toImage(), QRect(0, 0, 4, w->vsElastic2->height()));
        w->MyBBar_Click(5);
        w->vsIndexTab3->setCurrentIndex(0);
        w->vsIndexTab4->setCurrentIndex(1);
        settle(w);
        QWidget* frame = w->findChild<QWidget*>(QStringLiteral("FraConnectionX"));
        const QColor setup =
            commonest(frame->grab().toImage(), frame->rect().adjusted(4, 20, -4, -4));
        auto* book = ui::Forms::instance<FrmAddressBook>();
        settle(book);
        const QColor bookColour = commonest(book->grab().toImage(), QRect(0, 0, 4, book->height()));
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::tuple{sent, setup, bookColour};
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.coloured);
        const auto [sent, setup, book] = look(p.coloured);
        const auto [neutralSent, neutralSetup, neutralBook] = look(p.neutral);
        EXPECT_EQ(sent, QColor(32, 112, 175)) << sent.name().toStdString();
        EXPECT_EQ(setup, QApplication::palette().color(QPalette::Button))
            << setup.name().toStdString();
        EXPECT_EQ(book, QColor(32, 111, 175)) << book.name().toStdString();
        EXPECT_NE(sent, neutralSent);
        EXPECT_NE(book, neutralBook);
    }
}

// The kinds of window the program shows besides its main window, each opened over the main
// window as the program opens it; `look` gets the window while it is up.
using Look = std::function<void(QWidget*)>;
struct WindowKind {
    const char* name;
    std::function<void(QWidget* owner, const QString& folder, const Look& look)> open;
};

// Runs `look` on the modal dialog of type T once it is up, then leaves it with Escape.
template <typename T>
void lookAtModal(QTimer& poll, const Look& look) {
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll, look] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll.stop();
        look(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    poll.start();
}

// A real box, over `owner` when given, looked at once it is up and then left with Escape.
void lookAtBox(const QString& prompt, int flags, const Look& look, QWidget* owner = nullptr) {
    ui::MsgBoxScript::RealBoxes real;
    QTimer poll;
    lookAtModal<QMessageBox>(poll, look);
    ui::MsgBox(prompt, flags, QString(), owner);
}

// Opens the program's one window of type T, and unloads it after the look when `unload`.
template <typename T>
auto formWindow(bool unload = false) {
    return [unload](QWidget*, const QString&, const Look& look) {
        look(ui::Forms::instance<T>());
        if (unload) ui::Forms::unload<T>();
    };
}

// Every window and box of the receptionist's day besides the main window, each opened as the
// program opens it (modal ones over `owner`).
const WindowKind WindowKinds[] = {
    {"AddressBook",
     [](QWidget*, const QString&, const Look& look) {
         auto* book = ui::Forms::instance<FrmAddressBook>();
         book->AddressListLoad();
         look(book);
     }},
    {"ContactDetails",
     [](QWidget*, const QString&, const Look& look) {
         auto* book = ui::Forms::instance<FrmAddressBook>();
         book->AddressListLoad();
         FrmContactListEntry details(book);
         details.Prepare(book->ContactIdOf(1), false);
         details.ChkAutoSign->setChecked(true);
         look(&details);
     }},
    {"NewContact",
     [](QWidget*, const QString&, const Look& look) {
         FrmContactListEntry details(ui::Forms::instance<FrmAddressBook>());
         details.Prepare(0, true);
         look(&details);
     }},
    {"Groups",
     [](QWidget*, const QString&, const Look& look) {
         auto* groups = ui::Forms::instance<FrmGroup>();
         groups->VSFlexGrid1->setRows(3);
         for (int r = 1; r <= 2; ++r) {
             groups->VSFlexGrid1->setTextMatrix(r, FrmGroup::ColSurname, LongName);
             groups->VSFlexGrid1->setTextMatrix(r, FrmGroup::ColMobile,
                                                QStringLiteral("0412 345 678"));
             groups->setInclude(r, r == 1);
         }
         look(groups);
     }},
    {"NewGroupMember",
     [](QWidget*, const QString&, const Look& look) {
         FrmClientAdd add(ui::Forms::instance<FrmGroup>());
         look(&add);
     }},
    {"MessageBuilder", formWindow<FrmSendList>()},
    {"SimpleList", formWindow<FrmSendListSimple>()},
    {"StartWizard",
     [](QWidget*, const QString&, const Look& look) {
         auto* wizard = ui::Forms::instance<FrmStartWizard>();
         wizard->AAAQuickSetup();
         look(wizard);
     }},
    {"MonetReminders",
     [](QWidget*, const QString&, const Look& look) {
         FrmMonet::Open();
         look(ui::Forms::loadedOrNull<FrmMonet>());
     }},
    {"Reminders", formWindow<FrmSMSReminder>()},
    {"AutomaticReminders", formWindow<FrmAutoSend>()},
    {"MessagePickup", formWindow<FrmSMSPickup>()},
    {"BatchSend", formWindow<FrmSendMessageArray>(true)},
    {"ConnectionSettings",
     [](QWidget*, const QString&, const Look& look) {
         auto* settings = ui::Forms::instance<FrmConnectionSettings>();
         settings->AAAShowSettings();
         look(settings);
     }},
    {"AccessCode",
     [](QWidget*, const QString&, const Look& look) {
         QTimer poll;
         lookAtModal<frmLogin>(poll, look);
         ui::Forms::instance<frmLogin>()->AAALogin();
     }},
    {"ReplyForwarding",
     [](QWidget* owner, const QString&, const Look& look) {
         FrmSetupReplyForward forwarding(owner);
         look(&forwarding);
     }},
    {"RepliesToAMessage",
     [](QWidget*, const QString&, const Look& look) {
         auto* replies = ui::Forms::instance<FrmRepliesView>();
         replies->AAAShowReplies(5, QStringLiteral("Hello"));
         look(replies);
     }},
    {"OneReply",
     [](QWidget*, const QString&, const Look& look) {
         QTimer poll;
         lookAtModal<FrmReplyShow>(poll, look);
         ui::Forms::instance<FrmReplyShow>()->AAAReply(QStringLiteral("10/03/2009 10:00:00"),
                                                       LongName,
                                                       QStringLiteral("Yes, see you then"), 0);
     }},
    {"DeliveryDateAndTime",
     [](QWidget* owner, const QString&, const Look& look) {
         QTimer poll;
         lookAtModal<FrmDateTimePick>(poll, look);
         FrmDateTimePick::AAASelectDate(owner);
     }},
    {"AppointmentDay",
     [](QWidget* owner, const QString&, const Look& look) {
         QTimer poll;
         lookAtModal<FrmPickDay>(poll, look);
         FrmPickDay::AAASelectDate(QStringLiteral("Please Choose Date Required"), owner);
     }},
    {"Templates",
     [](QWidget*, const QString&, const Look& look) {
         QTimer poll;
         lookAtModal<FrmListsGeneral>(poll, look);
         ui::Forms::instance<FrmListsGeneral>()->ChooseFromList(
             QStringLiteral("Templates"), QStringLiteral("Templates"), 0, false, false);
     }},
    {"QuickBooksContacts", formWindow<FrmChooseQBContact>(true)},
    {"QuickBooksSettings",
     [](QWidget* owner, const QString&, const Look& look) {
         // A stored connection with its password, as the window shows it on opening.
         const QString stored = QStringLiteral(
             "url=\"http://127.0.0.1:17461/rc\" applicationname=\"SMS Orlimar\" user=\"clinic\" "
             "password=\"s3cret\"");
         accounting::StoreQuickBooksConnection(stored, stored);
         QTimer poll;
         lookAtModal<frmQBSetup>(poll, look);
         frmQBSetup::ShowModal(owner);
     }},
    {"QuickBooksContactsSearchStopped",
     [](QWidget* owner, const QString&, const Look& look) {
         lookAtBox(FrmChooseQBContact::StoppedText(FrmChooseQBContact::CrashedText()),
                   ui::Critical, look, owner);
     }},
    {"MyobCards", formWindow<FrmMyob>(true)},
    {"MyobConnectionSettings",
     [](QWidget*, const QString&, const Look& look) {
         QTimer poll;
         lookAtModal<frmMYOBSetup>(poll, look);
         frmMYOBSetup::ShowModal();
     }},
    {"About",
     [](QWidget* owner, const QString&, const Look& look) {
         shell::frmAbout about(owner);
         look(&about);
     }},
    {"GroupImport",
     [](QWidget*, const QString&, const Look& look) {
         auto* import = ui::Forms::instance<FrmMain>();
         import->show();
         look(import);
     }},
    {"MessageBox",
     [](QWidget*, const QString&, const Look& look) {
         lookAtBox(QStringLiteral("Available Credit $25.00"), ui::OKOnly | ui::Information, look);
     }},
    {"Question",
     [](QWidget*, const QString&, const Look& look) {
         lookAtBox(QStringLiteral("You have unsaved settings changes.\r\n\r\nSave these changes?"),
                   ui::YesNo | ui::Question, look);
     }},
    {"InputBox",
     [](QWidget* owner, const QString&, const Look& look) {
         QInputDialog input(owner);
         input.setWindowTitle(ui::AppTitle);
         input.setLabelText(QStringLiteral("Days between reminders:"));
         input.setTextValue(QStringLiteral("14"));
         look(&input);
     }},
    {"FileDialog",
     [](QWidget* owner, const QString& folder, const Look& look) {
         QFileDialog dialog(owner, QString(), folder,
                            QStringLiteral("Message List File (.CSV) (*.CSV);;All Files (*.*)"));
         dialog.setOption(QFileDialog::DontUseNativeDialog);
         dialog.setFileMode(QFileDialog::ExistingFile);
         look(&dialog);
     }},
    {"ProgressWindow",
     [](QWidget*, const QString&, const Look& look) {
         auto* progress = ui::Forms::instance<FrmCurrentBalance>();
         progress->setWindowTitle(QStringLiteral("Connecting to server 1"));
         look(progress);
         ui::Forms::unload(progress);
     }},
    {"UpdateWindow",
     [](QWidget*, const QString&, const Look& look) {
         look(FrmUpdate::AAACheck4Updates(QStringLiteral("1234567"), QStringLiteral("secret")));
         ui::Forms::unload<FrmUpdate>();
     }},
};

// Every kind of window in every appearance profile: the texts read on the window's own
// background, whatever the main window's profile paints.
class WindowLooks : public LooksTest,
                    public ::testing::WithParamInterface<std::tuple<int, const char*>> {};

TEST_P(WindowLooks, TheWindowsTextsKeepTheirContrast) {
    const auto [kind, profile] = GetParam();
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(profile));
    frmSMSClient* w = load();
    addLongNames(w);
    settle(w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    reminders::SetDayPrompt([] { return QDate(); });
    const auto noDayPrompt = qScopeGuard([] { reminders::SetDayPrompt({}); });
    QFile list(folder.file(QStringLiteral("appointments.csv")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.close();
    bool looked = false;
    // ORLIMAR_WINDOW_SHOTS names a folder to keep each window's picture in, to be looked at.
    const QString shots = qEnvironmentVariable("ORLIMAR_WINDOW_SHOTS");
    WindowKinds[kind].open(w, folder.path(), [&](QWidget* window) {
        settle(window);
        testsupport::expectReadableTexts(window);
        if (!shots.isEmpty())
            window->grab().save(QDir(shots).filePath(
                QStringLiteral("%1In%2.png")
                    .arg(QLatin1String(WindowKinds[kind].name), QLatin1String(profile))));
        looked = true;
    });
    EXPECT_TRUE(looked);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndProfiles, WindowLooks,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(WindowKinds))),
                       ::testing::ValuesIn(Profiles)),
    [](const ::testing::TestParamInfo<std::tuple<int, const char*>>& info) {
        return std::string(WindowKinds[std::get<0>(info.param)].name) + "In" +
               std::get<1>(info.param);
    });

// Every check box and option button shown on `window` tells ticked from not ticked: somewhere
// inside its mark the two pictures differ by 3:1 or more.
void expectMarksShowTheirState(QWidget* window) {
    int seen = 0;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        const bool radio = qobject_cast<QRadioButton*>(b);
        if ((!radio && !qobject_cast<QCheckBox*>(b)) || !b->isVisibleTo(window) || !b->isEnabled())
            continue;
        ++seen;
        SCOPED_TRACE((b->objectName() + u' ' + b->text()).toStdString());
        QStyleOptionButton opt;
        opt.initFrom(b);
        const QRect mark = b->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, b);
        const bool was = b->isChecked();
        const auto picture = [&](bool on) {
            const QSignalBlocker quiet(b);
            b->setChecked(on);
            return b->grab(mark).toImage();
        };
        const QImage off = picture(false), on = picture(true);
        picture(was);
        double most = 1;
        for (int y = 0; y < std::min(off.height(), on.height()); ++y)
            for (int x = 0; x < std::min(off.width(), on.width()); ++x)
                most = std::max(most, testsupport::contrastRatio(QColor(off.pixel(x, y)),
                                                                 QColor(on.pixel(x, y))));
        EXPECT_GE(most, 3.0) << "ticked and not ticked differ by " << most << ":1 at most";
    }
    EXPECT_GT(seen, 0);
}

// The windows and boxes the address book and the group window open, in every profile: they keep
// their own background, so their texts read on it, the disabled ones too, and a check box
// shows whether it is ticked. (The profile's colours are for the owners' own panels.)
class OwnedLooks : public LooksTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OwnedLooks, TheAddressBookAndGroupsBoxesAndDialogsRead) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    addLongNames(w);
    settle(w);
    auto* book = ui::Forms::instance<FrmAddressBook>();
    book->AddressListLoad();
    auto* groups = ui::Forms::instance<FrmGroup>();
    const struct {
        const char* prompt;
        int flags;
    } boxKinds[] = {
        {"Delete Dr Karen Wellington-Smythe from the address book?",
         ui::YesNo | ui::Question | ui::DefaultButton2},
        {"3 Rows currently ticked 'Include'", ui::OKOnly | ui::Information},
        {"The contact was not kept: the disk is full.", ui::OKOnly | ui::Exclamation},
    };
    for (QWidget* owner : std::initializer_list<QWidget*>{book, groups}) {
        SCOPED_TRACE(owner->metaObject()->className());
        settle(owner);
        owner->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(owner));
        for (const auto& k : boxKinds) {
            SCOPED_TRACE(k.prompt);
            bool looked = false;
            lookAtBox(
                QString::fromLatin1(k.prompt), k.flags,
                [&](QWidget* box) {
                    settle(box);
                    testsupport::expectReadableTexts(box);
                    looked = true;
                },
                owner);
            EXPECT_TRUE(looked);
        }
    }
    // Contact Details over the address book, editing the contact with its auto sign on and off
    // (the start and end boxes are disabled then, and still read).
    {
        SCOPED_TRACE("Contact Details");
        ASSERT_GT(book->ContactIdOf(1), 0);
        FrmContactListEntry details(book);
        details.Prepare(book->ContactIdOf(1), false);
        details.TxtMsgStart->setText(QStringLiteral("Hi from the clinic:"));
        for (bool on : {true, false}) {
            details.ChkAutoSign->setChecked(on);
            settle(&details);
            testsupport::expectReadableTexts(&details);
            expectReadableMarks(&details);
        }
        expectMarksShowTheirState(&details);
    }
    // A new member over the group window.
    {
        SCOPED_TRACE("FrmClientAdd");
        FrmClientAdd add(groups);
        add.TxtSurname->setText(LongName);
        settle(&add);
        testsupport::expectReadableTexts(&add);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, OwnedLooks, ::testing::ValuesIn(Profiles));

// The grids show their headings whole, and the names and numbers a person reads a row by.
TEST_F(LooksTest, GridsAreAsWideAsTheirHeadingsAndNames) {
    frmSMSClient* w = load();
    addLongNames(w);
    settle(w);
    auto* book = ui::Forms::instance<FrmAddressBook>();
    book->AddressListLoad();
    settle(book);
    auto* groups = ui::Forms::instance<FrmGroup>();
    settle(groups);
    const struct {
        const char* name;
        QTableView* grid;
        std::initializer_list<int> whole;
    } grids[] = {
        {"sent", w->sentPane->VSFGSent, {2, 3}},
        {"replies", w->repliesPane->VSFGReplies, {3}},
        {"side address list", w->sendPane->VSFGAddresses, {0, 1}},
        {"address book", book->VSFlexGrid2, {0, 1}},
        {"group members", groups->VSFlexGrid1, {}},
    };
    for (const auto& g : grids) {
        SCOPED_TRACE(g.name);
        testsupport::expectColumnsFit(g.grid, g.whole);
    }
    // A status never checked shows no date.
    const int checked = w->sentPane->VSFGSent->ColIndex(QStringLiteral("StatusLastChecked"));
    ASSERT_GE(checked, 0);
    ASSERT_EQ(w->sentPane->VSFGSent->Rows(), 2);
    EXPECT_EQ(w->sentPane->VSFGSent->TextMatrix(1, checked), QString());
}

// Each window opens centred on its owner, or on the screen when it has none, and whole on it.
TEST_F(LooksTest, WindowsOpenCentredAndWholeOnTheScreen) {
    const ui::WindowPlacement placement;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    frmSMSClient* w = load();
    w->resize(600, 400);
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } windows[] = {
        {"main window", [&] { return static_cast<QWidget*>(w); }},
        {"getting-started wizard",
         [] {
             auto* wizard = ui::Forms::instance<FrmStartWizard>();
             wizard->AAAQuickSetup();
             return wizard;
         }},
        {"address book", [] { return ui::Forms::instance<FrmAddressBook>(); }},
        {"groups", [] { return ui::Forms::instance<FrmGroup>(); }},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.name);
        QWidget* window = c.open();
        settle(window);
        const QRect outer = window->frameGeometry();
        EXPECT_TRUE(screen.contains(outer))
            << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
        const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        const QPoint centre = owner ? owner->frameGeometry().center() : screen.center();
        QRect centred = outer;
        centred.moveCenter(centre);
        if (screen.contains(centred)) {
            EXPECT_LE((outer.center() - centre).manhattanLength(), 2)
                << outer.center().x() << "," << outer.center().y();
        }
    }
}

// ---- An 800x600 screen ----
//
// Each window the receptionist works in can be made no larger than an 800x600 screen: its least
// size fits with room for a window frame and a panel. It opens whole on the screen it is
// shown on, title bar included (ctest runs these tests once more on a screen of 800x600).

// What a window manager's frame and a desktop panel take: a title bar and borders, and a bar
// along one edge of the screen.
constexpr QMargins Frame(4, 30, 4, 4);
constexpr int Panel = 30;

void expectFitsTheScreen(QWidget* window) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize room = QSize(800, 600).shrunkBy(Frame) - QSize(0, Panel);
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    EXPECT_LE(least.width(), room.width()) << "least width " << least.width();
    EXPECT_LE(least.height(), room.height()) << "least height " << least.height();
    const QRect outer = window->frameGeometry();
    EXPECT_TRUE(screen.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    // The title bar lies on the screen, where a mouse can take it; without a window manager
    // the frame is the usual one around the window.
    const bool framed = window->frameGeometry() != window->geometry();
    const int titleTop = framed ? outer.top() : window->geometry().top() - Frame.top();
    EXPECT_GE(titleTop, screen.top()) << "title bar at " << titleTop;
}

class SmallScreen : public LooksTest, public ::testing::WithParamInterface<const char*> {};

// The main window with an unread reply, in every profile: the Replies caption does not push the
// window past the screen, and at its least height the status bar keeps clear of the commands.
TEST_P(SmallScreen, TheMainWindowFitsWithAnUnreadReply) {
    const ui::WindowPlacement placement;
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    // The Open Practice link adds a command: the most the bar ever holds.
    saveSetting(QStringLiteral("Options"), QStringLiteral("Link"), QStringLiteral("5"));
    frmSMSClient* w = load();
    w->resize(800 - Frame.left() - Frame.right(), 600 - Frame.top() - Frame.bottom() - Panel);
    addLongNamesUnread(w);
    settle(w);
    QToolButton* replies = w->CommandBars1->FindControl(23, true)->button();
    ASSERT_TRUE(replies->text().contains(QLatin1String("UnRead")));
    expectFitsTheScreen(w);
    // In each pane and Setup page every command's caption is whole and inside the window, and
    // every explanation shows all its lines.
    const auto expectWhole = [&] {
        for (QPushButton* b : w->vsElastic10->findChildren<QPushButton*>()) {
            if (!b->isVisible() || b->text().isEmpty()) continue;
            SCOPED_TRACE(b->text().toStdString());
            QPushButton whole(b->text());
            whole.setFont(b->font());
            EXPECT_GE(b->width(),
                      whole.fontMetrics().horizontalAdvance(b->text().remove(u'&')) + 8);
            EXPECT_LE(b->mapTo(w, QPoint(b->width(), 0)).x(), w->width());
        }
        for (QLabel* l : w->vsElastic10->findChildren<QLabel*>()) {
            if (!l->isVisible() || !l->wordWrap() || l->text().isEmpty()) continue;
            SCOPED_TRACE(l->text().toStdString());
            EXPECT_GE(l->height(), l->heightForWidth(l->width()));
        }
    };
    for (int pane : {0, 1, 2}) {
        w->MyBBar_Click(pane);
        settle(w);
        expectWhole();
    }
    w->MyBBar_Click(5);
    for (int page = 0; page < w->vsIndexTab4->count(); ++page) {
        w->vsIndexTab4->setCurrentIndex(page);
        settle(w);
        expectWhole();
    }
    // Every command of the bar shows its caption's words whole: the button is as wide as one
    // that carries them without the blanks around them, and lies inside the window.
    for (QToolButton* b : w->CommandBars1->findChildren<QToolButton*>()) {
        if (!b->isVisible() || b->toolButtonStyle() == Qt::ToolButtonIconOnly) continue;
        SCOPED_TRACE(b->text().toStdString());
        QToolButton words(b->parentWidget());
        words.setObjectName(b->objectName());
        words.setToolButtonStyle(b->toolButtonStyle());
        words.setIcon(b->icon());
        words.setIconSize(b->iconSize());
        words.setText(b->text().trimmed());
        words.ensurePolished();
        EXPECT_GE(b->width(), words.sizeHint().width());
        EXPECT_LE(b->mapTo(w, QPoint(b->width(), 0)).x(), w->width());
    }
    // At its least height the status bar is below the command bar.
    w->resize(w->width(), 1);
    settle(w);
    EXPECT_GE(w->StatusBar1->geometry().top(), w->CommandBars1->geometry().bottom() + 1);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SmallScreen, ::testing::ValuesIn(Profiles));

// ---- Any screen, any scale ----
//
// The main window on the screen it starts on, whatever the scale factor and the font size make
// of it (ctest runs these tests once more for each screen and scale, see CMakeLists.txt): on a
// logical screen of 800x600 or more its least size fits 800x600; on a smaller one it fits that
// screen, and what the window cannot show scrolls: no box of a pane is drawn smaller than it
// needs to be.

class AnyScreen : public LooksTest, public ::testing::WithParamInterface<const char*> {};

// The widgets of `pane` that show something: boxes, lists, buttons.
std::vector<QWidget*> boxesOf(QWidget* pane) {
    std::vector<QWidget*> boxes;
    for (QWidget* c : pane->findChildren<QWidget*>())
        if (c->isVisibleTo(pane) &&
            (c->inherits("QAbstractScrollArea") || c->inherits("QLineEdit") ||
             c->inherits("QAbstractButton") || c->inherits("QComboBox")) &&
            !c->inherits("QTabBar") && c->parentWidget() &&
            !c->parentWidget()->inherits("QAbstractScrollArea") &&
            !c->parentWidget()->inherits("QTabBar") && !c->parentWidget()->inherits("QComboBox") &&
            !c->parentWidget()->inherits("QScrollBar"))
            boxes.push_back(c);
    return boxes;
}

TEST_P(AnyScreen, TheMainWindowFitsTheScreenAndItsBoxesKeepTheirSize) {
    const ui::WindowPlacement placement;
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    saveSetting(QStringLiteral("Options"), QStringLiteral("Link"), QStringLiteral("5"));
    frmSMSClient* w = load();
    addLongNamesUnread(w);
    settle(w);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // On an 800x600 screen or larger, room for any window manager's frame and a panel; on a
    // smaller one, the screen less the frame the window has.
    const QMargins frame(w->geometry().left() - w->frameGeometry().left(),
                         w->geometry().top() - w->frameGeometry().top(),
                         w->frameGeometry().right() - w->geometry().right(),
                         w->frameGeometry().bottom() - w->geometry().bottom());
    const QSize room(screen.width() >= 800 ? 800 - Frame.left() - Frame.right()
                                           : screen.width() - frame.left() - frame.right(),
                     screen.height() >= 600 ? 600 - Frame.top() - Frame.bottom() - Panel
                                            : screen.height() - frame.top() - frame.bottom());
    SCOPED_TRACE(QStringLiteral("logical screen %1x%2, room %3x%4")
                     .arg(screen.width())
                     .arg(screen.height())
                     .arg(room.width())
                     .arg(room.height())
                     .toStdString());
    w->resize(room);
    settle(w);
    const QSize needs = w->minimumSize().expandedTo(w->minimumSizeHint());
    EXPECT_LE(needs.width(), room.width()) << "least width " << needs.width();
    EXPECT_LE(needs.height(), room.height()) << "least height " << needs.height();
    EXPECT_EQ(w->size(), room);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(w->frameGeometry()));
    // The ribbon's commands show their captions whole, inside the window or, where it is too
    // narrow for them, on a bar that scrolls to them.
    const bool barScrolls = w->CommandBars1->width() < w->CommandBars1->minimumSizeHint().width();
    if (barScrolls) {
        auto* scroll = w->CommandBars1->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_GE(scroll->horizontalScrollBar()->maximum(),
                  w->CommandBars1->minimumSizeHint().width() - scroll->viewport()->width());
    }
    for (QToolButton* b : w->CommandBars1->findChildren<QToolButton*>()) {
        if (!b->isVisible() || b->toolButtonStyle() == Qt::ToolButtonIconOnly) continue;
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_GE(b->width(), b->minimumSizeHint().width());
        if (!barScrolls) {
            EXPECT_LE(b->mapTo(w, QPoint(b->width(), 0)).x(), w->width());
        }
    }
    // In every pane and Setup page each box, list and button keeps the width it needs and at
    // least the height of a line of its text (the panes are laid out to be worked in whole at
    // 800x600, where a box may give up its margins; a smaller screen scrolls them).
    SCOPED_TRACE(QStringLiteral("panes' area %1x%2, least %3x%4, bars %5")
                     .arg(w->vsElastic10->width())
                     .arg(w->vsElastic10->height())
                     .arg(w->vsElastic10->minimumWidth())
                     .arg(w->vsElastic10->minimumHeight())
                     .arg(w->CommandBars1->sizeHint().height())
                     .toStdString());
    const auto expectUncrushed = [&] {
        // The captions beside the boxes too: a label squeezed to a few pixels names no box.
        for (QLabel* label : w->vsElastic10->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(w->vsElastic10) || label->text().isEmpty() ||
                label->wordWrap() || !label->pixmap().isNull())
                continue;
            SCOPED_TRACE(("QLabel " + label->objectName() + u' ' + label->text()).toStdString());
            EXPECT_GE(label->width(), label->minimumSizeHint().width());
            EXPECT_GE(label->height(), label->fontMetrics().height());
        }
        for (QWidget* box : boxesOf(w->vsElastic10)) {
            const QSize need = box->minimumSize().expandedTo(box->minimumSizeHint());
            if (!need.isValid()) continue;
            SCOPED_TRACE(
                (QString::fromLatin1(box->metaObject()->className()) + u' ' + box->objectName())
                    .toStdString());
            EXPECT_GE(box->width(), need.width());
            EXPECT_GE(box->height(), std::min(need.height(), box->fontMetrics().height()));
        }
    };
    for (int pane : {0, 1, 2}) {
        SCOPED_TRACE(pane);
        w->MyBBar_Click(pane);
        settle(w);
        expectUncrushed();
    }
    w->MyBBar_Click(5);
    for (int page = 0; page < w->vsIndexTab4->count(); ++page) {
        SCOPED_TRACE(w->vsIndexTab4->tabText(page).toStdString());
        w->vsIndexTab4->setCurrentIndex(page);
        settle(w);
        expectUncrushed();
    }
}

// Every framed list and text box of the panes shows all four lines of its frame at any scale:
// a line a scale puts between two screen pixels is not lost beside the list's inside (the
// Recipient List in white on a white pane has nothing else to show its edges). Read from the
// window as the screen shows it, one image pixel to a screen pixel.
TEST_P(AnyScreen, FramedListsShowAllFourSidesOfTheirFrame) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    addLongNames(w);
    const auto expectFourSides = [&] {
        const QImage image = w->grab().toImage();
        const qreal scale = image.devicePixelRatio();
        for (QAbstractScrollArea* list : w->vsElastic10->findChildren<QAbstractScrollArea*>()) {
            if (!list->isVisible() || list->frameShape() == QFrame::NoFrame ||
                list->frameWidth() < 1 || list->width() < 20 || list->height() < 20)
                continue;
            SCOPED_TRACE(
                (QString::fromLatin1(list->metaObject()->className()) + u' ' + list->objectName())
                    .toStdString());
            // In screen pixels: the list, the band its frame may fall in on each side (a pixel
            // either side of where the scale puts it), and the colour of its inside.
            const QRectF at(QPointF(list->mapTo(w, QPoint())) * scale,
                            QSizeF(list->size()) * scale);
            const QRect inside =
                QRectF(at.adjusted(3 * scale, 3 * scale, -3 * scale, -3 * scale)).toAlignedRect();
            const QColor back = testsupport::commonestColour(image, inside);
            const auto strongest = [&](int x0, int x1, int y0, int y1) {
                double most = 1;
                for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x)
                    for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y)
                        most = std::max(
                            most, testsupport::contrastRatio(QColor(image.pixel(x, y)), back));
                return most;
            };
            const int edge = static_cast<int>(std::ceil(list->frameWidth() * scale));
            const int midX = static_cast<int>(at.center().x());
            const int midY = static_cast<int>(at.center().y());
            const int left = static_cast<int>(std::floor(at.left()));
            const int right = static_cast<int>(std::ceil(at.right()));
            const int top = static_cast<int>(std::floor(at.top()));
            const int bottom = static_cast<int>(std::ceil(at.bottom()));
            const double sides[] = {strongest(left - 1, left + edge, midY, midY),
                                    strongest(right - edge - 1, right, midY, midY),
                                    strongest(midX, midX, top - 1, top + edge),
                                    strongest(midX, midX, bottom - edge - 1, bottom)};
            const char* names[] = {"left", "right", "top", "bottom"};
            for (int i = 0; i < 4; ++i)
                EXPECT_GE(sides[i], 1.5) << "no " << names[i] << " line on "
                                         << back.name().toStdString() << " at scale " << scale;
        }
    };
    for (int pane : {0, 1, 2}) {
        SCOPED_TRACE(pane);
        w->MyBBar_Click(pane);
        settle(w);
        expectFourSides();
    }
}

// The two Send commands are in view as the Send pane opens, at every scale and font size and on
// every screen the window is used on (maximised there, or at the least size an 800x600 screen
// leaves it): never below the fold where only a scroll bar would hint at them.
TEST_P(AnyScreen, TheSendCommandsAreInViewWithoutScrolling) {
    const ui::WindowPlacement placement;
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    addLongNames(w);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QSize whole = screen.shrunkBy(Frame) - QSize(0, Panel);
    const QSize small(std::min(whole.width(), 800 - Frame.left() - Frame.right()),
                      std::min(whole.height(), 600 - Frame.top() - Frame.bottom() - Panel));
    auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("vsElasticScroll"));
    ASSERT_NE(scroll, nullptr);
    for (const QSize size : {whole, small}) {
        SCOPED_TRACE(QStringLiteral("window %1x%2 on %3x%4")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(screen.width())
                         .arg(screen.height())
                         .toStdString());
        w->resize(size);
        settle(w);
        w->MyBBar_Click(0);
        settle(w);
        scroll->verticalScrollBar()->setValue(0);
        scroll->horizontalScrollBar()->setValue(0);
        const QRect view = scroll->viewport()->rect();
        for (QWidget* b : {static_cast<QWidget*>(w->sendPane->Command2),
                           static_cast<QWidget*>(w->sendPane->BtnScheduledSend)}) {
            SCOPED_TRACE(b->objectName().toStdString());
            ASSERT_TRUE(b->isVisible());
            const QRect at(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(view.contains(at))
                << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
                << " in a view of " << view.width() << "x" << view.height();
            EXPECT_GE(b->width(), b->minimumSizeHint().width());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, AnyScreen, ::testing::ValuesIn(Profiles));

// The other windows a receptionist works in, each opened as the program opens it, and looked
// at while it is up (a modal one before it is left).
TEST_F(LooksTest, EveryWindowFitsAn800x600Screen) {
    const ui::WindowPlacement placement;
    frmSMSClient* w = load();
    w->resize(780, 520);
    settle(w);
    reminders::SetDayPrompt([] { return QDate(); });
    const auto shown = [](std::function<QWidget*()> open) {
        return [open](const Look& look) { look(open()); };
    };
    QTimer poll;
    const struct {
        const char* name;
        std::function<void(const Look&)> open;
    } windows[] = {
        {"address book", shown([] { return ui::Forms::instance<FrmAddressBook>(); })},
        {"groups", shown([] { return ui::Forms::instance<FrmGroup>(); })},
        {"message builder", shown([] { return ui::Forms::instance<FrmSendList>(); })},
        {"simple list", shown([] { return ui::Forms::instance<FrmSendListSimple>(); })},
        {"getting-started wizard", shown([] {
             auto* wizard = ui::Forms::instance<FrmStartWizard>();
             wizard->AAAQuickSetup();
             return wizard;
         })},
        {"Monet reminders", shown([] {
             FrmMonet::Open();
             return ui::Forms::loadedOrNull<FrmMonet>();
         })},
        {"reminders", shown([] { return ui::Forms::instance<FrmSMSReminder>(); })},
        {"message pickup", shown([] { return ui::Forms::instance<FrmSMSPickup>(); })},
        {"connection settings", shown([] {
             auto* settings = ui::Forms::instance<FrmConnectionSettings>();
             settings->AAAShowSettings();
             return settings;
         })},
        {"delivery date and time",
         [&](const Look& look) {
             lookAtModal<FrmDateTimePick>(poll, look);
             FrmDateTimePick::AAASelectDate(w);
         }},
        {"appointment day",
         [&](const Look& look) {
             lookAtModal<FrmPickDay>(poll, look);
             FrmPickDay::AAASelectDate(QStringLiteral("Please Choose Date Required"), w);
         }},
        {"program update", shown([] {
             return FrmUpdate::AAACheck4Updates(QStringLiteral("1234567"),
                                                QStringLiteral("secret"));
         })},
        {"group import", shown([] {
             auto* import = ui::Forms::instance<FrmMain>();
             import->show();
             return import;
         })},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.name);
        bool looked = false;
        c.open([&](QWidget* window) {
            ASSERT_NE(window, nullptr);
            looked = true;
            settle(window);
            expectFitsTheScreen(window);
            testsupport::expectControlsShown(window);
        });
        EXPECT_TRUE(looked);
    }
    reminders::SetDayPrompt({});
}

// The group window at 800x600 shows its member rows and every column, the mobile phone
// included, without a sideways scroll.
TEST_F(LooksTest, GroupsShowTheirMembersAndMobileColumnAt800x600) {
    const ui::WindowPlacement placement;
    frmSMSClient* w = load();
    settle(w);
    auto* groups = ui::Forms::instance<FrmGroup>();
    groups->VSFlexGrid1->setRows(11);
    for (int r = 1; r <= 10; ++r) {
        groups->VSFlexGrid1->setTextMatrix(r, FrmGroup::ColSurname, LongName);
        groups->VSFlexGrid1->setTextMatrix(r, FrmGroup::ColMobile, QStringLiteral("0412 345 678"));
    }
    ui::WidenColumnsToFit(groups->VSFlexGrid1,
                          {FrmGroup::ColSurname, FrmGroup::ColFirstName, FrmGroup::ColMobile});
    settle(groups);
    QTableView* grid = groups->VSFlexGrid1;
    const QRect view = grid->viewport()->rect();
    const QRect mobile = grid->visualRect(grid->model()->index(0, FrmGroup::ColMobile));
    EXPECT_TRUE(view.contains(mobile))
        << "Mobile at " << mobile.x() << ".." << mobile.right() << " of " << view.width();
    int whole = 0;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (view.contains(grid->visualRect(grid->model()->index(r, FrmGroup::ColSurname)))) ++whole;
    EXPECT_GE(whole, 5) << "member rows in view";
}

// Every shown column of the grid lies in its view, with no sideways scroll.
void expectEveryColumnInView(ui::Grid* grid) {
    const QRect view = grid->viewport()->rect();
    for (int col = 0; col < grid->Cols(); ++col) {
        if (grid->ColHidden(col)) continue;
        SCOPED_TRACE(grid->TextMatrix(0, col).toStdString());
        const QRect cell = grid->visualRect(grid->model()->index(0, col));
        EXPECT_TRUE(view.contains(cell))
            << "at " << cell.x() << ".." << cell.right() << " of " << view.width();
    }
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
}

// The reminders' review at 800x600, for a practice run and a hearing-aid run (which shows the
// surname too), shows every column she reads without a sideways scroll, the forenames and the
// mobile number whole.
TEST_F(LooksTest, TheReminderReviewShowsEveryColumnAt800x600) {
    const ui::WindowPlacement placement;
    frmSMSClient* w = load();
    settle(w);
    const QSize room(800 - Frame.left() - Frame.right(),
                     600 - Frame.top() - Frame.bottom() - Panel);
    const std::vector<reminders::ReminderRow> rows(
        12, reminders::ReminderRow{QStringLiteral("Wellington-Smythe"),
                                   QStringLiteral("Karen Louise"), QStringLiteral("10:30 AM"),
                                   QStringLiteral("Dr Patel"), QStringLiteral("0412 345 678"), QString()});
    for (const bool hearAid : {false, true}) {
        SCOPED_TRACE(hearAid ? "hearing-aid run" : "practice run");
        auto* review = ui::Forms::instance<FrmSMSReminder>();
        review->ShowRun(rows, QDate(2026, 3, 10), QDateTime(), hearAid);
        review->resize(room);
        review->SSTab1->setCurrentIndex(1);
        settle(review);
        ui::Grid* grid = review->VSFlexGrid1;
        const auto column = [&](const char* heading) {
            for (int c = 0; c < grid->Cols(); ++c)
                if (grid->TextMatrix(0, c).trimmed() == QLatin1String(heading)) return c;
            return -1;
        };
        const int forenames = column("Forenames"), phone = column("Phone No");
        ASSERT_GE(forenames, 0);
        ASSERT_GE(phone, 0);
        EXPECT_EQ(grid->ColHidden(column("Surname")), !hearAid);
        expectEveryColumnInView(grid);
        testsupport::expectColumnsFit(grid, {forenames, phone});
        ui::Forms::unload(review);
    }
}

// The appointment lists on the least screen she works on (800x600, or 1024x768 at a scale of
// 1.25) show each column she reads without a sideways scroll: every shown column lies in the
// grid's view and is wide enough for its heading.
TEST_P(AnyScreen, TheAppointmentGridsShowEveryColumnWithoutScrolling) {
    const ui::WindowPlacement placement;
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    settle(w);
    const QDate day(2026, 3, 10);
    struct Restore {
        ~Restore() {
            reminders::SetDayPrompt({});
            for (auto s : {reminders::AptSource::Thrane, reminders::AptSource::NetHalvic,
                           reminders::AptSource::HearAid})
                reminders::SetAptLoader(s, {});
        }
    } restore;
    reminders::SetDayPrompt([day] { return day; });
    const auto diary = [&](reminders::AptSource source, const QStringList& row) {
        reminders::SetAptLoader(source, [row](const QDate& d, AptDayArray& apts, bool, int) {
            AptDayArray filled(apts.layout());
            // Whatever day the window opens on (one window asks for none).
            (void)d;
            for (int i = 0; i < 12; ++i) filled.appendRow(row);
            return apts.takeRowsFrom(filled);
        });
    };
    const QString mobile = QStringLiteral("0412 345 678");
    const struct {
        const char* name;
        reminders::AptSource source;
        QStringList row;
        std::function<FrmAppointmentList*()> open;
    } windows[] = {
        {"Hear Aid",
         reminders::AptSource::HearAid,
         {QStringLiteral("10:30 AM"), QStringLiteral("Wellington"), QStringLiteral("Karen"),
          QStringLiteral("Dr Patel"), mobile},
         [] {
             FrmHearAidBookings::AAAAptReminders();
             return ui::Forms::loadedOrNull<FrmHearAidBookings>();
         }},
        {"Net",
         reminders::AptSource::NetHalvic,
         {QStringLiteral("10:30 AM"), QStringLiteral("Wellington"), QStringLiteral("Dr Patel"),
          mobile, QStringLiteral("Karen")},
         [] {
             FrmNetHalvic::Open();
             return ui::Forms::loadedOrNull<FrmNetHalvic>();
         }},
        {"practice product",
         reminders::AptSource::Thrane,
         {QStringLiteral("10:30 AM"), QStringLiteral("Karen Wellington"),
          QStringLiteral("Dr Patel"), mobile, QString()},
         [] {
             FrmThrane7::AAAAptReminders();
             return ui::Forms::loadedOrNull<FrmThrane7>();
         }},
    };
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // A logical screen under 800x600 (a larger scale on a small screen) scrolls what it
    // cannot show, as the main window does.
    if (screen.width() < 800 || screen.height() < 600)
        GTEST_SKIP() << "a logical screen of " << screen.width() << "x" << screen.height();
    const QSize room(800 - Frame.left() - Frame.right(),
                     600 - Frame.top() - Frame.bottom() - Panel);
    for (const auto& c : windows) {
        SCOPED_TRACE(c.name);
        diary(c.source, c.row);
        FrmAppointmentList* list = c.open();
        ASSERT_NE(list, nullptr);
        list->resize(room);
        settle(list);
        ASSERT_GE(list->List1->count(), 1);
        list->List1->setCurrentRow(0);
        settle(list);
        ui::Grid* grid = list->VSFlexGrid1;
        ASSERT_GT(grid->Rows(), 1);
        expectEveryColumnInView(grid);
        testsupport::expectColumnsFit(grid);
        ui::Forms::unload(list);
    }
}

// The pickup review shares its width among its columns: the name and the other short fields
// show whole, and the message takes the rest up to the grid's right edge, in the size the window
// opens at and in a wider one.
TEST_F(LooksTest, ThePickupReviewSharesItsWidthAndTheMessageTakesTheRest) {
    frmSMSClient* w = load();
    settle(w);
    auto* review = ui::Forms::instance<FrmSMSPickup>();
    std::vector<reminders::PickupMessage> messages(3);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        reminders::PickupRecord& r = messages[i].read;
        r.messageId = QStringLiteral("A10%1").arg(i);
        r.toPhone = QStringLiteral("0412345678");
        r.toName = i == 1 ? LongName : QStringLiteral("Ann Lee");
        r.whenToSend = QStringLiteral("10/03/2026 09:00");
        r.message = QStringLiteral("Your hearing aid is ready for collection at the clinic.");
    }
    review->Review(messages);
    ui::Grid* grid = review->VSFlexGrid1;
    const auto column = [&](const char* heading) {
        for (int c = 0; c < grid->Cols(); ++c)
            if (grid->TextMatrix(0, c).trimmed() == QLatin1String(heading)) return c;
        return -1;
    };
    const int name = column("To Name"), message = column("Message");
    ASSERT_GE(name, 0);
    ASSERT_GE(message, 0);
    for (const int width : {0, 1000}) {
        SCOPED_TRACE(width);
        if (width) review->resize(width, review->height());
        settle(review);
        testsupport::expectColumnsFit(
            grid, {column("Message ID"), column("To Phone"), name, column("When To Send")});
        const QRect view = grid->viewport()->rect();
        const QRect last = grid->visualRect(grid->model()->index(0, message));
        EXPECT_GE(last.right(), view.right() - 1) << "message ends at " << last.right();
        EXPECT_LE(last.right(), view.right() + 1) << "message ends at " << last.right();
        // A fair share of the width: a fifth even beside a long name.
        EXPECT_GE(last.width(), view.width() / 5) << "message " << last.width();
    }
}

// Help with no program to show the page says so.
TEST_F(LooksTest, HelpSaysWhenNoProgramCanShowThePage) {
    if (shell::ShippedFile(QStringLiteral("help/runningsmsorlimar.html")).isEmpty())
        GTEST_SKIP() << "the help page is not beside this test program";
    // The desktop's opener, finding no browser, answers 3.
    QTemporaryDir bin;
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nexit 3\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());
    frmSMSClient* w = load();
    w->ShowHelp();
    const bool shown = platform::waitUntil([&] { return !boxes.shown().empty(); }, 20000);
    qputenv("PATH", path);
    ASSERT_TRUE(shown);
    // The box says where the page is, so it can be opened by hand.
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("The help page runningsmsorlimar.html could not be "
                                         "opened.\r\n\r\nYou can open it in your web browser "
                                         "from:\r\n") +
                          QDir::toNativeSeparators(
                              shell::ShippedFile(QStringLiteral("help/runningsmsorlimar.html")))});
}

// The reply sound named from the working folder shows as the file it is; other values as
// stored.
TEST_F(LooksTest, TheReplySoundShowsAsTheFileItIs) {
    const struct {
        const char* stored;
        QString shown;
    } cases[] = {
        {nullptr, QDir::toNativeSeparators(QDir::current().absoluteFilePath("MessageIn.Wav"))},
        {".\\Chime.wav", QDir::toNativeSeparators(QDir::current().absoluteFilePath("Chime.wav"))},
        {"BEEP", QStringLiteral("BEEP")},
        {"/usr/share/sounds/x.wav", QStringLiteral("/usr/share/sounds/x.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        if (c.stored)
            saveSetting(QStringLiteral("SMS"), QStringLiteral("MInSound"),
                        QString::fromLatin1(c.stored));
        frmSMSClient* w = load();
        EXPECT_EQ(w->TxtMessageReceived->text(), c.shown);
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

// ---- What a screen reader reads ----
//
// Every window and box of the receptionist's day, in every appearance profile, read through
// the accessibility interface a screen reader is handed: each control Tab reaches says what it
// is, grids and message boxes let Tab lead on, ticks are told as states, headings name their
// columns, and no item speaks a control character.

// Walks `window` as shown, then again with each other page of each of its tab sets in front.
void expectNamedOnEveryPage(QWidget* window, const std::function<void(QWidget*)>& settle) {
    settle(window);
    testsupport::expectNamedControls(window);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(window)) continue;
        const int was = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            if (page == was || !tabs->isTabEnabled(page)) continue;
            SCOPED_TRACE(tabs->tabText(page).toStdString());
            tabs->setCurrentIndex(page);
            settle(window);
            testsupport::expectNamedControls(window);
        }
        tabs->setCurrentIndex(was);
    }
}

class ScreenReader : public LooksTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScreenReader, EveryControlOfEveryWindowAndBoxIsNamed) {
    saveSetting(QStringLiteral("Setup"), QStringLiteral("Skin"), QString::fromLatin1(GetParam()));
    frmSMSClient* w = load();
    addLongNamesUnread(w);
    // A recipient entry with its separator, and a chosen row in every grid.
    w->sendPane->AAAAdd2Send2List(
        QStringLiteral("0412345678 ") + sendpane::EntrySeparator + QStringLiteral(" Ann Lee"), 0);
    w->sentPane->VSFGSent->setRow(1);
    w->repliesPane->VSFGReplies->setRow(1);
    settle(w);
    const auto settled = [this](QWidget* window) { settle(window); };
    for (int pane : {0, 1, 2, 5}) {
        SCOPED_TRACE(pane);
        w->MyBBar_Click(pane);
        expectNamedOnEveryPage(w, settled);
    }
    w->MyBBar_Click(0);

    reminders::SetDayPrompt([] { return QDate(); });
    QFile list(folder.file(QStringLiteral("appointments.csv")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.close();
    for (const WindowKind& kind : WindowKinds) {
        SCOPED_TRACE(kind.name);
        bool looked = false;
        kind.open(w, folder.path(), [&](QWidget* window) {
            ASSERT_NE(window, nullptr);
            looked = true;
            expectNamedOnEveryPage(window, settled);
        });
        EXPECT_TRUE(looked);
    }
    reminders::SetDayPrompt({});
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScreenReader, ::testing::ValuesIn(Profiles));
