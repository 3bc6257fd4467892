/*
 * Implements the scripted connection: each SendRequest records the request in the shared Script
 * and answers with the front queued answer, failing with a could-not-access result once the queue
 * is empty. Opening and closing only count calls, and the stored connection string alone decides
 * IsOnline. When an owner is attached, status events and errors are raised through it. Answer
 * wraps one response element with its status into a complete reply document.
 */
#include "testpeers/qbstandin/scriptedconnection.h"

#include "acctlink/base/configobject.h"
#include "acctlink/base/eventsink.h"
#include "acctlink/base/resultcodes.h"

namespace qbstandin {

using namespace acctlink;

int ScriptedConnection::SetConnectionString(const char* text) {
    m_script.connectionString = text ? text : "";
    return 0;
}

int ScriptedConnection::SendRequest(CDynString& response, const char* request, int) {
    m_script.requests.emplace_back(request ? request : "");
    if (m_owner) FireStatus(*m_owner, "Sending request to QuickBooks.");
    // With no answers left the response is cleared; the error is set on the owner when one is
    // attached, otherwise only the bare code is returned.
    if (m_script.answers.empty()) {
        response.Clear();
        return m_owner ? SetError(*m_owner, Result::CouldNotAccessQuickBooks,
                                  "Could not access QuickBooks.")
                       : Result::CouldNotAccessQuickBooks;
    }
    response.Assign(m_script.answers.front().c_str());
    m_script.answers.pop_front();
    return 0;
}

bool ScriptedConnection::IsOnline() const {
    return m_script.connectionString.find("qboesessionticket") != std::string::npos;
}

void ScriptedConnection::RenewRequestId(std::string& id) {
    // An empty id stays empty; any other becomes "renewed-1", then "renewed-2" and so on, counted
    // per connection object.
    if (!id.empty()) id = "renewed-" + std::to_string(++m_renewals);
}

int ScriptedConnection::OpenConnection() {
    ++m_script.opens;
    return 0;
}

int ScriptedConnection::ClosePersistentConnection() {
    ++m_script.closes;
    return 0;
}

int ScriptedConnection::Config(CConfigItem& item, const char** answer) {
    if (item.NameIs("Requests")) {
        if (!m_owner) return Result::UnknownSetting;
        // "Requests" reports how many requests were sent so far through the owner's conversion, so
        // without an owner the setting counts as unknown.
        return m_owner->IntToResult(answer, static_cast<int>(m_script.requests.size()));
    }
    return Result::UnknownSetting;
}

std::string Answer(const std::string& element, int status, const std::string& record,
                   const std::string& message) {
    // The message and record are inserted as given, with no escaping.
    return "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs>\n<" + element + " statusCode=\"" +
           std::to_string(status) + "\" statusSeverity=\"Info\" statusMessage=\"" + message +
           "\">\n" + record + "\n</" + element + ">\n</QBXMLMsgsRs>\n</QBXML>\n";
}

}  // namespace qbstandin
