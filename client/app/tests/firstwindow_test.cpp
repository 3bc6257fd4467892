// What the program makes before its first window shows, and what it leaves until it is needed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QToolButton>

#include "client/app/tests/programstart.h"
#include "client/shell/updatesignature.h"
#include "platform/testsupport/mapped.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/readablestyle.h"
#include "platform/ui/ribbon.h"

namespace {

// The application's style, counting the stock pictures made.
class CountingStyle : public QProxyStyle {
public:
    explicit CountingStyle(const QString& base) : QProxyStyle(QStyleFactory::create(base)) {}
    mutable int made = 0;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        ++made;
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

}  // namespace

// This test runs in a process of its own (cmake/alone_tests.txt), so it sees the library load
// for the first time.
TEST(ProgramStart, CryptoLibraryIsLoadedOnlyForTheFirstSignatureCheck) {
    EXPECT_FALSE(testsupport::libraryMapped(QStringLiteral("libcrypto")));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("installer");
    file.flush();
    EXPECT_FALSE(
        updateservice::VerifyDetachedSignature(file.fileName(), "not a signature", "not a key"));
    EXPECT_TRUE(testsupport::libraryMapped(QStringLiteral("libcrypto")));
}

TEST(ProgramStart, MainWindowMakesTheStylesStockPicturesWhenItFirstPaints) {
    // The program's own style goes in first, so the window keeps the counting one.
    platform::ui::UseReadableStyle();
    const QString base = QApplication::style()->name();
    auto* style = new CountingStyle(base);
    QApplication::setStyle(style);
    platform::ui::MsgBoxScript boxes;
    frmSMSClient* w = apptest::loadProgramMainWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(style->made, 0);

    w->show();
    w->grab();
    EXPECT_GT(style->made, 0);
    // The ribbon shows the style's own pictures.
    QToolButton* send = w->CommandBars1->FindControl(22, true)->button();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->icon().pixmap(48).toImage(),
              style->standardIcon(QStyle::SP_ArrowForward, nullptr, w).pixmap(48).toImage());
    EXPECT_TRUE(boxes.shown().empty());
    platform::ui::Forms::unloadAll();
    QApplication::setStyle(base);
}
