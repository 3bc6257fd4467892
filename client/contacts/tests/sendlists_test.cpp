/*
 * Checks the group-send and message-list functions of sendlists.h through tables of cases: who
 * qualifies for a group send and why others are left out, the box that lists them, template
 * merges, text dropped onto a group, and the reading of list text into phone and message entries
 * with their cut and run-on marks. Each test loops over its rows under SCOPED_TRACE, so a failure
 * names the row it came from. Two tests change process-wide state, the current account's
 * CountryZone and the default QLocale, and clear or reset it after their loop. One test writes
 * list files into a temporary current folder and reads them back through basGeneral::ReadTextFile
 * before parsing.
 */
#include "client/contacts/sendlists.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>

#include "client/messaging/servicesettings.h"
#include "client/records/basGeneral.h"
#include "platform/testsupport/outsidefiles.h"
#include "platform/testsupport/tempfolder.h"

using namespace contacts;

// Who is sent to is the phone-number library's reading in the account's country: a
// Singapore clinic's 8-digit mobiles go, and what is left out is named in that country.
TEST(GroupSend, WhoQualifies) {
    // Each row sets the account's zone, then asks both whether the member qualifies and what
    // reason, if any, says why it was left out.
    struct Case {
        const char* zone;
        const char* include;
        const char* phone;
        bool qualifies;
        const char* leftOut;  // chosen, yet not sent to: a part of the words naming it
    };
    // The rows show three rules. Only an include text exactly equal to "-1" counts as chosen, so
    // "1", "0" and "-1 " never qualify. A member who is not chosen gets no reason even when the
    // number is bad. An empty zone leaves every chosen member out, with a reason naming the unset
    // country code. A number written with its "+" for another country still qualifies, as the
    // "+64" row under zone "61" does.
    const Case cases[] = {
        {"61", "-1", "041234567", false, "not a valid phone number in Australia"},
        {"61", "-1", "0412345678", true, ""},
        {"61", "-1", " +61 412 345 678 ", true, ""},  // a plus sign and blanks
        {"61", "1", "0412345678", false, ""},         // ticked only as "-1"
        {"61", "0", "0412345678", false, ""},
        {"61", "0", "041234567", false, ""},     // not chosen: nothing to name
        {"61", "-1 ", "0412345678", false, ""},  // exact comparison
        {"61", "-1", "(04) 1234-567", false, "in Australia"},
        {"61", "-1", "", false, "There is no phone number."},
        {"61", "-1", "+64 21 123 4567", true, ""},
        {"65", "-1", "8123 4567", true, ""},
        {"65", "-1", "91234567", true, ""},
        {"65", "-1", "8123 456", false, "not a valid phone number in Singapore"},
        {"65", "-1", "0091 81234 56789", false, "an exit code of Singapore"},
        {"64", "-1", "021 123 4567", true, ""},
        {"1", "-1", "(650) 253-0000", true, ""},
        {"", "-1", "021 123 4567", false, "country code is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " / " + c.include + " / " + c.phone);
        // CountryZone is shared account state read by both calls; it is set for each row and
        // cleared after the loop so later tests don't inherit it.
        MSMS::CurrentAccount().CountryZone = QString::fromUtf8(c.zone);
        const QString include = QString::fromUtf8(c.include);
        const QString phone = QString::fromUtf8(c.phone);
        EXPECT_EQ(QualifiesForGroupSend(include, phone), c.qualifies);
        const QString why = GroupSendLeftOut(include, phone);
        // The reason is empty exactly when the row gives no fragment, so qualifying and unchosen
        // members must both return an empty reason.
        EXPECT_EQ(why.isEmpty(), !*c.leftOut) << why.toStdString();
        // QString::contains of an empty string is true, so this check only bites on rows that name
        // a fragment; matching a part lets the wording around it change.
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.leftOut))) << why.toStdString();
    }
    MSMS::CurrentAccount().CountryZone.clear();
}

