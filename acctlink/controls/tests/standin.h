// Puts the accounting program's stand-in behind every control made while it lives, and reads
// back what a failed call left for its host.
#pragma once

#include <QObject>
#include <memory>

#include "acctlink/controls/qbconnectionlink.h"
#include "acctlink/controls/qbsearchengine.h"
#include "platform/com/dispatch.h"
#include "testpeers/qbstandin/scriptedconnection.h"
#include "testpeers/qbstandin/scriptedsearch.h"

namespace controls_test {

using namespace platform::com;

// The factory lambdas capture this, so a connection or search made after the StandIn is gone would
// read freed members. The destructor clears both factories for that reason, which also means only
// one StandIn should be alive at a time.
struct StandIn {
    qbstandin::Script script;
    qbstandin::SearchScript searches;
    StandIn() {
        acctlink::controls::SetConnectionFactory(
            [this] { return std::make_unique<qbstandin::ScriptedConnection>(script); });
        acctlink::controls::SetSearchEngineFactory(
            [this] { return std::make_unique<qbstandin::ScriptedSearch>(searches); });
    }
    ~StandIn() {
        acctlink::controls::SetConnectionFactory({});
        acctlink::controls::SetSearchEngineFactory({});
    }
    // Precondition: at least one request has been recorded, since back() on an empty list is
    // undefined.
    const std::string& Last() const { return script.requests.back(); }
};

// Keeps the result code, the returned value and the error info from a single call, so a test can
// check all three afterwards.
struct Outcome {
    HResult hr = 0;
    Variant value;
    ErrorInfo info;
};

// Pending error info is cleared first, so info holds only what this call left.
inline Outcome Invoke(DispatchObject& o, DispId id, InvokeKind kind, Args args = {}) {
    clearErrorInfo();
    Outcome r;
    r.hr = o.invoke(id, kind, args, &r.value);
    r.info = errorInfo();
    return r;
}
inline Outcome Get(DispatchObject& o, DispId id, Args index = {}) {
    return Invoke(o, id, InvokeKind::Get, std::move(index));
}
inline Outcome Put(DispatchObject& o, DispId id, const Variant& v) {
    return Invoke(o, id, InvokeKind::Put, {v});
}
inline Outcome Call(DispatchObject& o, DispId id, Args args = {}) {
    return Invoke(o, id, InvokeKind::Method, std::move(args));
}
inline QString Text(DispatchObject& o, DispId id) { return Get(o, id).value.toString(); }

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A container the controls are placed on, in design or run mode.
struct Container : QObject {
    // User mode is the opposite of designing, so Container(true) places controls in design mode
    // and Container(false) in run mode.
    explicit Container(bool designing) {
        setAmbientProperty(this, dispid::AmbientUserMode, Variant(!designing));
    }
};

}  // namespace controls_test
