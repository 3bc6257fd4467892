/*
 * Tests the CSV reader by writing byte files into a temporary current folder and reading them
 * back. Each test names a file with setFilename, optionally asks for the separator to be taken
 * from the file, then calls LoadNextLine until it returns false. After each true call, FieldCount
 * and the 1-based GetField give the record, and QuoteNeverClosed, FieldQuoted, RecordLine and
 * UnclosedQuoteLine describe it. Table tests loop over cases through two helpers: readRecords,
 * which keeps the default separator, and readWithFoundSeparator, which asks for detection. Message
 * boxes are checked through a MsgBoxScript, and the memory test re-runs this binary as a child
 * under an allocation cap.
 */
#include "client/records/clsCSV_Read.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "platform/testsupport/outsidefiles.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

namespace {

using Records = std::vector<QStringList>;

// One table row: a case name for failure output, the exact bytes written to disk, and the records
// expected back.
struct CsvCase {
    const char* name;
    QByteArray file;
    Records records;  // the fields GetField gives, record by record
};

// The bytes of a literal, NULs and all.
template <std::size_t N>
QByteArray raw(const char (&s)[N]) {
    // N counts the literal's closing NUL, so N - 1 keeps every byte written in it; building from
    // pointer and length keeps embedded NULs. For example, raw("a\0b") gives 3 bytes where a plain
    // const char* would stop at 1.
    return QByteArray(s, qsizetype(N - 1));
}

// As a void helper, a failed ASSERT here returns from this function only, so the calling test goes
// on and reads whatever the file holds.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Truncate matters because every case of a table writes the same path; without it, a shorter
    // case would leave the tail of the previous case's bytes.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Reads every record with the reader's own separator, checks out-of-range field indexes on each,
// and can hand back the field count seen once the end is reached.
Records readRecords(const QString& path, int* lastFieldCount = nullptr) {
    clsCSV_Read reader;
    reader.setFilename(path);
    Records out;
    while (reader.LoadNextLine()) {
        QStringList fields;
        // Fields run from 1 to FieldCount inclusive; a record of zero fields gives an empty list.
        for (int i = 1; i <= reader.FieldCount(); ++i) fields << reader.GetField(i);
        // Index 0, a negative index and one past the count are all out of range and must give an
        // empty string rather than fail.
        EXPECT_EQ(reader.GetField(0), QString());
        EXPECT_EQ(reader.GetField(-1), QString());
        EXPECT_EQ(reader.GetField(reader.FieldCount() + 1), QString());
        out.push_back(fields);
        // Stops collecting after 101 records, so a reader that never reports its end cannot loop
        // forever; the files given to this helper hold far fewer.
        if (out.size() > 100) break;
    }
    // Once LoadNextLine has returned false, a further call must return false too.
    EXPECT_FALSE(reader.LoadNextLine());  // stays at the end
    // Taken after the end was reported, so it is the count the reader still holds for the last
    // record read; LastRecordStaysAfterTheEnd relies on this.
    if (lastFieldCount) *lastFieldCount = reader.FieldCount();
    return out;
}

// The records of a file read with the separator it names or uses, which `separator` is set to;
// none of them follows a quote never closed.
Records readWithFoundSeparator(const QString& path, QString* separator) {
    clsCSV_Read reader;
    // Detection is requested before the file is named, the order every caller here uses.
    reader.setSeparatorFromFile(true);
    reader.setFilename(path);
    Records out;
    while (reader.LoadNextLine()) {
        QStringList fields;
        for (int i = 1; i <= reader.FieldCount(); ++i) fields << reader.GetField(i);
        out.push_back(fields);
        // Checked after each record, so any record that follows a quote the file ended inside
        // fails the case; every file given to this helper closes its quotes.
        EXPECT_FALSE(reader.QuoteNeverClosed());
    }
    *separator = reader.FieldSeperator();
    // The separator is taken after the last LoadNextLine, so it is the one the whole file was read
    // with.
    return out;
}

// Each case is written to the same path, then read whole; a mismatch reports the case name.
TEST(CsvReader, ReadsRecordsAndFieldsAsTheReminderLoaderExpects) {
    // A quote opens a quoted field only at its start, a doubled quote inside it is one quote, and
    // line breaks inside quotes come back as CR LF whatever their form. Outer blanks are trimmed,
    // and a quote never closed stays text without swallowing the records after it.
    const std::vector<CsvCase> cases = {
        {"plain", "a,b,c\r\n", {{"a", "b", "c"}}},
        {"empty middle field", "a,,c\n", {{"a", "", "c"}}},
        {"separator in quotes", "\"a,b\",c\r\n", {{"a,b", "c"}}},
        {"quoted quotes", "x,\"\"\"hi\"\"\",y\r\n", {{"x", "\"hi\"", "y"}}},
        {"line break in quotes",
         "1,\"line one\r\nline two\",x\r\n",
         {{"1", "line one\r\nline two", "x"}}},
        {"bare LF in quotes becomes CR LF", "1,\"a\nb\"\n", {{"1", "a\r\nb"}}},
        {"blanks trimmed outside, kept inside", "  a  ,\"  x  y  \" , b\r\n", {{"a", "x  y", "b"}}},
        {"empty line", "a\r\n\r\nb\r\n", {{"a"}, {}, {"b"}}},
        {"no final line end", "1,2\r\nlast,line", {{"1", "2"}, {"last", "line"}}},
        {"CR alone ends a record", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
        {"CR CR LF is one line end", "a,b\r\r\nc,d\r\r\n", {{"a", "b"}, {"c", "d"}}},
        {"line ends of every kind in quotes become CR LF",
         "1,\"a\rb\r\r\nc\nd\"\r",
         {{"1", "a\r\nb\r\nc\r\nd"}}},
        {"a mark in the middle of a record is left out", "a\xef\xbb\xbf,b\n", {{"a", "b"}}},
        {"a quote never closed is text and the records after it are records",
         "a,\"b\nc,d\ne\n",
         {{"a", "\"b"}, {"c", "d"}, {"e"}}},
        {"doubled quote inside quotes", "\"say \"\"hi\"\"\",2\n", {{"say \"hi\"", "2"}}},
        {"empty quoted field", "a,\"\",c\n", {{"a", "", "c"}}},
        {"field of one quote", "\"\"\"\",x\n", {{"\"", "x"}}},
        {"quotes inside a field are text", "ab\"c,d\"e,f\n", {{"ab\"c", "d\"e", "f"}}},
        {"five pickup fields",
         "17,0412345678,Jo Smith,2024-03-05 14:07,\"Hi Jo, see you\"\r\n",
         {{"17", "0412345678", "Jo Smith", "2024-03-05 14:07", "Hi Jo, see you"}}},
        {"marker texts are text",
         "_datadelim_,\"x_dataquote_y,_datadelim_\"\n",
         {{"_datadelim_", "x_dataquote_y,_datadelim_"}}},
        {"windows-1252 file", "caf\xe9,\x80\n", {{"caf\u00e9", "\u20ac"}}},
        {"utf-8 file with BOM",
         "\xef\xbb\xbf"
         "caf\xc3\xa9,x\n",
         {{"caf\u00e9", "x"}}},
        {"empty file", "", {}},
        // A UTF-8 file another program added a line to in its ANSI code page.
        {"utf-8 file with one windows-1252 line",
         "1,Zo\xc3\xab\r\n2,Ren\xe9"
         "e\r\n3,Caf\xc3\xa9\r\n",
         {{"1", "Zo\u00eb"}, {"2", "Ren\u00e9e"}, {"3", "Caf\u00e9"}}},
        {"windows-1252 record of two lines in a marked utf-8 file",
         "\xef\xbb\xbf"
         "1,\"Ren\xe9"
         "e\n\x93hi\x94\"\n2,\xe2\x82\xac\n",
         {{"1", "Ren\u00e9e\r\n\u201chi\u201d"}, {"2", "\u20ac"}}},
    };
    // dir.file gives a path inside the temporary folder, which every name here is resolved in.
    testsupport::TempCurrentFolder dir;
    for (const CsvCase& c : cases) {
        const QString path = dir.file(QStringLiteral("pickup.csv"));
        writeFile(path, c.file);
        const Records got = readRecords(path);
        EXPECT_EQ(got, c.records) << c.name;
    }
}

// Pickup files as other programs save them: every line end, coding and mark, alone and joined.
TEST(CsvReader, ReadsEveryLineEndCodingAndJoinedFile) {
    // The third line opens a quoted field that the fourth line closes, so four lines make three
    // records.
    const QStringList lines = {
        QStringLiteral("P1,+61412000001,Alice \u00c1vila,,message 1 caf\u00e9"),
        QStringLiteral("\"P2\",\"+61412000002\",\"Zo\u00eb\",\"\",\"message, 2 \u20ac\""),
        QStringLiteral("P3,+61412000003,Bob,,\"two"),
        QStringLiteral("lines\""),
    };
    // P2's quotes are removed, its quoted comma stays text, and P3's line break inside quotes
    // comes back as CR LF for every form.
    const Records one = {
        {"P1", "+61412000001", "Alice \u00c1vila", "", "message 1 caf\u00e9"},
        {"P2", "+61412000002", "Zo\u00eb", "", "message, 2 \u20ac"},
        {"P3", "+61412000003", "Bob", "", "two\r\nlines"},
    };
    // The expected result for a file of two copies is the three records twice over.
    Records twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    testsupport::TempCurrentFolder dir;
    const QString path = dir.file(QStringLiteral("pickup.csv"));
    // Each form is read three ways: as written, without its last line end, and as two copies
    // joined. The join puts the first copy's end, and any mark of the second, in the middle of one
    // file.
    for (const testsupport::OutsideForm& form : testsupport::AllOutsideForms()) {
        const QString name = form.name();
        writeFile(path, form.file(lines));
        EXPECT_EQ(readRecords(path), one) << name.toStdString();
        // Passing false writes the same lines with no line end after the last one.
        writeFile(path, form.file(lines, false));
        EXPECT_EQ(readRecords(path), one) << name.toStdString() << ", no last line end";
        writeFile(path, testsupport::Joined({form.file(lines), form.file(lines)}));
        EXPECT_EQ(readRecords(path), twice) << name.toStdString() << ", joined";
    }
}

// The reader takes the file in pieces of 64 KiB. A UTF-16 file (a .NET StreamWriter with
// Encoding.Unicode or BigEndianUnicode: a mark, CR LF) whose character beyond the first plane
// has its two halves on both sides of a piece's end reads it whole, and so does a file whose
// ANSI line begins in the next piece.
TEST(CsvReader, ACharacterOnAPieceBoundaryIsReadWhole) {
    constexpr qsizetype Piece = 64 * 1024;
    // A character beyond the first plane is two 16-bit halves in UTF-16 and four bytes in UTF-8,
    // so a piece boundary can fall inside it.
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* what;
        testsupport::Coding coding;
        qsizetype at;  // the byte of the file where the character begins
    };
    // With Piece at 65536: Piece - 2 puts the first UTF-16 half in the last two bytes of a piece
    // and the second half in the next piece. Piece - 4 ends the character on the boundary, and
    // Piece starts it there. In UTF-8, Piece - 1 leaves one of its four bytes before the boundary,
    // and Piece - 3 leaves three.
    const Case cases[] = {
        {"UTF-16LE, halves on both sides", testsupport::Coding::Utf16LE, Piece - 2},
        {"UTF-16BE, halves on both sides", testsupport::Coding::Utf16BE, Piece - 2},
        {"UTF-16LE, at the second boundary", testsupport::Coding::Utf16LE, 2 * Piece - 2},
        {"UTF-16LE, ending on the boundary", testsupport::Coding::Utf16LE, Piece - 4},
        {"UTF-16LE, starting on the boundary", testsupport::Coding::Utf16LE, Piece},
        {"UTF-8, split after its first byte", testsupport::Coding::Utf8, Piece - 1},
        {"UTF-8, split before its last byte", testsupport::Coding::Utf8, Piece - 3},
    };
    testsupport::TempCurrentFolder dir;
    const QString path = dir.file(QStringLiteral("Send1.csv"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every file here uses CR LF line ends, with the case's coding.
        const testsupport::OutsideForm form{testsupport::LineEnd::CrLf, c.coding};
        const bool utf16 = c.coding != testsupport::Coding::Utf8;
        // Records before the one that holds the character, then that record with its text
        // padded so the character begins at `at`.
        const QString filler = QStringLiteral("P0,0412000000,Jo,,\"") + QString(2000, u'y') + u'"';
        const qsizetype unit = utf16 ? 2 : 1;
        // UTF-16 counts two bytes per character plus two units for CR LF; UTF-8 counts the encoded
        // bytes plus two. The filler is 2022 bytes in UTF-8 and 4044 in UTF-16.
        const auto size = [&](const QString& line) {  // its bytes, its line end included
            return utf16 ? (line.size() + 2) * 2 : line.toUtf8().size() + 2;
        };
        QStringList lines;
        // A UTF-16 file begins after its 2-byte mark. The UTF-8 count starts at 0, which holds
        // only if the form writes no mark, and the placement check below confirms that.
        qsizetype bytes = utf16 ? 2 : 0;
        // Fillers are added while one more still leaves over 100 bytes before `at`, so the padding
        // below stays positive. For UTF-8 at 65535, 32 fillers make 64704 bytes, and a 33rd would
        // reach 66826.
        while (bytes + size(filler) + 100 < c.at) {
            lines << filler;
            bytes += size(filler);
        }
        const QString head = QStringLiteral("P1,0412000001,Ann,,\"");
        // size(head) minus one line end gives the head's own bytes: 20 in UTF-8. Continuing the
        // example, pad = (65535 - 64704 - 20) / 1 = 811 x's, so the character begins at 64704 + 20
        // + 811 = 65535.
        const qsizetype pad = (c.at - bytes - (size(head) - 2 * unit)) / unit;
        const QString message = QString(pad, u'x') + emoji + QStringLiteral(" ok");
        // A record after the boundary ends in an accented letter, so text read after the split
        // character is checked too.
        lines << head + message + u'"' << QStringLiteral("P2,0412000002,Bo,,\"Bye \u00e9\"");
        QByteArray file = form.file(lines);
        // right(4) takes the character's own four code bytes whatever precedes them, and left(2)
        // its first two. This proves the character really begins at `at` before anything is read.
        ASSERT_EQ(file.mid(c.at, 2), form.code(emoji).right(4).left(2));
        // Only the UTF-8 file gets a last record in a single-byte coding, read from the next
        // piece.
        if (!utf16)
            file +=
                "P3,0412000003,Cy,,Ren\xe9"
                "e\r\n";
        writeFile(path, file);
        const Records got = readRecords(path);
        // The UTF-8 file holds the appended record as well, so it has one more than the lines
        // written.
        ASSERT_EQ(got.size(), size_t(lines.size()) + (utf16 ? 0 : 1));
        // Index 4 is the fifth field; the record holding the character is second from the end of
        // `lines` and must come back whole.
        EXPECT_EQ(got[size_t(lines.size()) - 2].at(4), message);
        EXPECT_EQ(got[size_t(lines.size()) - 1].at(4), QStringLiteral("Bye \u00e9"));
        if (!utf16) {
            EXPECT_EQ(got.back().at(4), QStringLiteral("Ren\u00e9e"));
        }
    }
}

TEST(CsvReader, EmptyLineHasNoFields) {
    testsupport::TempCurrentFolder dir;
    writeFile(dir.file(QStringLiteral("e.csv")), "\r\nlast\r\n");
    clsCSV_Read reader;
    // The name differs in case from the one written, and the test expects the reader to find the
    // file all the same.
    reader.setFilename(QStringLiteral("E.CSV"));
    ASSERT_TRUE(reader.LoadNextLine());
    // A blank line is a record of no fields, not one empty field.
    EXPECT_EQ(reader.FieldCount(), 0);
    EXPECT_EQ(reader.GetField(1), QString());
    ASSERT_TRUE(reader.LoadNextLine());
    EXPECT_EQ(reader.GetField(1), QStringLiteral("last"));
    EXPECT_FALSE(reader.LoadNextLine());
}

// What DOS-era writers, fixed-size writers and editors leave after the last record is no record;
// a NUL or blank with text after it is still read.
TEST(CsvReader, FileEndsAtCtrlZAndTrailingFillerIsNoRecord) {
    // A ^Z or NULs end the records only when nothing but such filler and blank lines follows. A ^Z
    // followed by text is passed over and the text read, one inside quotes is kept, and a NUL
    // inside a record is kept as a character. Blank lines at the very end are dropped, and those
    // between records stay.
    const std::vector<CsvCase> cases = {
        {"^Z after the last line end", "P1,Plain text\r\n\x1A", {{"P1", "Plain text"}}},
        {"^Z right after the last record", "P1,Plain text\x1A", {{"P1", "Plain text"}}},
        {"^Zs with a record after them",
         "P1,a\r\n\x1A\x1A\x1Azz,yy\r\n",
         {{"P1", "a"}, {"zz", "yy"}}},
        {"a quoted field right after the ^Z of a joined file",
         "P1,a\r\n\x1A\"P2, x\",y\r\n",
         {{"P1", "a"}, {"P2, x", "y"}}},
        {"^Z inside quotes with more after it is text", "P1,\"Bye\x1A\"\r\n", {{"P1", "Bye\x1A"}}},
        {"^Z and NULs after the last record", raw("P1,a\r\n\x1A\0\0\x1A"), {{"P1", "a"}}},
        {"trailing NULs", raw("P1,a\r\n\0\0\0\0"), {{"P1", "a"}}},
        {"NULs right after the last record", raw("P1,a\0\0"), {{"P1", "a"}}},
        {"blank lines at the end", "P1,a\r\n\r\n\r\n  \r\n", {{"P1", "a"}}},
        {"a file of blank lines and NULs", raw("\r\n\n\0\r"), {}},
        {"a NUL with text after it is text",
         raw("P1,a\0b\r\nP2\r\n"),
         {{"P1", QString("a") + QChar(0) + "b"}, {"P2"}}},
        {"blank lines between records stay", "P1\r\n\r\nP2\r\n\r\n", {{"P1"}, {}, {"P2"}}},
    };
    testsupport::TempCurrentFolder dir;
    for (const CsvCase& c : cases) {
        const QString path = dir.file(QStringLiteral("pickup.csv"));
        writeFile(path, c.file);
        EXPECT_EQ(readRecords(path), c.records) << c.name;
    }
}

// Files as spreadsheet programs save them: the separator is the file's own.
TEST(CsvReader, FindsTheSeparatorTheFileNamesOrUses) {
    // One saved file with the separator detection must choose and the records it must then give.
    struct Case {
        const char* writer;
        QByteArray file;
        QString separator;
        Records records;
    };
    const QString ann = QStringLiteral("Hi Ann, your visit is at 9:30");
    // Puts a two-byte mark before the text's UTF-16 code units, taken in the host's byte order.
    auto utf16 = [](const QString& text) {
        QByteArray out("\xFF\xFE");
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return out;
    };
    // ann holds a comma, so in every comma-separated case its field must be quoted to come out
    // whole.
    const Records three = {{"P1", "0412000001", "Ann", "", ann},
                           {"P2", "0412000002", "Bob", "", "Plain text"},
                           {"P3", "0412000003", "Zo\u00eb", "", "Caf\u00e9"}};
    // A sep= line names the separator in any case of letters and is no record, even against a
    // first record of other separators. A #TYPE line is kept as a record of one field, and
    // separators inside quotes and lines with none do not count. In the tie case, "a;b,c" has one
    // of each and ';' wins. In "a; b; c", the first line alone ties two to two, yet ',' is chosen,
    // so more than the first line decides.
    const std::vector<Case> cases = {
        {"Excel CSV, comma, 1252",
         "P1,0412000001,Ann,,\"Hi Ann, your visit is at 9:30\"\r\nP2,0412000002,Bob,,Plain "
         "text\r\nP3,0412000003,Zo\xEB,,Caf\xE9\r\n",
         ",", three},
        {"LibreOffice, ';', all quoted, UTF-8, LF",
         "\"P1\";\"0412000001\";\"Ann\";\"\";\"Hi Ann, your visit is at 9:30\"\n"
         "\"P2\";\"0412000002\";\"Bob\";\"\";\"Plain text\"\n"
         "\"P3\";\"0412000003\";\"Zo\xC3\xAB\";\"\";\"Caf\xC3\xA9\"\n",
         ";", three},
        {"Excel in a European locale, ';', 1252",
         "P1;0412000001;Ann;;Hi Ann, your visit is at 9:30\r\nP2;0412000002;Bob;;Plain "
         "text\r\nP3;0412000003;Zo\xEB;;Caf\xE9\r\n",
         ";", three},
        {"Excel Unicode Text, UTF-16 tab",
         utf16(QStringLiteral("P1\t0412000001\tAnn\t\t%1\r\nP2\t0412000002\tBob\t\tPlain "
                              "text\r\nP3\t0412000003\tZo\u00eb\t\tCaf\u00e9\r\n")
                   .arg(ann)),
         "\t", three},
        {"Excel with a sep= line",
         "sep=;\r\nP1;0412000001;Ann;;Hi Ann, your visit is at 9:30\r\nP2;0412000002;Bob;;Plain "
         "text\r\nP3;0412000003;Zo\xEB;;Caf\xE9\r\n",
         ";", three},
        {"sep= names a comma against a first record of semicolons",
         "SEP=,\r\na;b;c,d\r\n",
         ",",
         {{"a;b;c", "d"}}},
        {"a tie goes to ';'", "a;b,c\r\n", ";", {{"a", "b,c"}}},
        {"a comma save whose first message holds as many ';' as ','",
         "P1,0412000001,a; b; c\r\nP2,0412000002,Plain\r\n",
         ",",
         {{"P1", "0412000001", "a; b; c"}, {"P2", "0412000002", "Plain"}}},
        {"PowerShell's type line first",
         "#TYPE System.Management.Automation.PSCustomObject\r\n\"P1\";\"Hi, a, b\"\r\n"
         "\"P2\";\"x\"\r\n",
         ";",
         {{"#TYPE System.Management.Automation.PSCustomObject"}, {"P1", "Hi, a, b"}, {"P2", "x"}}},
        {"Excel in a European locale, ';', a first message with more commas than the record "
         "has fields (Excel quotes it only for a ';')",
         "P1;0412000001;Ann;;Hi Ann, Tue, 9:30, room 2, bring card, forms\r\n"
         "P2;0412000002;Bob;;Plain text\r\n",
         ";",
         {{"P1", "0412000001", "Ann", "", "Hi Ann, Tue, 9:30, room 2, bring card, forms"},
          {"P2", "0412000002", "Bob", "", "Plain text"}}},
        {"Excel CSV, ',', a first message holding as many ';' as the record has commas",
         "P1,0412000001,Ann,,Tue; 9:30; room 2; bring card; forms\r\nP2,0412000002,Bob,,Plain "
         "text\r\n",
         ",",
         {{"P1", "0412000001", "Ann", "", "Tue; 9:30; room 2; bring card; forms"},
          {"P2", "0412000002", "Bob", "", "Plain text"}}},
        {"Excel Unicode Text, tab, a first message with five commas (no field quoted)",
         utf16(QStringLiteral("P1\t0412000001\tAnn\t\tHi Ann, Tue, 9:30, room 2, card, forms\r\n"
                              "P2\t0412000002\tBob\t\tPlain text\r\n")),
         "\t",
         {{"P1", "0412000001", "Ann", "", "Hi Ann, Tue, 9:30, room 2, card, forms"},
          {"P2", "0412000002", "Bob", "", "Plain text"}}},
        {"a blank first line before ';' records",
         "\r\nP1;0412000001;Ann;;Hi, 9:30\r\n",
         ";",
         {{}, {"P1", "0412000001", "Ann", "", "Hi, 9:30"}}},
        {"PowerShell Export-Csv -UseCulture in a ';' locale, its #TYPE line first",
         "#TYPE System.Management.Automation.PSCustomObject\r\n"
         "\"P1\";\"0412000001\";\"Ann\";\"\";\"Hi, 9:30\"\r\n",
         ";",
         {{"#TYPE System.Management.Automation.PSCustomObject"},
          {"P1", "0412000001", "Ann", "", "Hi, 9:30"}}},
        {"Notepad UTF-8 with BOM and a sep= line",
         "\xEF\xBB\xBFsep=;\r\nP1;0412000001;Ann;;Caf\xC3\xA9, 9:30\r\n",
         ";",
         {{"P1", "0412000001", "Ann", "", "Caf\u00e9, 9:30"}}},
        {"separators in quotes do not count", "\"a;b;c\",d\r\n", ",", {{"a;b;c", "d"}}},
        {"one column", "0412000001\r\n0412000002\r\n", ",", {{"0412000001"}, {"0412000002"}}},
        {"short records read with their fields",
         "P1,0412000001\r\nP2,0412000002,Bob,,Hi\r\n",
         ",",
         {{"P1", "0412000001"}, {"P2", "0412000002", "Bob", "", "Hi"}}},
        {"empty file", "", ",", {}},
        {"only a sep= line", "sep=\t\r\n", "\t", {}},
    };
    testsupport::TempCurrentFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        const QString path = dir.file(QStringLiteral("Send1.csv"));
        writeFile(path, c.file);
        QString separator;
        // Reads with detection, then compares both the separator chosen and the records.
        const Records got = readWithFoundSeparator(path, &separator);
        EXPECT_EQ(separator, c.separator);
        EXPECT_EQ(got, c.records);
        // A reader that is not asked keeps its own separator.
        clsCSV_Read fixed;
        // This reader never asked for detection, so after reading it must still report ','.
        fixed.setFilename(path);
        // Only checked when a record was read, since an empty file and a file of only a sep= line
        // give none.
        if (fixed.LoadNextLine()) {
            EXPECT_EQ(fixed.FieldSeperator(), QStringLiteral(","));
        }
    }
}

// The last record "3,4,5" has three fields, and that count remains after LoadNextLine has returned
// false.
TEST(CsvReader, LastRecordStaysAfterTheEnd) {
    testsupport::TempCurrentFolder dir;
    writeFile(dir.file(QStringLiteral("a.csv")), "1,2\n3,4,5");
    int count = 0;
    EXPECT_EQ(readRecords(dir.file(QStringLiteral("a.csv")), &count).size(), 2u);
    EXPECT_EQ(count, 3);
}

// An absent file gives no records, no fields and no message box, and a reader never given a name
// also returns false.
TEST(CsvReader, MissingFileGivesNoRecordsAndNoBox) {
    testsupport::TempCurrentFolder dir;
    platform::ui::MsgBoxScript script;
    clsCSV_Read reader;
    reader.setFilename(QStringLiteral("absent.csv"));
    EXPECT_FALSE(reader.LoadNextLine());
    EXPECT_EQ(reader.FieldCount(), 0);
    EXPECT_TRUE(script.shown().empty());
    clsCSV_Read none;
    EXPECT_FALSE(none.LoadNextLine());
}

// The error is shown three times, each an OK-only box with a non-empty prompt, before LoadNextLine
// gives up.
TEST(CsvReader, ReadFailureShowsTheErrorAndGivesUpAfterAFewTries) {
    // Reading a process's memory from its start fails: a read error on an open file.
    platform::ui::MsgBoxScript script;
    clsCSV_Read reader;
    reader.setFilename(QStringLiteral("/proc/self/mem"));
    EXPECT_FALSE(reader.LoadNextLine());
    ASSERT_EQ(script.shown().size(), 3u);
    EXPECT_FALSE(script.shown().front().prompt.isEmpty());
    EXPECT_EQ(script.shown().front().flags, platform::ui::OKOnly);
    // A reader that has given up stays failed and shows no further box.
    EXPECT_FALSE(reader.LoadNextLine());
    EXPECT_EQ(script.shown().size(), 3u);
}

// setFieldSeperator trims blanks, so " ; " becomes ";". The line then reads as three fields: the
// quoted ';' stays text, and so does the comma in "d,e".
TEST(CsvReader, OtherSeparatorIsTrimmed) {
    testsupport::TempCurrentFolder dir;
    writeFile(dir.file(QStringLiteral("s.csv")), "a;\"b;c\";d,e\n");
    clsCSV_Read reader;
    EXPECT_EQ(reader.FieldSeperator(), QStringLiteral(","));
    reader.setFieldSeperator(QStringLiteral(" ; "));
    EXPECT_EQ(reader.FieldSeperator(), QStringLiteral(";"));
    reader.setFilename(QStringLiteral("s.csv"));
    ASSERT_TRUE(reader.LoadNextLine());
    ASSERT_EQ(reader.FieldCount(), 3);
    EXPECT_EQ(reader.GetField(2), QStringLiteral("b;c"));
    EXPECT_EQ(reader.GetField(3), QStringLiteral("d,e"));
}

// A field count is a 16-bit number: a record of more fields (a line of nothing but commas can
// hold millions) is passed over without a box, its line kept for the caller to report, and the
// records after it are read.
TEST(CsvReader, ARecordOfMoreFieldsThanTheCountHoldsIsPassedOverAndTheRestRead) {
    // 32767 commas and "last" make 32768 fields, one more than the 16-bit count holds.
    const QByteArray wide = QByteArray(32767, ',') + "last";
    struct Case {
        const char* what;
        QByteArray file;
        Records records;  // the first fields of each record read, and their count
        std::vector<qint64> refused;
        QString text;
    };
    // RefusedLinesText names one line as "Line", joins two with "and", and lists five at most
    // before "and N more": seven refused gives "1, 2, 3, 4, 5 and 2 more". 32766 commas make
    // exactly 32767 fields, which is still read.
    const Case cases[] = {
        {"at the limit",
         "first,line\n" + QByteArray(32766, ',') + "last\nnext\n",
         {{"first", "2"}, {"", "32767"}, {"next", "1"}},
         {},
         QString()},
        {"one past the limit, between good records",
         "first,line\n" + wide + "\nnext\n",
         {{"first", "2"}, {"next", "1"}},
         {2},
         "Line 2 of wide.csv has more than 32,767 fields, more than this program reads"},
        {"far past the limit, after a record of two lines, and last in the file",
         "1,\"two\nlines\"\n" + QByteArray(1000000, ',') + "\r\n3,x\r\n" + wide,
         {{"1", "2"}, {"3", "2"}},
         {3, 5},
         "Lines 3 and 5 of wide.csv have more than 32,767 fields, more than this program reads"},
        {"many refused",
         (wide + "\n").repeated(7) + "ok\n",
         {{"ok", "1"}},
         {1, 2, 3, 4, 5, 6, 7},
         "Lines 1, 2, 3, 4, 5 and 2 more of wide.csv have more than 32,767 fields, more than this "
         "program reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so no case sees another's file.
        testsupport::TempCurrentFolder dir;
        writeFile(dir.file(QStringLiteral("wide.csv")), c.file);
        platform::ui::MsgBoxScript script;
        clsCSV_Read reader;
        reader.setFilename(QStringLiteral("wide.csv"));
        Records got;
        while (reader.LoadNextLine())
            got.push_back({reader.GetField(1), QString::number(reader.FieldCount())});
        EXPECT_EQ(got, c.records);
        EXPECT_EQ(reader.RefusedLines(), c.refused);
        EXPECT_EQ(reader.RefusedLinesText(QStringLiteral("wide.csv")), c.text);
        // Refusing a record shows no box; the caller reports through RefusedLinesText.
        EXPECT_TRUE(script.shown().empty());
        // A new file starts a new count.
        reader.setFilename(QStringLiteral("absent.csv"));
        EXPECT_TRUE(reader.RefusedLines().empty());
    }
}

// Run as a child by the test below, with a cap on every allocation: reads the file it is given.
TEST(CsvReader, ChildReadsTheFileItIsGiven) {
    const QString path = qEnvironmentVariable("ORLIMAR_CSV_CHILD_FILE");
    // Skipped in an ordinary run, because only the parent test sets the variable.
    if (path.isEmpty()) GTEST_SKIP() << "only run as the child of the test below";
    clsCSV_Read reader;
    reader.setFilename(path);
    int records = 0;
    while (reader.LoadNextLine()) {
        // Every record's fifth field is the quoted message, its comma kept.
        ASSERT_EQ(reader.GetField(5), QStringLiteral("Hi Jo, see you tomorrow"));
        ++records;
    }
    // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable, so the count must
    // match what the parent wrote.
    EXPECT_EQ(records, qEnvironmentVariableIntValue("ORLIMAR_CSV_CHILD_RECORDS"));
}

// The reader holds a record at a time, never the whole file: a child whose every allocation is
// capped at half the file reads it to the end.
TEST(CsvReader, MemoryFollowsTheLongestRecordNotTheFile) {
#if !defined(__SANITIZE_ADDRESS__)
    // Without the address sanitizer there is no per-allocation cap, so the test could not show
    // anything.
    GTEST_SKIP() << "the cap is the address sanitizer's";
#endif
    testsupport::TempCurrentFolder dir;
    const QByteArray line =
        "17,0412345678,Jo Smith,2024-03-05 14:07,\"Hi Jo, see you tomorrow\"\r\n";
    // Each line is 67 bytes, so 2097152 / 67 gives 31300 records: a file of 2097100 bytes, about
    // twice the 1 MB cap set below.
    const int records = 2 * 1024 * 1024 / int(line.size());
    const QString path = dir.file(QStringLiteral("big.csv"));
    writeFile(path, line.repeated(records));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLIMAR_CSV_CHILD_FILE"), path);
    env.insert(QStringLiteral("ORLIMAR_CSV_CHILD_RECORDS"), QString::number(records));
    // Appending after ':' keeps any options already set. max_allocation_size_mb=1 caps each single
    // allocation at 1 MB, and allocator_may_return_null=0 makes an allocation over the cap abort
    // the child instead of returning null.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) +
                   QStringLiteral(":max_allocation_size_mb=1:allocator_may_return_null=0"));
    child.setProcessEnvironment(env);
    // stdout and stderr arrive as one stream, so a failure message shows the child's sanitizer
    // report as well as its test output.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Re-runs this same test binary, filtered to the child test alone.
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=CsvReader.ChildReadsTheFileItIsGiven")});
    // The child gets up to 120 seconds to read the 2 MB file.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.right(2000).toStdString();
    // Exit code 0 alone would also come from a skipped child; gtest prints "1 test" as passed only
    // when the test actually ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(2000).toStdString();
}

// The same records as each program writes them: Excel and pandas quote a field holding a quote
// and double it, PowerShell and LibreOffice quote every field, while sqlcmd, bcp and MySQL's
// INTO OUTFILE quote nothing, so a quote inside a field (an inch mark, a nickname) or opening
// one ("Medicare" card) is the text's own. Every one reads as its writer meant it.
TEST(CsvReader, FilesOfEveryWriterReadAsTheirWriterMeantThem) {
    // Each writer below must read back to these three records, quotes inside fields included.
    const Records want = {
        {"P1", "0412000001", "Ann", "", "Your 27\" monitor is ready"},
        {"P2", "0412000002", "Bob", "", "\"Medicare\" card needed"},
        {"P3", "0412000003", "Johnson \"Rocky\"", "", "Knee 6'2\" brace"},
    };
    struct Case {
        const char* writer;
        QByteArray file;
        QString separator;
    };
    const std::vector<Case> cases = {
        {"Excel CSV",
         "P1,0412000001,Ann,,\"Your 27\"\" monitor is ready\"\r\n"
         "P2,0412000002,Bob,,\"\"\"Medicare\"\" card needed\"\r\n"
         "P3,0412000003,\"Johnson \"\"Rocky\"\"\",,\"Knee 6'2\"\" brace\"\r\n",
         ","},
        {"pandas to_csv",
         "P1,0412000001,Ann,,\"Your 27\"\" monitor is ready\"\n"
         "P2,0412000002,Bob,,\"\"\"Medicare\"\" card needed\"\n"
         "P3,0412000003,\"Johnson \"\"Rocky\"\"\",,\"Knee 6'2\"\" brace\"\n",
         ","},
        {"PowerShell Export-Csv",
         "\"P1\",\"0412000001\",\"Ann\",\"\",\"Your 27\"\" monitor is ready\"\r\n"
         "\"P2\",\"0412000002\",\"Bob\",\"\",\"\"\"Medicare\"\" card needed\"\r\n"
         "\"P3\",\"0412000003\",\"Johnson \"\"Rocky\"\"\",\"\",\"Knee 6'2\"\" brace\"\r\n",
         ","},
        {"LibreOffice, ';', text quoted",
         "\"P1\";\"0412000001\";\"Ann\";;\"Your 27\"\" monitor is ready\"\n"
         "\"P2\";\"0412000002\";\"Bob\";;\"\"\"Medicare\"\" card needed\"\n"
         "\"P3\";\"0412000003\";\"Johnson \"\"Rocky\"\"\";;\"Knee 6'2\"\" brace\"\n",
         ";"},
        {"sqlcmd -s\",\" -W -h -1",
         "P1,0412000001,Ann,,Your 27\" monitor is ready\r\n"
         "P2,0412000002,Bob,,\"Medicare\" card needed\r\n"
         "P3,0412000003,Johnson \"Rocky\",,Knee 6'2\" brace\r\n",
         ","},
        {"bcp queryout -c -t,",
         "P1,0412000001,Ann,,Your 27\" monitor is ready\n"
         "P2,0412000002,Bob,,\"Medicare\" card needed\n"
         "P3,0412000003,Johnson \"Rocky\",,Knee 6'2\" brace\n",
         ","},
        {"MySQL SELECT INTO OUTFILE",
         "P1\t0412000001\tAnn\t\tYour 27\" monitor is ready\n"
         "P2\t0412000002\tBob\t\t\"Medicare\" card needed\n"
         "P3\t0412000003\tJohnson \"Rocky\"\t\tKnee 6'2\" brace\n",
         "\t"},
    };
    testsupport::TempCurrentFolder dir;
    const QString path = dir.file(QStringLiteral("SilentSend1.csv"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        writeFile(path, c.file);
        QString separator;
        // Separator detection also runs on each writer's file, so a quote the text owns must not
        // be taken as a field's opening.
        EXPECT_EQ(readWithFoundSeparator(path, &separator), want);
        EXPECT_EQ(separator, c.separator);
    }
}

// A quote opens a quoted field only at the field's start, and closes it only before the
// separator, a line end or the file's end (blanks between allowed). One that does not close so
// was the text's own; one the file ends inside is text too, and the records after it are read
// as records, each told that it follows an open quote.
TEST(CsvReader, AQuoteThatIsNoWritersQuoteIsTextAndSwallowsNoRecord) {
    // In "a,\"b\" c,d", the quote after b is followed by " c", not by a separator or line end, so
    // the whole field is text. In "\"a,\"b\" c", the first quote never closes, so its field ends
    // at the comma and the next field is read afresh.
    const std::vector<CsvCase> cases = {
        {"a quote mid-field", "a,b\"c\"d,e\r\n", {{"a", "b\"c\"d", "e"}}},
        {"a field opening with a quote it does not close",
         "a,\"b\" c,d\r\n",
         {{"a", "\"b\" c", "d"}}},
        {"blanks around a quoted field", "a, \"b, c\" ,d\r\n", {{"a", "b, c", "d"}}},
        {"a quoted field over two lines still reads",
         "a,\"b\r\nc\",d\r\ne\r\n",
         {{"a", "b\r\nc", "d"}, {"e"}}},
        {"a quote closing at the file's end", "a,\"b\"", {{"a", "b"}}},
        {"quotes that do not close, one after the other",
         "\"a,\"b\" c\r\nd\r\n",
         {{"\"a", "\"b\" c"}, {"d"}}},
        {"a field's quote inside the stretch an unclosed quote ran over is text",
         "\"a,\"\"b\"\",c\r\n",
         {{"\"a", "\"\"b\"\"", "c"}}},
        {"every line opening with a quote none closes",
         "\"a\r\n\"b\r\n\"c\r\n",
         {{"\"a"}, {"\"b"}, {"\"c"}}},
    };
    testsupport::TempCurrentFolder dir;
    for (const CsvCase& c : cases) {
        const QString path = dir.file(QStringLiteral("pickup.csv"));
        writeFile(path, c.file);
        EXPECT_EQ(readRecords(path), c.records) << c.name;
    }

    // Which records follow a quote the file ended inside, and which fields were quoted.
    const QString path = dir.file(QStringLiteral("open.csv"));
    writeFile(path, "P1,\"x\",NA\r\nP2,\"Hi Bo\r\nP3,0412000003\r\n");
    clsCSV_Read reader;
    reader.setFilename(path);
    ASSERT_TRUE(reader.LoadNextLine());
    // The first record follows no open quote, and only its second field, "x", was quoted.
    EXPECT_FALSE(reader.QuoteNeverClosed());
    EXPECT_FALSE(reader.FieldQuoted(1));
    EXPECT_TRUE(reader.FieldQuoted(2));
    EXPECT_FALSE(reader.FieldQuoted(3));
    ASSERT_TRUE(reader.LoadNextLine());
    EXPECT_EQ(reader.GetField(2), QStringLiteral("\"Hi Bo"));
    // The record holding the unclosed quote is itself flagged, and UnclosedQuoteLine names the
    // line the quote opened on.
    EXPECT_TRUE(reader.QuoteNeverClosed());
    EXPECT_EQ(reader.UnclosedQuoteLine(), 2);
    // Its quote was taken as text, so that field does not count as quoted.
    EXPECT_FALSE(reader.FieldQuoted(2));
    ASSERT_TRUE(reader.LoadNextLine());
    EXPECT_EQ(reader.GetField(2), QStringLiteral("0412000003"));
    // RecordLine gives the physical line a record starts on; later records stay flagged with the
    // same opening line.
    EXPECT_EQ(reader.RecordLine(), 3);
    EXPECT_TRUE(reader.QuoteNeverClosed());
    EXPECT_EQ(reader.UnclosedQuoteLine(), 2);
    EXPECT_FALSE(reader.LoadNextLine());
}

// A report's export: a title line holding none of the separators, a blank line, then the rows.
// The title tells nothing about the separator, as a blank line tells nothing.
TEST(CsvReader, ATitleLineWithoutSeparatorsDoesNotChooseTheSeparator) {
    // The title holds no ',', ';' or tab, so it gives one field; the blank line gives an empty
    // record.
    testsupport::TempCurrentFolder dir;
    const QString path = dir.file(QStringLiteral("report.csv"));
    writeFile(
        path,
        "Patient list 15.12.2026\r\n\r\nM\xFCller 1;0412000001;\r\nM\xFCller 2;0412000002;\r\n");
    QString separator;
    const Records got = readWithFoundSeparator(path, &separator);
    // Only the rows decide, so ';' is chosen; each row's trailing ';' adds an empty third field.
    EXPECT_EQ(separator, QStringLiteral(";"));
    EXPECT_EQ(got, (Records{{"Patient list 15.12.2026"},
                            {},
                            {"M\u00fcller 1", "0412000001", ""},
                            {"M\u00fcller 2", "0412000002", ""}}));
}

// bcp -w writes UTF-16LE without a mark; a Russian clinic's text is mostly Cyrillic, whose
// characters have no NUL byte (К is 1A 04, its first byte a ^Z). Its CR LF as 0D 00 0A 00 and
// the NULs of its digits name the coding before any byte is read as a single-byte text.
TEST(CsvReader, UnmarkedUtf16InAnotherScriptIsKnownByItsLineEnds) {
    const QString message = QStringLiteral(
        "\u041a\u0430\u043a \u0434\u0435\u043b\u0430? \u0416\u0434\u0451\u043c \u0432\u0430\u0441 "
        "\u0432 \u043f\u043e\u043d\u0435\u0434\u0435\u043b\u044c\u043d\u0438\u043a "
        "\u041a\u043b\u0438\u043d\u0438\u043a\u0430");
    QString text;
    for (int i = 1; i <= 3; ++i)
        text += QStringLiteral(
                    "\u041a%1\t041200000%1\t\u041a\u0441\u0435\u043d\u0438\u044f "
                    "\u041a\u0443\u0437\u043d\u0435\u0446\u043e\u0432\u0430\t\t%2\r\n")
                    .arg(i)
                    .arg(message);
    // The text's UTF-16 code units in host order with no mark, as the comment above describes.
    const QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    testsupport::TempCurrentFolder dir;
    const QString path = dir.file(QStringLiteral("bcp.csv"));
    writeFile(path, bytes);
    QString separator;
    const Records got = readWithFoundSeparator(path, &separator);
    // The tab is found once the coding is known.
    EXPECT_EQ(separator, QStringLiteral("\t"));
    ASSERT_EQ(got.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        // value returns an empty string for a missing index, so a short record fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(got[std::size_t(i - 1)].value(1), QStringLiteral("041200000%1").arg(i));
        EXPECT_EQ(got[std::size_t(i - 1)].value(4), message);
    }
}

}  // namespace