// The left-out box names a short list whole; a long one by its first members and how many
// more, so it fits a screen however large the group.
TEST(GroupSend, TheLeftOutBoxNamesAFewAndCountsTheRest) {
    // members is the length of the left-out list. lines counts the box's CR LF-separated lines:
    // the heading plus one per member up to 20, so 20 members give 21. Past 20, three more lines
    // follow the first 20 names, so 21 and 1500 members alike give 1 + 20 + 3 = 24. The number in
    // more is the count beyond 20, for example 500 − 20 = 480, written with English digit grouping
    // as in 1,480.
    const struct {
        int members;
        int lines;         // of the box
        const char* more;  // "" when every member is named
    } cases[] = {
        {1, 2, ""},
        {20, 21, ""},
        {21, 24, "... and 1 more."},
        {500, 24, "... and 480 more."},
        {1500, 24, "... and 1,480 more."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        QStringList leftOut;
        // Every member's line is distinct ("Member0: why", "Member1: why", …), so the order check
        // below can catch a shifted or repeated line.
        for (int i = 0; i < c.members; ++i) leftOut << QStringLiteral("Member%1: why").arg(i);
        const QString box = GroupSendLeftOutBox(leftOut);
        const QStringList lines = box.split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.size(), c.lines) << box.toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("Members not sent to:"));
        // The names follow the heading in the list's order; std::min keeps the compared span
        // inside the box for short lists, where leftOut.mid(0, 20) is the whole list.
        EXPECT_EQ(lines.mid(1, std::min(c.members, 20)), leftOut.mid(0, 20));
        // This is trivially true for rows whose more is empty; for the others it checks the line
        // that gives the count.
        EXPECT_EQ(box.contains(QLatin1String(c.more)), true);
        if (*c.more) {
            // The last line gives the whole count, not the 20 shown: 1500 members read "All 1,500
            // are listed…", formatted here with an explicit English locale.
            EXPECT_EQ(lines.last(),
                      QStringLiteral("All %1 are listed in the error log (Setup, \"Trouble "
                                     "Shooting - Connection Logs\"), kept in the file \"Client "
                                     "Send Errors.Txt\".")
                          .arg(QLocale(QLocale::English).toString(c.members)));
        }
    }
}

TEST(GroupSend, MergeTable) {
    struct Case {
        const char* tpl;
        const char* surname;
        const char* expected;
    };
    // The rows show the rules. Tokens match only in their exact case, so <<firstname>> is left as
    // written. Each CR LF becomes "||", and trailing blanks go with the final line end. Tokens are
    // replaced one after the other, <<Title>> after <<Surname>>, so a surname of "<<Title>>" turns
    // into "Mrs". An empty template stays empty.
    const Case cases[] = {
        {"Dear <<Title>> <<Surname>>", "Smith", "Dear Mrs Smith"},
        {"Hi <<firstname>> <<Firstname>>", "Smith", "Hi <<firstname>> Ann"},  // other case kept
        {"Line one\r\nLine two  \r\n", "Smith", "Line one||Line two"},
        {"<<Surname>>!", "<<Title>>", "Mrs!"},  // replaced one after the other
        {"<<Salutation>>,\r\n<<Surname>>", "Smith", "Dear Ann,||Smith"},
        {"", "Smith", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tpl);
        // The arguments go in the order template, surname, first name, title, salutation, with
        // only the surname varying by row.
        EXPECT_EQ(MergeGroupTemplate(QString::fromUtf8(c.tpl), QString::fromUtf8(c.surname),
                                     QStringLiteral("Ann"), QStringLiteral("Mrs"),
                                     QStringLiteral("Dear Ann")),
                  QString::fromUtf8(c.expected));
    }
}

