/*
 * Wraps a request processor made by a factory so that each call records an HRESULT and an error
 * text instead of returning them. Every public call first clears the last result, then forwards to
 * the server object; a nonzero HRESULT becomes m_result plus a message with the code in hex.
 * OpenConnection must come first, because it is the only caller of Create and so the only way a
 * server comes to exist. Without a server, BeginSession and ProcessRequest report -1, the version
 * queries answer -1, and the other calls return quietly. The production factory forwards to
 * whichever factory is bound, and reports class-not-registered while none is.
 */
#include "acctlink/connection/requestprocessor.h"

#include <atomic>
#include <cstdio>

namespace acctlink {

namespace {

// Hands creation to the processor the host bound, if any: where the program is not installed
// there is nothing to make.
class BoundProcessorFactory : public IRequestProcessorFactory {
public:
    // Reads the bound pointer once into a local, so an unbind between the test and the call cannot
    // leave it null. With none bound, the caller gets no processor and the class-not-registered
    // code.
    std::unique_ptr<IRequestProcessor> Create(int generation, int32_t& hresult) override {
        if (IRequestProcessorFactory* bound = m_bound.load())
            return bound->Create(generation, hresult);
        hresult = kClassNotRegistered;
        return nullptr;
    }
    // Atomic, so one thread can bind while another creates without a lock. The object is not owned
    // here: it stays with whoever bound it.
    std::atomic<IRequestProcessorFactory*> m_bound{nullptr};
};

// A function-local static: the one production factory is built on first use and shared by
// ProductionRequestProcessorFactory and BindRequestProcessorFactory.
BoundProcessorFactory& Production() {
    static BoundProcessorFactory factory;
    return factory;
}

}  // namespace

IRequestProcessorFactory& ProductionRequestProcessorFactory() { return Production(); }

void BindRequestProcessorFactory(IRequestProcessorFactory* factory) {
    Production().m_bound.store(factory);
}

// Stores the code and prints it as unsigned hex through the caller's format, so
// kClassNotRegistered appears as 0x80040154. Text beyond 127 characters is cut. It returns false
// so callers can return its result directly.
bool CQBRequestProcessor::Fail(int32_t hresult, const char* format) {
    m_result = hresult;
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(hresult));
    m_errorText = text;
    return false;
}

bool CQBRequestProcessor::Create() {
    // Drops any earlier server first, so a failed create leaves no server rather than a stale one.
    m_server.reset();
    // Starts at class-not-registered, which is the code that remains when no factory is set.
    int32_t hresult = kClassNotRegistered;
    if (m_factory) m_server = m_factory->Create(m_generation, hresult);
    if (!m_server) {
        // A factory that returns nothing but leaves hresult at 0 would otherwise look like
        // success; the fallback keeps Result nonzero.
        return Fail(hresult ? hresult : kClassNotRegistered,
                    "Cannot create RequestProcessor instance: COM error code 0x%x.");
    }
    return true;
}

void CQBRequestProcessor::OpenConnection(const char* appId, const char* appName) {
    Begin();
    if (!Create()) return;
    if (int32_t hr = m_server->OpenConnection(appId ? appId : "", appName ? appName : ""))
        Fail(hr, "Cannot open connection: COM error code 0x%x.");
}

void CQBRequestProcessor2::OpenConnection(const char* appId, const char* appName) {
    Begin();
    if (!Create()) return;
    // Flags reach the server before it opens the connection, and only when some are set and the
    // server has the newer interface. A failure here stops before OpenConnection is called.
    if (m_authFlags != 0 && m_server->HasAuthPreferences()) {
        if (int32_t hr = m_server->PutAuthFlags(m_authFlags)) {
            Fail(hr, "Cannot Set auth flags: COM error code 0x%x.");
            return;
        }
    }
    if (int32_t hr = m_server->OpenConnection(appId ? appId : "", appName ? appName : ""))
        Fail(hr, "Cannot open connection: COM error code 0x%x.");
}

const char* CQBRequestProcessor::BeginSession(const char* companyFile, int mode) {
    Begin();
    m_ticket.clear();
    if (!m_server) {
        m_result = -1;
        m_errorText = "No connection available.";
        return "";
    }
    // Maps the caller's mode onto the processor's fileMode: 1 gives 0 (single user), 2 gives 1
    // (multiple users), and anything else, such as 0 or 3, gives 2 (whichever is open).
    int fileMode = mode == 1 ? 0 : mode == 2 ? 1 : 2;
    if (int32_t hr = m_server->BeginSession(companyFile ? companyFile : "", fileMode, m_ticket)) {
        m_ticket.clear();
        Fail(hr, "COM error: code 0x%x.");
    }
    // Points into m_ticket, so it stays valid until the next BeginSession or the wrapper's
    // destruction. After a failure it points to an empty string.
    return m_ticket.c_str();
}

const char* CQBRequestProcessor::ProcessRequest(const char* ticket, const char* request) {
    Begin();
    m_response.clear();
    if (!m_server) {
        m_result = -1;
        m_errorText = "No connection available.";
        return "";
    }
    if (int32_t hr =
            m_server->ProcessRequest(ticket ? ticket : "", request ? request : "", m_response)) {
        m_response.clear();
        Fail(hr, "COM error: code 0x%x.");
    }
    return m_response.c_str();
}

void CQBRequestProcessor::EndSession(const char* ticket) {
    Begin();
    // Without a server this returns with Result 0, unlike BeginSession and ProcessRequest, which
    // report -1.
    if (!m_server) return;
    if (int32_t hr = m_server->EndSession(ticket ? ticket : "")) Fail(hr, "COM error: code 0x%x.");
}

void CQBRequestProcessor::CloseConnection() {
    Begin();
    if (!m_server) return;
    if (int32_t hr = m_server->CloseConnection()) Fail(hr, "COM error: code 0x%x.");
}

const char* CQBRequestProcessor::GetCurrentCompanyFileName(const char* ticket) {
    Begin();
    m_companyFile.clear();
    // With no server the answer is an empty name and no error is set.
    if (!m_server) return "";
    if (int32_t hr = m_server->GetCurrentCompanyFileName(ticket ? ticket : "", m_companyFile)) {
        m_companyFile.clear();
        Fail(hr, "COM error: code 0x%x.");
    }
    return m_companyFile.c_str();
}

int16_t CQBRequestProcessor::MajorVersion() {
    Begin();
    int16_t n = -1;
    if (!m_server) return -1;
    // The comma keeps both steps inside the if: the failure is recorded and -1 is returned, not
    // whatever the server left in n.
    if (int32_t hr = m_server->MajorVersion(n)) Fail(hr, "COM error: code 0x%x."), n = -1;
    return n;
}

int16_t CQBRequestProcessor::MinorVersion() {
    Begin();
    int16_t n = -1;
    if (!m_server) return -1;
    if (int32_t hr = m_server->MinorVersion(n)) Fail(hr, "COM error: code 0x%x."), n = -1;
    return n;
}

}  // namespace acctlink
