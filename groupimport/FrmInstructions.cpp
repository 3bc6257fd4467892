/*
 * Shows the import's instructions in a read-only, word-wrapped box on a tool window, with Print
 * and Exit buttons. The text comes from the static Lines(), one string per paragraph, joined by
 * line feeds, so the text can be had without building the window. Print sends the dialog itself to
 * the printer as it is drawn, and Exit rejects the dialog.
 */
#include "groupimport/FrmInstructions.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "client/recordwindows/windowlook.h"
#include "groupimport/printout.h"
#include "platform/ui/enterkey.h"

using namespace recordwindows;

// The paragraphs in the order they are shown. Each empty string becomes a blank line once they are
// joined, separating the title, the numbered steps and the notes.
QStringList FrmInstructions::Lines() {
    // U+00B7, the middle dot; with two spaces before it, it marks each note as an indented bullet.
    const QString dot = QString(QChar(0x00B7));
    return {
        QStringLiteral("How to use."),
        QString(),
        QStringLiteral("1. Use the browse option to find the spreadsheet to be used in the "
                       "import. The full path to it should appear in the data source line top "
                       "left."),
        QStringLiteral("2. Press the Link On button to link to the spreadsheet."),
        QStringLiteral("3. Click on an item in the list on the left, then click on the matching "
                       "entry on the list on the right. The data will be transferred from that "
                       "column on the spread sheet to that field in the database. Work your way "
                       "through the spreadsheet columns on the left matching them to the "
                       "appropriate database field."),
        QStringLiteral("4. Normally you would then use the empty the client list to remove any "
                       "clients currently listed."),
        QStringLiteral("5. Click the import button to do the transfer."),
        QString(),
        QStringLiteral("Notes."),
        QStringLiteral("  ") + dot +
            QStringLiteral(" Where a field such as a Clients Address uses more than one column on "
                           "the spreadsheet, allocate each column to one of the several address "
                           "lines listed on the right (in the order you want them added to the "
                           "address)."),
        QStringLiteral("  ") + dot +
            QStringLiteral(" Anything you want without a suitable match on the right, can be "
                           "assigned to the notes part of the client record."),
        QStringLiteral("  ") + dot +
            QStringLiteral(" Each item listed on the RIGHT will only link to ONE item on the "
                           "left. If you two items on the left link to the same item on the "
                           "right, only the second link will remain valid."),
        QStringLiteral("  ") + dot +
            QStringLiteral(" This program needs to be run from the SMS Orlimar folder."),
        QStringLiteral("  ") + dot +
            QStringLiteral(" Use the row start number if you want to skip a few rows at the start "
                           "of the spreadsheet"),
    };
}

FrmInstructions::FrmInstructions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmInstructions"));
    setWindowTitle(QStringLiteral("How to Import"));
    MakeToolWindow(this);
    PaintBackground(this, LightBlue());

    Text1 = new QPlainTextEdit(this);
    // Tab moves focus on to the buttons instead of being typed into the read-only box. Wrapping at
    // the widget width, with the horizontal bar off, keeps the long steps readable without
    // sideways scrolling.
    Text1->setTabChangesFocus(true);
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    SetBold(Text1);
    // Each string from Lines() becomes one line of the box, so a long paragraph wraps as a single
    // unit.
    Text1->setPlainText(Lines().join(u'\n'));
    Command1 = Button(QStringLiteral("Print"), this);
    Command2 = Button(QStringLiteral("E&xit"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Text1, 1);
    layout->addLayout(buttons);

    // A new Printer is made on each press, and it prints this dialog as it looks at that moment.
    connect(Command1, &QPushButton::clicked, this,
            [this] { sheaflow::Printer().printWindow(this); });
    // Exit is the Cancel button: Escape presses it, and it only hides the window.
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    platform::ui::SetWindowButtons(this, nullptr, Command2);

    // The size is given in the units FixSize works in. The window is then centred on the primary
    // screen's available area, and the move is skipped when no primary screen is reported.
    FixSize(this, 8400, 6600);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
