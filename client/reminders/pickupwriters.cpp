#include "client/reminders/pickupwriters.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStringList>
#include <vector>

#include "client/records/settingsapp.h"
#include "client/reminders/pickupmemory.h"
#include "platform/settings/settings.h"

namespace reminders::pickup {

namespace {

// Whether the user `owner` is in the group `group`, as its primary group or a member.
bool inGroup(uid_t owner, gid_t group) {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(owner, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (pw.pw_gid == group) return true;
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

bool named(uid_t owner, const QString& name) {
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
    if (owner == ::geteuid() || owner == 0) return true;
    const QString writers =
        platform::settings::GetSetting(MSMS::SettingsApp, PickupSection, WritersKey, QString());
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& name : writers.split(separators, Qt::SkipEmptyParts))
        if (named(owner, name)) return true;
    return false;
}

}  // namespace reminders::pickup
