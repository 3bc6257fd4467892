/*
 * Plays the accounting program's request processor from one shared ProcessorScript. The factory
 * logs each Create and, unless told to fail, returns a ScriptedProcessor that holds the script by
 * reference, so every processor it made and the test read and write the same log, ticket counter
 * and answer queue. Each processor method first logs itself through Call, which can return a
 * scripted failure before any other effect; only after that does it issue a ticket, change the
 * session count, record a request or fill an output. QbxmlAnswer builds the canned texts that
 * tests queue, and Count and Joined let a test check the log.
 */
#include "testpeers/accounting/processorstandin.h"

namespace testpeers::accounting {

namespace {

// Holds the script by reference, so the factory that owns it must outlive every processor it
// created.
class ScriptedProcessor : public acctlink::IRequestProcessor {
public:
    ScriptedProcessor(ProcessorScript& script, int generation)
        : m_script(script), m_generation(generation) {}

    int32_t OpenConnection(const std::string& appId, const std::string& appName) override {
        return Call("OpenConnection " + appId + "|" + appName);
    }
    int32_t BeginSession(const std::string& file, int fileMode, std::string& ticket) override {
        // A failed call changes nothing but the log, so no ticket is issued and the count stays.
        // Tickets come from the shared counter, so the first is "T1", then "T2", even across
        // processors.
        if (int32_t hr = Call("BeginSession " + file + "|" + std::to_string(fileMode))) return hr;
        ticket = "T" + std::to_string(++m_script.tickets);
        ++m_script.openSessions;
        return 0;
    }
    int32_t ProcessRequest(const std::string& ticket, const std::string& request,
                           std::string& response) override {
        if (int32_t hr = Call("ProcessRequest " + ticket)) return hr;
        m_script.requests.push_back(request);
        // Queued answers are used first, in order; the handler is asked only once the queue is
        // empty, and with neither the response is empty. The request is recorded whichever source
        // answers.
        if (!m_script.answers.empty()) {
            response = m_script.answers.front();
            m_script.answers.pop_front();
        } else if (m_script.handler) {
            response = m_script.handler(request);
        } else {
            response.clear();
        }
        return 0;
    }
    int32_t EndSession(const std::string& ticket) override {
        if (int32_t hr = Call("EndSession " + ticket)) return hr;
        // The ticket is not checked against those issued; only the count moves.
        --m_script.openSessions;
        return 0;
    }
    int32_t CloseConnection() override { return Call("CloseConnection"); }
    int32_t GetCurrentCompanyFileName(const std::string& ticket, std::string& path) override {
        if (int32_t hr = Call("GetCurrentCompanyFileName " + ticket)) return hr;
        path = m_script.companyFile;
        return 0;
    }
    int32_t MajorVersion(int16_t& major) override {
        if (int32_t hr = Call("MajorVersion")) return hr;
        major = m_script.major;
        return 0;
    }
    int32_t MinorVersion(int16_t& minor) override {
        if (int32_t hr = Call("MinorVersion")) return hr;
        minor = m_script.minor;
        return 0;
    }
    bool HasAuthPreferences() const override {
        // Is not logged and cannot be failed; it is true only for a generation-2 processor while
        // the script allows the newer interface.
        return m_generation == 2 && m_script.newerInterface;
    }
    int32_t PutAuthFlags(int flags) override {
        return Call("PutAuthFlags " + std::to_string(flags));
    }

private:
    // Logs the entry, then looks up a failure by the text before the first blank: "BeginSession
    // f|1" looks up "BeginSession". For "CloseConnection" find gives npos, and substr then takes
    // the whole string. The failure is not removed after use, so it repeats. Returns 0 when no
    // failure is set.
    int32_t Call(const std::string& entry) {
        m_script.calls.push_back(entry);
        auto found = m_script.failures.find(entry.substr(0, entry.find(' ')));
        return found == m_script.failures.end() ? 0 : found->second;
    }

    ProcessorScript& m_script;
    int m_generation;
};

}  // namespace

// Counts log entries that begin with prefix, so "ProcessRequest" counts every ticket's calls and
// an empty prefix counts them all. An entry shorter than the prefix compares unequal.
int ProcessorScript::Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

// Separates entries with "; ", e.g. "Create 2; OpenConnection a|b".
std::string ProcessorScript::Joined() const {
    std::string out;
    for (const std::string& call : calls) out += (out.empty() ? "" : "; ") + call;
    return out;
}

std::unique_ptr<acctlink::IRequestProcessor> ScriptedProcessorFactory::Create(int generation,
                                                                              int32_t& hresult) {
    // Logged before the failure check, so a refused Create still shows in the log.
    script.calls.push_back("Create " + std::to_string(generation));
    if (script.createFailure) {
        hresult = script.createFailure;
        return nullptr;
    }
    hresult = 0;
    return std::make_unique<ScriptedProcessor>(script, generation);
}

// Wraps one element in the XML declaration and the QBXML and QBXMLMsgsRs envelopes, with severity
// always "Info" whatever the status. The message and body go in unescaped, and attributes are
// appended as given right after statusMessage, so they need a leading blank.
std::string QbxmlAnswer(const std::string& element, int status, const std::string& body,
                        const std::string& message, const std::string& attributes) {
    return "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs>\n<" + element + " statusCode=\"" +
           std::to_string(status) + "\" statusSeverity=\"Info\" statusMessage=\"" + message + "\"" +
           attributes + ">\n" + body + "\n</" + element + ">\n</QBXMLMsgsRs>\n</QBXML>\n";
}

}  // namespace testpeers::accounting
