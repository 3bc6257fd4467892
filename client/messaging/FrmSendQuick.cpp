#include "client/messaging/FrmSendQuick.h"

#include <QCoreApplication>

#include "client/messaging/clientlogs.h"
#include "client/messaging/messagerecord.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;

namespace {

FrameProfile quickProfile() {
    FrameProfile p = FrameProfile::Frame();
    p.colour = false;
    p.show = FrameProfile::Show::Never;
    p.login = FrameProfile::Login::None;
    p.onClosed = FrameProfile::OnClosed::UnloadAlways;
    p.other = ErrorRule{};  // the window stays and waits for its next request
    return p;
}

}  // namespace

FrmSendQuick::FrmSendQuick() : RequestWindow(quickProfile()) {}

std::deque<FrmSendQuick::Waiting>& FrmSendQuick::waiting() {
    static std::deque<Waiting> requests;
    return requests;
}

void FrmSendQuick::startNextWaiting() {
    if (waiting().empty()) return;
    const Waiting next = waiting().front();
    waiting().pop_front();
    platform::ui::Forms::instance<FrmSendQuick>()->AAASend(next.message, next.type, next.show,
                                                           next.port, next.server);
}

void FrmSendQuick::AAASend(const QString& strMessage, qint32 lMessageType, bool bShow,
                           qint16 iPortPromote, const qint16& iServerToUse) {
    if (mode_ != 0 && !isUnloaded()) {
        // Taking over the window would lose the request under way: this one goes after it.
        waiting().push_back({strMessage, lMessageType, bShow, iPortPromote, iServerToUse});
        return;
    }
    bShowForm = bShow;
    if (iServerToUse < 1) {
        lastSlot_ = 3;
    } else {
        lastSlot_ = iServerToUse;
        slotCounter_ = static_cast<qint16>(iServerToUse - 1);
    }
    try {
        request_ = BuildRequestHeader(lMessageType) + strMessage;
    } catch (const platform::RuntimeError& e) {
        // A header that cannot be built would put the payload in the wrong columns.
        LogBatchError(QString(), 201, e.description());
        Unload();
        return;
    }
    portOffset_ = iPortPromote;
    AAAConnectMe();
}

void FrmSendQuick::Connected() {
    RaiseProgress(2);
    SetCaption(QStringLiteral("Connected"));
    SendUnanswered(request_);
    Unload();
}

void FrmSendQuick::Unloading() {
    // A graceful close: the text already handed over is still delivered.
    if (Tcp1->state() == platform::net::ClientSocket::Connected) Tcp1->close();
    if (!waiting().empty()) QTimer::singleShot(0, QCoreApplication::instance(), &startNextWaiting);
}
