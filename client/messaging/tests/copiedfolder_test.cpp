// A kept run found in a copy of another PC's working folder (the folder copied to a new PC, both
// started): that PC may still send it from its own copy, so it is held and she is asked which PC
// sends it; a run of a PC that stopped on a real shared folder, or of this PC before it started
// again, is taken up as before, without a word.
#include <QProcess>

#include <iostream>
#include <map>
#include <memory>

#include "client/messaging/outboxrun.h"
#include "client/records/keptoutbox.h"
#include "platform/db/connection.h"
#include "platform/testsupport/noticestold.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/testsupport/twopcs.h"
#include "platform/ui/notices.h"
#include "requestpeer.h"

using namespace requesttest;
namespace ui = platform::ui;
using records::ClaimOutcome;
using records::KeptOutbox;

namespace {

constexpr int kCount = 10;

class CopiedFolder : public PeerTest {
protected:
    CopiedFolder() {
        for (int s = 1; s <= MSMS::ServerTableSlots::Count; ++s)
            MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        MSMS::CurrentAccount() = MSMS::CurrentAccountValues();
        MSMS::CurrentAccount().CountryZone = account.CountryZone;
        KeptOutbox::SetStaleAfterSeconds(300);
        KeptOutbox::SetClaimClock([this] { return claimMs; });
        MSMS::OutboxRun::SetRetryDelays(100, 400);
    }
    ~CopiedFolder() override {
        KeptOutbox::SetClaimClock({});
        MSMS::OutboxRun::SetRetryDelays(5000, 120000);
        ui::ForgetNotices(MSMS::OutboxRun::CopiedRunsAsked);
    }

    // The run `key` of her batch of ten as the PC `owner` kept it, in the current folder.
    void keepAsOtherPc(const QString& key, const QString& owner, int firstId) {
        MSMS::AccountSettings settings{Account, QStringLiteral("secret"), SubAccount,
                                       QStringLiteral("subpw")};
        std::vector<records::KeptMessage> kept;
        for (const MSMS::MessageRecord& r : BatchRecords(kCount, firstId)) {
            MSMS::RunMessage m;
            m.sourceKind = QStringLiteral("message");
            m.sourceKey = QString::number(r.MsgID);
            m.message = MSMS::OutgoingOf(r);
            kept.push_back(MSMS::LayOut(m, settings).kept);
        }
        ASSERT_EQ(KeptOutbox::Open(key, MSMS::BatchRunKind, kept).outcome, ClaimOutcome::Taken);
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        ASSERT_EQ(cn.execute(QStringLiteral("UPDATE OutboxRun SET Owner = ? WHERE RunKey = ?"),
                             {owner, key}),
                  1);
    }

    // This copy as another machine, or as itself before the machine started again.
    static QString otherPc(const QString& host) {
        QStringList o = KeptOutbox::ThisCopy().split(u'|');
        o[0] = host;
        o[1] = QStringLiteral("its-own-boot");
        o[2] = QStringLiteral("4242");
        return o.join(u'|');
    }
    static QString thisPcBeforeARestart() {
        QStringList o = KeptOutbox::ThisCopy().split(u'|');
        o[1] = QStringLiteral("an-earlier-boot");
        return o.join(u'|');
    }

    // How many times the service took each of the batch from `firstId`.
    std::map<int, int> taken(int firstId) const {
        std::map<int, int> n;
        for (const auto& m : peer.messages())
            if (m.line.msgId >= firstId && m.line.msgId < firstId + kCount) ++n[m.line.msgId];
        return n;
    }
    static std::map<int, int> eachOnce(int firstId, int count = kCount) {
        std::map<int, int> n;
        for (int i = 0; i < count; ++i) n[firstId + i] = 1;
        return n;
    }

