/*
 * Turns the asynchronous socket into blocking calls. ConnectAndWait and SendData loop on Wait,
 * which serves the thread's events, until the connection callback sets connectDone_ or every byte
 * is accepted. OnConnectionEstablished keeps the result and the error text of that moment.
 * ConnectAndWait can then put that text back after waiting.
 */
#include "acctlink/transport/messagesocket.h"

#include <algorithm>

#include "acctlink/transport/winsockerrors.h"

namespace acctlink {

int CMessageSocket::Reset() {
    connectResult_ = disconnectResult_ = 0;
    return Initialize();
}

int CMessageSocket::OnConnectionEstablished(int code) {
    connectResult_ = code;
    connectDone_ = true;
    // The text is copied now because events served later in the wait can replace it before
    // ConnectAndWait returns.
    connectErrorText_.AssignN(ErrorText().GetBuffer(), ErrorText().GetLength());
    return CTlsSocket::OnConnectionEstablished(code);
}

int CMessageSocket::OnConnectionEnded(int code) {
    disconnectResult_ = code;
    return CTlsSocket::OnConnectionEnded(code);
}

int CMessageSocket::ConnectAndWait() {
    ClearInterruptRequest();
    // With TLS, the socket's own state counts. Without it, the firewall's state counts, so a
    // handshake through a firewall must have finished.
    if (SocketExists() && (SSLEnabled() ? IsConnected() : Firewall().IsConnected())) return 0;
    connectResult_ = 0;
    connectDone_ = false;
    SetAcceptData(false);
    if (int r = Connect(1)) return r;
    const WindowId window = Window();
    EventLoop& loop = EventLoop::ForThread();
    // The loop ends when the callback reports or when it sets a non-zero result.
    while (!connectDone_ && connectResult_ == 0) {
        if (!Wait(static_cast<uint32_t>(SelectWaitMillis()), window)) {
            if (!loop.IsWindow(window)) return NetResult::Interrupted;  // we are gone
            // The wait left "Timeout." or "Interrupted."; abandoning must not replace it.
            CDynString reason;
            reason.AssignN(ErrorText().GetBuffer(), ErrorText().GetLength());
            Connect(0);
            ErrorText().AssignN(reason.GetBuffer(), reason.GetLength());
            return NetResult::Interrupted;
        }
    }
    SetAcceptData(true);
    if (connectResult_ != 0) {
        ErrorText().AssignN(connectErrorText_.GetBuffer(), connectErrorText_.GetLength());
        return connectResult_;
    }
    return 0;
}

int CMessageSocket::SendData(const char* data, int length, bool reportProgress) {
    ClearInterruptRequest();
    if (length <= 0) return 0;
    const WindowId window = Window();
    int sent = 0;
    for (;;) {
        const int r = Send(data + sent, length - sent, 0, true);
        // Any answer other than would-block ends the send, including 0 when all was taken.
        if (r != WSAEWOULDBLOCK) return r;
        // BytesAccepted counts what the last Send took. With length 100 and 60 taken, the next
        // Send starts at offset 60 with 40 bytes.
        sent += BytesAccepted();
        if (sent >= length) return 0;
        // A TLS send takes one record at a time: the next goes at once while records are taken.
        if (SSLEnabled() && BytesAccepted() > 0 && !HasPendingOutput()) continue;
        if (!Wait(static_cast<uint32_t>(SelectWaitMillis()), window)) return NetResult::Interrupted;
        if (reportProgress) {
            if (int p = OnSendProgress(sent)) return p;
        }
    }
}

int CMessageSocket::SendInPieces(const char* data, int length, int pieceSize) {
    // A piece size of 0 or less sends the whole buffer as one piece.
    if (pieceSize <= 0) pieceSize = std::max(length, 1);
    for (int sent = 0; sent < length;) {
        const int n = std::min(pieceSize, length - sent);
        if (int r = SendData(data + sent, n, false)) return r;
        sent += n;
        // Progress is reported after each piece, and a non-zero answer stops the send.
        if (int p = OnSendProgress(sent)) return p;
    }
    return 0;
}

}  // namespace acctlink
