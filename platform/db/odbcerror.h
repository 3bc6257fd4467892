#pragma once
// ODBC failures as the program's errors. Not part of the interface.
#include "platform/base/error.h"

class QSqlError;

namespace platform::db::detail {

// A login the server refused (SQLSTATE 28000, or the server's own login-failed numbers) is
// err::AuthenticationFailed; everything else err::Unspecified, with the driver's own text.
RuntimeError odbcError(const QSqlError& e);

}  // namespace platform::db::detail
