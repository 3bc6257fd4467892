#include "platform/ui/ribbon.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace platform::ui {

namespace {

// The pointer left the button while its menu was open, so no leave event came: the button
// would keep its hover highlight after the menu closes.
void dropHoverWhenMenuCloses(QToolButton* b) {
    QObject::connect(b->menu(), &QMenu::aboutToHide, b, [b] {
        if (b->rect().contains(b->mapFromGlobal(QCursor::pos()))) return;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
        b->setAttribute(Qt::WA_UnderMouse, false);
        b->update();
    });
}

}  // namespace

// ---- One control ----------------------------------------------------------------------------
CommandBarControl::CommandBarControl(CommandBars* bars, ControlType type, int id,
                                     const QString& caption)
    : QObject(bars), bars_(bars), type_(type), id_(id), caption_(caption) {}

void CommandBarControl::setCaption(const QString& caption) {
    caption_ = caption;
    refresh();
}
void CommandBarControl::setIconId(int iconId) {
    iconId_ = iconId;
    refresh();
}
void CommandBarControl::setStyle(int style) {
    style_ = style;
    refresh();
}
void CommandBarControl::setVisible(bool visible) {
    visible_ = visible;
    refresh();
}
void CommandBarControl::setChecked(bool checked) {
    checked_ = checked;
    refresh();
}
void CommandBarControl::setFlags(int flags) {
    const bool moved = (flags & ControlFlagRightAlign) != (flags_ & ControlFlagRightAlign);
    flags_ = flags;
    if (moved && button_ && this != bars_->appButton_) {
        bars_->placeOnBar(button_, flags & ControlFlagRightAlign);
        bars_->fitToParent();
    }
}

void CommandBarControl::refresh() {
    // A control whose icon number has no picture (0, or one never given) shows the picture of
    // its own id, as the bar's buttons are built to carry one.
    const QIcon icon = bars_->icons_.contains(iconId_) ? bars_->icon(iconId_) : bars_->icon(id_);
    if (button_) {
        button_->setText(caption_);
        button_->setIcon(icon);
        switch (style_) {
            case 1:
                button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
                break;
            case 2:
                button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
                break;
            case 3:
                button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                break;
            default:
                // Big buttons show the caption under the picture; the quick-access area is a
                // thin row.
                button_->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly
                                            : quick_      ? Qt::ToolButtonTextBesideIcon
                                                          : Qt::ToolButtonTextUnderIcon);
        }
        button_->setCheckable(type_ == ControlType::CheckBox);
        button_->setChecked(checked_);
        button_->setVisible(visible_);
        // A command that shows neither caption nor picture (a blank place kept for another
        // program's command) is no stop for the keyboard: the ring would mark nothing.
        button_->setFocusPolicy(caption_.trimmed().isEmpty() && icon.isNull() ? Qt::NoFocus
                                                                               : Qt::StrongFocus);
    }
    if (action_) {
        action_->setText(caption_);
        action_->setIcon(icon);
        action_->setCheckable(type_ == ControlType::CheckBox);
        action_->setChecked(checked_);
        action_->setVisible(visible_);
    }
    // A picture or a caption changes what the bar needs.
    bars_->fitToParent();
}

// ---- A list of controls -----------------------------------------------------------------------
CommandBarControls::CommandBarControls(CommandBars* bars, Where where, QMenu* menu)
    : QObject(bars), bars_(bars), where_(where), menu_(menu) {}

CommandBarControl* CommandBarControls::Add(ControlType type, int id, const QString& caption) {
    auto* c = new CommandBarControl(bars_, type, id, caption);
    if (type == ControlType::Popup) {
        c->menu_ = new QMenu(bars_);
        c->children_ = new CommandBarControls(bars_, Where::Menu, c->menu_);
    }
    if (where_ == Where::Menu) {
        if (c->menu_) {
            c->action_ = menu_->addMenu(c->menu_);
        } else {
            c->action_ = new QAction(menu_);
            menu_->addAction(c->action_);
        }
    } else {
        c->quick_ = where_ == Where::QuickAccess;
        c->button_ = bars_->makeBarButton(c, c->quick_);
    }
    bars_->wire(c);
    items_.append(c);
    c->refresh();
    bars_->fitToParent();
    return c;
}

void CommandBarControls::Remove(CommandBarControl* control) {
    if (!items_.removeOne(control)) return;
    if (control->children_)
        while (control->children_->Count() > 0)
            control->children_->Remove(control->children_->Item(0));
    if (control->button_) bars_->unplace(control->button_);
    delete control->button_;
    if (control->action_ && menu_) menu_->removeAction(control->action_);
    delete control->menu_;
    control->deleteLater();
}

