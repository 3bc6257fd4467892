#pragma once
// Command bars in ribbon form, on Qt widgets: an application button with its menu, a bar of big
// buttons and pop-ups, a quick-access area, controls found by id, and one executed signal for
// every command. The area below the bar is the client area the window lays its panes into.
// A window too narrow for the commands (a small screen, a large scale factor) scrolls the bar
// sideways rather than cutting its captions short: the window is never made wider than its
// screen to hold them.
//
// The keyboard reaches every command: Tab comes to the bar's buttons, Left and Right (Home, End)
// move along them, Enter or Space runs a button, and Down, Enter or Space opens a pop-up's menu
// with its first item chosen. In an open menu Left and Right move on along the bar as a menu
// bar's do, opening the next pop-up's menu.
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;

namespace platform::ui {

class CommandBars;
class CommandBarControls;

enum class ControlType { Button = 1, Popup = 2, CheckBox = 9 };

// Control flag 1: the control stands at the right end of the bar.
constexpr int ControlFlagRightAlign = 1;

class CommandBarControl : public QObject {
    Q_OBJECT
public:
    int Id() const { return id_; }
    ControlType Type() const { return type_; }
    QString Caption() const { return caption_; }
    void setCaption(const QString& caption);
    int IconId() const { return iconId_; }
    void setIconId(int iconId);
    // Button style: 0 the default (icon above the caption on the bar), 1 caption only, 2 icon
    // only, 3 icon beside the caption.
    int Style() const { return style_; }
    void setStyle(int style);
    bool Visible() const { return visible_; }
    void setVisible(bool visible);
    // The check mark changes only when set from code, never by a click on its own.
    bool Checked() const { return checked_; }
    void setChecked(bool checked);
    int Flags() const { return flags_; }
    void setFlags(int flags);
    // The controls of a pop-up (or of the application button); null for a plain button.
    CommandBarControls* Controls() const { return children_; }
    // The widget or action that shows the control (tests press it as a user would).
    QToolButton* button() const { return button_; }
    QAction* action() const { return action_; }

private:
    friend class CommandBarControls;
    friend class CommandBars;
    CommandBarControl(CommandBars* bars, ControlType type, int id, const QString& caption);
    void refresh();

    CommandBars* bars_;
    ControlType type_;
    int id_;
    QString caption_;
    int iconId_ = 0;
    int style_ = 0;
    bool visible_ = true;
    bool checked_ = false;
    int flags_ = 0;
    CommandBarControls* children_ = nullptr;
    QToolButton* button_ = nullptr;  // on the bar
    QAction* action_ = nullptr;      // in a menu
    QMenu* menu_ = nullptr;          // of a pop-up
    bool quick_ = false;             // in the quick-access area
};

// A list of controls: the bar, a pop-up's menu or the quick-access area.
class CommandBarControls : public QObject {
    Q_OBJECT
public:
    CommandBarControl* Add(ControlType type, int id, const QString& caption);
    int Count() const { return static_cast<int>(items_.size()); }
    CommandBarControl* Item(int index) const { return items_.value(index); }
    // Removes the control and the controls of its pop-up.
    void Remove(CommandBarControl* control);
    // The first control with `id` in this list (searchAll: in its pop-ups too), or null.
    CommandBarControl* Find(int id, bool searchAll = false) const;

private:
    friend class CommandBars;
    friend class CommandBarControl;
    enum class Where { Bar, Menu, QuickAccess };
    CommandBarControls(CommandBars* bars, Where where, QMenu* menu);

    CommandBars* bars_;
    Where where_;
    QMenu* menu_;
    QList<CommandBarControl*> items_;
};

class CommandBars : public QWidget {
    Q_OBJECT
public:
    explicit CommandBars(QWidget* parent = nullptr);

    // The pictures of the controls by icon number.
    void setIcon(int iconId, const QIcon& icon);
    QIcon icon(int iconId) const { return icons_.value(iconId); }
    // Size of the bar's big icons and of the application menu's icons.
    void setLargeIconSize(int pixels);
    void setMenuIconSize(int pixels);
    int menuIconSize() const { return menuIconSize_; }

    // Adds the ribbon bar (once); its controls go on the bar.
    CommandBarControls* AddRibbonBar(const QString& name);
    QString ribbonName() const { return ribbonName_; }
    // The application button and its menu.
    CommandBarControl* SetApplicationButton(int id, const QString& caption, int iconId);
    CommandBarControl* ApplicationButton() const { return appButton_; }
    CommandBarControls* QuickAccessControls() const { return quickAccess_; }

    // Searches the application menu, the bar and the quick-access area.
    CommandBarControl* FindControl(int id, bool searchAll = true) const;

    // The part of the window the bars leave free, in the parent's coordinates.
    QRect GetClientRect() const;

    // What the commands ask for and the least they can do with, their captions whole. A window
    // narrower than that (a small screen, a large scale) scrolls the bar sideways.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A button or check box was chosen (opening a pop-up or a menu is no command).
    void Execute(platform::ui::CommandBarControl* control);
    // The client rectangle changed.
    void ResizeClient();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CommandBarControl;
    friend class CommandBarControls;
    QToolButton* makeBarButton(CommandBarControl* c, bool quick);
    void placeOnBar(QToolButton* button, bool right);
    void unplace(QToolButton* button);
    void wire(CommandBarControl* c);
    void fitToParent();
    // Sets the bars over the parent's width at their hinted height; true when they moved.
    bool placeInParent();
    // The keyboard's part: buttons and their menus send their keys here.
    void takeKeys(QToolButton* button);
    bool buttonKey(QToolButton* button, QEvent* event);
    bool menuKey(QMenu* menu, QEvent* event);
    // The buttons shown, in the order the arrows visit them.
    QList<QToolButton*> keyOrder() const;
    // The button `steps` along from `from`, coming round at the ends.
    QToolButton* along(QToolButton* from, int steps) const;
    // Opens the button's menu without waiting for it to close, its first item chosen.
    void openMenu(QToolButton* button);

    QHash<int, QIcon> icons_;
    int largeIconSize_ = 48;
    int menuIconSize_ = 32;
    QString ribbonName_;
    QScrollArea* scroll_;
    QWidget* body_;  // the rows of buttons, in the scroll area
    QHBoxLayout* row_;
    QHBoxLayout* quickRow_;
    int leftCount_ = 0;
    CommandBarControl* appButton_ = nullptr;
    CommandBarControls* bar_ = nullptr;
    CommandBarControls* quickAccess_;
};

}  // namespace platform::ui
