#pragma once
// Whose message files the pickup takes: the user's own, and those of the writers she named in
// the setting beside the pickup folder (the practice program's user, or a group its users are
// in). Anyone else who can write the folder could otherwise send on her account.
#include <sys/types.h>

#include <QString>

namespace reminders::pickup {

// The setting beside ExternalApp\Folder: user or group names (or numbers), separated by
// commas or blanks.
inline const QString WritersKey = QStringLiteral("Writers");

// Whether a file or folder owned by `owner` is the work of someone she trusts: herself, the
// system's administrator (who could write as her anyway), a user she named, or a member of a
// group she named.
bool TrustedWriter(uid_t owner);

}  // namespace reminders::pickup