CommandBarControl* CommandBarControls::Find(int id, bool searchAll) const {
    for (CommandBarControl* c : items_)
        if (c->id_ == id) return c;
    if (searchAll)
        for (CommandBarControl* c : items_)
            if (c->children_)
                if (CommandBarControl* found = c->children_->Find(id, true)) return found;
    return nullptr;
}

namespace {

// The commands' captions carry blanks either side to space them out. Where the window is
// narrow (an 800x600 screen) the blanks give way first: the layout may squeeze such a button
// down to its caption's words, which stay whole. A caption beside its picture (the Replies
// command with replies unread) keeps all it asks for.
class BarButton : public QToolButton {
public:
    explicit BarButton(QWidget* parent) : QToolButton(parent) {
        QSizePolicy p = sizePolicy();
        p.setHorizontalPolicy(QSizePolicy::Preferred);
        setSizePolicy(p);
    }
    // The size the button would ask for with its caption's words alone, measured as the button
    // measures itself, so the picture, the style sheet's padding and a menu arrow count.
    QSize minimumSizeHint() const override {
        const Qt::ToolButtonStyle shown = toolButtonStyle();
        if (shown != Qt::ToolButtonTextUnderIcon && shown != Qt::ToolButtonTextOnly)
            return sizeHint();
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        const QFontMetrics fm = fontMetrics();
        QSize t = fm.size(Qt::TextShowMnemonic, text().trimmed());
        t.rwidth() += fm.horizontalAdvance(u' ') * 2;
        const bool under = shown == Qt::ToolButtonTextUnderIcon;
        int w = under ? std::max(opt.iconSize.width(), t.width()) : t.width();
        const int h = under ? opt.iconSize.height() + 4 + t.height() : t.height();
        opt.rect.setSize(QSize(w, h));
        if (popupMode() == MenuButtonPopup)
            w += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, this);
        return style()
            ->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(w, h), this)
            .boundedTo(sizeHint());
    }

protected:
    // Squeezed, the button draws its words without the blanks: drawn with them the style would
    // cut the words short ("Send ...ssage") to keep blanks nobody reads.
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        if (width() < sizeHint().width()) opt.text = opt.text.trimmed();
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
    }
};

// The bar's sideways scroll area needs no width: a narrow window scrolls the commands.
class BarScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize minimumSizeHint() const override {
        return QSize(0, widget() ? widget()->minimumSizeHint().height() : 0);
    }
};

}  // namespace

