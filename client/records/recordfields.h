#pragma once
// Shared pieces of the record classes: where their databases are, and reading a row field by
// field where a column that cannot be read leaves its field as it was.
#include <QDateTime>
#include <QString>
#include <functional>

#include "client/records/databasefiles.h"
#include "platform/base/error.h"

namespace platform::db {
class RowSet;
}

namespace records::detail {

// SMSLog.MDB in the current folder, opened without the opener's box (databasefiles.cpp).
QString SmsLogConnectionText();
// The group database as the list store and the member record address it.
inline const QString GroupsPath = QStringLiteral(".\\") + GroupsFile;

// Reads `column` into `field`; a NULL or a failure leaves the field unchanged. The readers
// return false only on a failure (not on NULL); `failure` then holds the error.
bool ReadText(const platform::db::RowSet& rs, const QString& column, QString& field,
              platform::RuntimeError* failure = nullptr);
bool ReadLong(const platform::db::RowSet& rs, const QString& column, qint32& field,
              platform::RuntimeError* failure = nullptr);
bool ReadInteger(const platform::db::RowSet& rs, const QString& column, qint16& field,
                 platform::RuntimeError* failure = nullptr);
bool ReadDate(const platform::db::RowSet& rs, const QString& column, QDateTime& field,
              platform::RuntimeError* failure = nullptr);
bool ReadFlag(const platform::db::RowSet& rs, const QString& column, bool& field,
              platform::RuntimeError* failure = nullptr);

// A date as the records store it: to the minute, in the stored text form.
QString StoredMinute(const QDateTime& value);

// Runs `step`; a platform::RuntimeError or std::exception is handed to `onFailure` and the
// caller goes on with its next step.
void Step(const std::function<void()>& step,
          const std::function<void(const platform::RuntimeError&)>& onFailure = {});

// Runs `write` until it is kept or the user gives up on it: a write the database refused (a lock
// another program held past the wait, a full disk, an I/O error) is told in a box that opens
// with `notKept` ("The change to the group member was not kept"), says why, and offers to try
// again. False when it was not kept.
bool KeepOrTell(const QString& notKept, const std::function<void()>& write);

}  // namespace records::detail
