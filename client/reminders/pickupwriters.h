#pragma once
// Whose message files the pickup takes: the user's own, and those of the writers she named in
// the setting beside the pickup folder (the practice program's user, or a group its users are
// in). Anyone else who can write the folder could otherwise send on her account.
#include <sys/stat.h>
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

// Whether someone she does not trust could have written the bytes of a file of a trusted
// writer, `st` the status of the file at `path`: it is writable by everyone, by a group that is
// neither named among the writers nor its owner's own group (named as the owner, with no other
// member), or, through its ACL, by a user she does not trust or such a group.
bool OthersMayWrite(const struct stat& st, const QString& path);
// Who else may write it, for her to read: "everyone", "the group <name> (group id <n>)" or "the
// user <name> (user id <n>)"; empty when no one else may.
QString OtherWritersText(const struct stat& st, const QString& path);

}  // namespace reminders::pickup
