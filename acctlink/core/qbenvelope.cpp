/*
 * Writes the opening parts of a qbXML request: the XML and qbXML declaration, an optional sign-on
 * block carrying a session ticket, and the start tag of the message set with its error mode. Every
 * step appends to one output string and returns the first nonzero result.
 */
#include "acctlink/core/qbenvelope.h"

#include <ctime>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/xml/xmlescape.h"

namespace acctlink {

namespace {

int Escaped(CDynString& out, CConfigObject& errors, const std::string& text) {
    return AppendXmlEscaped(text.c_str(), static_cast<int>(text.size()), errors.CodePage(), out);
}

}  // namespace

// Only the UTC date is written, for example "2024-03-05", which is ten characters plus the
// terminator and fits in 16.
std::string UtcDateText() {
    char date[16];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    return date;
}

int WriteQbxmlDeclaration(CDynString& out, CQBFieldOwner& owner, std::string& version,
                          bool online) {
    // version is both input and output: an online request raises it to at least 2.0, so the caller
    // sees the raised value.
    if (online && !owner.VersionAtLeast(version.c_str(), "2.0")) version = "2.0";
    // Versions 1.0 and 1.1 use a DOCTYPE declaration. Every later version uses a qbxml processing
    // instruction instead.
    if (version == "1.0" || version == "1.1") {
        if (int r =
                out.AppendText("<?xml version=\"1.0\" ?>\n<!DOCTYPE QBXML PUBLIC \"-//INTUIT//DTD "
                               "QBXML QBD "))
            return r;
        if (int r = out.AppendText(version.c_str())) return r;
        return out.AppendText("//EN\" >\n<QBXML>");
    }
    std::string written = version;
    // The first two characters, the edition prefix, are dropped when the owner's version is above
    // 3.1.
    if (HasEditionPrefix(version.c_str()) && !owner.VersionAtMost("3.1")) written.erase(0, 2);
    if (int r = out.AppendText("<?xml version=\"1.0\" ?>\n<?qbxml version=\"")) return r;
    if (int r = Escaped(out, owner.ErrorState(), written)) return r;
    return out.AppendText("\"?>\n<QBXML>");
}

int WriteSignonTicket(CDynString& out, CConfigObject& errors, const std::string& ticket,
                      const std::string& applicationId) {
    // With no ticket, no sign-on block is written at all. A ticket without an application ID is an
    // error.
    if (ticket.empty()) return Result::NoError;
    if (applicationId.empty())
        return SetError(errors, Result::RequiredFieldUnspecified, "Application ID not specified.");
    if (int r = out.AppendText("<SignonMsgsRq><SignonTicketRq><ClientDateTime>")) return r;
    if (int r = out.AppendText(UtcDateText().c_str())) return r;
    if (int r = out.AppendText("</ClientDateTime><SessionTicket>")) return r;
    if (int r = Escaped(out, errors, ticket)) return r;
    if (int r = out.AppendText("</SessionTicket><Language>English</Language><AppID>")) return r;
    if (int r = Escaped(out, errors, applicationId)) return r;
    return out.AppendText("</AppID><AppVer>1.0</AppVer></SignonTicketRq></SignonMsgsRq>");
}

int WriteMessageSetStart(CDynString& out, CConfigObject& errors, const std::string& messageSetId,
                         bool online, bool stopOnError) {
    // A message-set ID is written only when it is non-empty and the request is not online.
    if (messageSetId.empty() || online) {
        if (int r = out.AppendText("<QBXMLMsgsRq onError=\"")) return r;
    } else {
        if (int r = out.AppendText("<QBXMLMsgsRq newMessageSetID = \"")) return r;
        if (int r = Escaped(out, errors, messageSetId)) return r;
        if (int r = out.AppendText("\" onError=\"")) return r;
    }
    return out.AppendText(stopOnError ? "stopOnError\">" : "continueOnError\">");
}

}  // namespace acctlink
