#pragma once
// Outgoing events of a component: hosts connect sinks, the component raises an event by
// dispatch identifier. Parameters are passed by reference: each sink sees what the sinks
// before it left, and the component reads back what the last one left.
#include <vector>

#include "platform/com/dispatch.h"

namespace platform::com {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void onEvent(DispId id, Args& args) = 0;
};

// A sink over a callable, for hosts that handle events in a lambda.
class FunctionSink : public EventSink {
public:
    explicit FunctionSink(std::function<void(DispId, Args&)> f) : f_(std::move(f)) {}
    void onEvent(DispId id, Args& args) override { f_(id, args); }

private:
    std::function<void(DispId, Args&)> f_;
};

class ConnectionPoint {
public:
    // Connects a sink (not owned) and returns its cookie, never 0.
    unsigned advise(EventSink* sink);
    // Disconnects; the slot stays empty so the other cookies keep their meaning.
    bool unadvise(unsigned cookie);
    // Raises the event to every connected sink in connection order. A sink's failure never
    // reaches the component that raised the event.
    void fire(DispId id, Args& args);
    int connectedCount() const;

private:
    std::vector<EventSink*> sinks_;
    bool firing_ = false;
};

}  // namespace platform::com
