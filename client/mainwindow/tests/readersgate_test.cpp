// Every reader of messages other programs write, fed the files those programs write, hands the
// sender only what the gate lets through: each text whole, to its own number, and nothing else.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/contacts/sendlists.h"
#include "client/contacts/vcard.h"
#include "client/messaging/messagegate.h"
#include "client/messaging/phonenumbers.h"
#include "client/records/basGeneral.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/pickupfile.h"
#include "platform/testsupport/tempfolder.h"

namespace {

// Chooses which of the three file readers throughTheGate runs on a file: each case in the tests
// below names one.
enum class Reader { Pickup, SimpleList, VCard };

// What one file yields once read and passed through the gate. Two outcomes are equal only when the
// same texts went to the same numbers in the same order and the same count was stopped.
struct Outcome {
    QStringList sent;  // "phone|text" of what passes the gate, in file order
    int stopped = 0;   // what the gate or the reader's own check stops

    // Lets EXPECT_EQ compare a whole Outcome against a case's expected one in a single check.
    bool operator==(const Outcome& o) const { return sent == o.sent && stopped == o.stopped; }
};

// Lets googletest print an Outcome in a failure message: the sent entries joined with " / ", then
// the stopped count.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.sent.join(QStringLiteral(" / ")).toStdString() << " (stopped " << o.stopped << ")";
}

// The array size N counts the literal's terminating NUL.
template <std::size_t N>
QByteArray bytesOf(const char (&s)[N]) {
    // Taking N - 1 bytes keeps NULs inside the literal and drops only the final one. Building the
    // QByteArray from a plain const char* would stop at the first NUL. The "NULs and blank lines
    // at the end" case needs that tail written out.
    return QByteArray(s, qsizetype(N - 1));
}

