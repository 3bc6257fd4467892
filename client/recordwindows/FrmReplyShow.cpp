/*
 * A modal dialog shows one message's date, its other party and its full text, and can be closed
 * with Exit or the space bar. AAAReply fills the labels, relabels the window for a sent message
 * and runs the dialog modally. It then unloads the window. An event filter on every child and the
 * dialog's own key handler both turn Space into a press of Exit, whichever widget has focus.
 */
#include "client/recordwindows/FrmReplyShow.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/recordwindows/windowlook.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace recordwindows;

FrmReplyShow::FrmReplyShow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmReplyShow"));
    platform::ui::EnterPressesFocusedButton(this);
    MakeToolWindow(this);
    setWindowTitle(QStringLiteral("  Reply"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("mail-message-new")));

    Label1 = PlainLabel(QStringLiteral("Date"), this);
    LblDate = PlainLabel(QString(), this);
    Label2 = PlainLabel(QStringLiteral("From"), this);
    LblFrom = PlainLabel(QString(), this);
    TxtReply = new QPlainTextEdit(this);
    TxtReply->setTabChangesFocus(true);
    TxtReply->setReadOnly(true);
    TxtReply->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MyButton1 = new QPushButton(QStringLiteral("Exit"), this);
    MyButton1->setObjectName(QStringLiteral("MyButton1"));
    // autoDefault is off, so Enter does not press Exit just because it has focus.
    MyButton1->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(LblDate, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(LblFrom, 1, 1);
    grid->addWidget(TxtReply, 2, 0, 1, 3);
    grid->addWidget(MyButton1, 3, 2);
    grid->setColumnStretch(1, 1);

    connect(MyButton1, &QPushButton::clicked, this, &QDialog::reject);
    // The filter is installed on the children created above. Any widget added after this line
    // would not close the dialog on Space.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    FixSize(this, 6750, 3495);
}

void FrmReplyShow::AAAReply(const QString& strDate, const QString& strFrom, const QString& strReply,
                            qint16 iMsgType) {
    LblDate->setText(strDate);
    LblFrom->setText(strFrom);
    TxtReply->setPlainText(strReply);
    // Only type 1 relabels the window as sent. Every other value keeps the Reply title and the
    // From label.
    if (iMsgType == 1) {
        setWindowTitle(QStringLiteral("Sent"));
        Label2->setText(QStringLiteral("Sent To"));
    }
    platform::ui::exec(*this);
    platform::ui::Forms::unload(this);
}

bool FrmReplyShow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        MyButton1->click();
        // Returning true consumes the key, so the focused child never handles the space itself.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Covers Space when the dialog itself has focus rather than one of its filtered children.
void FrmReplyShow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        MyButton1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
