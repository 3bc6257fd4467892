// What the program says of a number of messages or rows agrees with the number: one is "1
// message", its verb and pronouns singular; any other number the plural.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <functional>

#include "client/records/countwords.h"
#include "client/records/keeprows.h"
#include "client/records/replayworker.h"

namespace {

struct CountText {
    const char* name;
    std::function<QString(int)> text;  // the text for that many
    const char* one;                   // what the text for 1 begins with
    const char* many;                  // what the text for 3 begins with
};

// Words that would speak of several of a thing that is one.
const QRegularExpression PluralOfOne(
    QStringLiteral("\\b1 (?:\\w+ )?(?:messages|rows|lines)\\b|\\b(?:they|them|their|were)\\b"));

TEST(CountTexts, EachAgreesWithItsNumber) {
    const QString why = QStringLiteral("the disk failed");
    const std::vector<CountText> rows{
        {"earlier rows being written", [](int n) { return records::EarlierRowsText(0, n); },
         "Writing 1 earlier message into the Sent Items log",
         "Writing 3 earlier messages into the Sent Items log"},
        {"earlier rows written", [](int n) { return records::EarlierRowsEndText(n, 0, {}); },
         "1 earlier message was written into the Sent Items log",
         "3 earlier messages were written into the Sent Items log"},
        {"earlier rows waiting",
         [why](int n) { return records::EarlierRowsEndText(0, n, why); },
         "1 earlier message waits for the Sent Items log: the disk failed",
         "3 earlier messages wait for the Sent Items log: the disk failed"},
        {"rows the disk did not confirm",
         [why](int n) { return records::UnsyncedText(static_cast<std::size_t>(n), why); },
         "1 sent message is in ", "3 sent messages are in "},
        {"rows neither store took, kept by the outbox",
         [why](int n) {
             records::StoredInOrder s;
             s.lost = n;
             s.why = why;
             s.lostInOutbox = true;
             return s.told();
         },
         "Neither the Sent Items log nor ", "Neither the Sent Items log nor "},
        {"rows neither store took",
         [why](int n) {
             records::StoredInOrder s;
             s.lost = n;
             s.why = why;
             return s.told();
         },
         "Neither the Sent Items log nor ", "Neither the Sent Items log nor "},
    };
    for (const CountText& row : rows) {
        SCOPED_TRACE(row.name);
        const QString one = row.text(1);
        const QString many = row.text(3);
        EXPECT_TRUE(one.startsWith(QLatin1String(row.one))) << one.toStdString();
        EXPECT_TRUE(many.startsWith(QLatin1String(row.many))) << many.toStdString();
        // The reason put in is the caller's; only our own words are judged.
        EXPECT_FALSE(PluralOfOne.match(QString(one).remove(why)).hasMatch()) << one.toStdString();
        EXPECT_TRUE(many.contains(QRegularExpression(QStringLiteral("\\b3 ")))) << many.toStdString();
    }
}

// The count helper itself, on our own plural sentences: the singular's words for one, the
// sentence unchanged for any other number.
struct CountCase {
    const char* plural;  // with "%1" for the number
    const char* one;
};

TEST(CountWords, APluralSentenceReadsInTheSingularForOneAndUnchangedForMore) {
    const CountCase cases[] = {
        {"%1 messages were not sent: they could not be kept.",
         "1 message was not sent: it could not be kept."},
        {"%1 appointment reminders have not been sent yet.\r\nThey are kept.",
         "1 appointment reminder has not been sent yet.\r\nIt is kept."},
        {"Neither the log nor the journal could take %1 sent messages: the service accepted "
         "them, so they were sent, but their record is lost.",
         "Neither the log nor the journal could take 1 sent message: the service accepted it, so "
         "it was sent, but its record is lost."},
        {"%1 sent messages are in the journal. Their record is written later.",
         "1 sent message is in the journal. Its record is written later."},
        {"Replies not collected: %1 rows wait in the journals beside the log",
         "Replies not collected: 1 row waits in the journals beside the log"},
        {"Messages: %1 still wait: the service is down",
         "Messages: 1 still waits: the service is down"},
        // A short word after the count that merely ends in "s" is no plural noun.
        {"Files taken: %1 as listed", "Files taken: 1 as listed"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.plural);
        const QString plural = QString::fromUtf8(c.plural);
        EXPECT_EQ(records::ForCount(1, plural.arg(1)).toStdString(), c.one);
        EXPECT_EQ(records::ForCount(2, plural.arg(2)), plural.arg(2));
        EXPECT_EQ(records::ForCount(0, plural.arg(0)), plural.arg(0));
    }
}

}  // namespace
