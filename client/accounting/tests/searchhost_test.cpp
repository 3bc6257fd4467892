// The QuickBooks windows' search in a host program of its own: the lines between them, and a
// search component that crashes, aborts, hangs or prints on the host's output.
#include <signal.h>
#include <sys/stat.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>

#include "accountingtest.h"
#include "client/accounting/components.h"
#include "client/accounting/frmQBSetup.h"
#include "client/accounting/searchpipe.h"
#include "platform/com/registry.h"
#include "platform/testsupport/builtfiles.h"

namespace {

namespace sp = accounting::searchpipe;
using accttest::chooseCardType;
using accttest::openModeless;

QString kinds(const std::vector<sp::Message>& messages) {
    QString out;
    for (const sp::Message& m : messages) out += QLatin1Char("WPENLDC"[m.kind]);
    return out;
}

TEST(SearchPipe, TheHostsLinesAreReadInPiecesAndAnythingElseIsAFault) {
    const QString tabbed = QStringLiteral("Ann\tAdams\r\n100% \u00e9\u6f22");
    const QByteArray row = sp::rowLine({tabbed, QString(), QStringLiteral("80000001-1")});
    const QByteArray wellFormed = row + sp::passedOverLine(QStringLiteral("B: too long")) +
                                  sp::failedLine(-2147217900L, QStringLiteral("busy")) +
                                  sp::listedLine(3) + sp::noMatchesLine() + sp::doneLine();
    const QByteArray tooLongField = "P\t" + QByteArray(sp::FieldCap + 1, 'x') + '\n';
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 totalCap;
        QString kinds;  // of the messages read before a fault
        const char* fault;
    } cases[] = {
        {"every kind", wellFormed, sp::TotalCap, QStringLiteral("WPELND"), nullptr},
        {"a test's steps went through", sp::connectedLine() + sp::failedLine(1, QStringLiteral("close")) +
                                            sp::doneLine(),
         sp::TotalCap, QStringLiteral("CED"), nullptr},
        {"a test's end with a field", "C\tx\n", sp::TotalCap, QString(), "not part of"},
        {"an unfinished line waits", "W\ta", sp::TotalCap, QString(), nullptr},
        {"a line over the cap", QByteArray(sp::LineCap + 1, 'W'), sp::TotalCap, QString(),
         "longer than"},
        {"more than the total", row + row + row, 2 * row.size(), QStringLiteral("WW"),
         "more than"},
        {"a field over its cap", tooLongField, sp::TotalCap, QString(), "not part of"},
        {"an unknown kind", "X\n", sp::TotalCap, QString(), "not part of"},
        {"a row short of fields", "W\ta\tb\n", sp::TotalCap, QString(), "not part of"},
        {"a stray percent", "P\t100%\n", sp::TotalCap, QString(), "not part of"},
        {"a bad escape", "P\t%G1\n", sp::TotalCap, QString(), "not part of"},
        {"a raw control byte", "P\ta\rb\n", sp::TotalCap, QString(), "not part of"},
        {"a number out of range", "E\t99999999999\tx\n", sp::TotalCap, QString(),
         "not part of"},
        {"a number with a sign", "L\t+3\n", sp::TotalCap, QString(), "not part of"},
        {"a line after the end", "D\nN\n", sp::TotalCap, QStringLiteral("D"), "not part of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte by byte and at once read the same.
        for (const bool byByte : {false, true}) {
            sp::Reader reader(c.totalCap);
            std::vector<sp::Message> messages;
            bool ok = true;
            if (byByte) {
                for (qsizetype i = 0; i < c.bytes.size() && ok; ++i)
                    ok = reader.feed(c.bytes.constData() + i, 1, messages);
            } else {
                ok = reader.feed(c.bytes.constData(), c.bytes.size(), messages);
            }
            EXPECT_EQ(kinds(messages), c.kinds);
            EXPECT_EQ(ok, c.fault == nullptr) << reader.fault().toStdString();
            if (c.fault) {
                EXPECT_TRUE(reader.fault().contains(QLatin1String(c.fault)))
                    << reader.fault().toStdString();
                // A shown fault stays short whatever the line held.
                EXPECT_LE(reader.fault().size(), 120);
            }
        }
    }
    sp::Reader reader;
    std::vector<sp::Message> messages;
    ASSERT_TRUE(reader.feed(wellFormed.constData(), wellFormed.size(), messages));
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].fields, (QStringList{tabbed, QString(), QStringLiteral("80000001-1"),
                                               QString(), QString(), QString(), QString()}));
    EXPECT_EQ(messages[1].fields, QStringList{QStringLiteral("B: too long")});
    EXPECT_EQ(messages[2].number, -2147217900L);
    EXPECT_EQ(messages[2].fields, QStringList{QStringLiteral("busy")});
    EXPECT_EQ(messages[3].number, 3);
    // A text longer than a field is cut at the field's cap, never refused.
    sp::Reader another;
    messages.clear();
    const QByteArray longRow = sp::rowLine({QString(5000, u'\u6f22')});
    ASSERT_TRUE(another.feed(longRow.constData(), longRow.size(), messages))
        << another.fault().toStdString();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].fields.value(0), QString(sp::FieldCap, u'\u6f22'));
}