TEST(GroupSend, DroppedTextTable) {
    struct Case {
        const char* name;
        QString text;
        std::vector<std::array<QString, 3>> members;  // surname, first name, phone
    };
    // The rows show the layout. Lines end at CR or CR LF, and a last line without either is kept;
    // fields are split at tabs. When the two leading fields are empty, the third is a name: its
    // first word is the first name and the rest the surname, so "Mary Ann Smith" gives "Mary" and
    // "Ann Smith". Otherwise the first two fields are surname and first name, and a third field is
    // skipped. The last field is the phone with blanks removed. Lines with too few tabs, like
    // "hello world" or "\tshort", give no member.
    const std::vector<Case> cases{
        {"two lines",
         "\t\tAnn Lee\t0412 345 678\r\t\tBo\t0499000111\r",
         {{"Lee", "Ann", "0412345678"}, {"", "Bo", "0499000111"}}},
        {"three words", "\t\tMary Ann Smith\t0412345678\r", {{"Ann Smith", "Mary", "0412345678"}}},
        {"names given", "Lee\tAnn\tignored\t0412345678\r", {{"Lee", "Ann", "0412345678"}}},
        {"last line without CR kept",
         "\t\tAnn\t0411\r\t\tBo Ko\t0422",
         {{"", "Ann", "0411"}, {"Ko", "Bo", "0422"}}},
        {"CR LF line ends",
         "\t\tAnn\t0411\r\n\t\tBo\t0422\r\n",
         {{"", "Ann", "0411"}, {"", "Bo", "0422"}}},
        {"plain text and empty lines",
         "hello world\r\r\t\tAnn\t0411\r\tshort\r",
         {{"", "Ann", "0411"}}},
        {"nothing", "", {}},
        // A number with its country code keeps the "+": without it, the Cook Islands'
        // "+682 72431" would read as a number of the site's own country.
        {"country code",
         "\t\tTere\t+682 72431\r\t\tAnn\t +44 7911 123456\r",
         {{"", "Tere", "+68272431"}, {"", "Ann", "+447911123456"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = ParseGroupDrop(c.text);
        // ASSERT returns from the whole test, so a wrong count stops here before got[i] can run
        // past either list.
        ASSERT_EQ(got.size(), c.members.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].surname, c.members[i][0]);
            EXPECT_EQ(got[i].firstName, c.members[i][1]);
            EXPECT_EQ(got[i].phone, c.members[i][2]);
        }
    }
}

TEST(SimpleListFile, ParserTable) {
    struct Case {
        const char* name;
        QString text;
        // Each pair is the expected phone and message, in text order. In rows with a separator
        // before the quote, a doubled quote reads as one when every quote in the cell is doubled.
        // A cell that also holds lone quotes keeps each quote as written.
        std::vector<std::pair<QString, QString>> entries;
    };
    // An entry starts at a "+", and its phone is the digits after it, without the "+"; a heading
    // with no "+" gives no entry. The message opens at a quote, straight or typographic, placed
    // right after the digits or after a comma, semicolon or tab. It closes at a quote that ends a
    // line or the text. A quote of the other kind, or one with more text after it, belongs to the
    // message. With no closing quote the message runs on. Any line break inside a message reads as
    // CR LF. ^Z and NUL characters are passed over.
    const std::vector<Case> cases{
        {"heading and quoted lines",
         "Phone,Message\r\n+61412345678\"Hello there\"\r\n+0499\"Bye\"\r\n",
         {{"61412345678", "Hello there"}, {"0499", "Bye"}}},
        {"the quote after the comma opens the message", "+0412,\"Hi\"\r\n", {{"0412", "Hi"}}},
        {"line break inside a message", "+0412\"one\r\ntwo\"\r\n", {{"0412", "one\r\ntwo"}}},
        {"missing closing quote runs on",
         "+0411\"first\r\n+0422\"second\"\r\n",
         {{"0411", "first\r\n+0422\"second"}}},
        {"LF, CR and CR CR LF end entries too",
         "+0411\"one\"\n+0422\"two\"\r+0433\"three\"\r\r\n+0444\"four\"\n",
         {{"0411", "one"}, {"0422", "two"}, {"0433", "three"}, {"0444", "four"}}},
        {"line breaks of any kind in a message read as CR LF",
         "+0411\"a\nb\rc\r\r\nd\"\n",
         {{"0411", "a\r\nb\r\nc\r\nd"}}},
        {"plus without digits", "+\"hi\"\r\n", {{"", "hi"}}},
        {"last entry without quote and CR",
         "+0411\"one\"\r\n+0422\"two",
         {{"0411", "one"}, {"0422", "two"}}},
        {"last entry with its quote but no CR", "+0422\"two\"", {{"0422", "two"}}},
        {"digits at the very end", "+0411\"one\"\r\n+0422", {{"0411", "one"}, {"0422", ""}}},
        {"a plus inside a message", "+0411\"1+1=2\"\r\n", {{"0411", "1+1=2"}}},
        {"a typographic quote ending a line inside a straight-quoted message is text",
         QStringLiteral("+0411\"Reminder: \u201CBring your card\u201D\r\nSee you Tue\"\r\n"
                        "+0422\"two\"\r\n"),
         {{"0411", QStringLiteral("Reminder: \u201CBring your card\u201D\r\nSee you Tue")},
          {"0422", "two"}}},
        {"a straight quote ending a line inside a typographic-quoted message is text",
         QStringLiteral("+0411\u201CSay \"hi\"\r\nto Jo\u201D\r\n+0422\"two\"\r\n"),
         {{"0411", QStringLiteral("Say \"hi\"\r\nto Jo")}, {"0422", "two"}}},
        {"after a comma the message's own quote decides what closes it",
         QStringLiteral("+0411,\"Bring your \u201Ccard\u201D\r\nto the desk\"\r\n"),
         {{"0411", QStringLiteral("Bring your \u201Ccard\u201D\r\nto the desk")}}},
        {"a typographic quote at the file's end of a straight-quoted message stays",
         QStringLiteral("+0411\"Say \u201Chi\u201D"),
         {{"0411", QStringLiteral("Say \u201Chi\u201D")}}},
        {"nothing", "no entries here", {}},
        {"typographic quotes close an entry",
         QStringLiteral("+0411\u201Done\u201D\n+0422\u201Ctwo\u201D\r\n+0433\u201Ethree\u201C\r\n"),
         {{"0411", "one"}, {"0422", "two"}, {"0433", "three"}}},
        {"a typographic quote inside a message is text",
         QStringLiteral("+0411\"say \u201Chi\u201D to Jo\"\r\n"),
         {{"0411", "say \u201Chi\u201D to Jo"}}},
        {"^Z ends the text",
         QStringLiteral("+0411\"one\"\r\n+0422\"Bye\"\x1A"),
         {{"0411", "one"}, {"0422", "Bye"}}},
        {"an entry after a ^Z (a file added to a DOS-era one)",
         QStringLiteral("+0411\"one\"\r\n\x1A+0499\"two\"\r\n"),
         {{"0411", "one"}, {"0499", "two"}}},
        {"^Zs and NULs after the last entry",
         QStringLiteral("+0411\"one\"\r\n\x1A") + QChar(0) + QStringLiteral("\x1A"),
         {{"0411", "one"}}},
        {"a semicolon or a tab before the message's quote, as spreadsheets of other locales "
         "and their Unicode text write it",
         "+0411;\"Hallo, Anna\"\r\n+0422\t\"Hi\"\r\n",
         {{"0411", "Hallo, Anna"}, {"0422", "Hi"}}},
        {"a quote a spreadsheet's quoted cell writes twice is one quote",
         "+0411,\"She said \"\"bring the form\"\"\"\n+0422;\"\"\"Hi\"\" \"\"\"\"\"\n",
         {{"0411", "She said \"bring the form\""}, {"0422", "\"Hi\" \"\""}}},
        {"a quoted cell's line that ends in a quote written twice goes on",
         "+0411,\"Say \"\"yes\"\"\r\nor no\"\r\n",
         {{"0411", "Say \"yes\"\r\nor no"}}},
        {"an empty quoted cell", "+0411,\"\"\r\n", {{"0411", ""}}},
        {"a message whose quotes stand alone keeps them, as a list written by hand does",
         "+0411,\"She said \"bring the form\"\"\r\n+0422,\"Say \"\"hi\"\" or \"bye\"\"\r\n",
         {{"0411", "She said \"bring the form\""}, {"0422", "Say \"\"hi\"\" or \"bye\""}}},
        {"NULs and blank lines after the last entry",
         QStringLiteral("+0411\"one\"\r\n+0422\"two\"") + QString(3, QChar(0)) +
             QStringLiteral("\r\n\r\n"),
         {{"0411", "one"}, {"0422", "two"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = ParseMessageListText(c.text);
        // Stops the whole test on a wrong count before any indexing.
        ASSERT_EQ(got.size(), c.entries.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].phone, c.entries[i].first);
            EXPECT_EQ(got[i].message, c.entries[i].second);
        }
    }
}

// A copy that stopped short: the file ends inside its last entry, after the number or before the
// quote that closes a message a quote opened. A missing last line end alone cuts nothing.
TEST(SimpleListFile, AnEntryTheFileEndsInsideIsMarkedCut) {
    struct Case {
        const char* name;
        QString text;
        std::vector<bool> cut;
    };
    // An entry is cut when the text stops after its "+" or digits with no message. It is also cut
    // when the text stops inside a message a quote opened, including one that ends in a doubled
    // quote or a quote of the other kind. A message closed by its own quote, or one no quote
    // opened, is whole even with no line end after it.
    const std::vector<Case> cases{
        {"mid-message", "+0411\"one\"\r\n+0422\"Please do not come in until we", {false, true}},
        {"mid-message with a line end after it",
         "+0411\"one\"\r\n+0422\"Please do not\r\n",
         {false, true}},
        {"mid-number", "+0411\"one\"\r\n+0422", {false, true}},
        {"after the plus", "+0411\"one\"\r\n+", {false, true}},
        {"right after the opening quote", "+0411\"one\"\r\n+0422\"", {false, true}},
        {"a typographic quote inside a straight-quoted message that never closes",
         QStringLiteral("+0411\"Say \u201Chi\u201D"),
         {true}},
        {"a spreadsheet's quoted cell ending in a quote written twice",
         "+0411,\"Say \"\"yes\"\"",
         {true}},
        {"whole, without the last line end", "+0411\"one\"\r\n+0422\"two\"", {false, false}},
        {"a quoted cell, whole", "+0411,\"Hi\"", {false}},
        {"typographic quotes, whole", QStringLiteral("+0411\u201Cone\u201D"), {false}},
        {"no quote opened the message", "+0411,Hi", {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> got;
        // The flags are collected one per entry in order, so the comparison also checks how many
        // entries were found.
        for (const MessageListEntry& e : ParseMessageListText(c.text)) got.push_back(e.cut);
        EXPECT_EQ(got, c.cut);
    }
}

// Lists as editors save them, read as the window reads them: every line end, coding and mark,
// alone and joined.
TEST(SimpleListFile, ReadsEveryLineEndCodingAndJoinedFile) {
    // The lines hold accented letters and a euro sign, which every coding must carry, and one
    // message broken over two lines that must come back as a single message.
    const QStringList lines = {
        QStringLiteral("Phone,Message"),
        QStringLiteral("+61412000001\"Hello Alice, caf\u00e9\""),
        QStringLiteral("+61412000002\"Hi Zo\u00eb \u20ac5\""),
        QStringLiteral("+61412000003\"line one"),
        QStringLiteral("line two\""),
    };
    // The heading gives no entry, and the broken message is joined with CR LF.
    const std::vector<std::pair<QString, QString>> one = {
        {"61412000001", "Hello Alice, caf\u00e9"},
        {"61412000002", "Hi Zo\u00eb \u20ac5"},
        {"61412000003", "line one\r\nline two"},
    };
    // Two joined files must read as both lists in order, with the second file's heading skipped
    // like the first.
    auto twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    testsupport::TempCurrentFolder dir;
    // A folder of its own: the working folder holds only the program's files.
    QDir().mkpath(dir.file(QStringLiteral("lists")));
    const QString path = dir.file(QStringLiteral("lists/list.csv"));
    // Each call writes the bytes over the same file, truncating what was there, then reads them
    // back through basGeneral::ReadTextFile and parses the decoded text. A failed open is
    // reported, but the read still runs.
    const auto read = [&](const QByteArray& bytes) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        std::vector<std::pair<QString, QString>> out;
        for (const MessageListEntry& e : ParseMessageListText(basGeneral::ReadTextFile(path)))
            out.emplace_back(e.phone, e.message);
        return out;
    };
    // Each form gives its own bytes for the same lines. With false the file is built without its
    // last line end, as the vCard reader's test of these forms describes, and the last entry must
    // still read whole.
    for (const testsupport::OutsideForm& form : testsupport::AllOutsideForms()) {
        SCOPED_TRACE(form.name().toStdString());
        EXPECT_EQ(read(form.file(lines)), one);
        EXPECT_EQ(read(form.file(lines, false)), one);
        // The second copy's bytes start right after the first copy's last line end.
        EXPECT_EQ(read(testsupport::Joined({form.file(lines), form.file(lines)})), twice);
    }
}

// Entries that ran into each other, or a number written with blanks, are told apart from
// well-formed ones, so the window can refuse the file rather than send one patient's text to
// another.
TEST(SimpleListFile, AnEntryHoldingAnotherEntrysStartIsMarked) {
    const struct {
        const char* name;
        QString text;
        // An entry is marked when a line of its message starts like an entry, "+digits" then a
        // quote with or without a comma, semicolon or tab. It is also marked when its number holds
        // blanks or dashes, or when lines of "+number", a separator and unquoted text follow each
        // other and read as one entry. A "+number" with a separator but no quote inside a message
        // is text, and so is a plus followed by blanks. A message line that ends in a quote and
        // has more text after it marks the entry too, as the "take two tablets" rows show.
        std::vector<bool> runOn;
    } cases[] = {
        {"closing quote missing", "+0411\"first\r\n+0422\"second\"\r\n", {true}},
        {"comma layout run on", "+0411,\"first\r\n+0422,\"second\"\r\n", {true}},
        {"number with blanks", "+61 412 000 001,\"Hi\"\r\n", {true}},
        {"number with dashes", "+61-412-000-001\"Hi\"\r\n", {true}},
        {"a number and a comma starting a message's second line is text",
         "+0411\"Call us on\r\n+61299990000, or reply\"\r\n",
         {false}},
        {"the same after a comma and a quote",
         "+0411,\"Call us on\r\n+61299990000, or reply\"\r\n",
         {false}},
        {"an entry of the comma and quote layout inside a message",
         "+0411\"first\r\n+0422,\"second\"\r\n",
         {true}},
        {"a plus in a message's second line is text",
         "+0411\"call\r\n+61 2 9999 0000 today\"\r\n",
         {false}},
        {"well formed", "+0411\"one\"\r\n+0422,\"two\"\r\n", {false, false}},
        {"typographic closing quote missing",
         QStringLiteral("+0411\u201Cfirst\r\n+0422\u201Csecond\u201D\r\n"),
         {true}},
        {"a spreadsheet's two columns", "+0411,first\r\n+0422,second\r\n+0433,third\r\n", {true}},
        {"a spreadsheet's two columns with semicolons", "+0411;first\r\n+0422;second\r\n", {true}},
        {"a spreadsheet's two columns as Unicode text", "+0411\tfirst\n+0422\tsecond\n", {true}},
        // A German spreadsheet's export quotes only the cells that need it.
        {"an entry with a semicolon and a quote inside a message",
         "+61412345678;Hi Anna, see you at 10:30.\n"
         "+61412345679;\"She said \"\"bring the form\"\"\"\n",
         {true}},
        {"a number and a semicolon starting a message's line is text",
         "+0411;\"Call us on\r\n+61299990000; or reply\"\r\n",
         {false}},
        {"a message line ending in a quotation, then the message's last line",
         "+0411,\"He said \"take two tablets\"\r\nand rest tomorrow\"\r\n+0422,\"two\"\r\n",
         {true, false}},
        {"the same with the quote right after the number",
         "+0411\"He said \"take two tablets\"\r\nand rest tomorrow\"\r\n",
         {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> got;
        for (const MessageListEntry& e : ParseMessageListText(c.text)) got.push_back(e.runOn);
        EXPECT_EQ(got, c.runOn);
    }
}

// A list of the layout the help shows with a comma: "+number,"message"". Every message is its
// text, neither quote kept.
TEST(SimpleListFile, TheQuoteAfterTheCommaOpensTheMessage) {
    // The same number is on every line, and every message holds a comma: the comma after the
    // number separates, while the ones in the text stay text.
    QString text;
    for (int n = 1; n <= 200; ++n)
        text += QStringLiteral(
                    "+61420000000,\"Reminder %1: your visit is tomorrow, please confirm.\"\r\n")
                    .arg(n);
    const auto got = ParseMessageListText(text);
    ASSERT_EQ(got.size(), 200u);
    for (int n = 1; n <= 200; ++n) {
        EXPECT_EQ(got[std::size_t(n - 1)].message,
                  QStringLiteral("Reminder %1: your visit is tomorrow, please confirm.").arg(n));
        // No entry runs on, although each one repeats the number and contains a comma.
        EXPECT_FALSE(got[std::size_t(n - 1)].runOn);
    }
}

TEST(SimpleListFile, AFileOfFortyKilobytesIsReadWhole) {
    QString text = QStringLiteral("Numbers and messages\r\n");
    int n = 0;
    // The loop stops once the text reaches 40 × 1024 = 40,960 characters, so n is the number of
    // entries written.
    while (text.size() < 40 * 1024)
        text += QStringLiteral("+0412%1\"Message number %1 of the list\"\r\n")
                    .arg(n++, 6, 10, QLatin1Char('0'));
    const auto got = ParseMessageListText(text);
    ASSERT_EQ(int(got.size()), n);
    // The last entry is checked, because a read that stopped early would lose it or cut it short.
    EXPECT_EQ(got.back().phone, QStringLiteral("0412%1").arg(n - 1, 6, 10, QLatin1Char('0')));
    EXPECT_EQ(got.back().message,
              QStringLiteral("Message number %1 of the list").arg(n - 1, 6, 10, QLatin1Char('0')));
}

// Both CR LF and a bare LF become "||", and the trailing blank goes with the last line end: "three
// \r\n" gives "three".
TEST(SimpleListFile, MessageTextForTheService) {
    EXPECT_EQ(SimpleListMessageText(QStringLiteral("one\r\ntwo\nthree \r\n")),
              QStringLiteral("one||two||three"));
}

TEST(Builder, MergeTableWithTheLocalePinned) {
    // The default locale decides the day name, "Wed" for 5 June 2024 in English. It is pinned here
    // and reset to C at the end, so other tests keep the C locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    struct Case {
        const char* name;
        QString tpl;
        QString time;
        QString dateText;
        QDate day;
        QString expected;
    };
    // <<ToName>> takes the name trimmed, so "  Ann " gives "Ann". <<Date>> takes the date text as
    // given, while <<Day>> comes from the QDate and is empty when that date is invalid.
    // <<Duration>> is "45 min" in every row, and tokens match only in their exact case.
    const std::vector<Case> cases{
        {"golden", "Hi <<ToName>> at <<Time>>, <<Day>> <<Date>>", "10:30", "05/06/2024",
         QDate(2024, 6, 5), "Hi Ann at 10:30, Wed 05/06/2024"},
        {"invalid date merges empty", "<<Day>>|<<Date>>|<<Duration>>", "", "", QDate(), "||45 min"},
        {"no pick", "At <<Time>> ", "", "05/06/2024", QDate(2024, 6, 5), "At "},
        {"case kept", "<<time>> <<Time>>", "9:00", "", QDate(), "<<time>> 9:00"},
        {"empty template", "", "9:00", "", QDate(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MergeBuilderTemplate(c.tpl, c.time, QStringLiteral("45 min"),
                                       QStringLiteral("  Ann "), c.dateText, c.day),
                  c.expected);
    }
    QLocale::setDefault(QLocale::c());
}
