/*
 * Holds the connection string and the settings parsed from it, and sends each request through
 * CQBTransport on one of three roads: online when any session or connection ticket is set, remote
 * over HTTP when a url is given, otherwise local through a request processor. SetConnectionString
 * normalizes quoting and ParseConnectionString fills the members, running again before every send
 * so members follow the current string; online sign-on writes the final session ticket back into
 * the string. SendRequest refuses reentry through m_busy and runs CheckResponse on each answer.
 * The transport keeps a local processor session (m_processor, m_ticket) open between calls only
 * for a persistent connection.
 */
#include "acctlink/connection/qbconnection.h"

#include <cstring>
#include <vector>

#include "acctlink/base/acctsync.h"
#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/connection/answertext.h"
#include "acctlink/connection/qbhttpexchange.h"
#include "acctlink/core/qbenvelope.h"
#include "acctlink/transport/eventloop.h"
#include "acctlink/xml/xmlescape.h"
#include "acctlink/xml/xmlparser.h"

namespace acctlink {

namespace {

// Trims blanks, tabs, CR and LF from both ends; an all-blank text gives "".
std::string TrimBlanks(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A signed decimal number at the start of a text; 0 when there is none.
int DecimalOf(const std::string& text) { return StrToInt(TrimBlanks(text).c_str()); }

// Used to refuse values that go into HTTP header lines.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// Text between double quotes is a value; each '=' outside a value ends a key, read from after the
// previous key or closing quote, trimmed and lowercased. Keys and values pair by position, so `
// User = "a" Password="b"` gives keys user, password and values a, b. An unclosed quote or a key
// without a value leaves the counts unequal and the result false.
bool SplitConnectionString(const std::string& text, std::vector<std::string>& keys,
                           std::vector<std::string>& values) {
    keys.clear();
    values.clear();
    bool inValue = false;
    size_t keyStart = 0;
    size_t valueStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            if (!inValue) {
                inValue = true;
                valueStart = i + 1;
            } else {
                values.push_back(text.substr(valueStart, i - valueStart));
                inValue = false;
                keyStart = i + 1;
            }
        } else if (c == '=' && !inValue) {
            keys.push_back(AsciiLower(TrimBlanks(text.substr(keyStart, i - keyStart))));
            keyStart = i + 1;
        }
    }
    return keys.size() == values.size();
}

// Lets envelope and version helpers read the connection's version and record errors on it.
const char* VersionOwner::QBXMLVersion() const { return m_connection.Version().c_str(); }
CConfigObject& VersionOwner::ErrorState() { return m_connection; }

// ---- connection -----------------------------------------------------------------------------

CQBConnection::CQBConnection()
    : m_transport(&ProductionRequestProcessorFactory()), m_http(MakeQBHttpExchange) {
    Initialize();
}

CQBConnection::~CQBConnection() = default;

// Restores the defaults after the base component's, then makes a fresh request id; mode 3 is the
// value "dontcare" selects in parsing.
void CQBConnection::Initialize() {
    CNetComponent::Initialize();
    m_stopOnError = true;
    m_enforceMaxLength = true;
    m_useNewRateUpdatePriority = true;
    m_version = "3.0";
    m_requestCounter = 0;
    m_delayAfterClose = 0;
    m_applicationName = "Unnamed Application";
    m_applicationId.clear();
    m_companyFile.clear();
    m_url.clear();
    m_connectionMode = 3;
    m_timeout = 0;
    m_busy = false;
    m_acceptedCert.clear();
    m_onlineGatewayUrl = kDefaultOnlineGatewayUrl;
    m_onlineLoginUrl = kDefaultOnlineLoginUrl;
    m_absoluteLoginUrl.clear();
    m_onlineSessionTicket.clear();
    m_finalSessionTicket.clear();
    m_onlineLogin.clear();
    m_connectionTicket.clear();
    m_ignoreOnlineWarnings = false;
    m_parsed = false;
    m_authFlags = 0;
    // The counter was just reset, so this first id ends in "-1".
    MakeRequestId(m_requestId);
}

void CQBConnection::SetRequestProcessorFactory(IRequestProcessorFactory* factory) {
    m_transport.SetFactory(factory);
}

// An invalid version is refused and the current one kept.
int CQBConnection::SetVersion(const char* version) {
    if (!IsValidQBXMLVersion(version)) {
        return SetError(*this, Result::BadStringFormat, "Invalid value for QBXMLVersion.");
    }
    m_version = version;
    return 0;
}

void CQBConnection::Status(const char* text) {
    if (m_status) m_status->FireStatus(text);
}

// Trace masks secrets before reporting, unlike Status, so request and answer texts go through
// here.
void CQBConnection::Trace(const std::string& text) {
    if (m_status) m_status->FireStatus(platform::secrets::MaskSecrets(text).c_str());
}

int CQBConnection::ProxyNumber(const std::string& text) const { return DecimalOf(text); }

// A new string naming QBConnectionTicket is refused, but repeating the current string is not. When
// the current string holds that key, its persistent connection is closed before the new string is
// taken.
int CQBConnection::SetConnectionString(const char* text) {
    std::string given = text ? text : "";
    // Every call, even with the same text, forces the next use to parse again.
    m_parsed = false;
    if (given != m_connectionString) {
        if (given.find("QBConnectionTicket") != std::string::npos) {
            return SetError(*this, Result::TicketMayNotBeSet,
                            "You may not set QBConnectionTicket. This value is readonly.");
        }
        // The open session belongs to the old string: close it, then take the new one.
        if (m_connectionString.find("QBConnectionTicket") != std::string::npos)
            ClosePersistentConnection();
    }
    // "interrupt" only renews the request id and keeps the string as it was.
    if (given == "interrupt") {
        RenewRequestId(m_requestId);
        return 0;
    }
    std::string copy;
    copy.reserve(given.size());
    // Single-quoted values are rewritten with double quotes, so `user='bob' x="1"` becomes
    // `user="bob" x="1"`.
    int state = 0;  // 0 outside, 1 single-quoted value, 2 double-quoted value
    for (size_t i = 0; i < given.size(); ++i) {
        char c = given[i];
        bool closing = (state == 1 && c == '\'') || (state == 2 && c == '"');
        if (state == 0 && (c == '\'' || c == '"')) {
            copy += '"';
            state = c == '\'' ? 1 : 2;
        } else if (closing) {
            // A closing quote must be last or followed by a space, so `a="x"y"` is refused, with
            // the message chosen by the quote kind.
            if (i + 1 < given.size() && given[i + 1] != ' ') {
                return SetError(*this, Result::BadStringFormat,
                                state == 1
                                    ? "Invalid value for QBConnectionString (single quotes are not "
                                      "allowed inside single-quoted values - use double quotes "
                                      "instead)."
                                    : "Invalid value for QBConnectionString (double quotes are not "
                                      "allowed inside double-quoted values - use single quotes "
                                      "instead).");
            }
            copy += '"';
            state = 0;
        } else {
            copy += c;
        }
    }
    m_connectionString = copy;
    return 0;
}

// On a split failure or an invalid qbxmlversion, resets the identity and timing fields and returns
// BadStringFormat; otherwise assigns every listed key's member.
int CQBConnection::ParseConnectionString() {
    std::vector<std::string> keys, values;
    bool valid = SplitConnectionString(m_connectionString, keys, values);
    // With a key given twice, the first one wins.
    auto value = [&](const char* key) -> std::string {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return values[i];
        return "";
    };
    std::string version = valid ? value("qbxmlversion") : "";
    // An absent version is allowed and keeps the current m_version.
    if (valid && !version.empty() && !IsValidQBXMLVersion(version.c_str())) valid = false;
    if (!valid) {
        m_applicationName = "Unnamed Application";
        m_applicationId.clear();
        m_companyFile.clear();
        m_url.clear();
        m_user.clear();
        m_password.clear();
        m_timeout = 0;
        m_delayAfterClose = 0;
        m_parsed = false;
        return SetError(*this, Result::BadStringFormat, "Invalid value for QBConnectionString.");
    }
    // Every text key of the table; an absent key reads as "".
    static const std::pair<const char*, std::string CQBConnection::*> kTextKeys[] = {
        {"url", &CQBConnection::m_url},
        {"applicationid", &CQBConnection::m_applicationId},
        {"companyfile", &CQBConnection::m_companyFile},
        {"user", &CQBConnection::m_user},
        {"password", &CQBConnection::m_password},
        {"qboesessionticket", &CQBConnection::m_onlineSessionTicket},
        {"qboefinalsessionticket", &CQBConnection::m_finalSessionTicket},
        {"qboeconnectionticket", &CQBConnection::m_connectionTicket},
        {"qboelogin", &CQBConnection::m_onlineLogin},
        {"firewallhost", &CQBConnection::m_firewallHost},
        {"firewallpassword", &CQBConnection::m_firewallPassword},
        {"firewallport", &CQBConnection::m_firewallPort},
        {"firewalltype", &CQBConnection::m_firewallType},
        {"firewalluser", &CQBConnection::m_firewallUser},
        {"proxyauthorization", &CQBConnection::m_proxyAuthorization},
        {"proxypassword", &CQBConnection::m_proxyPassword},
        {"proxyport", &CQBConnection::m_proxyPort},
        {"proxyssl", &CQBConnection::m_proxySsl},
        {"proxyserver", &CQBConnection::m_proxyServer},
        {"proxyuser", &CQBConnection::m_proxyUser},
        {"localport", &CQBConnection::m_localPort},
        {"localhost", &CQBConnection::m_localHost},
    };
    // Every member in the table is assigned, so a key removed from the string clears its member to
    // "".
    for (const auto& [key, member] : kTextKeys) this->*member = value(key);
    m_applicationName = value("applicationname");
    if (m_applicationName.empty()) m_applicationName = "Unnamed Application";
    // A missing or non-numeric timeout reads as 0, which the roads turn into their own defaults.
    m_timeout = DecimalOf(value("timeout"));
    m_delayAfterClose = DecimalOf(value("delayafterclose"));
    if (!version.empty()) m_version = version;
    // The mode words are compared lowercased; an unknown or absent word keeps the current mode.
    std::string mode = AsciiLower(value("qbconnectionmode"));
    if (mode == "dontcare") m_connectionMode = 3;
    if (mode == "singleusermode") m_connectionMode = 1;
    if (mode == "multiusermode") m_connectionMode = 2;
    m_parsed = true;
    return 0;
}

// Finds the first case-sensitive occurrence of the name and erases through the closing quote of
// the next quoted value, or to the end when none closes. Parsing is forced again even when nothing
// is found.
void CQBConnection::RemoveConnectionStringKey(const char* name) {
    m_parsed = false;
    size_t at = m_connectionString.find(name ? name : "");
    if (!name || !*name || at == std::string::npos) return;
    size_t open = m_connectionString.find('"', at);
    size_t close = open == std::string::npos ? open : m_connectionString.find('"', open + 1);
    m_connectionString.erase(at, close == std::string::npos ? std::string::npos : close - at + 1);
}

// The old pair goes first so the key appears once, appended at the end with a leading blank.
void CQBConnection::SetConnectionStringKey(const char* name, const char* value) {
    RemoveConnectionStringKey(name);
    m_connectionString += std::string(" ") + name + "=\"" + (value ? value : "") + "\"";
}

// Parses lazily when needed; a string that fails to parse counts as not online.
bool CQBConnection::IsOnline() const {
    if (!m_parsed && const_cast<CQBConnection*>(this)->ParseConnectionString() != 0) return false;
    return !m_onlineSessionTicket.empty() || !m_connectionTicket.empty() ||
           !m_finalSessionTicket.empty();
}

int CQBConnection::FireSSLServerAuthentication(const char* certificate, int length,
                                               const char* subject, const char* issuer,
                                               const char* status, bool& accept) {
    if (m_status)
        m_status->FireSSLServerAuthentication(certificate, length, subject, issuer, status, accept);
    return 0;
}

int CQBConnection::ReadSignOn(std::string& ticket, std::string& applicationId) {
    // Read afresh for every envelope: the exchange parses the string again, and the version it
    // names must be the one the body was written with.
    if (int r = ParseConnectionString()) return r;
    ticket = m_finalSessionTicket;
    applicationId = m_applicationId;
    return 0;
}

// Joins the low 32 bits of the object's address, the tick count kept to 31 bits and the counter
// with '-', e.g. "12345678-987654-2".
void CQBConnection::MakeRequestId(std::string& out) {
    auto identity = static_cast<int32_t>(reinterpret_cast<uintptr_t>(this));
    ++m_requestCounter;
    out = std::to_string(identity) + "-" + std::to_string(TickCount64() & 0x7fffffff) + "-" +
          std::to_string(m_requestCounter);
}

// Only an id that already exists is renewed; an empty one stays empty.
void CQBConnection::RenewRequestId(std::string& requestId) {
    if (!requestId.empty()) MakeRequestId(requestId);
}

int CQBConnection::SendRequest(CDynString& response, const char* request, int interaction) {
    if (m_busy) return SetError(*this, Result::Busy, "Busy interacting with QuickBooks.");
    // The guard sets m_busy on construction and clears it on every return, including the early
    // parse failure.
    struct BusyGuard {
        bool& flag;
        ~BusyGuard() { flag = false; }
    } guard{m_busy = true};
    if (int r = ParseConnectionString()) return r;
    const char* text = request ? request : "";
    int r;
    // The online road takes precedence over a url, and the local road is used only when neither
    // applies.
    if (IsOnline()) {
        r = m_transport.SendOnline(*this, response, text);
        // The online road reports an HTTP failure as the marker -4 with its text.
        if (r == 0 && response.StartsWith("Error:"))
            SetErrorText(platform::secrets::MaskSecrets(m_transport.ErrorText()).c_str());
    } else if (!m_url.empty()) {
        r = m_transport.SendRemote(*this, response, text, interaction);
        if (r) {
            SetErrorText(platform::secrets::MaskSecrets(m_transport.ErrorText()).c_str());
            SetErrorCodeValue(r);
            return r;
        }
    } else {
        // The local road always returns 0 and puts processor failures in the response as "Error:
        // N" for CheckResponse to read.
        r = m_transport.SendLocal(*this, response, text, interaction);
    }
    // Every road that got an answer has it checked for error markers and QBXML status here.
    if (r == 0) r = CheckResponse(*this, response.GetBuffer());
    return r;
}

// Online, a missing preliminary session ticket means signing on with the connection ticket;
// otherwise it is exchanged for the final ticket. Locally or remotely, "." with OpenPersistent
// opens a lasting session.
int CQBConnection::OpenConnection() {
    if (IsOnline())
        return m_onlineSessionTicket.empty() ? SignOnDesktop() : GetFinalSessionTicket();
    CDynString response;
    return SendRequest(response, ".", Interaction::OpenPersistent);
}

// Online has no persistent session to close. After a local close the ticket key is dropped from
// the string; the remote road keeps it.
int CQBConnection::ClosePersistentConnection() {
    if (IsOnline()) return 0;
    CDynString response;
    int r = SendRequest(response, ".", Interaction::ClosePersistent);
    if (r == 0 && m_url.empty()) RemoveConnectionStringKey("QBConnectionTicket");
    return r;
}

// Needs the application id and login; the helper skips empty values, so a missing connection
// ticket leaves out its element, and every value is XML-escaped in the component's code page.
int CQBConnection::BuildSignOnRequest(CDynString& out) {
    if (m_applicationId.empty())
        return SetError(*this, Result::RequiredFieldUnspecified, "Application ID not specified.");
    if (m_onlineLogin.empty())
        return SetError(*this, Result::RequiredFieldUnspecified, "QBOE login not specified.");
    auto element = [&](const char* name, const std::string& value) -> int {
        if (value.empty()) return 0;
        std::string open = std::string("<") + name + ">";
        if (int r = out.AppendText(open.c_str())) return r;
        if (int r = AppendXmlEscapedText(out, value)) return r;
        return out.AppendText((std::string("</") + name + ">").c_str());
    };
    if (int r = out.AppendText("<SignonMsgsRq><SignonDesktopRq>")) return r;
    if (int r = element("ClientDateTime", UtcDateText())) return r;
    if (int r = element("ApplicationLogin", m_onlineLogin)) return r;
    if (int r = element("ConnectionTicket", m_connectionTicket)) return r;
    if (int r = out.AppendText("<Language>English</Language>")) return r;
    if (int r = element("AppID", m_applicationId)) return r;
    if (int r = out.AppendText("<AppVer>1.0</AppVer>")) return r;
    return out.AppendText("</SignonDesktopRq></SignonMsgsRq>");
}

int CQBConnection::AppendXmlEscapedText(CDynString& out, const std::string& text) {
    return AppendXmlEscaped(text.c_str(), static_cast<int>(text.size()), CodePage(), out);
}

// Builds the declaration, the sign-on body and the closing tag, sends it as an ordinary request,
// then reads the SessionTicket from the parsed answer into the member and the string.
int CQBConnection::SignOnDesktop() {
    if (int r = ParseConnectionString()) return r;
    m_finalSessionTicket.clear();
    CDynString request;
    VersionOwner owner(*this);
    if (int r = WriteQbxmlDeclaration(request, owner, m_version, true)) return r;
    if (int r = BuildSignOnRequest(request)) return r;
    if (int r = request.AppendText("</QBXML>")) return r;
    CDynString response;
    int r = SendRequest(response, request.GetBuffer(), Interaction::Request);
    // The id is renewed whether or not the send succeeded.
    RenewRequestId(m_requestId);
    if (r) return r;
    CXmlParser parser;
    parser.SetBuildDOM(true);
    parser.SetCodePage(CodePage());
    parser.Reset();
    if (parser.ParseText(response.GetBuffer()) != 0) {
        return SetError(*this, Result::XmlParseFailure,
                        "Internal error in XML Parser (ParseForReturnedObject)");
    }
    // The sign-on status is checked before the ticket is read, so a refused login reports its own
    // message.
    if (int r2 = TestSignonStatus(parser)) return r2;
    if (parser.SelectAbsolute("/QBXML/SignonMsgsRs/SignonDesktopRs/SessionTicket") != 0) {
        return SetError(*this, Result::XmlParseFailure,
                        "Internal error in XML Parser (ParseForReturnedObject)");
    }
    std::string ticket = parser.Dom().CurrentNodeValue();
    m_finalSessionTicket = ticket;
    SetConnectionStringKey("QBOEFinalSessionTicket", m_finalSessionTicket.c_str());
    return 0;
}

// Needs the preliminary ticket, the connection ticket and the application id. An absolute login
// URL is used as it is; otherwise the query is built with encoded values, e.g. app id "a b" gives
// "appid=a%20b".
int CQBConnection::GetFinalSessionTicket() {
    if (int r = ParseConnectionString()) return r;
    if (m_onlineSessionTicket.empty()) {
        return SetError(*this, Result::AuthenticationFailed,
                        "You do not have a preliminary QBOE session ticket.");
    }
    if (m_connectionTicket.empty())
        return SetError(*this, Result::AuthenticationFailed,
                        "You do not have a QBOE connection ticket.");
    if (m_applicationId.empty())
        return SetError(*this, Result::AuthenticationFailed,
                        "You have not specified your ApplicationID.");
    HttpRequest http;
    http.method = "GET";
    http.url = !m_absoluteLoginUrl.empty()
                   ? m_absoluteLoginUrl
                   : m_onlineLoginUrl + "?serviceid=2004&appid=" + PercentEncode(m_applicationId) +
                         "&conntkt=" + PercentEncode(m_connectionTicket) +
                         "&sessiontkt=" + PercentEncode(m_onlineSessionTicket);
    // A timeout that is not positive becomes 30 seconds.
    http.timeoutSeconds = m_timeout > 0 ? m_timeout : 30;
    m_transport.ApplySocketSettings(*this, http, false);
    http.acceptedServerCert = m_acceptedCert;
    http.sslOwner = this;
    HttpResponse answer;
    std::string error;
    // The injected factory is used when set, else the built-in HTTP exchange.
    std::unique_ptr<IHttpExchange> exchange = m_http ? m_http() : MakeQBHttpExchange();
    if (int r = exchange->Perform(http, answer, error)) {
        SetErrorText(platform::secrets::MaskSecrets(error).c_str());
        SetErrorCodeValue(r);
        return r;
    }
    const std::string& body = answer.body;
    // The answer must start with "000" and hold at least one more byte; the rest, trimmed, is the
    // ticket, so "000 abc\r\n" gives "abc".
    if (body.size() < 4 || body.compare(0, 3, "000") != 0) {
        return SetError(*this, Result::AuthenticationFailed,
                        "Unable to connect to QuickBooks Online. (Could not obtain final session "
                        "ticket.)");
    }
    m_finalSessionTicket = TrimBlanks(body.substr(3));
    SetConnectionStringKey("QBOEFinalSessionTicket", m_finalSessionTicket.c_str());
    return 0;
}

// Reads the response element's first and third attributes by position as code and message and lets
// HandleStatusCode decide the result.
int CQBConnection::TestSignonStatus(CXmlParser& parser) {
    if (parser.SelectAbsolute("/QBXML/SignonMsgsRs/SignonDesktopRs")) {
        return SetError(*this, Result::XmlParseFailure,
                        "Internal error in XML Parser (TestForQBErrors)");
    }
    const char* code = parser.GetAttrValue(0);
    const char* message = parser.GetAttrValue(2);
    std::string text = std::string("QuickBooks Online login failed: ") + (message ? message : "");
    return HandleStatusCode(*this, StrToInt(code ? code : ""), text.c_str(), StatusOptions());
}

// A query answers "True"/"False" text or 1/0, as chosen by trueFalse; a set stores the item's
// boolean value.
int CQBConnection::FlagSetting(CConfigItem& item, const char** answer, bool& flag, bool trueFalse) {
    if (item.IsQuery()) {
        if (trueFalse) return TextToResult(answer, flag ? "True" : "False");
        return IntToResult(answer, flag ? 1 : 0);
    }
    flag = item.BoolValue();
    return 0;
}

// Each known name is handled by the text, number or flag helpers, which split on query versus set;
// unknown names go to the base component.
int CQBConnection::Config(CConfigItem& item, const char** answer) {
    auto text = [&](std::string& value) -> int {
        if (item.IsQuery()) return TextToResult(answer, value.c_str());
        value = item.Value().GetBuffer();
        return 0;
    };
    auto number = [&](int& value) -> int {
        if (item.IsQuery()) return IntToResult(answer, value);
        value = item.IntValue();
        return 0;
    };
    if (item.NameIs("StopOnError")) return FlagSetting(item, answer, m_stopOnError, true);
    if (item.NameIs("QBOpenCompanyFile")) {
        CDynString response;
        int r = SendRequest(response, "x", Interaction::CompanyFileName);
        // On failure the answer, when asked for, is set to "" and the send's code is returned.
        if (r) return answer ? (*answer = ""), r : r;
        // The text is kept in a member so the pointer handed to TextToResult stays valid after
        // return.
        m_answerText = response.GetBuffer();
        return TextToResult(answer, m_answerText.c_str());
    }
    if (item.NameIs("IgnoreQBOEWarnings") || item.NameIs("QBOEIgnoreUnsupportedFields"))
        return FlagSetting(item, answer, m_ignoreOnlineWarnings, false);
    if (item.NameIs("sslacceptservercert")) return text(m_acceptedCert);
    if (item.NameIs("sslacceptservercertfile")) {
        // Querying the file setting answers ""; setting it reads the whole file in 4096-byte
        // pieces and replaces the accepted certificate text.
        if (item.IsQuery()) return TextToResult(answer, "");
        FILE* f = std::fopen(item.Value().GetBuffer(), "rb");
        if (!f) return SetError(*this, Result::CertificateFile, "Could not open certificate file.");
        std::string content;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
        std::fclose(f);
        m_acceptedCert = content;
        return 0;
    }
    if (item.NameIs("qboeposturl")) return text(m_onlineGatewayUrl);
    if (item.NameIs("qboeloginurl")) return text(m_onlineLoginUrl);
    if (item.NameIs("qboeabsoluteloginurl")) return text(m_absoluteLoginUrl);
    if (item.NameIs("qbconnectionmode")) return number(m_connectionMode);
    // Read-only: only a query, which sends the HighestVersion interaction, is accepted.
    if (item.NameIs("GetHighestVersion")) {
        if (!item.IsQuery())
            return SetError(*this, Result::ReadOnlyField, "GetHighestVersion may not be set.");
        CDynString response;
        if (int r = SendRequest(response, "GET HIGHEST VERSION", Interaction::HighestVersion))
            return r;
        m_answerText = response.GetBuffer();
        return TextToResult(answer, m_answerText.c_str());
    }
    if (item.NameIs("AuthFlags")) return number(m_authFlags);
    if (item.NameIs("DebugTrace")) return FlagSetting(item, answer, m_debugTrace, false);
    if (item.NameIs("EnforceMaxLength"))
        return FlagSetting(item, answer, m_enforceMaxLength, false);
    if (item.NameIs("UseNewRateUpdatePriority"))
        return FlagSetting(item, answer, m_useNewRateUpdatePriority, false);
    return CNetComponent::Config(item, answer);
}

// ---- transport ------------------------------------------------------------------------------

void CQBTransport::SetFactory(IRequestProcessorFactory* factory) {
    // Both processors take the same factory so either can be selected later.
    m_proc1.SetFactory(factory);
    m_proc2.SetFactory(factory);
}

// Version 3.0 or later selects m_proc2, earlier ones m_proc1. Once m_proc2 is selected it stays,
// and moving from m_proc1 to m_proc2 closes the older session first, so versions "2.0" then "3.0"
// then "2.0" end on m_proc2.
void CQBTransport::SelectProcessor(CQBConnection& owner) {
    VersionOwner versions(owner);
    CQBRequestProcessor* wanted =
        versions.VersionAtLeast(owner.m_version.c_str(), "3.0") ? &m_proc2 : &m_proc1;
    if (m_processor == wanted || m_processor == &m_proc2) return;
    if (m_processor) CloseSession(owner);
    m_processor = wanted;
}

// Always returns 0; a failure to open the connection or the session is reported as "Error: N" in
// the response. A failed BeginSession also closes the connection and clears the ticket.
int CQBTransport::OpenSession(CQBConnection& owner, CDynString& response,
                              const std::string& companyFile) {
    SelectProcessor(owner);
    m_processor->SetAuthFlags(owner.m_authFlags);
    m_processor->OpenConnection(owner.m_applicationId.c_str(), owner.m_applicationName.c_str());
    if (m_processor->Result() != 0) {
        response.Assign(("Error: " + std::to_string(m_processor->Result())).c_str());
        return 0;
    }
    owner.Status("Connection to QuickBooks opened.");
    m_ticket = m_processor->BeginSession(companyFile.c_str(), owner.m_connectionMode);
    if (m_processor->Result() != 0) {
        response.Assign(("Error: " + std::to_string(m_processor->Result())).c_str());
        m_processor->CloseConnection();
        owner.Status("Error Opening Connection to QuickBooks.");
        m_ticket.clear();
    } else {
        owner.Status("Session with company file opened.");
    }
    return 0;
}

// Does nothing without a processor or a session ticket.
void CQBTransport::CloseSession(CQBConnection& owner) {
    if (!m_processor || m_ticket.empty()) return;
    m_processor->EndSession(m_ticket.c_str());
    owner.Status("Session with company file closed.");
    m_processor->CloseConnection();
    owner.Status("Connection to QuickBooks closed.");
    m_ticket.clear();
    if (owner.m_delayAfterClose > 0) {
        // One pumping wait step: it ends early when the host has something to do.
        EventLoop& loop = EventLoop::ForThread();
        loop.SleepForInput(owner.m_delayAfterClose);
        if (HostPump* host = loop.Host()) {
            int exitCode = 0;
            // A quit message met while pumping is posted again so the host's own loop still ends.
            if (host->PumpOne(exitCode) == HostPump::Result::Quit) host->RepostQuit(exitCode);
        }
    }
    // Clears the processor's result so the next send does not see an earlier failure.
    m_processor->ClearResult();
}

int CQBTransport::SendLocal(CQBConnection& owner, CDynString& response, const char* request,
                            int interaction) {
    // A version that needs the newer processor ends a session of the older one first.
    bool persistent = !m_ticket.empty();
    // With a session open the processor is selected again, since the version may have changed
    // since it opened.
    if (persistent) SelectProcessor(owner);
    // A call without an open session closes the one it opens, unless the interaction asks to keep
    // it.
    m_closeAfterwards = !persistent;
    // Asking for the company file name opens the session without naming a file.
    std::string companyFile =
        interaction == Interaction::CompanyFileName ? "" : owner.m_companyFile;
    response.Assign("");
    if (m_ticket.empty()) {
        OpenSession(owner, response, companyFile);
        // An open failure is already in the response as text; it is returned as 0 for
        // CheckResponse to read.
        if (response.StartsWith("Error: ")) return 0;
    }
    switch (interaction) {
        case Interaction::Request:
        case Interaction::CompanyFileName:
            owner.Status("Posting data to QuickBooks request processor.");
            if (owner.m_debugTrace) owner.Trace(request);
            response.Assign(interaction == Interaction::Request
                                ? m_processor->ProcessRequest(m_ticket.c_str(), request)
                                : m_processor->GetCurrentCompanyFileName(m_ticket.c_str()));
            owner.Status("Response received from QuickBooks request processor.");
            if (owner.m_debugTrace) owner.Trace(response.GetBuffer());
            break;
        case Interaction::OpenPersistent:
            owner.Status("Persistent connection to QuickBooks request processor established.");
            m_closeAfterwards = false;
            break;
        case Interaction::ClosePersistent:
            owner.Status("Closing persistent connection to QuickBooks request processor.");
            m_closeAfterwards = true;
            break;
        case Interaction::HighestVersion: {
            owner.Status("Posting data to QuickBooks request processor.");
            // The result is read after each version call and the first failure is kept; a failure
            // replaces the version text with "Error: N" and closes the session.
            int major = m_processor->MajorVersion();
            int32_t failed = m_processor->Result();
            int minor = m_processor->MinorVersion();
            if (failed == 0) failed = m_processor->Result();
            if (failed == 0)
                response.Assign((std::to_string(major) + "." + std::to_string(minor)).c_str());
            owner.Status("Response received from QuickBooks request processor.");
            if (failed) {
                response.Assign(("Error: " + std::to_string(failed)).c_str());
                m_closeAfterwards = true;
            }
            break;
        }
        default:
            response.Assign("");
            break;
    }
    // Any failure the processor still holds overrides the response and closes the session.
    if (m_processor->Result() != 0) {
        response.Assign(("Error: " + std::to_string(m_processor->Result())).c_str());
        m_closeAfterwards = true;
    }
    if (m_closeAfterwards) CloseSession(owner);
    return 0;
}

// Copies the proxy and firewall settings from the parsed strings, numbers read with DecimalOf so a
// non-numeric port becomes 0; the local host and port are copied only when withLocal is set.
void CQBTransport::ApplySocketSettings(CQBConnection& owner, HttpRequest& http, bool withLocal) {
    HttpProxySettings& p = http.proxy;
    p.sslMode = owner.ProxyNumber(owner.m_proxySsl);
    p.firewallHost = owner.m_firewallHost;
    p.firewallPassword = owner.m_firewallPassword;
    p.firewallType = owner.ProxyNumber(owner.m_firewallType);
    p.firewallUser = owner.m_firewallUser;
    p.authorization = owner.m_proxyAuthorization;
    p.password = owner.m_proxyPassword;
    p.server = owner.m_proxyServer;
    p.user = owner.m_proxyUser;
    p.port = owner.ProxyNumber(owner.m_proxyPort);
    p.firewallPort = owner.ProxyNumber(owner.m_firewallPort);
    http.socketSettings = &owner;
    if (withLocal) {
        p.localHost = owner.m_localHost;
        p.localPort = owner.ProxyNumber(owner.m_localPort);
    }
}

int CQBTransport::SendRemote(CQBConnection& owner, CDynString& response, const char* request,
                             int interaction) {
    // Cleared first so an error text from an earlier call is not reported for this one.
    m_errorText.clear();
    // A header value holding a line break would add header lines of its own.
    for (const std::string* value : {&owner.m_applicationId, &owner.m_applicationName,
                                     &owner.m_companyFile, &owner.m_version}) {
        // A line break in any of these values refuses the request before anything is sent.
        if (HasLineBreak(*value)) {
            return SetError(owner, Result::BadStringFormat,
                            "Invalid value for QBConnectionString (a line break is not allowed "
                            "in a Remote Connector header value).");
        }
    }
    HttpRequest http;
    http.method = "POST";
    http.acceptedServerCert = owner.m_acceptedCert;
    http.sslOwner = &owner;
    // The checksum of the request body goes in a header along with the interaction number and the
    // connection settings.
    http.extraHeaders =
        "X-AcctSyncVersion: 1.0.2\r\nX-AcctSyncInteractionType: " + std::to_string(interaction) +
        "\r\nX-AcctSyncApplicationId: " + owner.m_applicationId +
        "\r\nX-AcctSyncApplicationName: " + owner.m_applicationName +
        "\r\nX-AcctSyncCompanyFile: " + owner.m_companyFile +
        "\r\nX-AcctSyncConnectionMode: " + std::to_string(owner.m_connectionMode) +
        "\r\nX-QBXMLVersion: " + owner.m_version +
        "\r\nX-AcctSyncMIC: " + std::to_string(AcctSyncChecksum(request));
    if (owner.m_authFlags != 0)
        http.extraHeaders += "\r\nX-AcctSyncAuthFlags: " + std::to_string(owner.m_authFlags);
    ApplySocketSettings(owner, http, true);
    // A timeout that is not positive becomes 5000 seconds on this road.
    http.timeoutSeconds = owner.m_timeout > 0 ? owner.m_timeout : 5000;
    http.user = owner.m_user;
    http.password = owner.m_password;
    http.body = request;
    owner.Status("Posting data to Remote Connector.");
    if (owner.m_debugTrace) owner.Trace(request);
    http.url = owner.m_url;
    HttpResponse answer;
    std::unique_ptr<IHttpExchange> exchange =
        owner.m_http ? owner.m_http() : MakeQBHttpExchange();
    std::string error;
    if (int r = exchange->Perform(http, answer, error)) {
        // The client's text is kept only when it has one; SendRequest masks it before storing it.
        if (!error.empty()) m_errorText = error;
        return r;
    }
    owner.Status("Response received from Remote Connector.");
    // An answer may be hundreds of megabytes: moved, not copied.
    std::string body = std::move(answer.body);
    if (owner.m_debugTrace) owner.Trace(body);
    // One trailing CR LF is removed before the body is recoded into the component's code page.
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0)
        body.resize(body.size() - 2);
    AnswerToCodePage(body, answer.headers, owner.CodePage());
    return response.AssignN(body.data(), static_cast<int>(body.size()));
}