// ---- The bars -------------------------------------------------------------------------------
CommandBars::CommandBars(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CommandBars"));
    // The rows lie in a sideways scroll area that lets the bar's own background show through.
    scroll_ = new BarScroll(this);
    scroll_->setObjectName(QStringLiteral("CommandBarsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("CommandBarsBody"));
    scroll_->setWidget(body_);
    body_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // The rows' layout asks the body to be laid out again: the bars are placed again too.
    body_->installEventFilter(this);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(scroll_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    quickRow_ = new QHBoxLayout;
    quickRow_->setSpacing(2);
    quickRow_->addStretch(1);
    row_ = new QHBoxLayout;
    row_->setSpacing(2);
    row_->addStretch(1);
    column->addLayout(quickRow_);
    column->addLayout(row_);
    quickAccess_ = new CommandBarControls(this, CommandBarControls::Where::QuickAccess, nullptr);
    if (parent) parent->installEventFilter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CommandBars::setIcon(int iconId, const QIcon& icon) {
    icons_.insert(iconId, icon);
    for (auto* c : findChildren<CommandBarControl*>())
        if (c->iconId_ == iconId || c->id_ == iconId) c->refresh();
}

void CommandBars::setLargeIconSize(int pixels) {
    largeIconSize_ = pixels;
    for (auto* b : findChildren<QToolButton*>()) b->setIconSize(QSize(pixels, pixels));
}

void CommandBars::setMenuIconSize(int pixels) {
    menuIconSize_ = pixels;
    if (appButton_ && appButton_->menu_)
        appButton_->menu_->setStyleSheet(
            QStringLiteral("QMenu::icon { width: %1px; height: %1px; }").arg(pixels));
}

CommandBarControls* CommandBars::AddRibbonBar(const QString& name) {
    if (!bar_) {
        ribbonName_ = name;
        bar_ = new CommandBarControls(this, CommandBarControls::Where::Bar, nullptr);
    }
    return bar_;
}

CommandBarControl* CommandBars::SetApplicationButton(int id, const QString& caption, int iconId) {
    if (!appButton_) {
        appButton_ = new CommandBarControl(this, ControlType::Popup, id, caption);
        appButton_->menu_ = new QMenu(this);
        appButton_->children_ =
            new CommandBarControls(this, CommandBarControls::Where::Menu, appButton_->menu_);
        appButton_->button_ = new BarButton(body_);
        appButton_->button_->setObjectName(QStringLiteral("ApplicationButton"));
        appButton_->button_->setMenu(appButton_->menu_);
        appButton_->button_->setPopupMode(QToolButton::InstantPopup);
        dropHoverWhenMenuCloses(appButton_->button_);
        appButton_->button_->setIconSize(QSize(largeIconSize_, largeIconSize_));
        row_->insertWidget(0, appButton_->button_);
        ++leftCount_;
        takeKeys(appButton_->button_);
    }
    appButton_->id_ = id;
    appButton_->caption_ = caption;
    appButton_->iconId_ = iconId;
    appButton_->refresh();
    setMenuIconSize(menuIconSize_);
    fitToParent();
    return appButton_;
}

CommandBarControl* CommandBars::FindControl(int id, bool searchAll) const {
    if (appButton_) {
        if (appButton_->id_ == id) return appButton_;
        if (CommandBarControl* c = appButton_->children_->Find(id, searchAll)) return c;
    }
    if (bar_)
        if (CommandBarControl* c = bar_->Find(id, searchAll)) return c;
    return quickAccess_->Find(id, searchAll);
}

QRect CommandBars::GetClientRect() const {
    const QWidget* host = parentWidget();
    if (!host) return {};
    const int top = geometry().bottom() + 1;
    return QRect(0, top, host->width(), qMax(0, host->height() - top));
}

void CommandBars::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitToParent();
}

bool CommandBars::event(QEvent* event) {
    const bool done = QWidget::event(event);
    // The layout has just been activated, so its hints are fresh: only place the bars. Making
    // the layout stale here would post the next request and never let the window rest.
    if (event->type() == QEvent::LayoutRequest) placeInParent();
    return done;
}

void CommandBars::fitToParent() {
    // The cached hints of the rows may be older than the buttons' pictures and captions. This
    // posts one layout request, which places the bars again with the new hints.
    if (body_->layout()) body_->layout()->invalidate();
    if (layout()) layout()->invalidate();
    placeInParent();
}

QSize CommandBars::sizeHint() const { return body_->sizeHint(); }

QSize CommandBars::minimumSizeHint() const { return body_->minimumSizeHint(); }

bool CommandBars::placeInParent() {
    QWidget* host = parentWidget();
    if (!host) return false;
    // A window narrower than the bars' commands would squeeze a caption until it is cut short:
    // the window is kept as wide as the commands shown need, or as wide as its screen allows
    // (its frame too), the bar scrolling then.
    int least = minimumSizeHint().width();
    if (const QScreen* screen = host->screen(); screen && host->isWindow()) {
        const int frame = host->frameGeometry().width() - host->width();
        least = std::min(least, screen->availableGeometry().width() - frame);
    }
    if (host->minimumWidth() != least) host->setMinimumWidth(least);
    const int scrollBar = host->width() < minimumSizeHint().width()
                              ? scroll_->horizontalScrollBar()->sizeHint().height()
                              : 0;
    const QRect wanted(0, 0, host->width(), sizeHint().height() + scrollBar);
    if (wanted == geometry()) return false;
    setGeometry(wanted);
    emit ResizeClient();
    return true;
}

bool CommandBars::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The bars stretch over the window's full width; the client area is what is left.
        if (!placeInParent()) emit ResizeClient();
    }
    if (watched == body_ && event->type() == QEvent::LayoutRequest) placeInParent();
    if (auto* b = qobject_cast<QToolButton*>(watched); b && buttonKey(b, event)) return true;
    if (auto* m = qobject_cast<QMenu*>(watched); m && menuKey(m, event)) return true;
    return QWidget::eventFilter(watched, event);
}

// ---- The keyboard -----------------------------------------------------------------------------
void CommandBars::takeKeys(QToolButton* button) {
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(this);
    if (button->menu()) button->menu()->installEventFilter(this);
}

QList<QToolButton*> CommandBars::keyOrder() const {
    QList<QToolButton*> order;
    for (const QHBoxLayout* row : {row_, quickRow_})
        for (int i = 0; i < row->count(); ++i)
            if (auto* b = qobject_cast<QToolButton*>(row->itemAt(i)->widget());
                b && b->isVisibleTo(this) && b->isEnabled() && b->focusPolicy() != Qt::NoFocus)
                order.append(b);
    return order;
}

QToolButton* CommandBars::along(QToolButton* from, int steps) const {
    const QList<QToolButton*> order = keyOrder();
    if (order.isEmpty()) return nullptr;
    const int at = std::max<qsizetype>(0, order.indexOf(from));
    const int n = static_cast<int>(order.size());
    return order.at(((at + steps) % n + n) % n);
}

void CommandBars::openMenu(QToolButton* button) {
    QMenu* menu = button->menu();
    if (!menu || !button->isVisible()) return;
    // The button's own way of showing its menu waits in a loop of its own until the menu
    // closes; opened so, the keys that move on along the bar could not close it first.
    button->setDown(true);
    connect(menu, &QMenu::aboutToHide, button, [button] { button->setDown(false); },
            Qt::SingleShotConnection);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    for (QAction* a : menu->actions())
        if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
            menu->setActiveAction(a);
            break;
        }
}