// Builds a file as a UTF-16 text writer would. Two marker bytes come first, then the string's raw
// UTF-16 code units in the machine's own byte order.
QByteArray utf16(const QString& text) {
    QByteArray out("\xFF\xFE");
    // Each UTF-16 code unit is two bytes, so a QString of size n appends 2n bytes.
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

// Reads the file at path with the chosen reader and offers each message to the gate. A message
// passes only if MSMS::GateRefusal gives back an empty reason. Refusals by the gate and by the
// reader's own checks both add to stopped. The simple-list path can also refuse a whole file, and
// then every entry it parsed counts as stopped.
Outcome throughTheGate(Reader reader, const QString& path) {
    Outcome out;
    // Stores a message that passes as "phone|text". The tests can then compare numbers and texts
    // together, and the second test can split the number back off.
    const auto pass = [&](const QString& phone, const QString& text) {
        if (MSMS::GateRefusal(phone, text).isEmpty())
            out.sent << phone + u'|' + text;
        else
            ++out.stopped;
    };
    switch (reader) {
        case Reader::Pickup: {
            // The second argument is passed as the name the file is read under. It matches the
            // Send1.csv the tests write to.
            const reminders::PickupFile file =
                reminders::ReadPickupFile(path, QStringLiteral("Send1.csv"));
            for (const reminders::PickupRecord& r : file.records)
                pass(r.toPhone, reminders::ServiceMessageText(r.message));
            // Records the reader set aside and records it refused are added to what the gate
            // stopped. In the "short record, unquoted comma, date of no day, emoji" case, the four
            // records after the first are all expected stopped, whichever of the three counters
            // holds each.
            out.stopped += int(file.stopped.size()) + int(file.refusedCount);
            break;
        }
        case Reader::SimpleList: {
            // ReadTextFile fills this vector when the file is not in the expected character set. A
            // non-empty vector is all the check below needs.
            std::vector<qsizetype> otherCodePage;
            const auto entries =
                contacts::ParseMessageListText(basGeneral::ReadTextFile(path, &otherCodePage));
            // A file of a DOS or Mac character set is refused whole.
            if (!otherCodePage.empty()) {
                // Stopped is set to the entry count, not added to, and nothing is offered to the
                // gate. In the Mac OS Roman case two entries are parsed, so the outcome is nothing
                // sent and 2 stopped.
                out.stopped = int(entries.size());
                break;
            }
            // Entries that ran into each other, or a file cut inside its last entry, make the
            // window refuse the whole file.
            if (std::any_of(entries.begin(), entries.end(),
                            [](const contacts::MessageListEntry& e) { return e.runOn || e.cut; })) {
                // For example, the "copy stopped mid-message" case parses two entries, the second
                // cut. Both count as stopped, even though the first one is whole.
                out.stopped = int(entries.size());
                break;
            }
            // Only reached when every entry is whole and the file's character set is the expected
            // one. Each entry's phone then goes to the gate with the text as SimpleListMessageText
            // gives it.
            for (const contacts::MessageListEntry& e : entries)
                pass(e.phone, contacts::SimpleListMessageText(e.message));
            break;
        }
        case Reader::VCard: {
            QFile f(path);
            // A file that cannot be opened gives an empty Outcome: nothing sent and nothing
            // stopped.
            if (!f.open(QIODevice::ReadOnly)) break;
            // Each card goes to the gate with its Mobile number and a greeting built from its
            // FullName. A card whose mobile the gate refuses counts as stopped.
            for (const vcard::Card& c : vcard::Parse(f.readAll()))
                pass(c.Mobile, QStringLiteral("Hello ") + c.FullName);
            break;
        }
    }
    return out;
}

// The file at `path` written with `bytes`, read by `reader`.
Outcome writtenThroughTheGate(Reader reader, const QString& path, const QByteArray& bytes) {
    // Every case reuses the same path, so each write must replace what the previous case left.
    QFile f(path);
    // Truncate keeps a shorter file from ending in the tail of the previous case's longer one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // The file is closed before the read, so the reader sees every byte written.
    return throughTheGate(reader, path);
}

TEST(ReadersThroughTheGate, EachReaderHandsOverOnlyWholeMessagesToTheirOwnNumbers) {
    // The files of these cases are an Australian site's.
    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
    struct Case {
        const char* writer;
        Reader reader;
        QByteArray file;
        Outcome outcome;
    };
    // Pickup files hand over each number exactly as the cell holds it, with its trunk 0.
    const QStringList three = {"0412000001|Hi Ann, your visit is at 9:30",
                               "0412000002|Caf\u00e9 at 10", "0412000003|Bye"};
    // The simple-list reader hands over the same numbers with the country code and no leading "+".
    // For example, "+61412000001" in the file is expected as "61412000001".
    const QStringList listThree = {"61412000001|Hi Ann, your visit is at 9:30",
                                   "61412000002|Caf\u00e9 at 10", "61412000003|Bye"};
    const std::vector<Case> cases = {
        {"pickup: LibreOffice, ';', all quoted",
         Reader::Pickup,
         "\"P1\";\"0412000001\";\"Ann\";\"\";\"Hi Ann, your visit is at 9:30\"\n"
         "\"P2\";\"0412000002\";\"Zo\xC3\xAB\";\"\";\"Caf\xC3\xA9 at 10\"\n"
         "\"P3\";\"0412000003\";\"Bo\";\"\";\"Bye\"\n",
         {three, 0}},
        {"pickup: Excel Unicode Text",
         Reader::Pickup,
         utf16(QStringLiteral("P1\t0412000001\tAnn\t\tHi Ann, your visit is at 9:30\r\n"
                              "P2\t0412000002\tZo\u00eb\t\tCaf\u00e9 at 10\r\n"
                              "P3\t0412000003\tBo\t\tBye\r\n")),
         {three, 0}},
        {"pickup: sep= line, ^Z at the end",
         Reader::Pickup,
         "sep=,\r\nP1,0412000001,Ann,,\"Hi Ann, your visit is at 9:30\"\r\n"
         "P2,0412000002,Zo\xEB,,Caf\xE9 at 10\r\nP3,0412000003,Bo,,Bye\x1A",
         {three, 0}},
        {"pickup: NULs and blank lines at the end",
         Reader::Pickup,
         bytesOf("P1,0412000001,Ann,,\"Hi Ann, your visit is at 9:30\"\r\n"
                 "P2,0412000002,Zo\xEB,,Caf\xE9 at 10\r\nP3,0412000003,Bo,,Bye\r\n\r\n\0\0"),
         {three, 0}},
        {"pickup: a short record, an unquoted comma, a date of no day, an emoji",
         Reader::Pickup,
         "P1,0412000001,Ann,,\"Hi Ann, your visit is at 9:30\"\r\nP4,0412000004\r\n"
         "P5,0412000005,Cy,,Hi Cy, see you Tuesday\r\nP6,0412000006,Di,13/15/2026 9:30 AM,Hi\r\n"
         "P7,0412000007,Ed,,Cake \xF0\x9F\x8E\x82\r\n",
         {{"0412000001|Hi Ann, your visit is at 9:30"}, 4}},
        {"simple list: TextEdit smart quotes",
         Reader::SimpleList,
         "+61412000001\xE2\x80\x9DHi Ann, your visit is at 9:30\xE2\x80\x9D\n"
         "+61412000002\xE2\x80\x9C"
         "Caf\xC3\xA9 at 10\xE2\x80\x9D\n"
         "+61412000003\xE2\x80\x9C"
         "Bye\xE2\x80\x9D\n",
         {listThree, 0}},
        {"simple list: Notepad ANSI with Word's quotes",
         Reader::SimpleList,
         "+61412000001\x93Hi Ann, your visit is at 9:30\x94\r\n"
         "+61412000002\x93"
         "Caf\xE9 at 10\x94\r\n+61412000003\x93"
         "Bye\x94\r\n",
         {listThree, 0}},
        {"simple list: ^Z after the last quote",
         Reader::SimpleList,
         "+61412000001\"Hi Ann, your visit is at 9:30\"\r\n"
         "+61412000002\"Caf\xE9 at 10\"\r\n+61412000003\"Bye\"\x1A",
         {listThree, 0}},
        {"simple list: Excel's two columns",
         Reader::SimpleList,
         "+61412000001,Hi Ann\r\n+61412000002,Hi Bo\r\n+61412000003,Bye\r\n",
         {{}, 1}},
        {"simple list: a copy stopped mid-message, no closing quote, no line end",
         Reader::SimpleList,
         "+61412000001\"Hi Ann, your visit is at 9:30\"\r\n"
         "+61412000002\"The clinic is closed. Please do not come in until we",
         {{}, 2}},
        {"simple list: a copy stopped mid-number",
         Reader::SimpleList,
         "+61412000001\"Hi Ann, your visit is at 9:30\"\r\n+614120",
         {{}, 2}},
        {"pickup: a DOS program's CP850",
         Reader::Pickup,
         "P1,0412000001,Ann,,Caf\x82 d\x82j\x85 vu\r\nP2,0412000002,Bo,,Bye\r\n",
         {{"0412000002|Bye"}, 1}},
        {"simple list: TextEdit's Western (Mac OS Roman)",
         Reader::SimpleList,
         "+61412000001\"Caf\x8E d\x8Ej\x88 vu \xD0 don\xD5t forget \xD2"
         "form 2\xD3\"\r\n+61412000002\"Bye\"\r\n",
         {{}, 2}},
        {"simple list: text written apart, as macOS copies it, goes composed",
         Reader::SimpleList,
         "+61412000001\"Cafe\xCC\x81 at 10\"\r\n",
         {{"61412000001|Cafe\u0301 at 10"}, 0}},
        {"vCard: an Apple card whose only mobile is labelled in words, and an extension",
         Reader::VCard,
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nitem1.TEL;type=pref:+61 412 000 "
         "001\r\nitem1.X-ABLabel:Work mobile\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nTEL;TYPE=CELL:+61 412 000 002;ext=99\r\n"
         "END:VCARD\r\n",
         {{"+61 412 000 001|Hello Ann Lee"}, 1}},
        {"simple list: an emoji",
         Reader::SimpleList,
         "+61412000001\"Hi Ann, your visit is at 9:30\"\r\n+61412000002\"Cake "
         "\xF0\x9F\x8E\x82\"\r\n",
         {{"61412000001|Hi Ann, your visit is at 9:30"}, 1}},
        {"vCard: a mobile, and a card whose number is too short",
         Reader::VCard,
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+61 412 000 "
         "001\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\nTEL;TYPE=CELL:12345\r\nEND:VCARD\r\n",
         {{"+61 412 000 001|Hello Ann Lee"}, 1}},
    };
    // One folder serves every case below; only the file's contents change between cases.
    testsupport::TempCurrentFolder dir;
    // Files dropped by other programs live in an exchange folder, never loose in the working one.
    const QString path = dir.file(QStringLiteral("Send/Send1.csv"));
    // The Send folder has to exist before the first write, or every case would fail to open its
    // file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    for (const Case& c : cases) {
        // Tags any failure with the writer's description, so the failing case can be found among
        // the many.
        SCOPED_TRACE(c.writer);
        // Each case compares both the messages sent and the count stopped as one Outcome.
        EXPECT_EQ(writtenThroughTheGate(c.reader, path, c.file), c.outcome);
    }
}