int CQBTransport::SendOnline(CQBConnection& owner, CDynString& response, const char* request) {
    m_errorText.clear();
    if (owner.m_debugTrace) {
        owner.Status("Posting Data.");
        owner.Trace(request);
    }
    HttpRequest http;
    ApplySocketSettings(owner, http, false);
    http.acceptedServerCert = owner.m_acceptedCert;
    http.sslOwner = &owner;
    http.body = request;
    http.timeoutSeconds = owner.m_timeout > 0 ? owner.m_timeout : 30;
    http.contentType = "application/x-qbxml";
    http.url = owner.m_onlineGatewayUrl;
    http.method = "POST";
    HttpResponse answer;
    std::unique_ptr<IHttpExchange> exchange =
        owner.m_http ? owner.m_http() : MakeQBHttpExchange();
    std::string error;
    // A failed exchange is reported as the response "Error: -4", with the client's text and up to
    // 500 bytes of the answer body kept for SendRequest to mask and store.
    if (exchange->Perform(http, answer, error) != 0) {
        m_errorText = error + ": " + answer.body.substr(0, 500);
        return response.Assign("Error: -4");
    }
    // The body is recoded before the debug trace, so the trace shows the converted text.
    AnswerToCodePage(answer.body, answer.headers, owner.CodePage());
    if (int r = response.AssignN(answer.body.data(), static_cast<int>(answer.body.size())))
        return r;
    if (owner.m_debugTrace) {
        owner.Status("Received Response.");
        owner.Trace(answer.body);
    }
    return 0;
}

}  // namespace acctlink
