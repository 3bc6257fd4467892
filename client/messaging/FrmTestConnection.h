#pragma once
// The connection test's window: shows the test ConnectionTests() runs (connectiontest.h) and
// goes once no test runs or waits. A test asked for while the window is loaded reaches it.
#include "client/messaging/connectiontest.h"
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
    void Unloading() override;
};
