/*
 * Tests that an icon from DeferredIcon runs its factory only when a picture is actually needed,
 * and at most once across all its copies. It also checks that this icon gives the same pixmaps and
 * sizes as the icon made directly. The stock-picture tests check that DeferredStandardIcon asks
 * the widget's style only when the label is first shown. Once the widget is destroyed, the picture
 * comes from the application's style instead.
 */
#include "platform/ui/deferredicon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <vector>

namespace ui = platform::ui;

namespace {

// A picture of one colour at a few sizes, counting how often it is made.
QIcon square(int* made, const QColor& colour = Qt::red) {
    // The count goes up on every call, so each test can check exactly how many times the factory
    // ran.
    ++*made;
    QIcon icon;
    // Three sizes give availableSizes a list and give the 16, 32 and 48 requests an exact pixmap
    // each.
    for (int size : {16, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(colour);
        icon.addPixmap(pm);
    }
    return icon;
}

// A window with a tool button and a push button showing the icon, laid out but not painted.
struct Buttons {
    QWidget window;
    // These are children of window, so they are destroyed along with each Buttons.
    QToolButton* tool = new QToolButton(&window);
    QPushButton* push = new QPushButton(QStringLiteral("Go"), &window);

    explicit Buttons(const QIcon& icon) {
        auto* row = new QHBoxLayout(&window);
        row->addWidget(tool);
        row->addWidget(push);
        tool->setText(QStringLiteral("Send"));
        tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tool->setIconSize(QSize(48, 48));
        tool->setIcon(icon);
        push->setIcon(icon);
        // This lays the buttons out without painting them, which is what the "laid out" case
        // relies on to keep the count at 0.
        window.adjustSize();
    }
};

TEST(DeferredIcon, IsMadeOnlyWhenAPictureIsAskedForAndThenOnceForAllCopies) {
    struct Case {
        const char* name;
        std::function<void(const QIcon&)> ask;
        // This is how many times the factory must have run after ask: 0 for queries that need no
        // picture, and 1 otherwise.
        int made;
    };
    const std::vector<Case> cases = {
        {"whether it is null", [](const QIcon& i) { EXPECT_FALSE(i.isNull()); }, 0},
        {"buttons laid out with it", [](const QIcon& i) { Buttons b(i); }, 0},
        {"a copy kept", [](const QIcon& i) { QIcon copy = i; }, 0},
        {"a pixmap", [](const QIcon& i) { EXPECT_FALSE(i.pixmap(32).isNull()); }, 1},
        {"its sizes", [](const QIcon& i) { EXPECT_FALSE(i.availableSizes().isEmpty()); }, 1},
        {"a paint",
         [](const QIcon& i) {
             QImage image(32, 32, QImage::Format_ARGB32);
             QPainter p(&image);
             i.paint(&p, image.rect());
         },
         1},
        {"buttons painted", [](const QIcon& i) { Buttons(i).window.grab(); }, 1},
        {"pictures from two copies",
         [](const QIcon& i) {
             QIcon copy = i;
             copy.pixmap(16);
             i.pixmap(48);
         },
         1},
    };
    for (const Case& c : cases) {
        int made = 0;
        // Each case gets a fresh counter and icon, so making in one case never counts toward
        // another.
        const QIcon icon = ui::DeferredIcon([&made] { return square(&made); });
        c.ask(icon);
        EXPECT_EQ(made, c.made) << c.name;
    }
}

TEST(DeferredIcon, GivesThePicturesOfTheIconItMakes) {
    int made = 0;
    // The direct icon also bumps made, but made is not checked in this test; only the pictures are
    // compared.
    const QIcon direct = square(&made, Qt::blue);
    const QIcon deferred = ui::DeferredIcon([&made] { return square(&made, Qt::blue); });
    for (int size : {16, 32, 48}) {
        // Comparing QImages checks the pixel content at each of the three sizes.
        EXPECT_EQ(deferred.pixmap(size).toImage(), direct.pixmap(size).toImage()) << size;
        EXPECT_EQ(deferred.actualSize(QSize(size, size)), direct.actualSize(QSize(size, size)));
    }
    EXPECT_EQ(deferred.availableSizes(), direct.availableSizes());
}

// Counts the style's stock pictures made.
class CountingStyle : public QProxyStyle {
public:
    // This is mutable because standardIcon is const.
    mutable int made = 0;
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        ++made;
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

TEST(DeferredIcon, StockPictureComesFromTheWidgetsStyleWhenFirstShown) {
    auto* style = new CountingStyle;
    QWidget window;
    window.setStyle(style);
    auto* label = new QLabel(&window);
    // The label needs the style itself: with setStyle, a style set on a parent is not taken by its
    // existing or future children.
    label->setStyle(style);
    ui::SetPixmapWhenShown(label, ui::DeferredStandardIcon(label, QStyle::SP_ComputerIcon),
                           QSize(32, 32));
    window.adjustSize();
    // Laying the window out must not ask the style for the picture.
    EXPECT_EQ(style->made, 0);
    EXPECT_TRUE(label->pixmap().isNull());

    window.show();
    EXPECT_EQ(style->made, 1);
    // This standardIcon call is made by the test itself, and it is why the count reaches 2 further
    // down.
    EXPECT_EQ(label->pixmap().toImage(),
              style->standardIcon(QStyle::SP_ComputerIcon, nullptr, label).pixmap(32).toImage());
    window.hide();
    window.show();
    EXPECT_EQ(style->made, 2);  // the comparison above; showing again makes nothing
}

TEST(DeferredIcon, StockPictureOfAWidgetGoneComesFromTheApplicationsStyle) {
    QIcon icon;
    {
        // The widget is destroyed at the end of this block, before any picture is asked for.
        QWidget gone;
        icon = ui::DeferredStandardIcon(&gone, QStyle::SP_DirHomeIcon);
    }
    // This pixmap is the icon's first request, so its picture has to come from
    // QApplication::style().
    EXPECT_EQ(icon.pixmap(16).toImage(),
              QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(16).toImage());
}

}  // namespace
