// What a control needs of its connection to QuickBooks beyond the exchange the record object
// makes: the connection string, the persistent connection, the connection's own settings. The
// connection class that picks the road (local request processor, Remote Connector, online) is
// what every control gets unless a host binds another factory (a stand-in).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "acctlink/core/qbobject.h"

namespace acctlink::controls {

class CQBConnectionLink : public CQBConnectionSeam {
public:
    // The component whose error state, code page and event sink the connection reports to.
    virtual void Attach(CConfigObject* owner) = 0;
    virtual int SetConnectionString(const char* text) = 0;
    virtual const char* ConnectionString() const = 0;
    virtual int OpenConnection() = 0;
    virtual int ClosePersistentConnection() = 0;
    // The connection's settings; -1 for a name it does not know.
    virtual int Config(CConfigItem& item, const char** answer) = 0;
};

using ConnectionFactory = std::function<std::unique_ptr<CQBConnectionLink>()>;
// Every control made afterwards gets a connection from `factory`; an empty one restores the
// production connection.
void SetConnectionFactory(ConnectionFactory factory);
std::unique_ptr<CQBConnectionLink> MakeConnection();

// The connection string as it may be saved with a form: every password and ticket pair left
// out. A string that does not parse as key="value" pairs is dropped whole.
std::string WithoutSecrets(const std::string& connectionString);

}  // namespace acctlink::controls
