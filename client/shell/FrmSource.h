#pragma once
// The command channel between two copies: FrmSource in the running copy takes commands;
// frmDestination in a second copy hands its command over once. Neither window is ever shown.
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "platform/ipc/channel.h"

namespace shell {

// The channel's name: the program's title and the topic, as one word of the runtime folder.
inline const QString ChannelName = QStringLiteral("SMSOrlimar.FrmSource");

// The running copy's end.
class FrmSource : public QWidget {
    Q_OBJECT
public:
    // How long a new copy waits for the old copy's channel.
    static constexpr int ListenWaitMs = 5000;

    FrmSource();
    // Starts answering; a copy that restarts itself waits up to `waitMs` for the old copy's
    // channel to go. False when the channel could not be opened (channelError() says why).
    bool OpenChannel(int waitMs = ListenWaitMs) { return server_.listen(waitMs); }
    bool listening() const { return server_.listening(); }
    QString channelError() const { return server_.errorText(); }

    // The item commands are poked into; its change runs the command.
    QLabel* Label1;
    // Carries out the command now in Label1's caption, then clears the caption.
    void Label1_Change();

    // The channel opens before the slow part of a start, so that a second start is heard; the
    // commands that come meanwhile wait until the start is done.
    void holdCommands() { holding_ = true; }
    void releaseCommands();

private:
    void take(const QString& line);
    platform::ipc::CommandServer server_;
    bool holding_ = false;
    QStringList held_;
};

// Carries out one command of the channel: "Show", "Monet" (also "MONET", as a second copy
// started with "OPTION=MONET" forwards it), "MsgBuild", "HEARAID", "SIMPLELIST"; anything else
// does nothing. Returns whether the text was a command.
bool RunDdeCommand(const QString& DdeCommand);

// The second copy's end.
class frmDestination : public QWidget {
    Q_OBJECT
public:
    frmDestination();
    // Hands `strOption` ("Show" when empty) to the running copy; failures are ignored.
    void AAAShowOtherProgram(const QString& strOption);
    // The test aid: pokes "Show".
    void Command1_Click();

    QLabel* Label1;
    QPushButton* Command1;

private:
    // Whether a running copy answers on the channel.
    bool OpenLink();
    void poke();
    static constexpr int PokeWaitMs = 5000;
};

}  // namespace shell
