#pragma once
// Waits until every notice posted from another thread has been told (a box or a balloon), so a
// test looks at what was told once it is there, not after a guess at how long that takes.
#include "platform/base/events.h"
#include "platform/ui/notices.h"

namespace testsupport {

inline bool noticesTold(int timeoutMs = 60000) {
    return platform::waitUntil([] { return platform::ui::NoticesOnTheirWay() == 0; },
                               timeoutMs);
}

}  // namespace testsupport