    // The service is away; this copy looks at the run, its clock moves past the stale time, the
    // service comes back and the copy looks again, as the program does on its own.
    void lookAcrossTheStaleTime() {
        peer.addDrop(testpeers::smsservice::DropRule{0, false, 0, -1});
        MSMS::OutboxRun::ResumeWaiting(MSMS::BatchRunKind, context);
        claimMs += 301 * 1000;
        peer.clearFaults();
        MSMS::OutboxRun::ResumeWaiting(MSMS::BatchRunKind, context);
    }

    qint64 claimMs = 5'000'000;
};

QStringList copiedQuestions(const ui::MsgBoxScript& script) {
    QStringList q;
    for (const ui::ShownBox& b : script.shown())
        if (b.prompt.contains(QLatin1String("Should this PC send them?"))) q << b.prompt;
    return q;
}

QString ownerIn(const QString& logPath, const QString& key) {
    platform::db::Connection cn;
    cn.open(logPath);
    auto rs = cn.query(QStringLiteral("SELECT Owner FROM OutboxRun WHERE RunKey = ?"), {key});
    return rs.eof() ? QString() : rs.text(QStringLiteral("Owner"));
}

// The folder of PC "frontdesk-old" copied whole to this PC while a batch of hers waited for the
// service there. Whatever she answers, no message goes from here unless she says this PC sends
// them, and then each goes once; the old PC's own folder is never written from here.
TEST_F(CopiedFolder, ARunOfAnotherPcInACopyOfItsFolderGoesOnlyWhereSheSays) {
    struct Case {
        const char* name;
        int answer;          // 0: nobody answers
        int takenBefore;     // the old PC sent this many before its folder was copied
        bool sentHere;       // the rest go from this PC
        ClaimOutcome after;  // the run in this copy once the answer is taken
    };
    const std::vector<Case> cases{
        {"this PC sends", ui::Yes, 0, true, ClaimOutcome::Finished},
        {"this PC sends, three had gone from the old PC", ui::Yes, 3, true,
         ClaimOutcome::Finished},
        {"the old PC sends", ui::No, 0, false, ClaimOutcome::Finished},
        {"asked later", ui::Cancel, 0, false, ClaimOutcome::CopiedFromOtherPc},
        {"nobody answers", 0, 0, false, ClaimOutcome::CopiedFromOtherPc},
    };
    openSlots(1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        ui::ForgetNotices(MSMS::OutboxRun::CopiedRunsAsked);
        const QString key = QStringLiteral("copied-%1").arg(++n);
        const int firstId = 8000 + 100 * n;
        const QString old = otherPc(QStringLiteral("frontdesk-old"));
        if (c.takenBefore > 0) {
            sendLaidOut(BatchRecords(c.takenBefore, firstId), false);
            ASSERT_TRUE(platform::waitUntil(
                [&] { return taken(firstId) == eachOnce(firstId, c.takenBefore); }, 30000));
            ASSERT_TRUE(platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, 30000));
        }
        {
            testsupport::TempCurrentFolder oldPc;
            keepAsOtherPc(key, old, firstId);
            platform::db::releaseIdleHandles();
            const QString oldLog = oldPc.file(QStringLiteral("SMSLog.MDB"));
            testsupport::TempCurrentFolder newPc;
            // As a copying tool takes the folder: every file, on this PC's own disk.
            ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                        {QStringLiteral("-a"), oldPc.path() + QStringLiteral("/."),
                                         newPc.path()}),
                      0);
            ui::MsgBoxScript script;
            if (c.answer) script.answer(c.answer);
            lookAcrossTheStaleTime();
            EXPECT_TRUE(platform::waitUntil([&] { return !copiedQuestions(script).isEmpty(); },
                                            30000))
                << script.prompts().join(u'|').toStdString();
            const QString asked = copiedQuestions(script).value(0);
            EXPECT_TRUE(asked.startsWith(QStringLiteral("10 messages kept to send on the PC "
                                                        "\"frontdesk-old\" on ")))
                << asked.toStdString();
            ASSERT_TRUE(platform::waitUntil(
                [&] {
                    return KeptOutbox::Look(key).outcome == c.after && !MSMS::BatchSends().busy();
                },
                30000))
                << script.prompts().join(u'|').toStdString();
            ASSERT_TRUE(testsupport::settled());
            // Looked at again while the program runs: not asked twice, nothing goes.
            MSMS::OutboxRun::ResumeWaiting(MSMS::BatchRunKind, context);
            ASSERT_TRUE(testsupport::settled());
            EXPECT_EQ(copiedQuestions(script).size(), 1);
            if (c.after == ClaimOutcome::CopiedFromOtherPc) {
                // The next start asks again, and still sends nothing unasked.
                ui::ForgetNotices(MSMS::OutboxRun::CopiedRunsAsked);
                MSMS::OutboxRun::ResumeWaiting(MSMS::BatchRunKind, context);
                ASSERT_TRUE(testsupport::settled());
                EXPECT_EQ(copiedQuestions(script).size(), 2);
                EXPECT_EQ(ownerIn(QStringLiteral("SMSLog.MDB"), key), old);
            }
            if (c.answer == ui::No)
                EXPECT_EQ(KeptOutbox::Messages(key, records::outboxstate::LeftToOtherPc).size(),
                          std::size_t(kCount));
            // The old PC's folder keeps its run as it was, for that PC to send.
            EXPECT_EQ(ownerIn(oldLog, key), old);
            platform::db::releaseIdleHandles();
        }
        EXPECT_EQ(taken(firstId), eachOnce(firstId, c.sentHere ? kCount : c.takenBefore));
    }
}

