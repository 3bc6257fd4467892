#include "client/shell/FrmSource.h"

#include <QVBoxLayout>
#include <utility>

#include "client/shell/traywindows.h"

namespace shell {

// ---- FrmSource ----------------------------------------------------------------------------------
FrmSource::FrmSource() : server_(ChannelName) {
    setWindowTitle(QStringLiteral("FrmSource"));
    Label1 = new QLabel(QStringLiteral("Label1"), this);
    connect(&server_, &platform::ipc::CommandServer::lineReceived, this, &FrmSource::take);
}

void FrmSource::take(const QString& line) {
    if (holding_) {
        held_ << line;
        return;
    }
    Label1->setText(line);
    Label1_Change();
}

void FrmSource::releaseCommands() {
    holding_ = false;
    const QStringList lines = std::exchange(held_, {});
    for (const QString& line : lines) take(line);
}

void FrmSource::Label1_Change() {
    const QString command = Label1->text();
    Label1->clear();  // each poke is one command; the cleared caption does nothing
    RunDdeCommand(command);
}

bool RunDdeCommand(const QString& DdeCommand) {
    TrayWindows& w = Windows();
    try {
        if (DdeCommand == QLatin1String("Show")) {
            w.ShowMainWindow();
        } else if (DdeCommand == QLatin1String("Monet") || DdeCommand == QLatin1String("MONET")) {
            w.ShowMainWindow();
            w.MyBBar_Click(3);
            w.BringViewForward(LinkedView::Monet);
        } else if (DdeCommand == QLatin1String("MsgBuild")) {
            // Recognised; it asks for nothing.
        } else if (DdeCommand == QLatin1String("HEARAID")) {
            w.ShowMainWindow();
            w.MyBBar_Click(3);
            w.BringViewForward(LinkedView::HearAid);
        } else if (DdeCommand == QLatin1String("SIMPLELIST")) {
            w.ShowMainWindow();
            w.BringViewForward(LinkedView::SimpleList);
            w.BuildSimpleList();
        } else {
            return false;
        }
    } catch (...) {
        // A command from outside never takes the running copy down.
    }
    return true;
}

// ---- frmDestination -----------------------------------------------------------------------------
frmDestination::frmDestination() {
    setWindowTitle(QStringLiteral("FrmDDEDestination"));
    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Command1 = new QPushButton(QStringLiteral("Command1"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Command1);
    connect(Command1, &QPushButton::clicked, this, &frmDestination::Command1_Click);
    OpenLink();  // as ever, the poke goes ahead whatever the link said
}

bool frmDestination::OpenLink() { return platform::ipc::ServerAnswers(ChannelName, 1000); }

void frmDestination::poke() {
    // A running copy that is still starting may not have opened its channel yet (a copy that
    // restarts itself waits for the old one's), so the poke waits a little for it.
    platform::ipc::SendLine(ChannelName, Label1->text(), PokeWaitMs);
}

void frmDestination::AAAShowOtherProgram(const QString& strOption) {
    Label1->setText(strOption.isEmpty() ? QStringLiteral("Show") : strOption);
    poke();
}

void frmDestination::Command1_Click() {
    Label1->setText(QStringLiteral("Show"));
    poke();
}

}  // namespace shell
