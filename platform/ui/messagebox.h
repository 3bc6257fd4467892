#pragma once
// Every message box of the program goes through MsgBox. Tests install a script of answers and
// read back what was shown, so error paths run headless and nothing waits for a person.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace platform::ui {

// Button sets, icons and default buttons combine as flags, the values the program used.
enum MsgFlags : int {
    OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5,
    Critical = 16, Question = 32, Exclamation = 48, Information = 64,
    DefaultButton1 = 0, DefaultButton2 = 256, DefaultButton3 = 512,
};
enum MsgResult : int { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// The program's title, the caption of boxes that name none.
inline const QString AppTitle = QStringLiteral("SMS Orlimar");

// Shows a modal box (UI thread only) and returns the MsgResult of the button chosen. It belongs
// to `parent`'s window, else to the active window, and comes up raised and active. The prompt
// is plain text; an empty title shows AppTitle. Escape or the close button give Cancel where
// the box has one, No on Yes/No, Abort on Abort/Retry/Ignore, OK on a lone OK.
int MsgBox(const QString& prompt, int flags = OKOnly, const QString& title = QString(),
           QWidget* parent = nullptr);

// Runs `dialog` modally (QDialog::exec) and returns its result. Every modal dialog of the
// program goes through here: its window, and the window it belongs to, may be unloaded while
// it is up (the tray's Exit), and then stay until the exec has returned, so neither the
// dialog nor the command that shows it runs on in a deleted window; the dialog then closes
// with its cancel answer (Rejected).
int exec(QDialog& dialog);

// A box that does not wait: it shows `prompt` with an OK button and returns at once, so the
// work that tells it (an unattended run) goes on. UI thread only.
void ShowNotice(const QString& prompt, int flags = Information, const QString& title = QString());

// A question that does not wait, for work that must not stop while nobody answers (an
// unattended run): shown with the buttons of `flags`, and `answered` is called on the window's
// thread with the MsgResult once someone answers it (Escape or the close button: as MsgBox). A
// box nobody answers leaves `answered` uncalled. UI thread only.
void AskWithoutWaiting(const QString& prompt, int flags, const QString& title,
                       std::function<void(int)> answered);

// The question before a command that deletes or removes records: Yes and No with No the
// default, so a stray Enter keeps them. `icon` is one of the icon flags (or none). True on Yes.
bool AskBeforeDestroying(const QString& prompt, int icon = 0, const QString& title = QString(),
                         QWidget* parent = nullptr);

// How such a question names the record, so the user can match it to the row: the parts of its
// name that it has, joined by one blank, else its number (a record typed in or imported with a
// number only has no name).
QString RecordName(const QStringList& nameParts, const QString& number);

// What a box showed, for tests.
struct ShownBox {
    QString prompt;
    int flags;
    QString title;
    QWidget* owner = nullptr;  // the window it belongs to (shows in front of); none: no window
    bool waits = true;         // modal, the caller waiting for the answer (ShowNotice: false)
};

// While a script is installed, MsgBox shows nothing: it records the box and answers from the
// script; an empty script answers the box's default button (the first button when the flags
// name a default the box does not have). A question that does not wait takes the script's next
// answer, after the caller returned; with none left it stays unanswered, as nobody answers it. Scripts nest: the innermost one installed answers.
// A scripted answer that is not a button of the box stops the test program.
class MsgBoxScript {
public:
    MsgBoxScript();
    ~MsgBoxScript();
    MsgBoxScript& answer(int result);
    // Runs when a box shows, before it is answered: the test changes the world the way the
    // user would have while the box was up (a file put in place before Retry).
    MsgBoxScript& onShow(std::function<void(const ShownBox&)> action) {
        onShow_ = std::move(action);
        return *this;
    }
    // What was shown, the caption as the user saw it (AppTitle when none was given).
    const std::vector<ShownBox>& shown() const { return shown_; }
    std::size_t unusedAnswers() const { return answers_.size(); }
    QStringList prompts() const;
    void clear() { shown_.clear(); }

    // While one lives, boxes are shown for real whatever scripts are installed: for tests that
    // look at the box itself.
    class RealBoxes {
    public:
        RealBoxes();
        ~RealBoxes();
        RealBoxes(const RealBoxes&) = delete;
        RealBoxes& operator=(const RealBoxes&) = delete;

    private:
        MsgBoxScript* covered_;
    };

private:
    friend int MsgBox(const QString&, int, const QString&, QWidget*);
    friend void ShowNotice(const QString&, int, const QString&);
    friend void AskWithoutWaiting(const QString&, int, const QString&, std::function<void(int)>);
    std::deque<int> answers_;
    std::vector<ShownBox> shown_;
    std::function<void(const ShownBox&)> onShow_;
    MsgBoxScript* previous_;
};

}  // namespace platform::ui
