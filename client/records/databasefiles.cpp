#include "client/records/databasefiles.h"

#include "client/records/MPracticeOrlimar.h"
#include "client/records/recordfields.h"
#include "platform/db/connection.h"
#include "smslog_schema.h"

namespace records {

void RegisterDatabaseSchemas() {
    platform::db::SetFileSchema(SmsLogFile, QString::fromUtf8(detail::kLogSchema));
}

namespace {
// Every record opens SMSLog.MDB through SmsLogConnectionText below, so a program that uses a
// record links this file and its log database is created with its tables from the start.
[[maybe_unused]] const bool schemasRegistered = (RegisterDatabaseSchemas(), true);
}  // namespace

QString detail::SmsLogConnectionText() { return MPracticeOrlimar::JetConnectionText(SmsLogFile); }

}  // namespace records
