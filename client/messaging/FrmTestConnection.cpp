/*
 * Window for connection tests: it follows the ConnectionTests() queue and passes each call to
 * TestConnection or TestTypedConnection with its own request context.
 */
#include "client/messaging/FrmTestConnection.h"

#include "client/messaging/clientlogs.h"

using namespace MSMS;

FrmTestConnection::FrmTestConnection() : RequestWindow(ConnectionTest::Profile(), WatchOnly{}) {
    FollowQueue(ConnectionTests());
}

void FrmTestConnection::AAATestConnection(qint16 iServer2Test, bool bShowErrormessages) {
    TestConnection(iServer2Test, bShowErrormessages, requestContext());
}

void FrmTestConnection::AAASpecificSettingsTest(const QString& strIPAddress, qint32 IPort,
                                                bool bShowErrormessages) {
    TestTypedConnection(strIPAddress, IPort, bShowErrormessages, requestContext());
}

void FrmTestConnection::Unloading() {
    // Only logs that the window unloads.
    LogSendItem(QString(), 2, QStringLiteral("FrmTestConnection UnLoad"));
}
