/*
 * Uploads the account's reply settings as request 07. BuildReplySettingsRecord packs the settings
 * into fixed-width fields. ReplySettingsUpload builds that record only when it is about to send,
 * walks a range of slots, and moves to the next slot after any socket error. SendMySettings queues
 * uploads one at a time, so a call made while one runs adds another upload after it.
 */
#include "client/messaging/FrmSendMyDetails.h"

#include <QPointer>
#include <cstdlib>

#include "client/messaging/servicesettings.h"
#include "platform/net/winsock.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;
namespace wsa = platform::net::wsa;

// Layout: sub-account (4 digits), 20 blanks, the reply-to-computer and reply-directly flags, port
// (5), forward flag, phone (15), email flag, email. For example, sub-account 7 with port 80 starts
// "0007", then 20 blanks, the two flags and "00080".
QString MMessageBuild::BuildReplySettingsRecord(const MSMS::CurrentAccountValues& a) {
    MSMS::AccountSettings account;
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;
    MSMS::LoadServiceSettings(account, servers, replies);
    const QChar zero(QLatin1Char('0'));
    QString phone = replies.Forward2PhoneNo.trimmed().left(15);
    // Padding the phone to exactly 15 characters keeps the email flag at a fixed position.
    phone += QString(15 - phone.size(), QLatin1Char(' '));
    // The width of 4 is a minimum, so a longer sub-account widens the record. left(5) caps the
    // port at 5 characters. std::abs turns both -1 and 1 into "1".
    return QStringLiteral("%1").arg(a.SubAcNo, 4, 10, zero) + QString(20, QLatin1Char(' ')) +
           (a.Reply2Computer ? QLatin1Char('1') : zero) +
           (a.ReplyDirectly ? QLatin1Char('1') : zero) +
           QStringLiteral("%1").arg(a.ReplyPort, 5, 10, zero).left(5) +
           QString::number(std::abs(static_cast<int>(replies.Forward2Phone))) + phone +
           QString::number(std::abs(static_cast<int>(replies.Reply2Email))) +
           replies.ReplyEmailAddress.trimmed();
}

namespace MSMS {

FrameProfile ReplySettingsUpload::Profile() {
    FrameProfile p = DetailsProfile();
    p.traceTag.clear();
    return p;
}

ReplySettingsUpload::ReplySettingsUpload(bool hide, qint16 iServer2Use, ConversationContext context,
                                         QObject* parent)
    : AccountRequest(Profile(), LoginAnswerRules{true}, hide, std::move(context), parent) {
    // A nonzero n limits the upload to slot n, e.g. 3 gives slotCounter 2 and lastSlot 3. Zero
    // allows slots up to 10.
    if (iServer2Use != 0) {
        lastSlot = iServer2Use;
        slotCounter = static_cast<qint16>(iServer2Use - 1);
        allSlotsWanted = false;
    } else {
        lastSlot = 10;
    }
}

QString ReplySettingsUpload::JobRequest() {
    // Built now, so the service gets the settings as they stand when it is sent.
    return QStringLiteral("07 ") + MMessageBuild::BuildReplySettingsRecord(account());
}

void ReplySettingsUpload::JobAnswer(const QString& answer) {
    QPointer<ReplySettingsUpload> self(this);
    SetProgress(2);
    // Code 7 with a refusal ends silently. A wrong code is reported. Both paths close the
    // connection and end as Done.
    if (ResponseCode(answer) == 7) {
        if (AnswerOk(answer)) {
            SetCaption(QStringLiteral("Delivery was successful."));
            messaging::ServiceContacted() = true;
            if (!Pump()) return;
        }
    } else {
        Report(QStringLiteral("Communication Error"));
        if (!self || isOver()) return;
    }
    CloseIfConnected();
    End(Outcome::Done);
}

void ReplySettingsUpload::SocketError(int code, const QString& text) {
    // Every error moves on to the next slot of the range.
    QPointer<ReplySettingsUpload> self(this);
    // An aborted connection asks with Abort/Retry/Ignore and hides the window. A refused
    // connection only sets the caption. A timeout is silent. Any other error hides the window.
    if (code == wsa::ConnectionAborted) {
        Report(QStringLiteral("Error No. %1\r\n%2").arg(code).arg(text), ui::AbortRetryIgnore);
        if (!self || isOver()) return;
        emit hideRequested();
    } else if (code == wsa::ConnectionRefused) {
        SetCaption(QStringLiteral("Error. Try next one"));
        if (!Pump()) return;
    } else if (code != wsa::TimedOut) {
        emit hideRequested();
    }
    ConnectNext();
}

ConversationQueue& ReplySettingsUploads() {
    static auto* queue = new ConversationQueue(Reentry::Restart);
    return *queue;
}

void SendMySettings(bool hide, qint16 iServer2Use, const ConversationContext& context) {
    ConversationQueue& queue = ReplySettingsUploads();
    const ConversationQueue::Factory make = [=]() -> Conversation* {
        return new ReplySettingsUpload(hide, iServer2Use, context);
    };
    // Capturing the queue by reference is valid because it is a function-local static that
    // outlives every upload.
    queue.submit(make, QString(), [&queue, make](Conversation&) {
        // An upload is connecting or its request 07 is gone already: the settings saved since
        // then go in an upload of their own once it ends. Starting over would move the slot
        // loop on and lose both.
        queue.after(make, QStringLiteral("07"));
        return true;
    });
}

}  // namespace MSMS

using namespace MSMS;

FrmSendMyDetails::FrmSendMyDetails() : RequestWindow(ReplySettingsUpload::Profile(), WatchOnly{}) {
    FollowQueue(ReplySettingsUploads());
}

qint16 FrmSendMyDetails::AAASendMySettings(bool hide, qint16 iServer2Use) {
    // The window's request context goes with the upload, which then runs on the shared queue.
    SendMySettings(hide, iServer2Use, requestContext());
    return 0;
}
