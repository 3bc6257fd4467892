#pragma once
// The connection test: can the service be reached, and does it accept the account's
// credentials? It sends the login (with the sub-account password) and nothing else, on the
// stored slots or on one host and port the user typed, and tells its outcome in boxes only:
// it changes no setting and never touches the main window's status.
#include <QString>

#include "client/messaging/conversation.h"
#include "client/messaging/conversationqueue.h"

namespace MSMS {

class ConnectionTest : public Conversation {
    Q_OBJECT
public:
    // The slot counter a typed test runs under: above every stored slot.
    static constexpr qint16 TypedTarget = 10;

    // iServer2Test below 0: every stored slot in turn; 0 to 2: that slot only (0 is slot 1).
    ConnectionTest(qint16 iServer2Test, bool bShowErrormessages, ConversationContext context,
                   QObject* parent = nullptr);
    // One typed host and port, taken as they are (no offset).
    ConnectionTest(QString host, qint32 port, bool bShowErrormessages, ConversationContext context,
                   QObject* parent = nullptr);
    static FrameProfile Profile();

    qint16 target() const { return target_; }
    bool typed() const { return typed_; }

protected:
    void NoSlotLeft() override;
    void StateChanged(int state) override;
    void SocketError(int code, const QString& text) override;
    void LoginAnswer(const QString& answer) override;
    void NotTheService() override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

private:
    // A failure that ends the test: of the typed test, of a one-slot test, or of slot 3.
    bool FinalFailure() const {
        return state() == ConversationState::Connecting && (slotCounter > 2 || target_ >= 0);
    }

    qint16 target_ = -1;
    bool typed_ = false;
    QString typedHost_;
    qint32 typedPort_ = 0;
};

// A test asked for while one runs takes its place: the user wants to know about the settings
// as they are now (the connection settings window tests what is typed), and the login alone
// leaves nothing behind to finish.
ConversationQueue& ConnectionTests();

// Submits a test of the stored slots, or of one typed host and port, to ConnectionTests(). No
// window is needed: a window following the queue shows the test, and with none its boxes are
// shown on their own.
void TestConnection(qint16 iServer2Test, bool bShowErrormessages,
                    const ConversationContext& context = ConversationContext::Program());
void TestTypedConnection(const QString& host, qint32 port, bool bShowErrormessages,
                         const ConversationContext& context = ConversationContext::Program());

}  // namespace MSMS
