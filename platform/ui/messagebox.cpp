#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/base/events.h"
#include "platform/ui/forms.h"
#include "platform/base/offthread.h"
#include "platform/ui/titlebar.h"

namespace platform::ui {

namespace {

// The innermost installed script; each script remembers the one it covers.
MsgBoxScript* activeScript = nullptr;

struct ButtonSet {
    std::vector<int> results;
    int escape;  // the answer that Escape or the close button gives
};

// Escape means "leave this box": Cancel where the box has one. A Yes/No question closed that
// way is a No. Abort/Retry/Ignore has no neutral answer; closing it gives Abort, because
// giving up neither repeats a failing step nor goes on past it as if it had worked.
ButtonSet buttonSet(int flags) {
    switch (flags & 7) {
    case OKCancel: return {{OK, Cancel}, Cancel};
    case AbortRetryIgnore: return {{Abort, Retry, Ignore}, Abort};
    case YesNoCancel: return {{Yes, No, Cancel}, Cancel};
    case YesNo: return {{Yes, No}, No};
    case RetryCancel: return {{Retry, Cancel}, Cancel};
    default: return {{OK}, OK};  // OKOnly, and any value the program never used
    }
}

// A default button the set does not have falls back to the first, as the program's boxes did.
int defaultResult(const ButtonSet& set, int flags) {
    const std::size_t index = static_cast<std::size_t>((flags & 0x300) >> 8);
    return index < set.results.size() ? set.results[index] : set.results.front();
}

QMessageBox::StandardButton standardButton(int result) {
    switch (result) {
    case OK: return QMessageBox::Ok;
    case Cancel: return QMessageBox::Cancel;
    case Abort: return QMessageBox::Abort;
    case Retry: return QMessageBox::Retry;
    case Ignore: return QMessageBox::Ignore;
    case Yes: return QMessageBox::Yes;
    case No: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

QMessageBox::Icon icon(int flags) {
    switch (flags & 0x70) {
    case Critical: return QMessageBox::Critical;
    case Question: return QMessageBox::Question;
    case Exclamation: return QMessageBox::Warning;
    case Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int TitleBarWidth(const QString& title) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + 110;
}

namespace {

// Closes `dialog` with its cancel answer when its owner is told it is being unloaded.
class ClosesOnUnload : public QObject {
public:
    ClosesOnUnload(QWidget* owner, QDialog* dialog) : owner_(owner), dialog_(dialog) {
        owner->installEventFilter(this);
    }
    ~ClosesOnUnload() override {
        if (owner_) owner_->removeEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == Forms::unloadingEvent() && dialog_) dialog_->reject();
        return false;
    }

private:
    QPointer<QWidget> owner_;
    QPointer<QDialog> dialog_;
};

void dressBox(QMessageBox& box, const QString& prompt, int flags, const QString& caption) {
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);  // outside text (replies, server answers) is never markup
    box.setText(prompt);
    box.setIcon(icon(flags));
    // A box sizes itself to its text; a short prompt under a long title would cut the title.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(
            new QSpacerItem(TitleBarWidth(caption), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
            grid->rowCount(), 0, 1, grid->columnCount());
}

int showBox(const QString& prompt, int flags, const QString& caption, QWidget* parent,
            const ButtonSet& set) {
    // On the heap: an owner deleted outright while the box is up takes the box with it. Such a
    // box gives the leaving answer.
    QMessageBox& box = *new QMessageBox(parent);
    const QPointer<QMessageBox> alive(&box);
    dressBox(box, prompt, flags, caption);
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (int r : set.results) buttons.emplace_back(box.addButton(standardButton(r)), r);
    for (auto& [button, result] : buttons) {
        if (result == defaultResult(set, flags)) box.setDefaultButton(button);
        if (result == set.escape) box.setEscapeButton(button);
    }
    // A window manager may leave a box of a window in the tray, or of a program that is not
    // in front, behind other windows: it comes up in front and takes the keyboard.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    exec(box);
    if (!alive) return set.escape;
    const std::unique_ptr<QMessageBox> done(&box);
    for (auto& [button, result] : buttons)
        if (box.clickedButton() == button) return result;
    return set.escape;
}

// The window in front owns a box asked for without one, unless it is on its way out: a window
// closed to the tray is hidden, then unloaded, and would take the box with it unseen.
QWidget* frontWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible() || Forms::isUnloaded(active)) return nullptr;
    return active;
}

}  // namespace

int exec(QDialog& dialog) {
    QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const platform::WindowAtWork ownerAtWork(owner);
    const platform::WindowAtWork dialogAtWork(&dialog);
    // The owner may be unloaded while the dialog is up (the tray's Exit): the dialog then
    // closes with its cancel answer, so the program's end does not wait for it.
    const std::unique_ptr<QObject> leaving(owner ? new ClosesOnUnload(owner, &dialog) : nullptr);
    return dialog.exec();
}

int MsgBox(const QString& prompt, int flags, const QString& title, QWidget* parent) {
    if (!IsWindowThread()) {
        // Work running off the window's thread (a practice database load) asks there.
        int answer = 0;
        OnWindowThread([&] { answer = MsgBox(prompt, flags, title, parent); });
        return answer;
    }
    const ButtonSet set = buttonSet(flags);
    const QString caption = title.isEmpty() ? AppTitle : title;
    // The box belongs to the owner's window, never to a panel of it: a panel's look is not the
    // box's.
    QWidget* owner = parent ? parent->window() : frontWindow();
    if (MsgBoxScript* script = activeScript) {
        script->shown_.push_back({prompt, flags, caption, owner});
        if (script->onShow_) script->onShow_(script->shown_.back());
        if (script->answers_.empty()) return defaultResult(set, flags);
        const int answer = script->answers_.front();
        script->answers_.pop_front();
        // A scripted answer the box could not give would test a path no user can take.
        if (std::find(set.results.begin(), set.results.end(), answer) == set.results.end())
            qFatal("MsgBoxScript: answer %d is not a button of the box \"%s\" (flags %d)", answer,
                   qPrintable(prompt), flags);
        return answer;
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        // No windows in this process (a command-line run): say it and take the default.
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(prompt));
        return defaultResult(set, flags);
    }
    Q_ASSERT_X(QThread::currentThread() == app->thread(), "MsgBox", "called off the UI thread");
    return showBox(prompt, flags, caption, owner, set);
}