// Numbers as people in other countries write them, in a message file and in the simple list:
// each goes to the number meant, in its international form, or is named and not sent.
TEST(ReadersThroughTheGate, EachNumberGoesToTheNumberMeantOrIsNamed) {
    // The files of these cases are an Australian site's.
    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
    // Unlike the first test, each number here is compared in its normalised form, so the differing
    // ways each reader hands over a number drop out.
    struct Case {
        const char* writer;
        Reader reader;
        QByteArray file;
        // Each entry is what MSMS::NormalisePhoneNumber makes of a number that passed. For
        // example, "+61 0412 345 601" is expected as "61412345601", with the trunk 0 after the
        // country code gone.
        QStringList line;  // the request line's digits of what passes
        // In the North American case, four of the five numbers are stopped. Only the plain "0412
        // 345 605" passes.
        int stopped;
    };
    const std::vector<Case> cases = {
        {"pickup: pandas to_csv of an int64 phone column",
         Reader::Pickup,
         "id,phone,name,when,text\nP1,412000001,Ann,,Hi\nP2,298765403,Bo,,Hi\n",
         {"61412000001", "61298765403"},
         1},
        {"pickup: the country code before the number as people know it",
         Reader::Pickup,
         "P1,+61 0412 345 601,A,,Hi\r\nP2,61 0412 345 603,B,,Hi\r\n"
         "P3,+61 (04) 1234 5602,C,,Hi\r\nP4,+44 07911 123 456,D,,Hi\r\n"
         "P5,0044 07911 123 457,E,,Hi\r\nP6,+44 07700 900 004,F,,Hi\r\n",
         {"61412345601", "61412345603", "61412345602", "447911123456", "447911123457"},
         1},
        {"pickup: an alternative ending in the same cell, the North American way out",
         Reader::Pickup,
         "P1,02 9876 5401 / 02,A,,Hi\r\nP2,0412 345 602 / 603,B,,Hi\r\n"
         "P3,0412 345 603 - 04,C,,Hi\r\nP4,011 61 412 345 626,D,,Hi\r\n"
         "P5,0412 345 605,E,,Hi\r\n",
         {"61412345605"},
         4},
        {"simple list: the country code before the trunk 0",
         Reader::SimpleList,
         "+610412345601\"Hi\"\r\n+4407911123456\"Hi\"\r\n+0412345602\"Hi\"\r\n"
         "+4407700900004\"Hi\"\r\n+61041234560303\"Hi\"\r\n",
         {"61412345601", "447911123456", "61412345602"},
         2},
    };
    // The same single-folder arrangement as the first test; each case rewrites the same file.
    testsupport::TempCurrentFolder dir;
    const QString path = dir.file(QStringLiteral("Send/Send1.csv"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        const Outcome outcome = writtenThroughTheGate(c.reader, path, c.file);
        QStringList line;
        for (const QString& sent : outcome.sent)
            line << MSMS::NormalisePhoneNumber(sent.section(u'|', 0, 0));
        EXPECT_EQ(line, c.line);
        // Stopped is checked separately, so a case fails on either wrong numbers or a wrong count.
        EXPECT_EQ(outcome.stopped, c.stopped);
    }
}

}  // namespace
