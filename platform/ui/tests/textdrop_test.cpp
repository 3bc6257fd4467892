/*
 * Checks AcceptTextDrops with synthetic drag events: a drag carrying text is accepted at every
 * stage and its text handed to the callback unchanged, a drag without text is left to the widget,
 * and neither a line edit nor a list view takes the text in itself.
 */
#include "platform/ui/textdrop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>

using platform::ui::AcceptTextDrops;

namespace {

struct DropCase {
    const char* name;
    bool withText;
    bool accepted;    // the drag is taken on entering, moving and dropping
    bool handedOver;  // the text reached the window
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

// A drag as the desktop delivers it: it enters, moves, and is dropped on the same widget.
struct Drag {
    // The payload all three events point to.
    QMimeData mime;
    bool entered = false, moved = false, dropped = false;
    // sendEvent delivers each event at once, so its accepted state can be read straight after.
    void over(QWidget* target) {
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        entered = enter.isAccepted();
        QDragMoveEvent move(QPoint(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        moved = move.isAccepted();
        QDropEvent drop(QPointF(3, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        dropped = drop.isAccepted();
    }
};

class TextDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(TextDrop, TakesTextAndLeavesOtherDragsToTheTarget) {
    const DropCase& c = GetParam();
    QLineEdit box;
    QStringList dropped;
    AcceptTextDrops(&box, [&](const QString& text) { dropped << text; });
    EXPECT_TRUE(box.acceptDrops());

    Drag drag;
    if (c.withText)
        drag.mime.setText(QStringLiteral("Smith\tAnn\tAnn Smith\t0412345678"));
    else
        drag.mime.setData(QStringLiteral("application/x-other"), QByteArray("x"));
    drag.over(&box);

    EXPECT_EQ(drag.entered, c.accepted);
    EXPECT_EQ(drag.moved, c.accepted);
    EXPECT_EQ(drag.dropped, c.accepted);
    // The text arrives exactly as dragged, tabs included.
    EXPECT_EQ(dropped, c.handedOver ? QStringList{drag.mime.text()} : QStringList{});
    // The box itself never pastes the dropped text: the window decides what goes in.
    EXPECT_TRUE(box.text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Drags, TextDrop,
                         ::testing::Values(DropCase{"WithText", true, true, true},
                                           DropCase{"WithoutText", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextDropOnAList, ReachesTheViewportOwner) {
    QListWidget list;
    QStringList dropped;
    // The filter goes on the viewport, where an item view receives its drag events.
    AcceptTextDrops(list.viewport(), [&](const QString& text) { dropped << text; });
    Drag drag;
    drag.mime.setText(QStringLiteral("a\r\nb"));
    drag.over(list.viewport());
    EXPECT_TRUE(drag.dropped);
    EXPECT_EQ(dropped, QStringList{QStringLiteral("a\r\nb")});
    // No item is added: only the callback saw the text.
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