void ShowNotice(const QString& prompt, int flags, const QString& title) {
    if (!IsWindowThread()) {
        OnWindowThread([&] { ShowNotice(prompt, flags, title); });
        return;
    }
    const QString caption = title.isEmpty() ? AppTitle : title;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QWidget* owner = frontWindow();
    if (MsgBoxScript* script = activeScript) {
        script->shown_.push_back({prompt, flags & ~7, caption, owner, false});
        if (script->onShow_) script->onShow_(script->shown_.back());
        return;
    }
    if (!app) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(prompt));
        return;
    }
    Q_ASSERT_X(QThread::currentThread() == app->thread(), "ShowNotice", "called off the UI thread");
    auto* box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    dressBox(*box, prompt, flags, caption);
    box->setDefaultButton(box->addButton(QMessageBox::Ok));
    box->show();
    box->raise();
}

void AskWithoutWaiting(const QString& prompt, int flags, const QString& title,
                       std::function<void(int)> answered) {
    if (!IsWindowThread()) {
        OnWindowThread([&] { AskWithoutWaiting(prompt, flags, title, answered); });
        return;
    }
    const ButtonSet set = buttonSet(flags);
    const QString caption = title.isEmpty() ? AppTitle : title;
    QWidget* owner = frontWindow();
    QCoreApplication* core = QCoreApplication::instance();
    if (MsgBoxScript* script = activeScript) {
        script->shown_.push_back({prompt, flags, caption, owner, false});
        if (script->onShow_) script->onShow_(script->shown_.back());
        if (script->answers_.empty()) return;
        const int answer = script->answers_.front();
        script->answers_.pop_front();
        if (std::find(set.results.begin(), set.results.end(), answer) == set.results.end())
            qFatal("MsgBoxScript: answer %d is not a button of the box \"%s\" (flags %d)", answer,
                   qPrintable(prompt), flags);
        // As a person would: after the work that asked has gone on.
        if (core)
            QMetaObject::invokeMethod(
                core, [answered = std::move(answered), answer] { answered(answer); },
                Qt::QueuedConnection);
        else
            answered(answer);
        return;
    }
    auto* app = qobject_cast<QApplication*>(core);
    if (!app) {
        // No windows in this process: said, and nobody is there to answer.
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(prompt));
        return;
    }
    Q_ASSERT_X(QThread::currentThread() == app->thread(), "AskWithoutWaiting",
               "called off the UI thread");
    auto* box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    dressBox(*box, prompt, flags, caption);
    auto buttons = std::make_shared<std::vector<std::pair<QPushButton*, int>>>();
    for (int r : set.results) buttons->emplace_back(box->addButton(standardButton(r)), r);
    for (auto& [button, result] : *buttons) {
        if (result == defaultResult(set, flags)) box->setDefaultButton(button);
        if (result == set.escape) box->setEscapeButton(button);
    }
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, buttons, escape = set.escape, answered = std::move(answered)](int) {
                         int result = escape;
                         for (auto& [button, r] : *buttons)
                             if (box->clickedButton() == button) result = r;
                         answered(result);
                     });
    box->show();
    box->raise();
    box->activateWindow();
}

MsgBoxScript::MsgBoxScript() : previous_(activeScript) { activeScript = this; }

MsgBoxScript::~MsgBoxScript() {
    if (activeScript == this) {
        activeScript = previous_;
        return;
    }
    // Scripts normally end innermost first; one ended out of order is unlinked where it sits.
    for (MsgBoxScript* s = activeScript; s; s = s->previous_) {
        if (s->previous_ == this) {
            s->previous_ = previous_;
            return;
        }
    }
}

MsgBoxScript::RealBoxes::RealBoxes() : covered_(activeScript) { activeScript = nullptr; }

MsgBoxScript::RealBoxes::~RealBoxes() { activeScript = covered_; }

MsgBoxScript& MsgBoxScript::answer(int result) {
    answers_.push_back(result);
    return *this;
}

QStringList MsgBoxScript::prompts() const {
    QStringList list;
    for (const ShownBox& b : shown_) list << b.prompt;
    return list;
}

bool AskBeforeDestroying(const QString& prompt, int icon, const QString& title, QWidget* parent) {
    return MsgBox(prompt, YesNo | DefaultButton2 | icon, title, parent) == Yes;
}

QString RecordName(const QStringList& nameParts, const QString& number) {
    QStringList present;
    for (const QString& part : nameParts)
        if (!part.trimmed().isEmpty()) present << part.trimmed();
    return present.isEmpty() ? number.trimmed() : present.join(u' ');
}

}  // namespace platform::ui
