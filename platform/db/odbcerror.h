#pragma once
// ODBC failures as the program's errors. Not part of the interface.
#include "platform/base/error.h"

class QSqlError;
class QSqlQuery;

namespace platform::db::detail {

// A login the server refused (SQLSTATE 28000, or the server's own login-failed numbers) is
// err::AuthenticationFailed; everything else err::Unspecified, with the driver's own text.
// The diagnostics are the statement's own records (state, native number, text) when `query`
// still holds them; otherwise, as after a failed login, one record of what the driver manager
// left: its text and native number, and the state of a refused login or of a connection that
// could not be made.
RuntimeError odbcError(const QSqlError& e, const QSqlQuery* query = nullptr);

}  // namespace platform::db::detail
