#pragma once
// Telling a database another program keeps locked from other failures.
#include "platform/base/error.h"

namespace platform::db {

// True when `e` tells of a database another program kept locked for longer than the wait.
bool IsLockError(const RuntimeError& e);

}  // namespace platform::db
