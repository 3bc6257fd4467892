#pragma once
// Tests whether the service can be reached and accepts the account's credentials: the login
// alone, on the stored slots or on a host and port the user typed. The outcome is told in boxes.
#include "client/messaging/requestframe.h"

class FrmTestConnection : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmTestConnection();

    // iServer2Test below 0: every slot in turn; 0 to 2: that slot only (0 is slot 1).
    void AAATestConnection(qint16 iServer2Test, bool bShowErrormessages);
    // One typed host and port.
    // The port is taken whole (1 to 65535), wider than the settings window's 16-bit box value.
    void AAASpecificSettingsTest(const QString& strIPAddress, qint32 IPort,
                                 bool bShowErrormessages);

protected:
    void NoSlotLeft() override;
    void Tcp1_StateChanged(int state) override;
    void Tcp1_Error(int code, const QString& text) override;
    void LoginAnswer(const QString& answer) override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

private:
    // A failure that ends the test: of the typed test, of a one-slot test, or of slot 3.
    bool FinalFailure() const {
        return state() == MSMS::ConversationState::Connecting &&
               (conv().slotCounter > 2 || target_ >= 0);
    }

    qint16 target_ = -1;
    bool typed_ = false;
    QString typedHost_;
    qint32 typedPort_ = 0;
};
