// The connection of a record or search object to the accounting program: the connection
// string, the request ids, the one entry point SendRequest with its re-entry guard, and the
// three roads (online over HTTPS, the Remote Connector over HTTP, the request processor on the
// same machine) with the local road's sessions and persistent connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "acctlink/base/configobject.h"
#include "platform/secrets/secretmask.h"
#include "acctlink/connection/httpexchange.h"
#include "acctlink/connection/requestprocessor.h"
#include "acctlink/core/qbfieldowner.h"
#include "acctlink/core/qbobject.h"
#include "acctlink/core/qbstatus.h"
#include "acctlink/http/qbhttp.h"
#include "acctlink/transport/netcomponent.h"

namespace acctlink {

// Receives the Status texts of an exchange (the component's Status event) and the server
// certificates TLS asks about (its SSLServerAuthentication event).
class CQBStatusSink {
public:
    virtual ~CQBStatusSink() = default;
    virtual void FireStatus(const char* text) = 0;
    // `accept` holds the TLS layer's verdict and comes back with the host's.
    virtual void FireSSLServerAuthentication(const char* /*certificate*/, int /*length*/,
                                             const char* /*subject*/, const char* /*issuer*/,
                                             const char* /*status*/, bool& /*accept*/) {}
};

namespace Interaction {
constexpr int Request = 0;
constexpr int CompanyFileName = 1;
constexpr int OpenPersistent = 101;
constexpr int ClosePersistent = 102;
constexpr int HighestVersion = 103;
}  // namespace Interaction

inline constexpr const char* kDefaultOnlineGatewayUrl =
    "https://apps.online-books.invalid/j/AppGateway";
inline constexpr const char* kDefaultOnlineLoginUrl =
    "https://login.online-books.invalid/j/qbn/sdkapp/connauth";

class CQBConnection;
class CXmlParser;

// One exchange's worth of state: the copied settings and the local road's session.
class CQBTransport {
public:
    explicit CQBTransport(IRequestProcessorFactory* factory) : m_proc1(factory), m_proc2(factory) {}

    int SendLocal(CQBConnection& owner, CDynString& response, const char* request, int interaction);
    int SendRemote(CQBConnection& owner, CDynString& response, const char* request,
                   int interaction);
    int SendOnline(CQBConnection& owner, CDynString& response, const char* request);
    // Closes a local session that is still open.
    void CloseSession(CQBConnection& owner);

    const std::string& SessionTicket() const { return m_ticket; }
    const std::string& ErrorText() const { return m_errorText; }
    CQBRequestProcessor* Processor() const { return m_processor; }
    void SetFactory(IRequestProcessorFactory* factory);
    // The proxy and firewall settings of the connection string, local binding on request, and
    // the owner's own socket settings.
    void ApplySocketSettings(CQBConnection& owner, HttpRequest& http, bool withLocal);

private:
    int OpenSession(CQBConnection& owner, CDynString& response, const std::string& companyFile);
    void SelectProcessor(CQBConnection& owner);

    std::string m_ticket;
    std::string m_errorText;
    CQBRequestProcessor m_proc1;
    CQBRequestProcessor2 m_proc2;
    CQBRequestProcessor* m_processor = nullptr;
    bool m_closeAfterwards = true;
};

// The connection is a network component: the settings of its waits and of TLS are its own.
class CQBConnection : public CNetComponent, public CQBConnectionSeam, public CSslAuthOwner {
public:
    CQBConnection();
    ~CQBConnection() override;

    void Initialize();

    // The connection string.
    int SetConnectionString(const char* text);
    const std::string& ConnectionString() const { return m_connectionString; }
    int ParseConnectionString();
    void SetConnectionStringKey(const char* name, const char* value);
    void RemoveConnectionStringKey(const char* name);

    // Exchanges.
    int SendRequest(CDynString& response, const char* request, int interaction) override;
    bool IsOnline() const override;
    void RenewRequestId(std::string& requestId) override;
    std::string* SharedVersion() override { return &m_version; }
    std::string* SharedRequestId() override { return &m_requestId; }
    int ReadSignOn(std::string& ticket, std::string& applicationId) override;
    void MakeRequestId(std::string& out);
    const std::string& RequestId() const { return m_requestId; }
    int OpenConnection();
    int ClosePersistentConnection();
    bool HasPersistentSession() const { return !m_transport.SessionTicket().empty(); }

    // Online sign-on.
    int SignOnDesktop();
    int GetFinalSessionTicket();
    int BuildSignOnRequest(CDynString& out);

