#pragma once
// The import's access to the client's group database .\Groups.MDB in the working folder. Every
// operation opens its own connection or catalog; failures ask Abort/Retry/Ignore so a locked
// or missing database can be retried.
#include <QString>

#include "platform/ui/steps.h"

namespace platform::db {
class Connection;
}

namespace MDataAccess {

inline const QString GroupsPath = QStringLiteral(".\\Groups.MDB");

// Opens `cn` on the file. On failure the box "Error " CR LF and the errors of every attempt
// so far (description, number in decimal and hexadecimal, state) asks Abort/Retry/Ignore:
// Retry tries again, Ignore returns true with the connection still closed (callers look at
// its state), Abort returns false.
bool OpenJetDatabase(const QString& path, platform::db::Connection& cn);

// Attaches `catalog` to the file, creating an empty database when there is none. Abort in
// its box ends the program (and gives Aborted); Ignore leaves the catalog closed.
platform::ui::StepOutcome OpenJetCatalog(platform::db::Connection& catalog, const QString& path);

// Creates the member table G<n> of a group; a table that exists is passed over silently.
void CreateGroupTable(qint32 n);

// The member table's name, bracketed for SQL ("[G7]").
QString GroupTable(qint32 n);

}  // namespace MDataAccess
