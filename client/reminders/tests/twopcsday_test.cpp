// The rest of a day at two front desks on one network folder: while both PCs work at once, each
// keeps the replies it collected and saves and edits members of one contact group. Every reply
// is in the Sent Items database once (whichever PC kept it, at once or from its journal), every
// member either PC was told was saved is in the group with its last edit, no box told of a
// refusal, and both database files check sound. On a local disk and through two mounts of one
// share, the second PC in namespaces of its own with its own boot id and its clock apart.
#include <unistd.h>

#include <QDateTime>
#include <QHostInfo>
#include <QRegularExpression>
#include <iostream>
#include <map>
#include <set>

#include "client/records/MListsGeneral.h"
#include "client/records/clsGroupContact.h"
#include "client/records/clsReply.h"
#include "client/records/keeprows.h"
#include "client/reminders/tests/reminderpeer.h"
#include "client/reminders/tests/runprocesses.h"
#include "platform/testsupport/twopcs.h"

namespace twopcsday_test {

using namespace remindertest;
namespace ui = platform::ui;

constexpr int kSteps = 12;

const char* storedName(records::Stored k) {
    switch (k) {
        case records::Stored::InDatabase:
            return "database";
        case records::Stored::InJournal:
            return "journal";
        case records::Stored::Unsynced:
            return "unsynced";
        case records::Stored::Lost:
            return "lost";
    }
    return "?";
}

// The child: one PC's share of the day. Each step keeps a reply as the collection does and saves
// a new member of group 1; every third member is edited again afterwards. What it was told is
// printed for the parent to check against the files.
TEST(TwoPcsDayChild, KeepsRepliesAndEditsTheGroup) {
    if (!ChildStart::isChild()) GTEST_SKIP() << "only run as the child of the two-PC day";
    const ChildStart child;
    ui::MsgBoxScript boxes;
    const QString pc = QStringLiteral("%1-%2").arg(QHostInfo::localHostName()).arg(::getpid());
    MListsGeneral::CreateGroupTable(1);
    std::vector<clsGroupContact> saved;
    for (int i = 0; i < kSteps; ++i) {
        clsReply reply;
        reply.SMSAcNo(Account);
        reply.SMSSubAcNo(SubAccount);
        reply.RepliedFromPhoneNo(QStringLiteral("0412%1").arg(300000 + i));
        reply.RepliedToMsgID(i + 1);
        reply.MessageReply(QStringLiteral("%1 reply %2").arg(pc).arg(i));
        reply.DateRecieved(QDateTime::currentDateTime());
        std::cout << "REPLY " << reply.MessageReply().toStdString() << " "
                  << storedName(records::StoreReply(reply)) << std::endl;

        clsGroupContact member;
        member.ListID(1);
        member.Surname(pc);
        member.Firstname(QStringLiteral("m%1").arg(i));
        member.MobilePhone(QStringLiteral("0412%1").arg(400000 + i));
        const bool kept = member.SaveRecord();
        std::cout << "MEMBER " << pc.toStdString() << " m" << i << " " << (kept ? "saved" : "not")
                  << std::endl;
        if (kept) saved.push_back(member);
        if (i % 3 == 2 && !saved.empty()) {
            clsGroupContact& edited = saved[saved.size() / 2];
            edited.Notes(QStringLiteral("edited"));
            std::cout << "EDIT " << pc.toStdString() << " "
                      << edited.Firstname().toStdString() << " "
                      << (edited.SaveRecord() ? "saved" : "not") << std::endl;
        }
    }
    // Replies that waited in this PC's journal go into the database once it takes them.
    const bool emptied = platform::waitUntil(
        [] { return records::JournalEntries() == 0 || records::ReplayOwnJournal() == 0; }, 60000);
    std::cout << "DONE " << (emptied ? "finished" : "unfinished") << " boxes "
              << boxes.prompts().join(u'|').toStdString() << std::endl;
}

struct Desk {
    QString pc;
    std::set<QString> replies;
    std::set<QString> members;  // "pc/firstname"
    std::set<QString> edited;
    QStringList faults;
};

// What one child was told, from its output.
Desk deskOf(const QString& output) {
    Desk d;
    static const QRegularExpression line(
        QStringLiteral("^(REPLY|MEMBER|EDIT) (\\S+) (\\S+ \\S+|\\S+) (\\S+)$"),
        QRegularExpression::MultilineOption);
    for (auto m = line.globalMatch(output); m.hasNext();) {
        const auto hit = m.next();
        const QString kind = hit.captured(1);
        const QString how = hit.captured(4);
        if (kind == QLatin1String("REPLY")) {
            d.pc = hit.captured(2);
            const QString text = hit.captured(2) + u' ' + hit.captured(3);
            if (how == QLatin1String("database") || how == QLatin1String("journal"))
                d.replies.insert(text);
            else
                d.faults << text + u' ' + how;
        } else {
            const QString key = hit.captured(2) + u'/' + hit.captured(3);
            if (how != QLatin1String("saved"))
                d.faults << kind + u' ' + key + u' ' + how;
            else if (kind == QLatin1String("MEMBER"))
                d.members.insert(key);
            else
                d.edited.insert(key);
        }
    }
    return d;
}

class TwoPcsDay : public RunProcesses,
                  public ::testing::WithParamInterface<testsupport::ShareKind> {};

TEST_P(TwoPcsDay, EveryReplyOnceAndEverySavedMemberKept) {
    testsupport::TwoPcShare share(GetParam());
    if (!share.whyNot().isEmpty()) GTEST_SKIP() << share.whyNot().toStdString();
    ClientStart a{newConfig(), share.pcA(), service.port()};
    a.child = "TwoPcsDayChild.KeepsRepliesAndEditsTheGroup";
    ClientStart b{newConfig(), share.pcB(), service.port()};
    b.child = a.child;
    if (GetParam() != testsupport::ShareKind::LocalDisk)
        b.otherPc = {&share, share.pcB(), QStringLiteral("pc-b"), QStringLiteral("+4m")};
    QProcess first, second;
    QString firstOutput, secondOutput;
    a.start(first);
    b.start(second);
    // A loaded machine runs the children's many small transactions slowly: their end is waited
    // for, bounded.
    for (QProcess* child : {&first, &second})
        platform::waitUntil([&] { return child->state() == QProcess::NotRunning; }, 600000);
    EXPECT_EQ(finishOf(first, firstOutput), QStringLiteral("DONE finished boxes "))
        << firstOutput.toStdString();
    EXPECT_EQ(finishOf(second, secondOutput), QStringLiteral("DONE finished boxes "))
        << secondOutput.toStdString();

    std::set<QString> replies, members, edited;
    for (const QString* out : {&firstOutput, &secondOutput}) {
        const Desk d = deskOf(*out);
        EXPECT_EQ(d.faults, QStringList()) << d.pc.toStdString();
        EXPECT_EQ(int(d.replies.size()), kSteps) << out->toStdString();
        replies.insert(d.replies.begin(), d.replies.end());
        members.insert(d.members.begin(), d.members.end());
        edited.insert(d.edited.begin(), d.edited.end());
    }
    ASSERT_EQ(int(replies.size()), 2 * kSteps) << "both PCs' replies, each its own";

    // As the first PC sees the folder.
    platform::db::Connection log;
    log.open(share.pcA() + QStringLiteral("/SMSLog.MDB"));
    std::map<QString, int> stored;
    for (auto rs = log.query(QStringLiteral("SELECT MessageReply FROM SMSReply")); !rs.eof();
         rs.moveNext())
        ++stored[rs.text(QStringLiteral("MessageReply"))];
    std::map<QString, int> once;
    for (const QString& r : replies) once[r] = 1;
    EXPECT_EQ(stored, once);
    EXPECT_EQ(log.query(QStringLiteral("PRAGMA quick_check")).text(QStringLiteral("quick_check")),
              QStringLiteral("ok"));
    log.close();

    platform::db::Connection groups;
    groups.open(share.pcA() + QStringLiteral("/Groups.MDB"));
    std::map<QString, int> rows;
    std::set<QString> notes;
    for (auto rs = groups.query(QStringLiteral("SELECT Surname, Firstname, Notes FROM [G1]"));
         !rs.eof(); rs.moveNext()) {
        const QString key =
            rs.text(QStringLiteral("Surname")) + u'/' + rs.text(QStringLiteral("Firstname"));
        ++rows[key];
        if (rs.text(QStringLiteral("Notes")) == QLatin1String("edited")) notes.insert(key);
    }
    std::map<QString, int> savedOnce;
    for (const QString& m : members) savedOnce[m] = 1;
    EXPECT_EQ(rows, savedOnce);
    EXPECT_EQ(notes, edited);
    EXPECT_EQ(int(members.size()), 2 * kSteps);
    EXPECT_EQ(groups.query(QStringLiteral("PRAGMA quick_check")).text(QStringLiteral("quick_check")),
              QStringLiteral("ok"));
    groups.close();
    platform::db::releaseIdleHandles();
}

INSTANTIATE_TEST_SUITE_P(Days, TwoPcsDay,
                         ::testing::Values(testsupport::ShareKind::LocalDisk,
                                           testsupport::ShareKind::Bindfs,
                                           testsupport::ShareKind::Sshfs),
                         [](const auto& info) { return shareKindName(info.param); });

}  // namespace twopcsday_test