bool CommandBars::buttonKey(QToolButton* button, QEvent* event) {
    // The application button's letter (Alt+F) opens its menu so that the arrows can go on.
    if (event->type() == QEvent::Shortcut && button->menu()) {
        button->setFocus(Qt::ShortcutFocusReason);
        openMenu(button);
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    QToolButton* to = nullptr;
    switch (key->key()) {
        case Qt::Key_Left:
            to = along(button, -1);
            break;
        case Qt::Key_Right:
            to = along(button, 1);
            break;
        case Qt::Key_Home:
            to = keyOrder().value(0);
            break;
        case Qt::Key_End:
            to = keyOrder().isEmpty() ? nullptr : keyOrder().last();
            break;
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (button->menu()) {
                openMenu(button);
                return true;
            }
            if (key->key() == Qt::Key_Down) return true;
            if (key->key() == Qt::Key_Space) return false;  // the button's own press and release
            button->click();
            return true;
        default:
            return false;
    }
    if (to) {
        to->setFocus(Qt::TabFocusReason);
        scroll_->ensureWidgetVisible(to, 0, 0);
    }
    return true;
}

bool CommandBars::menuKey(QMenu* menu, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    if ((k != Qt::Key_Left && k != Qt::Key_Right) || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    // Right on an item with a menu of its own opens that one.
    if (k == Qt::Key_Right && menu->activeAction() && menu->activeAction()->menu()) return false;
    QToolButton* owner = nullptr;
    for (QToolButton* b : keyOrder())
        if (b->menu() == menu) owner = b;
    if (!owner) return false;
    QToolButton* to = along(owner, k == Qt::Key_Left ? -1 : 1);
    menu->hide();
    if (!to) return true;
    to->setFocus(Qt::TabFocusReason);
    scroll_->ensureWidgetVisible(to, 0, 0);
    // Opened once this menu has closed (and the loop a mouse click opened it with has ended).
    if (to->menu()) QTimer::singleShot(0, to, [this, to] { openMenu(to); });
    return true;
}

QToolButton* CommandBars::makeBarButton(CommandBarControl* c, bool quick) {
    auto* b = new BarButton(body_);
    b->setObjectName(QStringLiteral("Control%1").arg(c->id_));
    b->setAutoRaise(true);
    if (quick) {
        b->setIconSize(QSize(16, 16));
        quickRow_->insertWidget(quickRow_->count() - 1, b);
    } else {
        b->setIconSize(QSize(largeIconSize_, largeIconSize_));
        placeOnBar(b, c->flags_ & ControlFlagRightAlign);
    }
    if (c->menu_) {
        b->setMenu(c->menu_);
        b->setPopupMode(QToolButton::InstantPopup);
        dropHoverWhenMenuCloses(b);
    }
    takeKeys(b);
    return b;
}

void CommandBars::unplace(QToolButton* button) {
    const int at = row_->indexOf(button);
    if (at < 0) return;
    row_->removeWidget(button);
    if (at < leftCount_) --leftCount_;
}

void CommandBars::placeOnBar(QToolButton* button, bool right) {
    unplace(button);
    if (right) {
        row_->addWidget(button);
    } else {
        row_->insertWidget(leftCount_, button);
        ++leftCount_;
    }
}

void CommandBars::wire(CommandBarControl* c) {
    if (c->type_ == ControlType::Popup) return;
    auto executed = [this, c] {
        // A click must not move the check mark: the command decides what it becomes.
        c->refresh();
        emit Execute(c);
    };
    if (c->button_) connect(c->button_, &QToolButton::clicked, c, executed);
    if (c->action_) connect(c->action_, &QAction::triggered, c, executed);
}

}  // namespace platform::ui
