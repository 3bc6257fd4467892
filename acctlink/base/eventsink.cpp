/*
 * Forwards a component's errors, warnings, status texts and server certificate checks to the event
 * sink the component returns, and does nothing when it returns none. Each Fire function goes
 * through Begin first, so the sink learns the component's code page before the event arrives, then
 * passes every argument by address.
 */
#include "acctlink/base/eventsink.h"

#include "acctlink/base/configobject.h"

namespace acctlink {

namespace {

// Announces the code page here so that the caller only has to test the result for null before
// firing.
CEventSink* Begin(CConfigObject& component) {
    CEventSink* sink = component.EventSink();
    if (sink) sink->SetContext(component.CodePage());
    return sink;
}

// Maps a null text to an empty one, so the sink never has to test for null.
const char* NotNull(const char* text) { return text ? text : ""; }

}  // namespace

int FireError(CConfigObject& component, int code, const char* text) {
    if (CEventSink* sink = Begin(component)) {
        text = NotNull(text);
        sink->Error(&code, &text);
    }
    return 0;
}

int FireWarning(CConfigObject& component, int code, const char* text) {
    if (CEventSink* sink = Begin(component)) {
        text = NotNull(text);
        sink->Warning(&code, &text);
    }
    return 0;
}

int FireStatus(CConfigObject& component, const char* text) {
    if (CEventSink* sink = Begin(component)) {
        text = NotNull(text);
        sink->Status(&text);
    }
    return 0;
}

int FireSSLStatus(CConfigObject& component, const char* text) {
    if (CEventSink* sink = Begin(component)) {
        text = NotNull(text);
        sink->SSLStatus(&text);
    }
    return 0;
}

int FireSSLServerAuthentication(CConfigObject& component, const char* certificate, int count,
                                const char* subject, const char* issuer, const char* status,
                                int* accept) {
    if (CEventSink* sink = Begin(component)) {
        subject = NotNull(subject), issuer = NotNull(issuer), status = NotNull(status);
        // With no `accept` the host starts from a verdict of 0. Any nonzero answer, such as -1,
        // comes back as 1.
        int verdict = accept ? *accept : 0;
        sink->SSLServerAuthentication(&certificate, &count, &subject, &issuer, &status, &verdict);
        if (accept) *accept = verdict ? 1 : 0;
    }
    return 0;
}

}  // namespace acctlink
