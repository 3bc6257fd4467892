// The accounting program's stand-in for the controls: a connection that keeps every request
// and answers each with the next scripted qbXML answer, in process.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "acctlink/controls/qbconnectionlink.h"

namespace qbstandin {

struct Script {
    std::vector<std::string> requests;
    std::deque<std::string> answers;
    std::string connectionString;
    int opens = 0;
    int closes = 0;
};

class ScriptedConnection : public acctlink::controls::CQBConnectionLink {
public:
    // The script outlives the connection; tests read it after the control is gone.
    explicit ScriptedConnection(Script& script) : m_script(script) {}

    void Attach(acctlink::CConfigObject* owner) override { m_owner = owner; }
    int SetConnectionString(const char* text) override;
    const char* ConnectionString() const override { return m_script.connectionString.c_str(); }
    int SendRequest(acctlink::CDynString& response, const char* request, int interaction) override;
    // Online when the string carries an online session ticket.
    bool IsOnline() const override;
    void RenewRequestId(std::string& id) override;
    int OpenConnection() override;
    int ClosePersistentConnection() override;
    int Config(acctlink::CConfigItem& item, const char** answer) override;

private:
    Script& m_script;
    acctlink::CConfigObject* m_owner = nullptr;
    int m_renewals = 0;
};

// A whole answer of the accounting program: one response element with status and record.
std::string Answer(const std::string& element, int status, const std::string& record,
                   const std::string& message = "Status OK");

}  // namespace qbstandin
