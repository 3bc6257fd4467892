#pragma once
// The focus of a command that disables its own buttons while it works. Qt hands the focus of a
// button that is disabled to the next control of the window's chain, which may be one that
// destroys (a Clear, a Delete): a key pressed to try again would then press it. So the focus
// goes where she was working before the buttons are disabled, and comes back when the command
// ends.
#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

namespace platform::ui {

class CommandAtWork {
public:
    // Disables `buttons`; a focus on one of them moves to `rest` first.
    CommandAtWork(std::initializer_list<QWidget*> buttons, QWidget* rest);
    // Enables the buttons again and gives the focus back to the control that had it when the
    // command began, unless the command put it somewhere else itself.
    ~CommandAtWork();
    CommandAtWork(const CommandAtWork&) = delete;
    CommandAtWork& operator=(const CommandAtWork&) = delete;

private:
    std::vector<QPointer<QWidget>> buttons_;
    QPointer<QWidget> rest_;
    QPointer<QWidget> before_;
};

// A window that opens windows of its own (the batch window, a box over it) loses its focus to
// them: when the window that took it closes, Qt gives the focus back to whatever control of the
// chain it finds, a Clear as readily as any. With this, when `window` is activated again with
// its focus on nothing or on a button that destroys, the focus goes back to the control of
// `window` that had it last; a control the program focused in the meantime (a notice) keeps it.
void GiveFocusBackOnReturn(QWidget* window);

// A button that destroys what she has (Clear, Delete, Remove): never a landing place the
// program or Qt chooses for the focus.
void MarkDestructive(QWidget* button);
bool IsDestructive(const QWidget* control);

}  // namespace platform::ui
