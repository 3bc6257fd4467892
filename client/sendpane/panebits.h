#pragma once
// Small pieces the three panes build with.
#include <exception>

namespace sendpane {

// Runs one step of a sequence whose next step goes on after a failure of this one.
template <typename F>
void tolerant(F&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace sendpane
