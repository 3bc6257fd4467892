#pragma once
// The socket under every HTTP object: connect-and-wait and send-a-whole-buffer as calls that
// block while the thread's events are served, remembering how the last connection attempt and
// the last disconnection ended.
#include "acctlink/base/dynstring.h"
#include "acctlink/transport/tlssocket.h"

namespace acctlink {

class CMessageSocket : public CTlsSocket {
public:
    // Clears the results and resets the socket; non-zero on success.
    int Reset();
    // 0 when connected (at once when already connected), the connection's result code, or 301
    // when the wait timed out or was interrupted.
    int ConnectAndWait();
    int SendData(const char* data, int length, bool reportProgress);
    int SendInPieces(const char* data, int length, int pieceSize);

    // The send-progress hook: bytes sent so far; a non-zero answer stops the send with it.
    virtual int OnSendProgress(int sent) {
        (void)sent;
        return 0;
    }
    // A connection is complete when the TLS handshake (if any) is.
    int OnConnectionEstablished(int code) override;
    int OnConnectionEnded(int code) override;

    int ConnectResult() const { return connectResult_; }
    int DisconnectResult() const { return disconnectResult_; }

private:
    int connectResult_ = 0;
    int disconnectResult_ = 0;
    bool connectDone_ = false;
    CDynString connectErrorText_;
};

}  // namespace acctlink
