#include "platform/com/events.h"

namespace platform::com {

unsigned ConnectionPoint::advise(EventSink* sink) {
    if (!sink) return 0;
    for (size_t i = 0; i < sinks_.size(); ++i) {
        if (!sinks_[i] && !firing_) {
            sinks_[i] = sink;
            return static_cast<unsigned>(i + 1);
        }
    }
    sinks_.push_back(sink);
    return static_cast<unsigned>(sinks_.size());
}

bool ConnectionPoint::unadvise(unsigned cookie) {
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return false;
    sinks_[cookie - 1] = nullptr;
    return true;
}

void ConnectionPoint::fire(DispId id, Args& args) {
    const bool outer = !firing_;
    firing_ = true;
    // Index loop: a handler may connect or disconnect sinks while the event runs.
    for (size_t i = 0; i < sinks_.size(); ++i) {
        EventSink* sink = sinks_[i];
        if (!sink) continue;
        try {
            sink->onEvent(id, args);
        } catch (...) {
            // The host's handler failed; the component goes on as if it had returned.
        }
    }
    if (outer) firing_ = false;
}

int ConnectionPoint::connectedCount() const {
    int n = 0;
    for (EventSink* s : sinks_)
        if (s) ++n;
    return n;
}

}  // namespace platform::com
