/*
 * Shows one sent message with every reply logged for it, and the text of whichever reply is
 * chosen. AAAShowReplies puts the message text in the upper box, empties the grid and the lower
 * box, then reads SMSReply rows for the message id in order of receipt. It writes one grid row per
 * reply and shows the window. The window is shown only after the read succeeds. Moving to a grid
 * row copies that row's reply column into the lower box.
 */
#include "client/recordwindows/FrmRepliesView.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "client/records/recordfields.h"
#include "client/recordwindows/windowlook.h"
#include "platform/db/connection.h"
#include "platform/ui/accessnames.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

using namespace recordwindows;

namespace recordwindows {
QString ReceivedTimeText(const QDateTime& when) {
    return QLocale::system().toString(when, QStringLiteral("dd/MM/yyyy hh:mm AP"));
}
}  // namespace recordwindows

FrmRepliesView::FrmRepliesView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrmRepliesView"));
    MakeToolWindow(this);
    setWindowTitle(QStringLiteral("Replies"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    vsElastic1 = new QWidget(this);
    outer->addWidget(vsElastic1);
    PaintBackground(vsElastic1, LightBlue());

    Text2 = new QPlainTextEdit(vsElastic1);
    Text2->setTabChangesFocus(true);
    Text2->setReadOnly(true);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette face = Text2->palette();
    // The read-only message box takes the button colour as its background, so it looks different
    // from editable text.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    Text2->setPalette(face);
    Label4 = PlainLabel(QStringLiteral("Replies"), vsElastic1, true);
    VSFlexGrid1 = new platform::ui::Grid(vsElastic1);
    VSFlexGrid1->setObjectName(QStringLiteral("VSFlexGrid1"));
    VSFlexGrid1->setCols(3);
    // Column 0 is hidden and AAAShowReplies never fills it. Column 1 holds the received time and
    // column 2 the reply.
    VSFlexGrid1->setColHidden(0, true);
    // Row 0 is the header row, so replies start at row 1.
    VSFlexGrid1->setTextMatrix(0, 1, QStringLiteral("Received"));
    VSFlexGrid1->setTextMatrix(0, 2, QStringLiteral("Reply"));
    VSFlexGrid1->setColumnWidth(1, px(2200));
    VSFlexGrid1->horizontalHeader()->setStretchLastSection(true);
    Text1 = new QPlainTextEdit(vsElastic1);
    Text1->setTabChangesFocus(true);
    Text1->setReadOnly(true);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    platform::ui::NameControl(Text2, QStringLiteral("The message sent"));
    platform::ui::LabelFor(Label4, VSFlexGrid1);
    platform::ui::NameControl(Text1, QStringLiteral("The reply chosen"));
    auto* v = new QVBoxLayout(vsElastic1);
    v->addWidget(Text2, 2);
    v->addWidget(Label4);
    v->addWidget(VSFlexGrid1, 3);
    v->addWidget(Text1, 2);

    connect(VSFlexGrid1, &platform::ui::Grid::RowColChange, this,
            [this] { Text1->setPlainText(VSFlexGrid1->TextMatrix(VSFlexGrid1->Row(), 2)); });
    FixSize(this, 7875, 4980);
}

void FrmRepliesView::AAAShowReplies(qint32 MsgID, const QString& strMessageSent) {
    Text2->setPlainText(strMessageSent);
    // A window still open for another message must not keep that message's replies.
    VSFlexGrid1->setRows(1);
    Text1->clear();
    try {
        platform::db::Connection cn;
        cn.open(records::detail::SmsLogConnectionText());
        // The message id is bound to the ? parameter, not put into the query text.
        platform::db::RowSet rs = cn.query(
            QStringLiteral("select * from SMSReply where RepliedToMsgID = ? order by DateReceived"),
            {MsgID});
        int n = 0;
        for (; !rs.eof(); rs.moveNext()) {
            // The grid grows by one row for each reply: the first reply makes 2 rows and is
            // written to row 1.
            VSFlexGrid1->setRows(n + 2);
            ++n;
            VSFlexGrid1->setTextMatrix(
                n, 1, ReceivedTimeText(rs.dateTime(QStringLiteral("DateReceived"))));
            VSFlexGrid1->setTextMatrix(n, 2, rs.text(QStringLiteral("MessageReply")));
        }
    } catch (const platform::RuntimeError& e) {
        platform::ui::MsgBox(QStringLiteral("Unable to read the replies.\r\n") + e.description(),
                             platform::ui::Exclamation);
        // Returning here skips show(), so a failed read never shows the window.
        return;
    }
    show();
    // raise and activateWindow bring a window that is already open to the front.
    raise();
    activateWindow();
}

void FrmRepliesView::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closing is accepted, and the window is unloaded through Forms rather than only hidden.
    platform::ui::Forms::unload(this);
}
