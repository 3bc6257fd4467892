/*
 * Decides whose message files the pickup accepts, judged from the file owner and the user or group
 * names in the Writers setting, and names anyone else who could write a file. TrustedWriter
 * accepts the effective user, root, or an owner that some setting name matches. OtherWritersText
 * checks, in order, the world-write bit, the ACL's users, the file's group and the ACL's groups,
 * and returns a text for the first untrusted writer it finds; OthersMayWrite only asks whether
 * that text is non-empty. Lookups use the reentrant passwd and group calls with 16 KiB buffers,
 * and a failed lookup counts as no match.
 */
#include "client/reminders/pickupwriters.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include <QRegularExpression>
#include <QStringList>
#include <vector>

#include "client/records/settingsapp.h"
#include "client/reminders/pickupmemory.h"
#include "platform/base/safefile.h"
#include "platform/settings/settings.h"

namespace reminders::pickup {

namespace {

// Whether the user `owner` is in the group `group`, as its primary group or a member.
bool inGroup(uid_t owner, gid_t group) {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // An unknown user, or a record too large for the buffer, counts as not in the group.
    if (::getpwuid_r(owner, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (pw.pw_gid == group) return true;
    // Starts with 64 slots. When that is too few, getgrouplist returns -1 and sets count to the
    // number needed, so the second call is made with a resized vector.
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == group) return true;
    return false;
}

QStringList writerNames() {
    // The setting is split on commas and whitespace, with empty pieces dropped: "alice, staff
    // 1001" gives three names.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return platform::settings::GetSetting(MSMS::SettingsApp, PickupSection, WritersKey, QString())
        .split(separators, Qt::SkipEmptyParts);
}

// The owner's own group: it bears the owner's name, is the owner's primary group, and lists no
// one else (the group a user is given alone).
bool ownGroup(gid_t group, uid_t owner) {
    std::vector<char> buffer(16384), groupBuffer(16384);
    passwd pw{};
    passwd* user = nullptr;
    struct group gr {};
    struct group* g = nullptr;
    if (::getpwuid_r(owner, &pw, buffer.data(), buffer.size(), &user) != 0 || !user ||
        user->pw_gid != group ||
        ::getgrgid_r(group, &gr, groupBuffer.data(), groupBuffer.size(), &g) != 0 || !g ||
        std::strcmp(g->gr_name, user->pw_name) != 0)
        return false;
    // The member list may be empty or list only the owner; any other member makes the group not
    // the owner's own.
    for (char** member = g->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user->pw_name) != 0) return false;
    return true;
}

bool namedGroup(gid_t group, const QStringList& names) {
    std::vector<char> buffer(16384);
    for (const QString& name : names) {
        const QByteArray bytes = name.toLocal8Bit();
        struct group gr {};
        struct group* g = nullptr;
        if (::getgrnam_r(bytes.constData(), &gr, buffer.data(), buffer.size(), &g) == 0 && g &&
            g->gr_gid == group)
            return true;
    }
    return false;
}

bool named(uid_t owner, const QString& name) {
    // A name made only of digits is taken as a user id and nothing else: "1001" matches only uid
    // 1001, never gid 1001. Otherwise the name is tried as a user first, then as a group the owner
    // belongs to.
    bool number = false;
    const uint id = name.toUInt(&number);
    if (number) return id == owner;
    const QByteArray bytes = name.toLocal8Bit();
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* user = nullptr;
    if (::getpwnam_r(bytes.constData(), &pw, buffer.data(), buffer.size(), &user) == 0 && user)
        return user->pw_uid == owner;
    group gr{};
    group* g = nullptr;
    if (::getgrnam_r(bytes.constData(), &gr, buffer.data(), buffer.size(), &g) == 0 && g)
        return inGroup(owner, g->gr_gid);
    return false;
}

}  // namespace

bool TrustedWriter(uid_t owner) {
    // The effective user and root are always trusted, whatever the setting says.
    if (owner == ::geteuid() || owner == 0) return true;
    for (const QString& name : writerNames())
        if (named(owner, name)) return true;
    return false;
}

QString OtherWritersText(const struct stat& st, const QString& path) {
    // A world-writable file is reported at once, before any group or ACL lookup.
    if (st.st_mode & S_IWOTH) return QStringLiteral("everyone");
    const QStringList names = writerNames();
    const auto foreignGroup = [&](gid_t group) {
        return !ownGroup(group, st.st_uid) && !namedGroup(group, names);
    };
    const auto groupText = [](gid_t group) {
        std::vector<char> buffer(16384);
        struct group gr {};
        struct group* g = nullptr;
        const QString name = ::getgrgid_r(group, &gr, buffer.data(), buffer.size(), &g) == 0 && g
                                 ? QString::fromLocal8Bit(g->gr_name) + QLatin1Char(' ')
                                 : QString();
        return QStringLiteral("the group %1(group id %2)").arg(name).arg(group);
    };
    // Under an ACL the mode's group bits are its mask: what the file's group may do is its entry.
    const platform::files::AclWriters acl =
        platform::files::aclWritersAt(platform::files::bytesOfName(path));
    for (const uid_t user : acl.users)
        if (!TrustedWriter(user))
            return QStringLiteral("the user %1").arg(platform::files::ownerText(user));
    // With an ACL, the file group's own ACL entry decides; without one, the mode's group-write bit
    // decides. Either way the group passes if it is the owner's own group or a named one.
    if ((acl.any ? acl.fileGroup : (st.st_mode & S_IWGRP) != 0) && foreignGroup(st.st_gid))
        return groupText(st.st_gid);
    for (const gid_t group : acl.groups)
        if (foreignGroup(group)) return groupText(group);
    // Empty means no untrusted writer was found.
    return {};
}

bool OthersMayWrite(const struct stat& st, const QString& path) {
    return !OtherWritersText(st, path).isEmpty();
}

}  // namespace reminders::pickup
