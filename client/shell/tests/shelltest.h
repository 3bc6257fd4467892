/*
 * FakeTray keeps each value the program sets on the tray in a public field, so a test can read
 * back the icon, tip, menu, visibility and every balloon shown, and can clear messages to take the
 * path where the tray cannot show balloons. RecordingWindows appends each call's name, with its
 * argument where it has one, to calls, and tracks loaded the way LoadMainWindow, ShowMainWindow
 * and UnloadMainWindow change it. Both classes carry optional hooks that a test sets to act at the
 * moment of a call.
 */
#pragma once
// What the shell's tests put in place of the desktop's tray and of the windows not built here.
#include <QIcon>
#include <QStringList>
#include <functional>

#include "client/shell/traywindows.h"
#include "platform/shell/tray.h"

namespace shelltest {

// Records what the program asks of the tray.
class FakeTray : public platform::shell::TrayIcon {
public:
    struct Balloon {
        QString title, text;
        BalloonIcon icon;
    };
    void setIcon(const QIcon& i) override { icon = i; }
    void setToolTip(const QString& t) override { tip = t; }
    void setMenu(QMenu* m) override { menu = m; }
    // onVisible runs after visible is set, so a hook that asks isVisible() already gets the new
    // value.
    void setVisible(bool v) override {
        visible = v;
        if (onVisible) onVisible(v);
    }
    bool isVisible() const override { return visible; }
    bool supportsMessages() const override { return messages; }
    // The last argument is ignored; only the title, text and icon of each balloon are kept, in the
    // order shown.
    void showMessage(const QString& title, const QString& text, BalloonIcon i, int) override {
        balloons.push_back({title, text, i});
    }

    QIcon icon;
    QString tip;
    QMenu* menu = nullptr;
    bool visible = false;
    bool messages = true;
    std::vector<Balloon> balloons;
    std::function<void(bool)> onVisible;
};

// Records each call by name, and may throw from ShowMainWindow.
class RecordingWindows : public shell::TrayWindows {
public:
    void LoadMainWindow() override {
        note("LoadMainWindow");
        loaded = true;
    }
    // onShow runs before loaded is set, so a hook that throws leaves loaded as it was before the
    // call.
    void ShowMainWindow() override {
        note("ShowMainWindow");
        if (onShow) onShow();
        loaded = true;
    }
    void UnloadMainWindow() override {
        note("UnloadMainWindow");
        loaded = false;
    }
    bool MainWindowLoaded() const override { return loaded; }
    void MyBBar_Click(int pane) override { note(QStringLiteral("MyBBar_Click(%1)").arg(pane)); }
    void SetMainWindowIcon(const QIcon& i) override {
        note("SetMainWindowIcon");
        icon = i;
    }
    void SetForwardToHandset(bool on) override {
        note(QStringLiteral("SetForwardToHandset(%1)").arg(on));
    }
    void ShowAddressBook() override { note("ShowAddressBook"); }
    void BringViewForward(shell::LinkedView v) override {
        note(QStringLiteral("BringViewForward(%1)").arg(static_cast<int>(v)));
    }
    void BuildSimpleList() override { note("BuildSimpleList"); }
    void LoadReminderScheduler() override { note("LoadReminderScheduler"); }

    // onCall runs after the call is appended, so a hook that reads calls already finds this one at
    // its end.
    void note(const QString& call) {
        calls << call;
        if (onCall) onCall(call);
    }
    QStringList calls;
    bool loaded = false;
    QIcon icon;
    std::function<void()> onShow;
    std::function<void(const QString&)> onCall;
};

}  // namespace shelltest