// The same run left by this PC itself before the machine started again is its own: taken up
// at once, unasked; and one of a PC that stopped on a real shared folder (two mounts of one
// server folder) is taken over once its counter stood still, unasked, as it always was.
TEST_F(CopiedFolder, ARunOfThisPcOrOfAPcThatStoppedOnAShareIsTakenUpUnasked) {
    testsupport::TwoPcShare share(testsupport::ShareKind::Bindfs);
    struct Case {
        const char* name;
        bool onShare;
        QString owner;
    };
    const std::vector<Case> cases{
        {"this PC before a restart", false, thisPcBeforeARestart()},
        {"a PC that stopped on a shared folder", true, otherPc(QStringLiteral("frontdesk-2"))},
    };
    openSlots(1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onShare && !share.whyNot().isEmpty()) {
            std::cout << "skipped: " << share.whyNot().toStdString() << std::endl;
            continue;
        }
        peer.clearFaults();
        const QString key = QStringLiteral("own-%1").arg(++n);
        const int firstId = 9000 + 100 * n;
        ui::MsgBoxScript script;
        {
            std::unique_ptr<testsupport::TempCurrentFolder> local;
            const QString before = QDir::currentPath();
            if (c.onShare) {
                QDir::setCurrent(share.pcA());
                keepAsOtherPc(key, c.owner, firstId);
                platform::db::releaseIdleHandles();
                QDir::setCurrent(share.pcB());
            } else {
                local = std::make_unique<testsupport::TempCurrentFolder>();
                keepAsOtherPc(key, c.owner, firstId);
            }
            lookAcrossTheStaleTime();
            ASSERT_TRUE(platform::waitUntil(
                [&] {
                    return KeptOutbox::Look(key).outcome == ClaimOutcome::Finished &&
                           !MSMS::BatchSends().busy();
                },
                60000))
                << script.prompts().join(u'|').toStdString();
            ASSERT_TRUE(testsupport::settled());
            platform::db::releaseIdleHandles();
            if (c.onShare) QDir::setCurrent(before);
        }
        EXPECT_TRUE(copiedQuestions(script).isEmpty()) << script.prompts().join(u'|').toStdString();
        EXPECT_EQ(taken(firstId), eachOnce(firstId));
    }
}

}  // namespace