TEST(SearchPipe, TheRequestCarriesTheConnectionWholeWhateverItHolds) {
    const QString connection = QStringLiteral("url=\"http://127.0.0.1:1/rc\" password=\"p%41\ts\n\"") +
                               QString(3000, u'x');
    sp::Request r;
    const QByteArray line =
        sp::requestLine(2, 3, QStringLiteral("O'Br\u00e9"), connection).chopped(1);
    EXPECT_FALSE(line.contains('\n'));
    ASSERT_TRUE(sp::readRequest(line, r));
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.activeStatus, 3);
    EXPECT_EQ(r.nameStart, QStringLiteral("O'Br\u00e9"));
    EXPECT_EQ(r.connection, connection);
    EXPECT_FALSE(r.test);
    // A test of the connection carries it the same way.
    ASSERT_TRUE(sp::readRequest(sp::testRequestLine(connection).chopped(1), r));
    EXPECT_TRUE(r.test);
    EXPECT_EQ(r.connection, connection);
    ASSERT_TRUE(sp::readRequest(line, r));
    EXPECT_FALSE(r.test);
    for (const char* bad : {"Q\t1\t1\tx", "Q\t1\t1\tx\t%", "R\t1\t1\tx\ty", "Q\t-1\t1\tx\ty",
                            "T", "T\tx\ty", "T\t%"})
        EXPECT_FALSE(sp::readRequest(bad, r)) << bad;
}

// One box for each start, in order.
void expectBoxesStartWith(const QStringList& prompts, const QStringList& starts) {
    ASSERT_EQ(prompts.size(), starts.size()) << prompts.join(u'|').toStdString();
    for (qsizetype i = 0; i < starts.size(); ++i)
        EXPECT_TRUE(prompts[i].startsWith(starts[i])) << prompts[i].toStdString();
}

