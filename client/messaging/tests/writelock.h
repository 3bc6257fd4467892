#pragma once
// Another program holding SMSLog.MDB's write lock for as long as it runs.
#include "platform/testsupport/otherprogram.h"

namespace requesttest {

using WriteLock = testsupport::ShellWriteLock;

}  // namespace requesttest