    int Config(CConfigItem& item, const char** answer) override;
    // The HTTP objects of the network roads ask here about a server certificate.
    int FireSSLServerAuthentication(const char* certificate, int length, const char* subject,
                                    const char* issuer, const char* status, bool& accept) override;

    // Seams: where the processor and the HTTP exchanges come from, and who hears events.
    void SetRequestProcessorFactory(IRequestProcessorFactory* factory);
    void SetHttpExchangeFactory(HttpExchangeFactory factory) { m_http = std::move(factory); }
    void SetStatusSink(CQBStatusSink* sink) { m_status = sink; }
    void SetWarningSink(CQBWarningSink* sink) { m_warnings = sink; }
    CQBWarningSink* WarningSink() const { return m_warnings; }

    // Settings the record and search objects read.
    const std::string& Version() const { return m_version; }
    std::string& MutableVersion() { return m_version; }
    int SetVersion(const char* version);
    const std::string& ApplicationId() const { return m_applicationId; }
    const std::string& ApplicationName() const { return m_applicationName; }
    const std::string& CompanyFile() const { return m_companyFile; }
    const std::string& Url() const { return m_url; }
    const std::string& FinalSessionTicket() const { return m_finalSessionTicket; }
    int ConnectionMode() const { return m_connectionMode; }
    int Timeout() const { return m_timeout; }
    int DelayAfterClose() const { return m_delayAfterClose; }
    int AuthFlags() const { return m_authFlags; }
    bool StopOnError() const { return m_stopOnError; }
    bool DebugTrace() const { return m_debugTrace; }
    bool IgnoreOnlineWarnings() const { return m_ignoreOnlineWarnings; }
    StatusContext StatusOptions() const { return {IsOnline(), m_ignoreOnlineWarnings, m_warnings}; }

    // Fires a Status text; traced request and answer texts go through here masked.
    void Status(const char* text);
    void Trace(const std::string& text);

    // Read by the transport.
    int ProxyNumber(const std::string& text) const;
    HttpExchangeFactory& HttpFactory() { return m_http; }

protected:
    int AppendXmlEscapedText(CDynString& out, const std::string& text);
    int TestSignonStatus(CXmlParser& parser);
    int FlagSetting(CConfigItem& item, const char** answer, bool& flag, bool trueFalse);

    friend class CQBTransport;

    // Settings of the HTTP roads.
    std::string m_firewallHost, m_firewallPassword, m_firewallPort, m_firewallType, m_firewallUser;
    std::string m_proxyAuthorization, m_proxyPassword, m_proxyPort, m_proxySsl, m_proxyServer,
        m_proxyUser;
    std::string m_localPort, m_localHost;
    int m_timeout = 0;
    std::string m_version = "3.0";

    std::string m_url;
    std::string m_requestId;
    std::string m_user, m_password;
    std::string m_applicationName = "Unnamed Application";
    std::string m_applicationId;
    std::string m_companyFile;
    std::string m_connectionString;
    int m_connectionMode = 3;
    int32_t m_requestCounter = 0;
    int m_delayAfterClose = 0;
    bool m_busy = false;
    bool m_stopOnError = true;
    int m_authFlags = 0;
    bool m_debugTrace = false;
    bool m_enforceMaxLength = true;
    bool m_useNewRateUpdatePriority = true;
    std::string m_acceptedCert;
    std::string m_onlineGatewayUrl = kDefaultOnlineGatewayUrl;
    std::string m_onlineLoginUrl = kDefaultOnlineLoginUrl;
    std::string m_absoluteLoginUrl;
    std::string m_onlineSessionTicket, m_finalSessionTicket, m_onlineLogin, m_connectionTicket;
    bool m_ignoreOnlineWarnings = false;
    mutable bool m_parsed = false;
    mutable bool m_parseFailed = false;
    std::string m_answerText;

    CQBTransport m_transport;
    HttpExchangeFactory m_http;
    CQBStatusSink* m_status = nullptr;
    CQBWarningSink* m_warnings = nullptr;
};

// The version rules of the field layer over a connection's QBXMLVersion.
class VersionOwner : public CQBFieldOwner {
public:
    explicit VersionOwner(CQBConnection& connection) : m_connection(connection) {}
    const char* QBXMLVersion() const override;
    bool EnforceMaxLength() const override { return true; }
    bool IsExporting() const override { return false; }
    CConfigObject& ErrorState() override;

private:
    CQBConnection& m_connection;
};

// A connection-string parse on its own: keys lower-cased and trimmed, values as written.
// False when the counts differ (the string is invalid).
bool SplitConnectionString(const std::string& text, std::vector<std::string>& keys,
                           std::vector<std::string>& values);

}  // namespace acctlink
