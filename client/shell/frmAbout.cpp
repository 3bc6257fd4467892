/*
 * Builds the About box: a grid of name, version, support text, warning and buttons, with a picture
 * label laid over it that a single-shot timer hides after two seconds. resizeEvent keeps that
 * label as large as the box, so it covers everything until hidden. The System Info button tries
 * each program from SysInfoPrograms in turn and shows a message only when none starts.
 */
#include "client/shell/frmAbout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "client/records/basGeneral.h"
#include "client/shell/phoneicons.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/messagebox.h"

namespace shell {

namespace {

// Auto-fill is needed for the palette's Window colour to be painted behind a child widget; without
// it a QLabel draws no background of its own.
void paint(QWidget* w, const QColor& colour) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

// Takes the font by value, so the caller's font is left as it is; both name labels are 24 points
// and differ only in bold and italic.
QFont sized(QFont f, bool bold, bool italic) {
    f.setPointSize(24);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

}  // namespace

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About ") + platform::ui::AppTitle);
    // Replaces the default dialog flags with a title bar and a close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    paint(this, QColor(182, 209, 245));

    lblTitle = new QLabel(QStringLiteral("SMS"), this);
    lblTitle->setFont(sized(font(), true, false));
    lblDescription = new QLabel(QStringLiteral("Orlimar"), this);
    lblDescription->setFont(sized(font(), false, true));
    lblDescription->setAlignment(Qt::AlignCenter);
    picIcon = new QLabel(this);
    picIcon->setPixmap(GreenPhoneIcon().pixmap(48, 48));

    Text1 = new QPlainTextEdit(this);
    Text1->setTabChangesFocus(true);
    Text1->setReadOnly(true);
    Text1->setPlainText(QStringLiteral(
        "SMS Orlimar support\n"
        "Questions, accounts and credit: contact the supplier who installed SMS Orlimar, or "
        "your SMS service provider."));
    Text1->setMaximumHeight(80);

    lblDisclaimer = new QLabel(
        QStringLiteral("Warning: this program is protected by copyright law. Copying or "
                       "distributing it, or any part of it, without permission is an offence."),
        this);
    QFont bold = font();
    bold.setBold(true);
    lblDisclaimer->setFont(bold);
    lblDisclaimer->setWordWrap(true);

    const basGeneral::ProgramVersion version = basGeneral::AppVersion();
    // The build line comes from the revision field: version 3.1 with revision 42 reads "Version
    // 3.1" and then "Build 42" on the next line.
    lblVersion = new QLabel(QStringLiteral("Version %1.%2\nBuild %3")
                                .arg(version.major)
                                .arg(version.minor)
                                .arg(version.revision),
                            this);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    platform::ui::SetWindowButtons(this, cmdOK, cmdOK);
    // clicked passes a bool that StartSysInfo takes no argument for; Qt drops it.
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

    auto* names = new QHBoxLayout;
    names->addWidget(picIcon);
    names->addWidget(lblTitle);
    names->addWidget(lblDescription, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch();
    // Rows 0 to 2 span both columns, while row 3 puts the disclaimer in column 0 beside the button
    // column.
    auto* grid = new QGridLayout(this);
    grid->addLayout(names, 0, 0, 1, 2);
    grid->addWidget(lblVersion, 1, 0, 1, 2);
    grid->addWidget(Text1, 2, 0, 1, 2);
    grid->addWidget(lblDisclaimer, 3, 0);
    grid->addLayout(buttons, 3, 1);

    // The opening picture covers the box at its top left corner until the timer hides it.
    vsElastic1 = new QLabel(this);
    // Created after the layout and never added to it, so it keeps its own position over the
    // laid-out widgets; raise puts it on top of them.
    paint(vsElastic1, QColor(32, 112, 175));
    vsElastic1->setAlignment(Qt::AlignCenter);
    vsElastic1->setPixmap(GreenPhoneIcon().pixmap(64, 64));
    vsElastic1->move(0, 0);
    vsElastic1->raise();
    // Single-shot, so once hidden the picture stays hidden for the life of the box.
    Timer1.setInterval(2000);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, vsElastic1, &QWidget::hide);
    Timer1.start();
}

void frmAbout::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Keeps the opening picture the size of the whole box; after it is hidden the resize still
    // happens but is not seen.
    vsElastic1->resize(size());
}

QStringList frmAbout::SysInfoPrograms() {
    return {QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
            QStringLiteral("lshw-gtk")};
}

void frmAbout::StartSysInfo() {
    for (const QString& name : SysInfoPrograms()) {
        // findExecutable searches the PATH; an empty result means the name is not there and the
        // next one is tried.
        const QString program = QStandardPaths::findExecutable(name);
        // A program that is found but fails to start also falls through to the next name; one that
        // starts runs on after the box closes.
        if (!program.isEmpty() && QProcess::startDetached(program, {})) return;
    }
    platform::ui::MsgBox(QStringLiteral("System Information Is Unavailable At This Time"),
                         platform::ui::OKOnly, QString(), this);
}

}  // namespace shell
