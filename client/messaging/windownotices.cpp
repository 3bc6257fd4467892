/*
 * Gives every caller the one notices object, built on first use by a function-local static.
 */
#include "client/messaging/windownotices.h"

namespace messaging {

WindowNotices& Notices() {
    static WindowNotices notices;
    return notices;
}

}  // namespace messaging