// The host the faulty component hung in (it left its pid) is gone.
void expectTheHangingHostGone() {
    QFile mark(QStringLiteral("search-hangs"));
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    const pid_t host = mark.readAll().toInt();
    ASSERT_GT(host, 0);
    EXPECT_EQ(::kill(host, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The real components, with a search component that fails its host on Search.
class FaultySearchComponent : public accttest::AccountingTest {
protected:
    void SetUp() override {
        AccountingTest::SetUp();
        accounting::SetControlFactory({});
        ASSERT_EQ(accounting::RegisterComponents(
                      {QString::fromStdString(testsupport::built(ORLIMAR_COMPONENT_DIR))}),
                  QStringList());
        ASSERT_EQ(platform::com::registerServer(
                      QString::fromStdString(testsupport::built(FAULTY_SEEKGATE))),
                  platform::com::hr::Ok);
    }
};

TEST_F(FaultySearchComponent, ItsFaultIsAnErrorInTheWindowAndTheProgramLivesOn) {
    const QString stopped = QStringLiteral(
        "The QuickBooks search stopped: The accounting link's components failed and ended the "
        "search");
    const struct {
        const char* fault;
        int answer;
        QStringList startsOfBoxes;
        bool sheCloses;  // the window is closed while the search hangs
    } cases[] = {
        {"crash", platform::ui::OK, {stopped}, false},
        {"abort", platform::ui::OK, {stopped}, false},
        // What a component prints is not taken for the search's lines.
        {"stdout", platform::ui::OK, {QStringLiteral("No matches found.")}, false},
        // Its question still reaches her, and her answer the component.
        {"refuse",
         platform::ui::Ignore,
         {QStringLiteral("Error QuickBooks is busy. No. 1008"), QStringLiteral("No matches found.")},
         false},
        {"hang", platform::ui::OK, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        accounting::StoreQuickBooksConnection(QStringLiteral("fault=") + QLatin1String(c.fault),
                                              QStringLiteral("/q/Clinic.QBW"));
        FrmChooseQBContact* w = openModeless();
        ASSERT_NE(w, nullptr);
        QFile::remove(QStringLiteral("search-hangs"));
        QTimer closer;
        if (c.sheCloses) {
            QObject::connect(&closer, &QTimer::timeout, w, [&] {
                if (QFile::exists(QStringLiteral("search-hangs"))) w->Command9_Click();
            });
            closer.start(10);
        }
        boxes.clear();
        boxes.answer(c.answer);
        chooseCardType(w, 0);
        closer.stop();
        ASSERT_NO_FATAL_FAILURE(expectBoxesStartWith(boxes.prompts(), c.startsOfBoxes));
        if (c.startsOfBoxes.value(0) == stopped) {
            EXPECT_EQ(boxes.shown()[0].flags, platform::ui::Critical);
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.sheCloses) {
            // The window went at once, and the hanging host with it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());
            ASSERT_NO_FATAL_FAILURE(expectTheHangingHostGone());
            continue;
        }
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->searching());
        EXPECT_FALSE(w->LblLoadingMessage()->isVisible());
        EXPECT_EQ(w->VSFGQB()->Rows(), 1);
        // The window closes as ever.
        w->Command9_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmChooseQBContact>());
    }
}

// The setup window's Test goes through the same host: the component's fault is the test's
// failure, and the window (and the program) go on.
TEST_F(FaultySearchComponent, ItsFaultFailsTheSetupTestAndTheProgramLivesOn) {
    // Ended by the signal, or by the sanitizer's report of the bad store.
    const QString crashed = QStringLiteral(
        "Exception: The accounting link's components failed and ended the search");
    const struct {
        const char* fault;
        QStringList startsOfBoxes;
        const char* result;  // the result box's text; none when she closed the window
        bool sheCloses;      // the window is closed while the test hangs
    } cases[] = {
        {"crash", {crashed}, "Failed  : ", false},
        {"abort", {crashed}, "Failed  : ", false},
        // What a component prints is not taken for the test's lines; the faulty component
        // cannot close a connection, which is only logged.
        {"stdout", {QStringLiteral("Connection Successful! ")}, "Success", false},
        {"refuse",
         {QStringLiteral("Exception: QuickBooks is busy.")},
         "Failed  : QuickBooks is busy.",
         false},
        {"hang", {}, nullptr, true},
    };
    accounting::StoreQuickBooksConnection(QStringLiteral("old"), QStringLiteral("/old.QBW"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        frmQBSetup* w = platform::ui::Forms::instance<frmQBSetup>();
        w->show();
        w->txtDatabase()->setPlainText(QStringLiteral("fault=") + QLatin1String(c.fault));
        QFile::remove(QStringLiteral("search-hangs"));
        QTimer closer;
        if (c.sheCloses) {
            QObject::connect(&closer, &QTimer::timeout, w, [&] {
                if (QFile::exists(QStringLiteral("search-hangs")) && w->isVisible())
                    w->Command2_Click();
            });
            closer.start(10);
        }
        boxes.clear();
        w->cmdConnect_Click();
        closer.stop();
        ASSERT_NO_FATAL_FAILURE(expectBoxesStartWith(boxes.prompts(), c.startsOfBoxes));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.sheCloses) {
            // The window went, and the hanging host with it; nothing was asked or kept.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(platform::ui::Forms::isLoaded<frmQBSetup>());
            ASSERT_NO_FATAL_FAILURE(expectTheHangingHostGone());
            EXPECT_EQ(accounting::StoredQuickBooksConnection(), QStringLiteral("old"));
            continue;
        }
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->txtResult()->toPlainText().startsWith(QLatin1String(c.result)))
            << w->txtResult()->toPlainText().toStdString();
        // The window closes as ever: a failed test is not offered, a good one is.
        const bool good = QString::fromLatin1(c.result) == u"Success";
        boxes.clear();
        if (good) boxes.answer(platform::ui::No);
        w->Command2_Click();
        EXPECT_EQ(boxes.prompts().size(), good ? 1 : 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(platform::ui::Forms::isLoaded<frmQBSetup>());
        EXPECT_EQ(accounting::StoredQuickBooksConnection(), QStringLiteral("old"));
    }
}

// The search host runs with her rights and gets her password: it is started only from where
// no one else may change it.
TEST_F(FaultySearchComponent, TheHostStartsOnlyWhereNoOneElseMayChangeIt) {
    accounting::StoreQuickBooksConnection(QStringLiteral("fault=refuse"),
                                          QStringLiteral("/q/Clinic.QBW"));
    const struct {
        const char* name;
        mode_t folderMode, fileMode;
        bool there;
        const char* said;
        int answer;
    } cases[] = {
        {"her own", 0755, 0755, true, "Error QuickBooks is busy. No. 1008", platform::ui::Abort},
        {"in a folder anyone may write", 01777, 0755, true, "was not started, since anyone may",
         platform::ui::OK},
        {"a program anyone may write", 0755, 0757, true, "was not started, since anyone may",
         platform::ui::OK},
        {"missing", 0755, 0755, false, "is missing", platform::ui::OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString host = folder.filePath(QStringLiteral("orlimar-seekhost"));
        if (c.there) {
            ASSERT_TRUE(
                QFile::copy(QString::fromStdString(testsupport::built(ORLIMAR_SEEKHOST)), host));
            ASSERT_EQ(::chmod(QFile::encodeName(host).constData(), c.fileMode), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), c.folderMode), 0);
        accounting::SetSearchHostProgram(host);
        FrmChooseQBContact* w = openModeless();
        ASSERT_NE(w, nullptr);
        boxes.clear();
        boxes.answer(c.answer);
        chooseCardType(w, 0);
        ASSERT_EQ(boxes.prompts().size(), 1) << boxes.prompts().join(u'|').toStdString();
        EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String(c.said)))
            << boxes.prompts()[0].toStdString();
        EXPECT_FALSE(w->searching());
        EXPECT_TRUE(w->isVisible());
    }
}

}  // namespace
