// Sheaflow: the spreadsheet readers on files the tests write, the row rules, the group
// database access and the import window on a real Groups.MDB in a temporary folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTimer>
#include <QtEndian>
#include <QtTest/QTest>
#include <functional>

#include "client/records/MListsGeneral.h"
#include "client/records/programend.h"
#include "client/recordwindows/FrmListsGeneral.h"
#include "client/recordwindows/listbox.h"
#include "client/recordwindows/tests/windowstest.h"
#include "groupimport/FrmInstructions.h"
#include "groupimport/FrmMain.h"
#include "groupimport/MDataAccess.h"
#include "groupimport/filelists.h"
#include "groupimport/printout.h"
#include "groupimport/rowimport.h"
#include "groupimport/spreadsheet.h"
#include "groupimport/xlsbook.h"
#include "groupimport/xlsxparse.h"
#include "platform/db/connection.h"
#include "platform/testsupport/outsidefiles.h"
#include "platform/testsupport/windowkeys.h"
#include "platform/ui/forms.h"

using platform::RuntimeError;
using platform::db::Connection;
using platform::ui::Forms;
using namespace sheaflow;

namespace {

using Rows = std::vector<QStringList>;

// The system's Python, which the Debian spreadsheet modules belong to (a python3 earlier on
// the PATH may be another installation without them).
const QString Python = QStringLiteral("/usr/bin/python3");

// Quotes a field only if it holds a comma, a quote or a line feed, doubling each inner quote:
// a"b,c becomes "a""b,c". A lone CR is not quoted.
QString csvField(const QString& f) {
    if (!f.contains(u',') && !f.contains(u'"') && !f.contains(u'\n')) return f;
    return u'"' + QString(f).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

// A comma-separated file of the rows; a cell "=123" is written as the number 123.
void writeCsv(const QString& path, const Rows& rows) {
    // Each row ends with CR LF and is written as UTF-8 with no mark; a cell "=123" is written as
    // 123, so the CSV shows the same text a workbook's number cell reads as.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const QStringList& row : rows) {
        QStringList fields;
        for (const QString& cell : row)
            fields << csvField(cell.startsWith(u'=') ? cell.mid(1) : cell);
        f.write(fields.join(u',').toUtf8() + "\r\n");
    }
}

// The same rows as .xls and .xlsx, written by the spreadsheet libraries of Python; a cell
// "=123" becomes a number cell.
const char* const WorkbookWriter = R"(
import sys, xlwt, openpyxl
rows = [line.rstrip('\n').split('\t') for line in open(sys.argv[1], encoding='utf-8')]
def value(c):
    return float(c[1:]) if c.startswith('=') else c
book = xlwt.Workbook()
sheet = book.add_sheet('Clients')
for r, row in enumerate(rows):
    for c, cell in enumerate(row):
        if cell != '':
            sheet.write(r, c, value(cell))
book.add_sheet('Other').write(0, 0, 'not this one')
book.save(sys.argv[2])
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Clients'
for r, row in enumerate(rows):
    for c, cell in enumerate(row):
        if cell != '':
            ws.cell(row=r + 1, column=c + 1, value=value(cell))
wb.create_sheet('Other')['A1'] = 'not this one'
wb.save(sys.argv[3])
)";

// Passes the rows to Python as a tab-separated file of one line per row, so a cell may hold
// neither a tab nor a line break; the script writes clients.xls and clients.xlsx from the same
// rows.
void writeWorkbooks(const QString& folder, const Rows& rows, QString* xls, QString* xlsx) {
    const QString tsv = folder + QStringLiteral("/rows.tsv");
    QFile f(tsv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const QStringList& row : rows) f.write(row.join(u'\t').toUtf8() + "\n");
    f.close();
    *xls = folder + QStringLiteral("/clients.xls");
    *xlsx = folder + QStringLiteral("/clients.xlsx");
    QProcess python;
    // The script itself goes on the command line with -c; its arguments are the row file and the
    // two paths it writes.
    python.start(Python,
                 {QStringLiteral("-c"), QString::fromUtf8(WorkbookWriter), tsv, *xls, *xlsx});
    ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
    // A nonzero exit (a module missing, a cell the script cannot write) fails the test with
    // Python's own error text.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// A zip package holding the given parts, written by Python's zip module.
void writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& parts) {
    // Builds one writestr line per part; argv[1] is the zip's path, and each part's name and data
    // follow as a pair from argv[2] on, so two parts use argv[2]/argv[3] and argv[4]/argv[5].
    QString script = QStringLiteral(
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
    // Slot 1 is left empty until the loop has finished the script, which then takes its place.
    QStringList args{QStringLiteral("-c"), QString(), path};
    int i = 2;
    for (const auto& [name, data] : parts) {
        script += QStringLiteral("z.writestr(sys.argv[%1], sys.argv[%2])\n").arg(i).arg(i + 1);
        // The data travels as a command-line string decoded as UTF-8, so a part must be text and
        // cannot hold NUL bytes.
        args << name << QString::fromUtf8(data);
        i += 2;
    }
    script += QStringLiteral("z.close()\n");
    args[1] = script;
    QProcess python;
    python.start(Python, args);
    ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// An OLE compound file holding the given streams: those under 4,096 bytes in the small-stream
// container, the others in sectors of their own, as the format lays them out; written by Python
// from the format's layout, as no program here writes one with arbitrary streams.
const char* const CompoundWriter = R"(
import sys, struct
SS, MS, END, FREE = 512, 64, 0xFFFFFFFE, 0xFFFFFFFF
args = sys.argv[2:]
streams = [(args[i], open(args[i + 1], 'rb').read()) for i in range(0, len(args), 2)]
sectors, fat = [], []
def alloc(data):
    n = max(1, -(-len(data) // SS))
    start = len(sectors)
    for i in range(n):
        sectors.append(data[i * SS:(i + 1) * SS].ljust(SS, b'\0'))
        fat.append(start + i + 1 if i < n - 1 else END)
    return start
mini, minifat, entries = b'', [], []
for name, data in streams:
    if len(data) < 4096:
        n = max(1, -(-len(data) // MS))
        start = len(minifat)
        minifat += [start + i + 1 if i < n - 1 else END for i in range(n)]
        mini += data.ljust(n * MS, b'\0')
        entries.append((name, 2, start, len(data)))
    else:
        entries.append((name, 2, alloc(data), len(data)))
ministart = alloc(mini) if mini else END
minifatstart = alloc(b''.join(struct.pack('<I', x) for x in minifat)) if minifat else END
def entry(name, kind, start, size, right=FREE, child=FREE):
    n = name.encode('utf-16-le')
    return (n.ljust(64, b'\0') + struct.pack('<HBBIII', len(n) + 2, kind, 1, FREE, right, child)
            + b'\0' * 36 + struct.pack('<III', start, size, 0))
directory = entry('Root Entry', 5, ministart, len(mini), child=1)
for i, (name, kind, start, size) in enumerate(entries):
    directory += entry(name, kind, start, size, right=i + 2 if i + 1 < len(entries) else FREE)
directory = directory.ljust(-(-len(directory) // SS) * SS, b'\0')
dirstart = alloc(directory)
nfat = 1
while len(fat) + nfat > nfat * (SS // 4):
    nfat += 1
fatstart = len(sectors)
fat += [0xFFFFFFFD] * nfat
fat += [FREE] * (nfat * (SS // 4) - len(fat))
for i in range(nfat):
    sectors.append(b''.join(struct.pack('<I', x) for x in fat[i * 128:(i + 1) * 128]))
difat = [fatstart + i for i in range(nfat)] + [FREE] * (109 - nfat)
header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16
          + struct.pack('<HHHHH6sIIIIIIIII', 0x3E, 3, 0xFFFE, 9, 6, b'', 0, nfat, dirstart, 0,
                        4096, minifatstart, -(-len(minifat) * 4 // SS), END, 0)
          + b''.join(struct.pack('<I', x) for x in difat))
open(sys.argv[1], 'wb').write(header + b''.join(sectors))
)";

// Each stream's bytes are written to a side file next to the output, because a command-line
// argument cannot carry arbitrary bytes; the script reads them back by path.
void writeCompound(const QString& path,
                   const std::vector<std::pair<QString, QByteArray>>& streams) {
    QStringList args{QStringLiteral("-c"), QString::fromUtf8(CompoundWriter), path};
    int i = 0;
    for (const auto& [name, data] : streams) {
        const QString part = path + QStringLiteral(".part%1").arg(i++);
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        // Names and side-file paths alternate after the output path, matching the pairs the script
        // reads from argv[2] on.
        args << name << part;
    }
    QProcess python;
    python.start(Python, args);
    ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

}  // namespace

// ---- column letters and the code table

TEST(ColumnLetters, FollowTheWindowsRuleFromAToAL) {
    // Column numbers counted from 1, and their letters both ways: 26 is Z, 27 starts the
    // two-letter run at AA, 38 is AL.
    const std::vector<std::pair<int, QString>> cases = {{1, "A"},   {2, "B"},   {26, "Z"},
                                                        {27, "AA"}, {28, "AB"}, {38, "AL"}};
    for (const auto& [n, letters] : cases) {
        EXPECT_EQ(FrmMain::ColumnString(n), letters) << n;
        EXPECT_EQ(ColumnNumber(letters), n) << n;
    }
    // XFD is the last column a spreadsheet allows and must equal `MaxColumns`; one past it,
    // letters followed by digits, and an empty string all give 0.
    EXPECT_EQ(ColumnNumber(u"XFD"), MaxColumns);
    EXPECT_EQ(ColumnNumber(u"XFE"), 0);
    EXPECT_EQ(ColumnNumber(u"A1"), 0);
    EXPECT_EQ(ColumnNumber(u""), 0);
}

// One cell read under one field code, with the fields the record should end up holding; `marks` is
// what `ApplyImportRule` returns for it.
struct RuleCase {
    int code;
    QString cell;
    bool marks;
    QString title, firstname, surname, other;  // other: salutation, id or mobile by code
};

class ImportRules : public ::testing::TestWithParam<RuleCase> {};

// Each case starts from an empty record, so any field the rule does not set stays empty.
TEST_P(ImportRules, GiveTheFieldsOfTheCell) {
    const RuleCase& c = GetParam();
    ImportRecord r;
    EXPECT_EQ(ApplyImportRule(c.code, c.cell, r), c.marks);
    EXPECT_EQ(r.Title.value, c.title);
    EXPECT_EQ(r.Firstname.value, c.firstname);
    EXPECT_EQ(r.Surname.value, c.surname);
    // The one field besides the names is chosen by the code: the salutation, the external id, or
    // else the mobile.
    const QString other = c.code == CodeSalutation   ? r.Salutation.value
                          : c.code == CodeExternalID ? r.ExternalID.value
                                                     : r.MobilePhone.value;
    EXPECT_EQ(other, c.other);
    // Firstname's `set` flag must follow its value: set exactly when the rule gave a first name.
    EXPECT_EQ(r.Firstname.set, !c.firstname.isEmpty());
}

// The cases show the cuts: a title kept to 10 units ("Doctor of ") and a surname to 20, a lone
// word under a first-name-and-surname code going to the surname, "mrs", "MASTER" and "Miss" taken
// as titles while "Mr." and "Dr" are not, and a title, an empty cell or an unlinked column giving
// no mark. An emoji is two units: 19 letters plus it would make 21, so it is left out, while 18
// plus it fits 20 exactly.
INSTANTIATE_TEST_SUITE_P(
    Codes, ImportRules,
    ::testing::Values(
        RuleCase{CodeTitle, "Doctor of Laws", false, "Doctor of ", "", "", ""},
        RuleCase{CodeSurname, "Abcdefghijklmnopqrstuvwxy", true, "", "", "Abcdefghijklmnopqrst",
                 ""},
        RuleCase{CodeFirstname, "Jane", true, "", "Jane", "", ""},
        RuleCase{CodeFirstnameSurname, "Jane van Dyke", true, "", "Jane", "van Dyke", ""},
        RuleCase{CodeFirstnameSurname, "Jane", true, "", "", "Jane", ""},
        RuleCase{CodeSurnameFirstname, "Smith Jane Anne", true, "", "Jane Anne", "Smith", ""},
        RuleCase{CodeTitleFirstnameSurname, "mrs Jane Smith", true, "mrs", "Jane", "Smith", ""},
        RuleCase{CodeTitleFirstnameSurname, "Jane Smith", true, "", "Jane", "Smith", ""},
        RuleCase{CodeTitleFirstnameSurname, "Smith", true, "", "", "Smith", ""},
        RuleCase{CodeTitleFirstnameSurname, "Mr. John Smith", true, "", "Mr.", "John Smith", ""},
        RuleCase{CodeTitleFirstnameSurname, "MASTER Tom", true, "MASTER", "", "Tom", ""},
        RuleCase{CodeTitleSurnameFirstname, "Miss Smith Jane", true, "Miss", "Jane", "Smith", ""},
        RuleCase{CodeTitleSurnameFirstname, "Dr Smith Jane", true, "", "Smith Jane", "Dr", ""},
        RuleCase{CodeSalutation, "Dear Jane", true, "", "", "", "Dear Jane"},
        RuleCase{CodeExternalID, "O'Brien-7", true, "", "", "", "O'Brien-7"},
        RuleCase{CodeMobilePhone, "(04) 12 345 678", true, "", "", "", "(04) 12 345 678"},
        RuleCase{CodeSurname, "", false, "", "", "", ""},
        RuleCase{CodeMobilePhone, "", false, "", "", "", ""},
        RuleCase{NotLinked, "Smith", false, "", "", "", ""},
        // A cut that would fall inside a character of two units (an emoji) leaves it out whole.
        RuleCase{CodeSurname, QStringLiteral("Abcdefghijklmnopqrs\U0001F600x"), true, "", "",
                 "Abcdefghijklmnopqrs", ""},
        RuleCase{CodeSurname, QStringLiteral("Abcdefghijklmnopqr\U0001F600x"), true, "", "",
                 QStringLiteral("Abcdefghijklmnopqr\U0001F600"), ""},
        RuleCase{CodeFirstnameSurname, QStringLiteral("Abcdefghijklmnopqrs\U0001F600 Smith"), true,
                 "", "Abcdefghijklmnopqrs", "Smith", ""},
        RuleCase{CodeTitle, QStringLiteral("Abcdefghi\U0001F600"), false, "Abcdefghi", "", "", ""},
        RuleCase{CodeExternalID, QString(49, u'7') + QStringLiteral("\U0001F600"), true, "", "", "",
                 QString(49, u'7')}),
    [](const ::testing::TestParamInfo<RuleCase>& info) {
        // Names each case by its code plus one and its position in the list, so that "Code2_1" is
        // the second case.
        return "Code" + std::to_string(info.param.code + 1) + "_" + std::to_string(info.index);
    });

TEST(ImportRules, NameColumnsAreTheSurnameCodes) {
    // Runs through every code from `NotLinked` up; only codes 1 and 3 to 6 count as name codes.
    for (int code = NotLinked; code < FieldCodeCount; ++code)
        EXPECT_EQ(IsNameCode(code), code == 1 || (code >= 3 && code <= 6)) << code;
}

// The first-name rule trims the stored " Jane " to "Jane"; the title-and-surname rule joins the
// two with one space and, with no title, gives the surname alone.
TEST(ImportRules, SalutationFromFirstnameOrTitleAndSurname) {
    ImportRecord r;
    r.Title.value = QStringLiteral("Mrs");
    r.Surname.value = QStringLiteral("Smith");
    r.Firstname.value = QStringLiteral(" Jane ");
    ApplySalutation(SalutationRule::Firstname, r);
    EXPECT_EQ(r.Salutation.value, QStringLiteral("Jane"));
    ApplySalutation(SalutationRule::TitleSurname, r);
    EXPECT_EQ(r.Salutation.value, QStringLiteral("Mrs Smith"));
    r.Title.value.clear();
    ApplySalutation(SalutationRule::TitleSurname, r);
    EXPECT_EQ(r.Salutation.value, QStringLiteral("Smith"));
    ImportRecord none;
    // With the None rule the salutation is not even marked as set, so a record's own salutation
    // would be left as it was.
    ApplySalutation(SalutationRule::None, none);
    EXPECT_FALSE(none.Salutation.set);
}

// ---- cell texts and the file mask

TEST(CellText, NumbersReadAsTheSpreadsheetShowsThem) {
    // 0.1 + 0.2 is not exactly 0.3 in binary, yet it must read as the sheet shows it, "0.3"; 1e20
    // reads in exponent form, "1E+20".
    const std::vector<std::pair<double, QString>> cases = {
        {412345678, "412345678"}, {3.5, "3.5"}, {-2, "-2"}, {0.1 + 0.2, "0.3"}, {1e20, "1E+20"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(NumberText(v), text) << v;
}

// A whole-number format places the digits among its fixed characters, as the spreadsheet shows
// them; any other format shows the number as General does.
TEST(CellText, WholeNumberFormatsShowTheDigitsAsTheSheetDoes) {
    // The cases walk the rules: zeros pad the digits (412.6 rounds to 413 and pads to ten) but
    // never cut them (12345 under "000"), "?" pads with spaces, one section puts a minus before
    // the digits while a second section for negatives replaces it, "#" shows nothing for zero, a
    // third section is for zero, bracketed conditions choose the section and a condition that
    // cannot be read falls through, and "@", an empty format, an unclosed quote, a date format and
    // any non-whole format all show the number as General does.
    const struct {
        double value;
        const char* format;
        const char* text;
    } cases[] = {
        {412000001, "0000000000", "0412000001"},
        {412000001, "0000 000 000", "0412 000 001"},
        {412000001, "\"+61 \"000 000 000", "+61 412 000 001"},
        {412000001, "[Blue]0000000000;[Red]-0000000000", "0412000001"},
        {412000001, "0000\\-000", "412000-001"},
        {412000001, "[$-409]0000000000", "0412000001"},
        {5, "[$\u20ac-1809]000", "\u20ac005"},
        {412000001, "0", "412000001"},
        {412.6, "0000000000", "0000000413"},
        {12345, "000", "12345"},
        {7, "??0", "  7"},
        {-5, "000", "-005"},
        {-5, "000;(000)", "(005)"},
        {0, "#", ""},
        {0, "0;-0;00", "00"},
        // The section is the value's, not its rounding's: 0.4 is positive and -0.4 negative.
        {0.4, "0;-0;\"zero\"", "0"},
        {-0.4, "0;(0)", "(0)"},
        {-0.4, "0", "-0"},
        {3.5, "0.00", "3.5"},
        {1234567, "#,##0", "1234567"},
        {45000, "dd/mm/yyyy", "45000"},
        // The phone formats of the "Special" list: sections chosen by conditions.
        {412345678, "[<=99999999]####\\ ####;\\(0#\\)\\ ####\\ ####", "(04) 1234 5678"},
        {98765432, "[<=99999999]####\\ ####;\\(0#\\)\\ ####\\ ####", "9876 5432"},
        {5551234, "[<=9999999]###-####;(###) ###-####", "555-1234"},
        {2125551234, "[<=9999999]###-####;(###) ###-####", "(212) 555-1234"},
        {70, "[>100]0000;[<50]000", "70"},
        {70, "[>100]0000;[<50]000;00000", "00070"},
        {-5, "[<=9999999]###-####;(###) ###-####", "-5"},
        {5, "[<=x]000;000", "005"},
        {412000001, "@", "412000001"},
        {412000001, "", "412000001"},
        {412000001, "\"unclosed 0000000000", "412000001"},
        {1e20, "0000000000", "1E+20"},
    };
    // The format is given as UTF-8 so the currency sign in the locale case reaches the reader
    // whole.
    for (const auto& c : cases)
        EXPECT_EQ(FormattedNumberText(c.value, QString::fromUtf8(c.format)),
                  QString::fromUtf8(c.text))
            << c.value << " " << c.format;
}

// An extension of three letters in a mask also matches longer extensions that begin with it, and
// matching ignores case; "*.xlsx" does not match .xlsm, "*.*" needs a dot in the name, and "; "
// separates masks.
TEST(FileMask, AThreeLetterExtensionAlsoListsLongerOnes) {
    struct Case {
        QString name, mask;
        bool match;
    };
    const std::vector<Case> cases = {
        {"Book.xls", "*.xls", true},     {"Book.XLSX", "*.xls", true},
        {"book.csv", "*.xls", false},    {"book.xl", "*.xls", false},
        {"a.csv", "*.xls; *.csv", true}, {"clients.xlsx", "clients.xlsx", true},
        {"x.xlsm", "*.xlsx", false},     {"any", "*.*", false},
        {"any.txt", "*.*", true}};
    for (const Case& c : cases)
        EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.match)
            << c.name.toStdString() << " " << c.mask.toStdString();
}

// ---- .xlsx parts

TEST(XlsxParts, SharedStringsJoinRunsAndLeaveOutPhonetics) {
    // Rich runs of one entry are joined, phonetic runs (rPh) left out, _x000D_ style escapes
    // turned into their characters while a malformed one such as _x00zz_ stays as written,
    // entities decoded, and an empty entry gives an empty string.
    const QByteArray xml =
        "<?xml version=\"1.0\"?><sst "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><t>Plain</t></si>"
        "<si><r><rPr><b/></rPr><t>Ri</t></r><r><t xml:space=\"preserve\">ch </t></r></si>"
        "<si><t>Kan</t><rPh sb=\"0\" eb=\"1\"><t>KANA</t></rPh></si>"
        "<si><t>Line_x000D__x000A_two &amp; _x00zz_</t></si>"
        "<si/></sst>";
    EXPECT_EQ(xlsx::ParseSharedStrings(xml),
              (QStringList{"Plain", "Rich ", "Kan", "Line\r\ntwo & _x00zz_", ""}));
}

TEST(XlsxParts, SheetCellsByReferenceTypeAndPosition) {
    // A cell inside sheetPr is no data; a cell without a reference takes the next column of its
    // row, a row without a number follows the one before, and a reference of letters only ("B")
    // takes its row's number, so 2.5 lands in B4.
    const QByteArray xml =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetPr><c r=\"Z9\"><v>not data</v></c></sheetPr><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"AL1\" "
        "t=\"inlineStr\"><is><t>Last</t></is></c></row>"
        "<row r=\"3\"><c t=\"s\"><v>0</v></c><c><v>412345678</v></c><c t=\"b\"><v>1</v></c>"
        "<c t=\"str\"><f>A1</f><v>calc</v></c><c t=\"s\"><v>99</v></c><c "
        "t=\"e\"><v>#N/A</v></c></row>"
        "<row><c r=\"B\"><v>2.5</v></c></row>"
        "</sheetData></worksheet>";
    // Of the cells given, E3 names shared string 99 of only two and reads as empty, and Z9 is not
    // data: 8 filled cells are kept.
    SheetCells cells;
    xlsx::ParseSheet(xml, {"zero", "one"}, cells);
    EXPECT_EQ(cells.value(u"A1"), "one");
    EXPECT_EQ(cells.value(u"AL1"), "Last");
    EXPECT_EQ(cells.value(u"A3"), "zero");
    EXPECT_EQ(cells.value(u"B3"), "412345678");
    EXPECT_EQ(cells.value(u"C3"), "True");
    EXPECT_EQ(cells.value(u"D3"), "calc");
    EXPECT_EQ(cells.value(u"E3"), "");
    EXPECT_EQ(cells.value(u"F3"), "#N/A");
    EXPECT_EQ(cells.value(u"B4"), "2.5");
    EXPECT_EQ(cells.value(u"Z9"), "");
    EXPECT_EQ(cells.size(), 8);
}

// Each damaged input goes to both parsers in turn; whichever throws first, the error must be
// `ErrBadFileFormat`, and reaching the end without one fails.
TEST(XlsxParts, DamagedXmlIsAFormatError) {
    SheetCells cells;
    for (const QByteArray& xml :
         {QByteArray("<worksheet><sheetData><row><c><v>1</v></row>"),
          QByteArray("<sst><si><t>x</si></sst>"), QByteArray("\x01garbage")}) {
        try {
            const QStringList strings = xlsx::ParseSharedStrings(xml);
            xlsx::ParseSheet(xml, strings, cells);
            ADD_FAILURE() << "no error for " << xml.toStdString();
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ErrBadFileFormat);
        }
    }
}

// Sheets come back in the order the workbook lists them, not by sheetId, and a hidden or
// veryHidden sheet is left out while one marked visible is kept.
TEST(XlsxParts, TheVisibleSheetsAreFoundThroughTheirRelationships) {
    const QByteArray workbook =
        "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Clients\" sheetId=\"4\" r:id=\"rId7\"/><sheet name=\"B\" "
        "r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels =
        "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId7\" Type=\"x/worksheet\" Target=\"/xl/worksheets/clients.xml\"/>"
        "<Relationship Id=\"rId9\" Type=\"http://x/sharedStrings\" "
        "Target=\"strings.xml\"/></Relationships>";
    EXPECT_EQ(xlsx::VisibleSheetRelationships(workbook), (QStringList{"rId7", "rId1"}));
    EXPECT_EQ(
        xlsx::VisibleSheetRelationships(
            "<workbook xmlns:r=\"urn:r\"><sheets><sheet r:id=\"a\" state=\"hidden\"/><sheet "
            "r:id=\"b\" "
            "state=\"veryHidden\"/><sheet r:id=\"c\" state=\"visible\"/></sheets></workbook>"),
        QStringList{"c"});
    QString type;
    // A relationship is found by its id or, with no id, by the end of its type; the target comes
    // back as written, absolute or relative, the type through the out parameter, and an unknown id
    // gives an empty string.
    EXPECT_EQ(xlsx::RelationshipTarget(rels, "rId1", QString(), &type), "worksheets/sheet1.xml");
    EXPECT_EQ(type, "x/worksheet");
    EXPECT_EQ(xlsx::RelationshipTarget(rels, "rId7"), "/xl/worksheets/clients.xml");
    EXPECT_EQ(xlsx::RelationshipTarget(rels, QString(), "/sharedStrings"), "strings.xml");
    EXPECT_EQ(xlsx::RelationshipTarget(rels, "rId2"), "");
}

// ---- opening files

class SpreadsheetFiles : public ::testing::Test {
protected:
    // Each test gets its own temporary current folder, and every message box is recorded instead
    // of shown, so a test can assert that reading a file showed none.
    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;

    // The file of that name written with these bytes, opened.
    std::unique_ptr<ISpreadsheet> written(const char* name, const QByteArray& bytes) {
        QFile f(folder.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        return OpenSpreadsheet(folder.file(name));
    }

    // `cell` takes the column first, then the row, both counted from 1.
    static void expectCells(const ISpreadsheet& sheet, const Rows& rows) {
        for (int r = 0; r < int(rows.size()); ++r)
            for (int col = 0; col < int(rows[r].size()); ++col)
                EXPECT_EQ(sheet.cell(col + 1, r + 1), rows[r][col]) << r << "," << col;
    }

    // Gives the number of the error opening the file throws, or 0 when it opens.
    static long openError(const QString& path) {
        try {
            OpenSpreadsheet(path);
        } catch (const RuntimeError& e) {
            return e.number();
        }
        return 0;
    }
};

// A cell written as "=n" is a number cell in both workbooks and plain text in the CSV, and all
// three must read it as the digits without the "=".
TEST_F(SpreadsheetFiles, XlsXlsxAndCsvReadTheSameCellsOfTheFirstSheet) {
    const Rows rows = {{"Name", "Mobile", "Id"},
                       {"Jane Smith", "=412345678", "A-1"},
                       {"Émile O'Neil", "(04) 12 345 678", "=17"},
                       {"", "", "=2.5"}};
    QString xls, xlsx;
    writeWorkbooks(folder.path(), rows, &xls, &xlsx);
    writeCsv(folder.file("clients.csv"), rows);
    for (const QString& path : {xls, xlsx, folder.file("clients.csv")}) {
        const auto sheet = OpenSpreadsheet(path);
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < int(rows[r].size()); ++c) {
                const QString cell = rows[r][c];
                EXPECT_EQ(sheet->cell(c + 1, r + 1), cell.startsWith(u'=') ? cell.mid(1) : cell)
                    << path.toStdString() << " " << r << "," << c;
            }
        // Column 4 lies past the three written, and AL1 past every cell of the sheet: both read as
        // empty.
        EXPECT_EQ(sheet->cell(4, 1), "");
        EXPECT_EQ(sheet->value(u"AL1"), "");
    }
    // Opening a spreadsheet must not show any box of its own; errors come back as exceptions.
    EXPECT_TRUE(boxes.shown().empty());
}

// Comma-separated exports as spreadsheet programs save them (every line end, coding and mark,
// joined too), and the tab-separated "Text" and UTF-16 "Unicode Text" saves as .txt.
TEST_F(SpreadsheetFiles, CsvAndTextSavesOfEveryLineEndAndCodingReadTheSameCells) {
    // The cells carry accented letters, a euro sign, a comma inside a field and a field of two
    // lines, each of which a form may write differently.
    const QStringList header = {"Name", "Mobile", "Note"};
    const QStringList jane = {"Jane Sm\u00eft\u00e9", "0412 345 678", "a, b"};
    const QStringList bo = {"Bo \u20ac", "0412000111", "two\r\nlines"};
    const auto line = [](const QStringList& row, QChar sep) {
        QStringList fields;
        for (const QString& f : row) fields << (sep == u',' ? csvField(f) : f);
        return fields.join(sep);
    };
    const auto expectRows = [](const ISpreadsheet& sheet, const Rows& rows,
                               const std::string& what) {
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < int(rows[r].size()); ++c)
                EXPECT_EQ(sheet.cell(c + 1, r + 1), rows[r][c]) << what << " " << r << "," << c;
        EXPECT_EQ(sheet.cell(1, int(rows.size()) + 1), "") << what;
    };
    // One pass for every line end, coding and mark an outside program writes.
    for (const testsupport::OutsideForm& form : testsupport::AllOutsideForms()) {
        const std::string what = form.name().toStdString();
        // A field's line break is written with the file's own line end.
        QStringList lines = {line(header, u','), line(jane, u',')};
        // Bo's line is split at its CR LF so that the form joins the two pieces with its own line
        // end, putting the quoted field's break in that line end too.
        lines << line(bo, u',').split(QStringLiteral("\r\n"));
        QFile f(folder.file("export.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The second save, of the same rows without the heading, is appended to the first, so the
        // file reads as heading, Jane, Bo, Jane, Bo.
        f.write(testsupport::Joined({form.file(lines), form.file(lines.mid(1), false)}));
        f.close();
        expectRows(*OpenSpreadsheet(folder.file("export.csv")), {header, jane, bo, jane, bo},
                   what + ", joined");
    }
    // "Text (Tab delimited)" and "Unicode Text": TAB between cells, CR LF, no quotes needed.
    for (const testsupport::Coding coding :
         {testsupport::Coding::Windows1252, testsupport::Coding::Utf16LE}) {
        // CR LF with tabs between cells, in a single-byte coding and in UTF-16LE, as the two text
        // saves write them.
        const testsupport::OutsideForm form{testsupport::LineEnd::CrLf, coding};
        QFile f(folder.file("export.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(form.file({line(header, u'\t'), line(jane, u'\t')}));
        f.close();
        expectRows(*OpenSpreadsheet(folder.file("export.txt")), {header, jane},
                   form.name().toStdString());
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// Text saves of every separator a spreadsheet writes, whatever the file is named: Excel in a
// European locale (";", quotes only where needed), LibreOffice (";", every text quoted), a
// "sep=" line Excel reads as the separator's name, "Unicode Text" saved as .csv, and "Text (Tab
// delimited)" holding commas.
TEST_F(SpreadsheetFiles, TheSeparatorOfEveryTextSaveIsFoundWhateverItsName) {
    // The same three rows saved five ways; the reader must find the separator from the content,
    // whatever the file's extension, and a quoted "x;y" must stay one cell.
    const testsupport::OutsideForm unicodeText{testsupport::LineEnd::CrLf,
                                               testsupport::Coding::Utf16LE};
    const Rows rows = {{"Name", "Mobile", "Note"},
                       {"Jane Smith", "0412 345 678", "a, b"},
                       {"Bo \u20ac", "0412000111", "x;y"}};
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"excel-european.csv",
         "Name;Mobile;Note\r\nJane Smith;0412 345 678;a, b\r\nBo \x80;0412000111;\"x;y\"\r\n"},
        {"libreoffice.csv",
         "\"Name\";\"Mobile\";\"Note\"\n\"Jane Smith\";\"0412 345 678\";\"a, b\"\n"
         "\"Bo \xE2\x82\xAC\";0412000111;\"x;y\"\n"},
        {"hinted.csv",
         "sep=;\r\nName;Mobile;Note\r\nJane Smith;0412 345 678;a, b\r\nBo "
         "\x80;0412000111;\"x;y\"\r\n"},
        {"unicode.csv", unicodeText.file({QStringLiteral("Name\tMobile\tNote"),
                                          QStringLiteral("Jane Smith\t0412 345 678\ta, b"),
                                          QStringLiteral("Bo \u20ac\t0412000111\tx;y")})},
        {"tabs.txt",
         "Name\tMobile\tNote\r\nJane Smith\t0412 345 678\ta, b\r\nBo \x80\t0412000111\tx;y\r\n"},
    };
    // Each save is written under its own name and must read as the same three rows with nothing
    // after them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sheet = written(c.name, c.bytes);
        expectCells(*sheet, rows);
        EXPECT_EQ(sheet->cell(1, 4), "");
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// A save whose first record holds more (or as many) of another candidate than of its separator:
// a title row Excel pads with separators to the sheet's width, a first member's address or note.
// The records after it split at the separator alike; split at another they would not, and the
// mobiles move columns.
TEST_F(SpreadsheetFiles, TheSeparatorIsTheOneTheRecordsShareNotTheFirstRecordsMost) {
    // Each save's first record holds more commas, or as many semicolons, as its real separator, or
    // none at all; the records after it decide.
    const struct {
        const char* name;
        QByteArray bytes;
        Rows rows;
    } cases[] = {
        {"titled.csv",
         "Clients of Smith, Jones, Brown & Co, 2026;;\r\nName;Mobile;Note\r\n"
         "Jane Smith;0412 345 678;a, b\r\nBo Lee;0412000111;x\r\n",
         {{"Clients of Smith, Jones, Brown & Co, 2026", "", ""},
          {"Name", "Mobile", "Note"},
          {"Jane Smith", "0412 345 678", "a, b"},
          {"Bo Lee", "0412000111", "x"}}},
        {"addresses.csv",
         "Jane Smith;Flat 2, 12 High St, Kew, VIC;0412000001\r\nBo Lee;3 Low Rd;0412000002\r\n",
         {{"Jane Smith", "Flat 2, 12 High St, Kew, VIC", "0412000001"},
          {"Bo Lee", "3 Low Rd", "0412000002"}}},
        // A comma save (English Excel quotes no ";") whose first note has as many ";" as ",".
        {"english.csv",
         "Jane Smith,0412000001,Allergies: nuts; dairy; eggs\r\nBo Lee,0412000002,none\r\n",
         {{"Jane Smith", "0412000001", "Allergies: nuts; dairy; eggs"},
          {"Bo Lee", "0412000002", "none"}}},
        // PowerShell's Export-Csv -UseCulture in a ";" locale, its type line first.
        {"exported.csv",
         "#TYPE System.Management.Automation.PSCustomObject\r\n\"Name\";\"Mobile\"\r\n"
         "\"Jane Smith\";\"0412000001\"\r\n",
         {{"#TYPE System.Management.Automation.PSCustomObject"},
          {"Name", "Mobile"},
          {"Jane Smith", "0412000001"}}},
        {"notes.txt",
         "Jane Smith\t0412000001\tCall after 5, not Mon, Tue, or Wed\r\n"
         "Bo Lee\t0412000002\tx\r\n",
         {{"Jane Smith", "0412000001", "Call after 5, not Mon, Tue, or Wed"},
          {"Bo Lee", "0412000002", "x"}}},
        // A report's export: a title line of no separator at all, a blank line, the rows.
        {"report.csv",
         "Patient list 15.12.2026\r\n\r\nM\xFCller 1;0412000001;\r\nM\xFCller 2;0412000002;\r\n",
         {{"Patient list 15.12.2026", ""},
          {"", ""},
          {"M\u00fcller 1", "0412000001", ""},
          {"M\u00fcller 2", "0412000002", ""}}},
        // bcp queryout -c -t, quotes nothing: the inch marks and nicknames are the text's own.
        {"members.csv",
         "Surname,Mobile,Notes\r\nLee,0412000001,6'2\" tall\r\nJohnson \"Rocky\",0412000002,"
         "\"Medicare\" card\r\nNg,0412000003,none\r\nOh,0412000004,brace 27\" \r\n",
         {{"Surname", "Mobile", "Notes"},
          {"Lee", "0412000001", "6'2\" tall"},
          {"Johnson \"Rocky\"", "0412000002", "\"Medicare\" card"},
          {"Ng", "0412000003", "none"},
          {"Oh", "0412000004", "brace 27\""}}},
        // R's write.csv: a missing value is an unquoted NA; a quoted "NA" is a name.
        {"r.csv",
         "\"Surname\",\"Mobile\"\n\"Lee\",\"0412000001\"\nNA,\"0412000002\"\n\"NA\",NA\n",
         {{"Surname", "Mobile"}, {"Lee", "0412000001"}, {"", "0412000002"}, {"NA", ""}}},
    };
    // The rows a save must read as, cell for cell, with quotes that belong to the text kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCells(*written(c.name, c.bytes), c.rows);
    }
}

// The text saves read every character whole: Excel's "Unicode Text" (UTF-16LE, TAB, CR LF)
// with an emoji whose halves lie on both sides of the reader's 64 KiB piece, and a UTF-8 save
// another program added an ANSI line to.
TEST_F(SpreadsheetFiles, TextSavesReadEveryCharacterWhole) {
    // The size of the piece in which the reader takes a text file.
    constexpr qsizetype Piece = 64 * 1024;
    const testsupport::OutsideForm unicodeText{testsupport::LineEnd::CrLf,
                                               testsupport::Coding::Utf16LE};
    // Rows of 1,000 units, then a row whose emoji begins 2 bytes before the piece's end.
    QStringList lines = {QStringLiteral("Name\tMobile")};
    // Bytes used so far: 2 for the mark and two bytes per unit of the heading line and its CR LF.
    qsizetype bytes = 2 + (lines[0].size() + 2) * 2;
    // 993 letters plus "\t0412" make 998 units, 1,000 with CR LF: 2,000 bytes a row.
    const QString row = QString(993, u'y') + QStringLiteral("\t0412");
    // Adds rows while one more would still leave over 100 bytes before byte Piece - 2.
    while (bytes + (row.size() + 2) * 2 + 100 < Piece - 2) {
        lines << row;
        bytes += (row.size() + 2) * 2;
    }
    const QString head = QStringLiteral("Ann ");
    // The name fills the remaining bytes so the emoji begins exactly at byte Piece - 2: its first
    // unit ends the first piece and its second begins the next.
    const QString name = head + QString((Piece - 2 - bytes) / 2 - head.size(), u'x') +
                         QStringLiteral("\U0001F600 Lee");
    lines << name + QStringLiteral("\t0412000001") << QStringLiteral("Bo \u00e9\t0412000002");
    const QByteArray file = unicodeText.file(lines);
    // Confirms the layout before anything is read: the four bytes astride the boundary are the
    // emoji's.
    ASSERT_EQ(file.mid(Piece - 2, 4), unicodeText.code(QStringLiteral("\U0001F600")).mid(2));
    // Encodes with no byte order mark, as writers that leave the mark out save a file.
    const auto unmarked = [](QStringEncoder::Encoding coding, QStringView text) {
        return QByteArray(QStringEncoder(coding).encode(text));
    };
    const struct {
        const char* name;
        QByteArray bytes;
        Rows rows;  // the first rows' cells
    } cases[] = {
        {"unicode.txt", file, {{"Name", "Mobile"}}},
        // .NET's StreamWriter with UnicodeEncoding(false, false): UTF-16LE without a mark.
        {"nomark.csv",
         QByteArray("N\0a\0m\0e\0,\0M\0o\0b\0i\0l\0e\0\r\0\n\0Z\0o\0\xEB\0,\0"
                    "0\0\x34\0\x31\0\x32\0\r\0\n\0",
                    46),
         {{"Name", "Mobile"}, {"Zo\u00eb", "0412"}}},
        // The same as UnicodeEncoding(true, false) writes it, big-endian, and in Cyrillic.
        {"nomarkbe.csv",
         unmarked(QStringEncoder::Utf16BE, u"Name,Mobile\r\nZo\u00eb,0412\r\n"),
         {{"Name", "Mobile"}, {"Zo\u00eb", "0412"}}},
        {"cyrillic.csv",
         unmarked(QStringEncoder::Utf16LE,
                  u"\u0418\u043c\u044f,Mobile\r\n\u0417\u043e\u044f,0412\r\n"),
         {{"\u0418\u043c\u044f", "Mobile"}, {"\u0417\u043e\u044f", "0412"}}},
        // A stray NUL, and NULs a fixed-size writer left after the text, make no UTF-16; no cell
        // holds a NUL.
        {"stray.csv",
         QByteArray("Name,Mobile\r\nJo\0e,0412000001\r\n", 30),
         {{"Name", "Mobile"}, {"Joe", "0412000001"}}},
        {"padded.csv",
         QByteArray("Name,Mobile\r\nJo,0412000001\r\n") + QByteArray(600, '\0'),
         {{"Name", "Mobile"}, {"Jo", "0412000001"}, {""}}},
        {"mixed.csv",
         "Name,Mobile\r\nZo\xC3\xAB,0412000001\r\nRen\xE9"
         "e,0412000002\r\nCaf\xC3\xA9,3\r\n",
         {{"Name", "Mobile"},
          {"Zo\u00eb", "0412000001"},
          {"Ren\u00e9e", "0412000002"},
          {"Caf\u00e9", "3"}}},
    };
    // Every save must read as its listed rows: NULs left out of cells, UTF-16 without a mark in
    // either byte order recognised, and a Latin-1 byte inside UTF-8 text read as its character.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCells(*written(c.name, c.bytes), c.rows);
    }
    // The name with the split emoji must come back whole in the next-to-last row, and the row
    // after it unharmed.
    const auto sheet = OpenSpreadsheet(folder.file("unicode.txt"));
    const int last = int(lines.size());
    EXPECT_EQ(sheet->cell(1, last - 1), name);
    EXPECT_EQ(sheet->cell(2, last - 1), "0412000001");
    EXPECT_EQ(sheet->cell(1, last), "Bo \u00e9");
    EXPECT_TRUE(boxes.shown().empty());
}

// A workbook whose first sheets are a chart sheet, a hidden worksheet and an empty one: the
// first visible worksheet with cells is read.
TEST_F(SpreadsheetFiles, AnXlsxIsReadFromItsFirstVisibleWorksheet) {
    // The chart sheet is put first and the hidden and empty sheets after it, so the data sheet
    // comes last in the workbook.
    const char* const writer = R"(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
data = wb.active
data.title = 'Clients'
data['A1'] = 'Name'
data['A2'] = 'Jane Smith'
chart = wb.create_chartsheet('Chart', 0)
bars = BarChart()
bars.add_data(Reference(data, min_col=1, min_row=1, max_row=2))
chart.add_chart(bars)
hidden = wb.create_sheet('Old', 1)
hidden['A1'] = 'hidden'
hidden['A2'] = 'not this one'
hidden.sheet_state = sys.argv[2]
wb.create_sheet('Empty', 2)
wb.save(sys.argv[1])
)";
    // The hidden sheet is written once with each of the two hidden states.
    for (const QString& state : {QStringLiteral("hidden"), QStringLiteral("veryHidden")}) {
        const QString path = folder.file("charted.xlsx");
        QProcess python;
        python.start(Python, {QStringLiteral("-c"), QString::fromUtf8(writer), path, state});
        ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const auto sheet = OpenSpreadsheet(path);
        EXPECT_EQ(sheet->cell(1, 1), "Name") << state.toStdString();
        EXPECT_EQ(sheet->cell(1, 2), "Jane Smith") << state.toStdString();
    }
}

// Phones typed as numbers in columns whose format keeps the leading 0 on screen, on the first
// visible sheet after a hidden one: the .xls and the .xlsx of the same book read the same.
TEST_F(SpreadsheetFiles, NumbersReadAsTheirFormatShowsThemOnTheFirstVisibleSheet) {
    const char* const writer = R"(
import sys, xlwt, openpyxl
cells = [('0000000000', 412000001.0), ('0000 000 000', 412000002.0),
         ('"+61 "000 000 000', 412000003.0), ('0.00', 3.5), ('General', 412000004.0),
         ('0', 17.0), (r'[<=99999999]####\ ####;\(0#\)\ ####\ ####', 412345678.0)]
state = int(sys.argv[3])
book = xlwt.Workbook()
old = book.add_sheet('Old')
old.write(0, 0, 'Hidden heading')
old.write(1, 0, 'not this one')
old.visibility = state
sheet = book.add_sheet('Clients')
sheet.write(0, 0, 'Mobile')
for r, (fmt, value) in enumerate(cells):
    sheet.write(r + 1, 0, value, xlwt.easyxf(num_format_str=fmt))
    sheet.write(r + 1, 1, 'Row %d' % (r + 1))
book.save(sys.argv[1])
wb = openpyxl.Workbook()
old = wb.active
old.title = 'Old'
old['A1'] = 'Hidden heading'
old['A2'] = 'not this one'
old.sheet_state = ['visible', 'hidden', 'veryHidden'][state]
ws = wb.create_sheet('Clients')
ws['A1'] = 'Mobile'
for r, (fmt, value) in enumerate(cells):
    ws.cell(row=r + 2, column=1, value=value).number_format = fmt
    ws.cell(row=r + 2, column=2, value='Row %d' % (r + 1))
wb.save(sys.argv[2])
)";
    // The texts the sheet should show for each formatted number, in row order after the heading
    // "Mobile".
    const QStringList shown = {"Mobile", "0412000001", "0412 000 002", "+61 412 000 003",
                               "3.5",    "412000004",  "17",           "(04) 1234 5678"};
    // The state indexes the script's list: 1 is hidden and 2 veryHidden; the xlwt book takes the
    // same number as its visibility.
    for (const int state : {1, 2}) {
        const QString xls = folder.file("clients.xls"), xlsx = folder.file("clients.xlsx");
        QProcess python;
        python.start(Python, {QStringLiteral("-c"), QString::fromUtf8(writer), xls, xlsx,
                              QString::number(state)});
        ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        for (const QString& path : {xls, xlsx}) {
            SCOPED_TRACE(path.toStdString() + " hidden " + std::to_string(state));
            const auto sheet = OpenSpreadsheet(path);
            for (int r = 0; r < int(shown.size()); ++r)
                EXPECT_EQ(sheet->cell(1, r + 1), shown[r]) << r;
            // Column B proves that the whole row was read from the visible sheet, not only the
            // formatted cell.
            EXPECT_EQ(sheet->value(u"B2"), "Row 1");
        }
    }
}

// The first visible worksheet with cells is read, however many sheets before it hold nothing
// to show: no cells, blank cells with looks of their own, values only beyond column AL, or
// cells but hidden. A workbook of nothing to show reads as an empty sheet.
TEST_F(SpreadsheetFiles, AnXlsIsReadFromItsFirstVisibleSheetWithCellsPastSheetsOfNothing) {
    // Each kind is one sheet: "blank" holds only styled empty cells, "wide" one number at column
    // 41, past AL, "hidden" text on a hidden sheet, and "cells" the data.
    const char* const writer = R"(
import sys, xlwt
book = xlwt.Workbook()
for kind in sys.argv[2].split(','):
    s = book.add_sheet('S%d' % len(book._Workbook__worksheets))
    if kind == 'blank':
        s.write(0, 0, None, xlwt.easyxf('pattern: pattern solid'))
        s.write(3, 2, '', xlwt.easyxf('font: bold on'))
    elif kind == 'wide':
        s.write(0, 40, 412000009)
    elif kind == 'hidden':
        s.write(0, 0, 'Hidden')
        s.visibility = 1
    elif kind == 'cells':
        s.write(0, 0, 'Mobile')
        s.write(1, 0, 412000001, xlwt.easyxf(num_format_str='0000000000'))
book.save(sys.argv[1])
)";
    // The last case has no sheet with anything to show, so the book reads as an empty sheet whose
    // A1 is empty.
    const struct {
        const char* sheets;
        Rows rows;
    } cases[] = {
        {"empty,empty,cells", {{"Mobile"}, {"0412000001"}}},
        {"blank,empty,cells", {{"Mobile"}, {"0412000001"}}},
        {"wide,hidden,cells,empty", {{"Mobile"}, {"0412000001"}}},
        {"cells,cells", {{"Mobile"}, {"0412000001"}}},
        {"empty,blank,wide", {{""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheets);
        const QString path = folder.file("sheets.xls");
        QProcess python;
        python.start(Python, {QStringLiteral("-c"), QString::fromUtf8(writer), path,
                              QString::fromUtf8(c.sheets)});
        ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        expectCells(*OpenSpreadsheet(path), c.rows);
    }
}

// The streams of a compound file come back byte for byte, small ones from the small-stream
// container and large ones from their sectors; a file cut short gives nothing.
TEST_F(SpreadsheetFiles, CompoundFileStreamsReadBackWhole) {
    std::vector<std::pair<QString, QByteArray>> streams;
    // The sizes sit on either side of the script's 64-byte small sectors and its 4,096-byte cutoff
    // between the small-stream container and sectors of their own.
    for (const qsizetype size : {0, 1, 64, 65, 4095, 4096, 4097, 70000}) {
        QByteArray data(size, Qt::Uninitialized);
        // Each stream's bytes depend on its size as well as on the position, so a stream read from
        // the wrong place would not match.
        for (qsizetype i = 0; i < size; ++i) data[i] = char((i * 7 + size) % 251);
        streams.emplace_back(QStringLiteral("Stream%1").arg(size), data);
    }
    const QString path = folder.file("streams.bin");
    writeCompound(path, streams);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    for (const auto& [name, data] : streams) {
        // The name is looked up in lower case, so the lookup must ignore case.
        const std::optional<QByteArray> got = xls::CompoundStream(file, name.toLower());
        ASSERT_TRUE(got.has_value()) << name.toStdString();
        EXPECT_EQ(*got, data) << name.toStdString();
    }
    // A name no stream has gives nothing, as does a file one sector short for the largest stream
    // or shorter than one 512-byte sector.
    EXPECT_FALSE(xls::CompoundStream(file, QStringLiteral("Workbook")).has_value());
    EXPECT_FALSE(xls::CompoundStream(file.left(file.size() - 512), QStringLiteral("Stream70000"))
                     .has_value());
    EXPECT_FALSE(xls::CompoundStream(file.left(511), QStringLiteral("Stream1")).has_value());
}

// A compound file whose list of table sectors repeats itself holds no table that fits the file:
// it is refused, rather than read into a table far larger than the file (a looped list in a
// file of a few megabytes would ask for gigabytes).
TEST_F(SpreadsheetFiles, ACompoundFileWhoseTableListRepeatsItselfIsRefused) {
    // 5,000 bytes, over the 4,096 cutoff, so the stream lies in ordinary sectors the table chains
    // together.
    QByteArray stream(5000, Qt::Uninitialized);
    for (qsizetype i = 0; i < stream.size(); ++i) stream[i] = char(i % 199);
    const QString path = folder.file("looped.xls");
    writeCompound(path, {{QStringLiteral("Workbook"), stream}});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray sound = f.readAll();
    // The unaltered file must read first, so any refusal below comes from the altered header
    // alone.
    ASSERT_EQ(xls::CompoundStream(sound, QStringLiteral("Workbook")), stream);
    // The one table sector the header names first.
    const quint32 fatSector = qFromLittleEndian<quint32>(sound.constData() + 0x4C);
    // Copies the sound file with bytes appended, writes the three header values named by the
    // parameters, and fills the header's places, at most 109, with that same table sector.
    const auto withHeader = [&](quint32 fatSectors, quint32 difatStart, quint32 difatCount,
                                const QByteArray& appended) {
        QByteArray file = sound + appended;
        qToLittleEndian<quint32>(fatSectors, file.data() + 0x2C);
        qToLittleEndian<quint32>(difatStart, file.data() + 0x44);
        qToLittleEndian<quint32>(difatCount, file.data() + 0x48);
        for (int i = 0; i < 109 && quint32(i) < fatSectors; ++i)
            qToLittleEndian<quint32>(fatSector, file.data() + 0x4C + 4 * i);
        return file;
    };
    // A continuation sector of the list that names the one table sector throughout and then
    // itself as the next.
    const quint32 own = quint32(sound.size() / 512 - 1);
    QByteArray selfLoop(512, Qt::Uninitialized);
    // 127 places naming the one table sector, and the last naming this same sector as the next
    // part of the list.
    for (int i = 0; i < 127; ++i) qToLittleEndian<quint32>(fatSector, selfLoop.data() + 4 * i);
    qToLittleEndian<quint32>(own, selfLoop.data() + 4 * 127);
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"a continuation that names itself next", withHeader(109 + 127 * 3, own, 4, selfLoop)},
        {"the header naming one sector for all 109 places",
         withHeader(109, 0xFFFFFFFE, 0, QByteArray())},
        {"two places of the header naming the same sector",
         withHeader(2, 0xFFFFFFFE, 0, QByteArray())},
    };
    // None of the three files may give the stream: each names table sectors that are really one
    // sector over and over.
    for (const auto& c : cases)
        EXPECT_FALSE(xls::CompoundStream(c.file, QStringLiteral("Workbook")).has_value()) << c.what;
}
// A workbook saved with a password to open is an encrypted package in a compound file, whatever
// its name: it is refused as protected, not as a file of another kind.
TEST_F(SpreadsheetFiles, AWorkbookWithAPasswordToOpenIsToldAsSuch) {
    // The package's bytes follow a pattern and hold no workbook; under both extensions the
    // compound file must be refused with the password message, not read as another kind.
    QByteArray package(20000, Qt::Uninitialized);
    for (qsizetype i = 0; i < package.size(); ++i) package[i] = char((i * 131) % 256);
    for (const char* name : {"protected.xlsx", "protected.xls"}) {
        writeCompound(folder.file(name), {{QStringLiteral("EncryptionInfo"),
                                           QByteArray("\x04\x00\x04\x00") + QByteArray(900, 'k')},
                                          {QStringLiteral("EncryptedPackage"), package}});
        try {
            OpenSpreadsheet(folder.file(name));
            ADD_FAILURE() << name << " opened";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ErrBadFileFormat) << name;
            // The message names the file in the platform's own separators.
            EXPECT_EQ(e.description(),
                      QDir::toNativeSeparators(folder.file(name)) +
                          QStringLiteral(" cannot be read as a spreadsheet: it is protected by a "
                                         "password"));
        }
    }
}

// An .xls saved with a password to open keeps its compound file and workbook stream, its records
// scrambled after a FILEPASS record: the user is told of the password, not of an empty workbook.
TEST_F(SpreadsheetFiles, AnXlsWithAPasswordToOpenIsToldAsSuch) {
    // A record is its type and its data length, each as two little-endian bytes, then the data.
    const auto record = [](quint16 type, const QByteArray& data) {
        QByteArray r;
        r.append(char(type & 0xFF)).append(char(type >> 8));
        r.append(char(data.size() & 0xFF)).append(char(data.size() >> 8));
        return r + data;
    };
    // BOF of a BIFF8 workbook, FILEPASS of RC4 encryption, then scrambled records.
    QByteArray stream = record(0x0809, QByteArray("\x00\x06\x05\x00", 4) + QByteArray(12, '\0'));
    stream += record(0x002F, QByteArray("\x01\x00\x01\x00\x01\x00", 6) + QByteArray(48, 'r'));
    QByteArray scrambled(6000, Qt::Uninitialized);
    for (qsizetype i = 0; i < scrambled.size(); ++i) scrambled[i] = char((i * 197 + 7) % 256);
    // A record of scrambled data, then more scrambled bytes outside any record.
    stream += record(0x0085, scrambled.left(200)) + scrambled;
    const QString path = folder.file("protected97.xls");
    writeCompound(path, {{QStringLiteral("Workbook"), stream}});
    try {
        OpenSpreadsheet(path);
        ADD_FAILURE() << "opened";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrBadFileFormat);
        EXPECT_EQ(e.description(), QDir::toNativeSeparators(path) +
                                       QStringLiteral(" cannot be read as a spreadsheet: it is "
                                                      "protected by a password"));
    }
}

// A workbook that holds an embedded object (a document inserted with Insert > Object) keeps the
// object's streams in a storage of their own: an embedded document saved with a password brings
// an encrypted package there, but the workbook itself is not protected and reads as any other.
TEST_F(SpreadsheetFiles, AnEmbeddedProtectedDocumentDoesNotMakeTheWorkbookProtected) {
    // The script writes the embedded storage by hand, as xlwt writes no such storage; the workbook
    // stream is padded to 4,096 bytes so it lies in ordinary sectors.
    const char* const writer = R"(
import sys, struct, xlwt
SS, END, FREE = 512, 0xFFFFFFFE, 0xFFFFFFFF
book = xlwt.Workbook()
s = book.add_sheet('Clients')
s.write(0, 0, 'Mobile')
s.write(1, 0, 412000001, xlwt.easyxf(num_format_str='0000000000'))
workbook = book.get_biff_data()
workbook = workbook.ljust(max(4096, len(workbook)), b'\0')
package = bytes((i * 131) % 256 for i in range(5000))
sectors, fat = [], []
def alloc(data):
    n = max(1, -(-len(data) // SS))
    start = len(sectors)
    for i in range(n):
        sectors.append(data[i * SS:(i + 1) * SS].ljust(SS, b'\0'))
        fat.append(start + i + 1 if i < n - 1 else END)
    return start
def entry(name, kind, start, size, right=FREE, child=FREE):
    n = name.encode('utf-16-le')
    return (n.ljust(64, b'\0') + struct.pack('<HBBIII', len(n) + 2, kind, 1, FREE, right, child)
            + b'\0' * 36 + struct.pack('<III', start, size, 0))
# Root > MBD0001 (storage) > EncryptedPackage, and Root > Workbook.
directory = (entry('Root Entry', 5, END, 0, child=2)
             + entry('Workbook', 2, alloc(workbook), len(workbook))
             + entry('MBD0001', 1, 0, 0, right=1, child=3)
             + entry('EncryptedPackage', 2, alloc(package), len(package)))
dirstart = alloc(directory.ljust(SS, b'\0'))
fatstart = len(sectors)
fat.append(0xFFFFFFFD)
fat += [FREE] * (128 - len(fat))
sectors.append(b''.join(struct.pack('<I', x) for x in fat))
header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16
          + struct.pack('<HHHHH6sIIIIIIIII', 0x3E, 3, 0xFFFE, 9, 6, b'', 0, 1, dirstart, 0,
                        4096, END, 0, END, 0)
          + b''.join(struct.pack('<I', x) for x in [fatstart] + [FREE] * 108))
open(sys.argv[1], 'wb').write(header + b''.join(sectors))
)";
    const QString path = folder.file("embedded.xls");
    QProcess python;
    python.start(Python, {QStringLiteral("-c"), QString::fromUtf8(writer), path});
    ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // It must open with no error at all, then read its cells as any workbook does.
    EXPECT_EQ(openError(path), 0);
    expectCells(*OpenSpreadsheet(path), {{"Mobile"}, {"0412000001"}});
}

// Each file is of a kind the reader knows but holds no sheet: the compound signature and then
// text, CSV text under .doc, a zip without a workbook, one with an unclosed workbook, one with no
// sheets, and a zip cut in half.
TEST_F(SpreadsheetFiles, FilesThatAreNoSpreadsheetAreRefusedByNumber) {
    QFile junk(folder.file("junk.xls"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 then nothing of a workbook");
    junk.close();
    QFile text(folder.file("notes.doc"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Name,Mobile\n");
    text.close();
    writeZip(folder.file("empty.xlsx"), {{"docProps/app.xml", "<x/>"}});
    writeZip(folder.file("broken.xlsx"),
             {{"xl/workbook.xml", "<workbook><sheets><sheet r:id=\"rId1\"/>"},
              {"xl/worksheets/sheet1.xml", "<worksheet/>"}});
    writeZip(folder.file("nosheet.xlsx"), {{"xl/workbook.xml", "<workbook/>"}});
    QFile cut(folder.file("cut.xlsx"));
    // The cut file starts as a copy of empty.xlsx and is then truncated to half its size.
    QFile::copy(folder.file("empty.xlsx"), folder.file("cut.xlsx"));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    cut.resize(cut.size() / 2);
    cut.close();

    // A missing file, an empty path and a folder are all reported as not found, not as a bad
    // format.
    EXPECT_EQ(openError(folder.file("missing.xls")), ErrFileNotFound);
    EXPECT_EQ(openError(QString()), ErrFileNotFound);
    EXPECT_EQ(openError(folder.path()), ErrFileNotFound);
    for (const char* name :
         {"junk.xls", "notes.doc", "empty.xlsx", "broken.xlsx", "nosheet.xlsx", "cut.xlsx"})
        EXPECT_EQ(openError(folder.file(name)), ErrBadFileFormat) << name;
}

// A row of more fields than the reader counts would be passed over, shifting the rows after it:
// the file is refused whole, naming the line, as a workbook beyond a limit is.
TEST_F(SpreadsheetFiles, ACsvWithALineBeyondTheFieldLimitIsRefusedWhole) {
    struct Case {
        const char* what;
        QByteArray file;
        QString refusal;  // "" when the file reads
    };
    // Heading and first row; every case then must read Jane in A2, or be refused whole.
    const QByteArray head = "Name,Mobile\r\nJane Smith,0412345678\r\n";
    const QString tail = QStringLiteral(
        " has more than 32,767 fields, more than this program reads. Copy the rows to import "
        "into a smaller sheet and open that one.");
    const Case cases[] = {
        {"a line at the limit", head + QByteArray(32766, ',') + "x\r\nBo Ng,0412000111\r\n", ""},
        {"a line past it between rows", head + QByteArray(40000, ',') + "\r\nBo Ng,0412000111\r\n",
         "Line 3 of " + QDir::toNativeSeparators(folder.file("export.csv")) + tail},
        {"the last line, after a quoted field of two lines",
         "Name,Note\r\nJane,\"two\r\nlines\"\r\n" + QByteArray(32767, ',') + "x",
         "Line 4 of " + QDir::toNativeSeparators(folder.file("export.csv")) + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(folder.file("export.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        try {
            const auto sheet = OpenSpreadsheet(folder.file("export.csv"));
            // A refusal expected but not thrown fails here, since its expected text is not empty.
            EXPECT_EQ(c.refusal, "");
            EXPECT_EQ(sheet->value(u"A2"), "Jane Smith");
            EXPECT_EQ(sheet->value(u"A4"), "Bo Ng");
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), ErrSheetTooLarge);
            EXPECT_EQ(e.description(), c.refusal);
        }
    }
    EXPECT_TRUE(boxes.shown().empty());
}

// The package has no shared strings part, so a cell of type "s" reads as empty while an inline
// text reads as written.
TEST_F(SpreadsheetFiles, AnXlsxWorksheetWithoutSharedStringsReadsItsInlineText) {
    writeZip(
        folder.file("inline.xlsx"),
        {{"xl/workbook.xml", "<workbook/>"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet><sheetData><row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>Hi</t></is></c>"
          "<c r=\"D2\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}});
    const auto sheet = OpenSpreadsheet(folder.file("inline.xlsx"));
    EXPECT_EQ(sheet->value(u"C2"), "Hi");
    EXPECT_EQ(sheet->value(u"D2"), "");
}

// A sheet as wide as the spreadsheet allows keeps only the columns the import can link.
TEST_F(SpreadsheetFiles, OnlyColumnsAToALAreKeptFromAWideSheet) {
    // One row with cells in A, AL, AM, ZZ and XFD, and a second row whose only cell is in XFD.
    QByteArray row;
    for (const char* ref : {"A", "AL", "AM", "ZZ", "XFD"})
        row += QByteArray("<c r=\"") + ref + "1\" t=\"inlineStr\"><is><t>" + ref + "</t></is></c>";
    const QByteArray sheet = "<worksheet><sheetData><row r=\"1\">" + row +
                             "</row><row r=\"2\"><c r=\"XFD2\"><v>7</v></c></row>"
                             "</sheetData></worksheet>";
    writeZip(folder.file("wide.xlsx"),
             {{"xl/workbook.xml", "<workbook/>"}, {"xl/worksheets/sheet1.xml", sheet}});
    // 60 fields in one row, of which A to AL, 38, are kept.
    writeCsv(folder.file("wide.csv"), {QStringList(60, QStringLiteral("x"))});
    for (const char* name : {"wide.xlsx", "wide.csv"}) {
        const auto opened = OpenSpreadsheet(folder.file(name));
        EXPECT_FALSE(opened->value(u"AL1").isEmpty()) << name;
        for (const char16_t* beyond : {u"AM1", u"ZZ1", u"XFD1", u"XFD2"})
            EXPECT_EQ(opened->value(beyond), "") << name;
        // The cast takes the object `OpenSpreadsheet` returns to be `SheetCells` for both files:
        // the workbook keeps 2 cells, A1 and AL1, and the CSV 38.
        EXPECT_EQ(static_cast<const SheetCells&>(*opened).size(),
                  std::string(name) == "wide.csv" ? 38 : 2)
            << name;
    }
}

struct CapCase {
    const char* name;
    int filledCells;  // in column A, and as many beyond column AL
    bool refused;
};

class CellCap : public ::testing::TestWithParam<CapCase> {};

// Every filled cell read counts, kept or not; empty ones cost nothing to keep.
TEST_P(CellCap, ASheetBeyondTheCapIsRefusedWithAMessage) {
    // Each row holds a filled cell in A (no reference, so the first column), a filled one in AZ
    // past AL, and an empty one in B; with a cap of 10, five rows read 10 filled cells and keep 5,
    // while six rows read 12 and are refused.
    QByteArray rows;
    for (int r = 1; r <= GetParam().filledCells; ++r)
        rows += "<row><c><v>1</v></c><c r=\"AZ" + QByteArray::number(r) +
                "\"><v>2</v></c><c r=\"B" + QByteArray::number(r) + "\"/></row>";
    const QByteArray xml = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
    SheetCells cells(10);
    try {
        xlsx::ParseSheet(xml, {}, cells);
        EXPECT_FALSE(GetParam().refused);
        EXPECT_EQ(cells.size(), GetParam().filledCells);
    } catch (const RuntimeError& e) {
        EXPECT_TRUE(GetParam().refused);
        EXPECT_EQ(e.number(), ErrSheetTooLarge);
        EXPECT_EQ(e.description(),
                  "The spreadsheet holds more than 10 filled cells, more than this program "
                  "reads. Copy the rows to import into a smaller sheet and open that one.");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CellCap,
                         ::testing::Values(CapCase{"AtTheCap", 5, false},
                                           CapCase{"OneBeyond", 6, true},
                                           CapCase{"FarBeyond", 5000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A package of a workbook, a first sheet and shared strings whose texts are Python expressions,
// so a test can build a part of megabytes without carrying it on the command line.
void writePackage(const QString& path, const QString& sheet, const QString& strings) {
    // The sheet and the strings are Python expressions put into the script, so a case can write
    // '<c/>' * 5000000 without passing megabytes of text.
    const QString script =
        QStringLiteral(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
            "z.writestr('xl/workbook.xml', '<workbook><sheets><sheet/></sheets></workbook>')\n"
            "z.writestr('xl/worksheets/sheet1.xml', %1)\n"
            "z.writestr('xl/sharedStrings.xml', %2)\n"
            "z.close()\n")
            .arg(sheet, strings);
    QProcess python;
    python.start(Python, {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

struct CraftedCase {
    const char* name;
    const char* sheet;  // Python expressions
    const char* strings;
    const char* refusal;  // in the error's text; "" when the file reads
};

class CraftedXlsx : public ::testing::TestWithParam<CraftedCase> {};

// Files of a few kilobytes that unpack to tens of megabytes, or nest without end, are refused
// at once with the limit they pass, instead of being parsed for seconds into gigabytes.
TEST_P(CraftedXlsx, IsRefusedAtTheLimitItPasses) {
    // Each case writes into a temporary folder of its own.
    testsupport::TempCurrentFolder folder;
    const QString path = folder.file("crafted.xlsx");
    writePackage(path, QString::fromUtf8(GetParam().sheet), QString::fromUtf8(GetParam().strings));
    try {
        const auto cells = OpenSpreadsheet(path);
        EXPECT_STREQ(GetParam().refusal, "");
        // Only the cases that read, whose shared string "x" lies in A1, reach this check.
        EXPECT_EQ(cells->value(u"A1"), "x");
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrBadFileFormat);
        EXPECT_NE(GetParam().refusal, std::string());
        // The error's text must contain the case's limit, so each refusal is told by the limit it
        // passed.
        EXPECT_TRUE(e.description().contains(QString::fromUtf8(GetParam().refusal)))
            << e.description().toStdString();
    }
}

// A Python string literal: one row, one cell naming shared string 0.
const char* const OneCell =
    "'<worksheet><sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>'";
const char* const Ratio = "unpacks to more than 100 times its packed size";

// In the last case sst, si and t plus 96 nested elements reach a depth of 99, within the 100
// allowed, where the deep cases go to 100,000.
INSTANTIATE_TEST_SUITE_P(
    Table, CraftedXlsx,
    ::testing::Values(
        CraftedCase{"Plain", OneCell, "'<sst><si><t>x</t></si></sst>'", ""},
        CraftedCase{"EmptyCellsPackedTight",
                    "'<worksheet><sheetData><row>' + '<c/>' * 5000000 + "
                    "'</row></sheetData></worksheet>'",
                    "'<sst/>'", Ratio},
        CraftedCase{"EmptyStringsPackedTight", OneCell, "'<sst>' + '<si/>' * 4000000 + '</sst>'",
                    Ratio},
        CraftedCase{"ACellNestedDeep",
                    "'<worksheet><sheetData><row><c>' + '<x>' * 100000 + '</x>' * 100000 + "
                    "'</c></row></sheetData></worksheet>'",
                    "'<sst/>'", "its elements nest more than 100 deep"},
        CraftedCase{"AStringNestedDeep", OneCell,
                    "'<sst><si><t>' + '<x>' * 100000 + '</x>' * 100000 + '</t></si></sst>'",
                    "its elements nest more than 100 deep"},
        CraftedCase{"APartBeyondTheSizeLimit", "'<worksheet>' + ' ' * (257 << 20) + '</worksheet>'",
                    "'<sst/>'", "the part xl/worksheets/sheet1.xml unpacks to more than 256 MiB"},
        CraftedCase{"NestedWithinTheLimit", OneCell,
                    "'<sst><si><t>x' + '<x>' * 96 + '</x>' * 96 + '</t></si></sst>'", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XlsxParts, AStringTableBeyondTheCapIsRefusedWithAMessage) {
    // A cap of 10: ten strings read, an eleventh is refused with a message that names the cap.
    for (const int count : {10, 11}) {
        QByteArray xml = "<sst>";
        for (int i = 0; i < count; ++i) xml += "<si/>";
        xml += "</sst>";
        try {
            EXPECT_EQ(xlsx::ParseSharedStrings(xml, 10).size(), count);
            EXPECT_EQ(count, 10);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(count, 11);
            EXPECT_EQ(e.number(), ErrSheetTooLarge);
            EXPECT_EQ(e.description(),
                      "The spreadsheet holds more than 10 different texts, more than this "
                      "program reads. Copy the rows to import into a smaller sheet and open that "
                      "one.");
        }
    }
}

// ---- the group database

class GroupDatabase : public windowstest::WindowsTest {
protected:
    GroupDatabase() {
        // Records each program-end code instead of ending the test process.
        records::setProgramEndHandler([this](int code) { endCodes.push_back(code); });
    }
    // Cleared so that no later test calls into this destroyed fixture.
    ~GroupDatabase() override { records::setProgramEndHandler({}); }

    // A group title in GroupTitles and its member table; returns the group's number.
    qint32 addGroup(const QString& title) {
        // The title entry gives the group its number; the member table is created under that
        // number.
        const qint32 n =
            MListsGeneral::AddListEntry(title, QStringLiteral("GroupTitles"), QString());
        MDataAccess::CreateGroupTable(n);
        return n;
    }
    void ensureTitles() { MListsGeneral::EnsureListTable(QStringLiteral("GroupTitles")); }

    // The rows of a member table as "ExternalID|Title|Firstname|Surname|MobilePhone|Salutation".
    QStringList members(qint32 group) {
        // Reads through a connection of its own, ordered by ClientID, and writes a null field as
        // "-", so a null and an empty text can be told apart.
        Connection cn;
        cn.open(folder.file("Groups.MDB"));
        QStringList out;
        for (auto rs =
                 cn.query("SELECT * FROM " + MDataAccess::GroupTable(group) + " ORDER BY ClientID");
             !rs.eof(); rs.moveNext()) {
            QStringList f;
            for (const char* c :
                 {"ExternalID", "Title", "Firstname", "Surname", "MobilePhone", "Salutation"})
                f << (rs.isNull(QLatin1String(c)) ? QStringLiteral("-")
                                                  : rs.text(QLatin1String(c)));
            out << f.join(u'|');
        }
        return out;
    }

    std::vector<int> endCodes;
};

TEST_F(GroupDatabase, AMissingDatabaseShowsItsErrorAndEveryRetryRepeatsTheEarlierOnes) {
    Connection cn;
    // Abort answers the first box, so the open gives up after one attempt.
    boxes.answer(platform::ui::Abort);
    EXPECT_FALSE(MDataAccess::OpenJetDatabase(MDataAccess::GroupsPath, cn));
    ASSERT_EQ(boxes.shown().size(), 1u);
    const QString first = boxes.shown()[0].prompt;
    // The box gives the description, the error's number in decimal and hexadecimal, and the state
    // of the failed connection.
    EXPECT_TRUE(first.startsWith("Error \r\nDescription: ")) << first.toStdString();
    EXPECT_TRUE(first.contains("\r\nNumber: -2147467259 (80004005)\r\nJetErr: "))
        << first.toStdString();
    // The state of a connection that could not be made.
    EXPECT_TRUE(first.endsWith("\r\nJetErr: 08001\r\n")) << first.toStdString();
    // The lowest three bits of the flags are the button set.
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);

    boxes.clear();
    // Retry, then Ignore: the open reports success though no connection is open, and the retry's
    // box holds the first box's text followed by the same text again without its "Error \r\n"
    // head, so errors pile up.
    boxes.answer(platform::ui::Retry).answer(platform::ui::Ignore);
    EXPECT_TRUE(MDataAccess::OpenJetDatabase(MDataAccess::GroupsPath, cn));
    EXPECT_FALSE(cn.isOpen());
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].prompt, first + first.mid(QStringLiteral("Error \r\n").size()));
    // None of this creates Groups.MDB.
    EXPECT_FALSE(QFile::exists(folder.file("Groups.MDB")));
}

TEST_F(GroupDatabase, CreatingAGroupTableTwiceIsSilentAndClientIdNumbersItself) {
    // The second create of the same table shows no box.
    MDataAccess::CreateGroupTable(7);
    MDataAccess::CreateGroupTable(7);
    EXPECT_TRUE(boxes.shown().empty());
    Connection cn;
    cn.open(folder.file("Groups.MDB"));
    // Only Surname is given, so ClientID numbers itself: 1 for the first row, 2 for the second.
    cn.execute("INSERT INTO [G7] (Surname) VALUES (?)", {QStringLiteral("A")});
    cn.execute("INSERT INTO [G7] (Surname) VALUES (?)", {QStringLiteral("B")});
    auto rs = cn.query("SELECT * FROM [G7] ORDER BY ClientID");
    // The columns of a member table in their order, ClientID last.
    EXPECT_EQ(rs.columns(),
              (QStringList{"ExternalID", "Title", "Firstname", "Surname", "MobilePhone", "Notes",
                           "Salutation", "SeqNo", "ClientID"}));
    EXPECT_EQ(rs.number("ClientID"), 1);
    rs.moveNext();
    EXPECT_EQ(rs.number("ClientID"), 2);
}

TEST_F(GroupDatabase, AnUnopenableCatalogAskedToAbortEndsTheProgram) {
    // A folder in place of Groups.MDB cannot be opened; answering Abort must end the program once,
    // through the handler.
    QDir().mkdir(folder.file("Groups.MDB"));
    boxes.answer(platform::ui::Abort);
    MDataAccess::CreateGroupTable(3);
    EXPECT_EQ(endCodes.size(), 1u);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith("Error \r\n"));
}

// ---- the import window

class ImportWindow : public GroupDatabase {
protected:
    ImportWindow() {
        // The titles table and the Clinic group exist before any window opens, so the group box
        // lists Clinic.
        ensureTitles();
        group = addGroup(QStringLiteral("Clinic"));
    }

    FrmMain* open() {
        auto* w = Forms::instance<FrmMain>();
        w->show();
        return w;
    }
    // Opens the file and lists its columns through Link On.
    void linkOn(FrmMain* w, const QString& path) {
        // Puts the path in the box and presses Link On, which opens the file and lists its
        // columns.
        w->Text1->setText(path);
        w->Command1->click();
    }
    // A column is chosen first, then a field; choosing the field links it to the chosen column.
    static void link(FrmMain* w, int column, int code) {
        w->List1->setCurrentRow(column);
        w->List2->setCurrentRow(code);
    }
    static int codeOf(FrmMain* w, int column) {
        // Each column's item keeps its linked code in its user data.
        return w->List1->item(column)->data(Qt::UserRole).toInt();
    }
    void chooseGroup(FrmMain* w, qint32 n) {
        // Finds the group by its number, kept as the item's data, and stops the test if the box
        // does not list it.
        w->CboGroup->setCurrentIndex(w->CboGroup->findData(n));
        ASSERT_GE(w->CboGroup->currentIndex(), 0);
    }
    // Imports the CSV rows with these links into the group.
    FrmMain* importRows(const Rows& rows, const std::vector<std::pair<int, int>>& links,
                        const QString& start = QStringLiteral("1")) {
        writeCsv(folder.file("sheet.csv"), rows);
        FrmMain* w = open();
        linkOn(w, folder.file("sheet.csv"));
        for (const auto& [column, code] : links) link(w, column, code);
        chooseGroup(w, group);
        w->Text3->setText(start);
        w->Command4->click();
        return w;
    }
    // After a failed Link On nothing is linked: Import, pressed from the keyboard, asks for a
    // spreadsheet and the group stays as it was.
    void expectNothingLinked(FrmMain* w) {
        EXPECT_EQ(w->List1->count(), 0);
        boxes.clear();
        chooseGroup(w, group);
        // Space on the focused button presses it from the keyboard rather than through `click`.
        w->Command4->setFocus();
        QTest::keyClick(w->Command4, Qt::Key_Space);
        EXPECT_EQ(boxes.prompts(),
                  QStringList{"Please link on to the spreadsheet to import first."});
        EXPECT_TRUE(members(group).isEmpty());
        EXPECT_EQ(w->Label4->text(), "");
    }
    // One column, one name per row; as the first row, "Person1" is taken as the heading.
    static Rows numbered(int first, int last, const QString& prefix = QStringLiteral("Person")) {
        Rows rows;
        for (int i = first; i <= last; ++i) rows.push_back({prefix + QString::number(i)});
        return rows;
    }

    const QString finished =
        QStringLiteral("Finished.\r\nYou can now access this group from your SMS Orlimar system.");
    qint32 group = 0;
};

TEST_F(ImportWindow, StartsWithTheFieldsAndTheGroupsAndNothingChosen) {
    FrmMain* w = open();
    EXPECT_EQ(w->windowTitle(), "Sheaflow");
    // One row per field code, each with its caption and its own code as data.
    ASSERT_EQ(w->List2->count(), FieldCodeCount);
    for (int i = 0; i < FieldCodeCount; ++i) {
        EXPECT_EQ(w->List2->item(i)->text(), FieldCaption(i));
        EXPECT_EQ(w->List2->item(i)->data(Qt::UserRole).toInt(), i);
    }
    EXPECT_EQ(w->List2->item(9)->text(), "Mobile Phone Number");
    // Only Clinic is listed, and no group is chosen.
    EXPECT_EQ(w->CboGroup->count(), 1);
    EXPECT_EQ(w->CboGroup->currentIndex(), -1);
    EXPECT_EQ(w->List1->count(), 0);
    EXPECT_EQ(w->Text2->text(), "*.xls");
    EXPECT_EQ(w->Text3->text(), "1");
    EXPECT_FALSE(w->BtnStop->isVisible());
    EXPECT_FALSE(w->Command2->isVisible());
    EXPECT_EQ(w->Command10->text(), "Start A  New Group");
}

TEST_F(ImportWindow, TheFileListsLeadToThePathAndADoubleClickLinksOn) {
    QDir().mkdir(folder.file("sheets"));
    writeCsv(folder.file("sheets/one.csv"), {{"Name", "Mobile"}});
    writeCsv(folder.file("sheets/two.xlsx.bak"), {{"x"}});
    FrmMain* w = open();
    // The mask is given with spaces around it; editing's end applies it.
    w->Text2->setText(QStringLiteral("  *.csv  "));
    emit w->Text2->editingFinished();
    const auto rows = w->Dir1->findItems(QStringLiteral("sheets"), Qt::MatchEndsWith);
    ASSERT_EQ(rows.size(), 1);
    // A double click on the folder enters it, where only one.csv matches the mask; two.xlsx.bak
    // does not.
    emit w->Dir1->itemDoubleClicked(rows[0]);
    ASSERT_EQ(w->File1->count(), 1);
    EXPECT_EQ(w->File1->item(0)->text(), "one.csv");
    w->File1->setCurrentRow(0);
    // A double click on the file puts its path, in the platform's separators, in the path box and
    // links on, listing all columns.
    emit w->File1->itemDoubleClicked(w->File1->item(0));
    EXPECT_EQ(w->Text1->text(), QDir::toNativeSeparators(folder.file("sheets/one.csv")));
    ASSERT_EQ(w->List1->count(), FrmMain::ColumnCount);
    EXPECT_EQ(w->List1->item(1)->text(), "Mobile");
}

TEST_F(ImportWindow, LinkOnListsThirtyEightColumnsWithTheirHeadings) {
    // The headings of row 1 name the columns, an empty heading stays empty, and every listed
    // column past the fifth is empty.
    writeCsv(folder.file("five.csv"), {{"Title", "Name", "", "Id", "Mobile"}, {"Mrs", "Jane"}});
    FrmMain* w = open();
    linkOn(w, folder.file("five.csv"));
    ASSERT_EQ(w->List1->count(), 38);
    EXPECT_EQ(w->List1->item(0)->text(), "Title");
    EXPECT_EQ(w->List1->item(2)->text(), "");
    EXPECT_EQ(w->List1->item(4)->text(), "Mobile");
    EXPECT_EQ(w->List1->item(37)->text(), "");
    // No column is linked after Link On.
    for (int i = 0; i < 38; ++i) EXPECT_EQ(codeOf(w, i), NotLinked);
    EXPECT_TRUE(boxes.shown().empty());
}

// A path that names no file leaves nothing linked: Import cannot take the earlier file's rows
// while the path box names another.
TEST_F(ImportWindow, AFileThatCannotBeOpenedIsReportedAndTheLinkIsCleared) {
    writeCsv(folder.file("five.csv"), {{"Title", "Name"}});
    FrmMain* w = open();
    linkOn(w, folder.file("five.csv"));
    // A column is linked on the good file first, so the failed Link On must clear a real link.
    link(w, 1, CodeSurname);
    linkOn(w, folder.file("gone.xls"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(
        boxes.shown()[0].prompt,
        "Error File not found: " + QDir::toNativeSeparators(folder.file("gone.xls")) + " - 53");
    expectNothingLinked(w);
}

// A spreadsheet program's export with one line of more fields than the reader counts: Link On
// refuses the file, and nothing of it reaches the group (no partial import called finished).
TEST_F(ImportWindow, ACsvWithALineBeyondTheFieldLimitIsRefusedAndTheGroupStays) {
    QFile f(folder.file("export.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Name,Mobile\r\nJane Smith,0412345678\r\n" + QByteArray(40000, ',') +
            "\r\nBo Ng,0412000111\r\n");
    f.close();
    FrmMain* w = open();
    linkOn(w, folder.file("export.csv"));
    // The refusal's text comes in the box with its error number, 7.
    EXPECT_EQ(boxes.prompts(),
              QStringList{"Error Line 3 of " + QDir::toNativeSeparators(folder.file("export.csv")) +
                          " has more than 32,767 fields, more than this program reads. Copy the "
                          "rows to import into a smaller sheet and open that one. - 7"});
    expectNothingLinked(w);
}

// A good file linked on, then a refused one: the refusal clears the link, so Import cannot put
// the earlier file's rows into the group under the refused file's name.
TEST_F(ImportWindow, ARefusedFileClearsTheEarlierLink) {
    writeCsv(folder.file("good.csv"), {{"Name", "Mobile"}, {"Jane Smith", "0412345678"}});
    QFile f(folder.file("wide.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Name,Mobile\r\n" + QByteArray(40000, ',') + "\r\nBo Ng,0412000111\r\n");
    f.close();
    FrmMain* w = open();
    linkOn(w, folder.file("good.csv"));
    // A link on the good file, then the refused file: nothing of the good file may stay linked.
    link(w, 0, CodeTitleFirstnameSurname);
    ASSERT_EQ(w->List1->count(), FrmMain::ColumnCount);
    linkOn(w, folder.file("wide.csv"));
    ASSERT_EQ(boxes.prompts().size(), 1);
    expectNothingLinked(w);
}

// An import that adds no member says so rather than "Finished.": a sheet of headings only, a
// sheet whose linked columns are empty, a CR-only export read before as one row.
TEST_F(ImportWindow, AnImportThatAddsNothingSaysSo) {
    const QString none = QStringLiteral(
        "Nothing was imported: no row of the spreadsheet from the start row on has data in the "
        "linked columns.");
    // A sheet of headings only, then one whose linked column is empty in every row: both say
    // nothing was imported, and the count label stays empty.
    importRows({{"Name", "Mobile"}}, {{0, CodeTitleFirstnameSurname}});
    EXPECT_EQ(boxes.prompts(), QStringList{none});
    EXPECT_EQ(Forms::instance<FrmMain>()->Label4->text(), "");
    boxes.clear();
    importRows({{"Name", "Mobile"}, {"", "0412345678"}}, {{0, CodeTitleFirstnameSurname}});
    EXPECT_EQ(boxes.prompts(), QStringList{none});
    EXPECT_TRUE(members(group).isEmpty());

    boxes.clear();
    QFile f(folder.file("mac.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // CR alone ends each line, so the file must read as three rows and import two members.
    f.write("Name,Mobile\rJane Smith,0412345678\rBo Ng,0412000111\r");
    f.close();
    FrmMain* w = open();
    linkOn(w, folder.file("mac.csv"));
    link(w, 0, CodeTitleFirstnameSurname);
    link(w, 1, CodeMobilePhone);
    chooseGroup(w, group);
    w->Command4->setFocus();
    QTest::keyClick(w->Command4, Qt::Key_Space);
    EXPECT_EQ(boxes.prompts(), QStringList{finished});
    EXPECT_EQ(members(group),
              (QStringList{"-|-|Jane|Smith|0412345678|-", "-|-|Bo|Ng|0412000111|-"}));
}

TEST_F(ImportWindow, LinksAreSetShownAndClearedOneColumnAtATime) {
    writeCsv(folder.file("h.csv"), {{"A", "B", "C"}});
    FrmMain* w = open();
    linkOn(w, folder.file("h.csv"));
    // Two columns may share one field.
    link(w, 0, CodeSurname);
    link(w, 1, CodeSurname);
    link(w, 2, CodeMobilePhone);
    EXPECT_EQ(codeOf(w, 0), CodeSurname);
    EXPECT_EQ(codeOf(w, 1), CodeSurname);
    // Choosing a column shows its field in the field list, or none when it is not linked.
    w->List1->setCurrentRow(5);  // an unlinked column shows no field
    EXPECT_EQ(w->List2->currentRow(), -1);
    EXPECT_EQ(codeOf(w, 5), NotLinked);
    w->List1->setCurrentRow(2);  // a linked one shows its field
    EXPECT_EQ(w->List2->currentRow(), CodeMobilePhone);
    w->List1->setCurrentRow(1);
    // Unlink clears only the chosen column; with no column chosen it does nothing.
    w->Command6->click();
    EXPECT_EQ(codeOf(w, 1), NotLinked);
    EXPECT_EQ(codeOf(w, 0), CodeSurname);
    EXPECT_EQ(codeOf(w, 2), CodeMobilePhone);
    EXPECT_EQ(w->List2->currentRow(), -1);
    w->List1->setCurrentRow(-1);
    w->Command6->click();  // nothing chosen: nothing happens
    EXPECT_EQ(codeOf(w, 0), CodeSurname);
}

TEST_F(ImportWindow, TheSalutationChecksExcludeEachOther) {
    FrmMain* w = open();
    // Checking one salutation box clears the other; unchecking leaves neither checked.
    w->Check1->setChecked(true);
    w->Check2->setChecked(true);
    EXPECT_FALSE(w->Check1->isChecked());
    w->Check1->setChecked(true);
    EXPECT_FALSE(w->Check2->isChecked());
    w->Check1->setChecked(false);
    EXPECT_FALSE(w->Check1->isChecked() || w->Check2->isChecked());
}

TEST_F(ImportWindow, ImportWithoutAGroupAsksForOne) {
    FrmMain* w = open();
    // Without a chosen group Import asks for one and stays enabled.
    w->Command4->click();
    EXPECT_EQ(boxes.prompts(), QStringList{"Please choose a group to import into."});
    EXPECT_TRUE(w->Command4->isEnabled());
}

TEST_F(ImportWindow, ImportBeforeLinkingOnToASpreadsheetSaysSo) {
    FrmMain* w = open();
    chooseGroup(w, group);
    w->Command4->click();
    EXPECT_EQ(boxes.prompts(), QStringList{"Please link on to the spreadsheet to import first."});
    EXPECT_TRUE(members(group).isEmpty());
}

TEST_F(ImportWindow, RowsBecomeMembersWithTheirFieldsButNotTheHeadingRow) {
    // Row 4 has only a title and no name, so it is left out; " A-1 " is trimmed, the number cell
    // reads as digits, "Smith John Paul" under title-first-name-surname gives first name Smith and
    // surname John Paul, and "Single" becomes a surname.
    importRows({{"Name", "Title", "Mobile", "Id", "Greeting"},
                {"mrs Jane Smith", "", "(04) 12 345 678", " A-1 ", ""},
                {"Smith John Paul", "Dr", "=412345678", "", "Hi John"},
                {"", "Prof", "", "", ""},
                {"Single", "", "", "", ""}},
               {{0, CodeTitleFirstnameSurname},
                {1, CodeTitle},
                {2, CodeMobilePhone},
                {3, CodeExternalID},
                {4, CodeSalutation}});
    EXPECT_EQ(boxes.prompts(), QStringList{finished});
    EXPECT_EQ(members(group),
              (QStringList{"A-1|mrs|Jane|Smith|(04) 12 345 678|-",
                           "-|Dr|Smith|John Paul|412345678|Hi John", "-|-|-|Single|-|-"}));
    auto* w = Forms::instance<FrmMain>();
    // Three members were added; afterwards Stop is hidden and Import enabled again.
    EXPECT_EQ(w->Label4->text(), "Added 3");
    EXPECT_FALSE(w->BtnStop->isVisible());
    EXPECT_TRUE(w->Command4->isEnabled());
}

TEST_F(ImportWindow, TheLaterOfTwoSurnameColumnsWinsAndTheNameColumnFollowsIt) {
    // Both columns are linked to the surname: each row takes the later column, and Gamma's row,
    // empty there, is left out.
    importRows({{"Old", "New"}, {"Alpha", "Beta"}, {"Gamma", ""}, {"Delta", "Epsilon"}},
               {{0, CodeSurname}, {1, CodeSurname}});
    // Row 3 has no name in the later column, which the rows are tested against.
    EXPECT_EQ(members(group), (QStringList{"-|-|-|Beta|-|-", "-|-|-|Epsilon|-|-"}));
}

TEST_F(ImportWindow, SalutationsAreBuiltAsChecked) {
    writeCsv(folder.file("s.csv"), {{"T", "F", "S"}, {"Mrs", "Jane", "Smith"}});
    FrmMain* w = open();
    linkOn(w, folder.file("s.csv"));
    link(w, 0, CodeTitle);
    link(w, 1, CodeFirstname);
    link(w, 2, CodeSurname);
    chooseGroup(w, group);
    // The title-and-surname check, then the first-name check, over two imports of the same row, so
    // two members with different salutations.
    w->Check2->setChecked(true);
    w->Command4->click();
    w->Check1->setChecked(true);
    w->Command4->click();
    EXPECT_EQ(members(group),
              (QStringList{"-|Mrs|Jane|Smith|-|Mrs Smith", "-|Mrs|Jane|Smith|-|Jane"}));
}

TEST_F(ImportWindow, ReimportingByExternalIdEditsTheRowsAndAddsThoseWithoutAnId) {
    const Rows first = {{"Id", "Name", "Mobile"},
                        {"17", "Jane Smith", "0412"},
                        {"O'Brien-2", "Pat O'Brien", "0413"},
                        {"", "No Id", "0414"}};
    // Three members after the first import, two of them with an external id.
    importRows(first, {{0, CodeExternalID}, {1, CodeFirstnameSurname}, {2, CodeMobilePhone}});
    EXPECT_EQ(members(group).size(), 3);
    auto* w = Forms::instance<FrmMain>();
    writeCsv(folder.file("sheet.csv"), {{"Id", "Name", "Mobile"},
                                        {"17", "Jane Jones", ""},
                                        {"O'Brien-2", "Pat O'Brien", "0499"},
                                        {"", "No Id", "0414"}});
    // Link On again lists the columns afresh and clears the links, so they are set again.
    w->Command1->click();  // links are lost when the columns are listed again
    link(w, 0, CodeExternalID);
    link(w, 1, CodeFirstnameSurname);
    link(w, 2, CodeMobilePhone);
    w->Command4->click();
    // Rows with a known id are edited in place: Jane's empty mobile leaves 0412, Pat's new mobile
    // 0499 replaces 0413, and the row with no id is added a second time.
    EXPECT_EQ(members(group),
              (QStringList{"17|-|Jane|Jones|0412|-", "O'Brien-2|-|Pat|O'Brien|0499|-",
                           "-|-|No|Id|0414|-", "-|-|No|Id|0414|-"}));
    EXPECT_EQ(boxes.prompts(), (QStringList{finished, finished}));
}

TEST_F(ImportWindow, RowsAboveTheStartRowAreNotImported) {
    // Start row 4 is the fourth row of the sheet, so rows 2 and 3 are skipped along with the
    // heading.
    importRows({{"Name"}, {"Skipped"}, {"Skipped too"}, {"First"}, {"Second"}}, {{0, CodeSurname}},
               QStringLiteral("4"));
    EXPECT_EQ(members(group), (QStringList{"-|-|-|First|-|-", "-|-|-|Second|-|-"}));
}

TEST_F(ImportWindow, FiftyOneRowsWithoutDataEndTheImport) {
    // Last data in row 10: row 60 is still read, row 61 is not.
    for (int dataRow : {60, 61}) {
        // Person1 is the heading, so 9 members come from rows 2 to 10; `resize` fills with empty
        // rows up to the row before "Late": 49 empty rows (11 to 59) when it is at 60, 50 (11 to
        // 60) when it is at 61.
        Rows rows = numbered(1, 10);
        rows.resize(dataRow - 1);
        rows.push_back({QStringLiteral("Late")});
        importRows(rows, {{0, CodeSurname}});
        const QStringList got = members(group);
        EXPECT_EQ(got.size(), dataRow == 60 ? 10 : 9) << dataRow;
        EXPECT_EQ(got.contains("-|-|-|Late|-|-"), dataRow == 60) << dataRow;
        Connection cn;
        cn.open(folder.file("Groups.MDB"));
        // The group is emptied so the second case counts from nothing.
        cn.execute("DELETE FROM " + MDataAccess::GroupTable(group));
    }
}

// A contacts export where many people were saved with a first name only: every row with a phone
// is a member, whatever names it has, and rows with text in them never count as the end.
TEST_F(ImportWindow, EveryRowWithAPhoneIsAMemberWhateverNamesItHas) {
    Rows rows{{"Given Name", "Family Name", "Notes", "Phone 1 - Value"}};
    QStringList expected;
    for (int i = 1; i <= 65; ++i) {
        // Only persons 1, 2 and 58 to 65 have a family name: 55 rows in between have a first name
        // alone.
        const bool surname = i <= 2 || i > 57;
        const QString phone = QStringLiteral("+65 8123 %1").arg(1000 + i);
        rows.push_back({QStringLiteral("Given%1").arg(i),
                        surname ? QStringLiteral("Family%1").arg(i) : QString(), QString(), phone});
        expected << QStringLiteral("-|-|Given%1|%2|%3|-")
                        .arg(i)
                        .arg(surname ? QStringLiteral("Family%1").arg(i) : QStringLiteral("-"),
                             phone);
    }
    // A phone alone, and a note with nothing else: neither ends the rows.
    for (int i = 0; i < 60; ++i) rows.push_back({"", "", "see the paper file", ""});
    rows.push_back({"", "", "", "+65 9123 4567"});
    expected << QStringLiteral("-|-|-|-|+65 9123 4567|-");
    importRows(rows, {{0, CodeFirstname}, {1, CodeSurname}, {3, CodeMobilePhone}});
    EXPECT_EQ(boxes.prompts(), QStringList{finished});
    EXPECT_EQ(members(group), expected);
    EXPECT_EQ(Forms::instance<FrmMain>()->Label4->text(), "Added 66");
}

TEST_F(ImportWindow, StopEndsTheImportAtTheNextRow) {
    writeCsv(folder.file("many.csv"), numbered(1, 40));
    FrmMain* w = open();
    linkOn(w, folder.file("many.csv"));
    link(w, 0, CodeSurname);
    chooseGroup(w, group);
    // A zero timer fires whenever the import lets events run.
    QTimer watch;
    bool sawStop = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Acts once three members are in and the button reads "Stop Import"; after the click it
        // must read "Stopping" until the import ends at the next row.
        if (w->Label4->text() != "Added 3" || w->BtnStop->text() != "Stop Import") return;
        sawStop = w->BtnStop->isVisible();
        w->BtnStop->click();
        EXPECT_EQ(w->BtnStop->text(), "Stopping");
    });
    watch.start(0);
    w->Command4->click();
    watch.stop();
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(members(group).size(), 3);
    EXPECT_EQ(boxes.prompts(), QStringList{finished});
    // When the import ends, Stop is hidden again and reads "Stop".
    EXPECT_FALSE(w->BtnStop->isVisible());
    EXPECT_EQ(w->BtnStop->text(), "Stop");
}

// "200 imported - stop now" comes once 200 members are in, whatever sheet row that is: a sheet
// with fewer members is never asked, blank rows between them do not bring the question early.
TEST_F(ImportWindow, TheStopQuestionComesAfterTwoHundredImported) {
    const QString question = QStringLiteral("200 imported - stop now (otherwise will import all data)");
    // 120 rows (119 members after the heading), 30 blank rows, then 140 more: the question must
    // still wait for 200 members.
    const auto withGap = [this] {
        Rows rows = numbered(1, 120);
        for (int i = 0; i < 30; ++i) rows.push_back({QString()});
        const Rows more = numbered(121, 260);
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    };
    const struct {
        const char* name;
        Rows rows;  // row 1 is the headings' row
        int answer;
        int members;
        bool asked;
    } cases[] = {
        {"a long sheet, Yes", numbered(1, 230), platform::ui::Yes, 200, true},
        {"a long sheet, No", numbered(1, 230), platform::ui::No, 229, true},
        {"fewer than 200 members", numbered(1, 151), platform::ui::Yes, 150, false},
        {"blank rows between, Yes", withGap(), platform::ui::Yes, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        {
            // Each case starts from an empty group.
            Connection cn;
            cn.open(folder.file("Groups.MDB"));
            cn.execute("DELETE FROM " + MDataAccess::GroupTable(group));
        }
        // The answer is scripted only where the question is expected.
        if (c.asked) boxes.answer(c.answer);
        int membersWhenAsked = -1;
        boxes.onShow([&](const platform::ui::ShownBox& box) {
            // Counts the members in the file when the question shows, so the 200 must already be
            // written then.
            if (box.prompt == question) membersWhenAsked = static_cast<int>(members(group).size());
        });
        importRows(c.rows, {{0, CodeSurname}});
        EXPECT_EQ(members(group).size(), c.members);
        EXPECT_EQ(boxes.prompts().count(question), c.asked ? 1 : 0) << boxes.prompts().join(u'|').toStdString();
        if (c.asked) {
            EXPECT_EQ(membersWhenAsked, 200);
            // The question's first box offers Yes and No.
            EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::YesNo);
        }
        EXPECT_EQ(boxes.prompts().last(), finished);
    }
}

// A step that fails says in words what it was doing, beside the error's own text and number and
// the cell it was handling.
TEST_F(ImportWindow, AFailedStepSaysWhatFailed) {
    const struct {
        const char* name;
        std::function<void(Connection&)> spoil;
        QString begins;
        QString cell;  // the cell being handled when it failed
    } cases[] = {
        {"the write refused",
         [this](Connection& cn) {
             // A trigger refuses every insert, so the first row's write fails with Jones as its
             // cell.
             cn.execute("CREATE TRIGGER refuse BEFORE INSERT ON " + MDataAccess::GroupTable(group) +
                        " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
         },
         QStringLiteral("Error writing row 2 of the spreadsheet into the group: "),
         QStringLiteral("Jones")},
        {"the member table gone",
         [this](Connection& cn) { cn.execute("DROP TABLE " + MDataAccess::GroupTable(group)); },
         QStringLiteral("Error reading the group's members in Groups.MDB: "), QString()},
    };
    // Every group is there before the window lists them.
    std::vector<qint32> groups;
    for (const auto& c : cases) groups.push_back(addGroup(QString::fromLatin1(c.name)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case imports into its own group, spoiled beforehand through a separate connection.
        group = groups[i];
        {
            Connection cn;
            cn.open(folder.file("Groups.MDB"));
            c.spoil(cn);
        }
        boxes.clear();
        boxes.answer(platform::ui::Abort);
        importRows({{"Name"}, {"Jones"}}, {{0, CodeSurname}});
        ASSERT_EQ(boxes.shown().size(), 1u);
        const QString said = boxes.shown()[0].prompt;
        EXPECT_TRUE(said.startsWith(c.begins)) << said.toStdString();
        // The error's number stays, as the box has always shown it.
        EXPECT_TRUE(said.contains(QRegularExpression(
            QStringLiteral("\\.  -?\\d+  \\(%1\\)$").arg(QRegularExpression::escape(c.cell)))))
            << said.toStdString();
        EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
    }
}

TEST_F(ImportWindow, AFailedWriteAsksAbortRetryIgnoreNamingTheCell) {
    writeCsv(folder.file("x.csv"), {{"Name"}, {"Jones"}});
    FrmMain* w = open();
    linkOn(w, folder.file("x.csv"));
    link(w, 0, CodeSurname);
    chooseGroup(w, group);
    {
        Connection cn;
        cn.open(folder.file("Groups.MDB"));
        // Every insert is refused, so the only row fails and Abort ends the import with nothing
        // written.
        cn.execute("CREATE TRIGGER refuse BEFORE INSERT ON " + MDataAccess::GroupTable(group) +
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    boxes.answer(platform::ui::Abort);
    w->Command4->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith("Error ")) << boxes.prompts()[0].toStdString();
    EXPECT_TRUE(boxes.shown()[0].prompt.endsWith("  (Jones)")) << boxes.prompts()[0].toStdString();
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
    // The count label stays empty after the failed import and Stop is hidden again.
    EXPECT_EQ(w->Label4->text(), "");
    EXPECT_FALSE(w->BtnStop->isVisible());
    EXPECT_TRUE(members(group).isEmpty());
}

// An import cut short keeps the rows it wrote with how far it came: the next start says so, and
// the same import goes on from its first row not written, so no row is written twice.
TEST_F(ImportWindow, ACutImportIsToldAtTheNextStartAndGoesOnWithoutDoubling) {
    writeCsv(folder.file("many.csv"), numbered(1, 60));
    {
        // The disk refuses the 25th row; the user gives up on the import.
        Connection cn;
        cn.open(folder.file("Groups.MDB"));
        // The trigger refuses a row once the table holds 24, so rows 2 to 25 are written and row
        // 26, the 25th row written, fails.
        cn.execute("CREATE TRIGGER cut BEFORE INSERT ON " + MDataAccess::GroupTable(group) +
                   " WHEN (SELECT count(*) FROM " + MDataAccess::GroupTable(group) +
                   ") >= 24 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    }
    FrmMain* w = open();
    linkOn(w, folder.file("many.csv"));
    link(w, 0, CodeSurname);
    chooseGroup(w, group);
    boxes.answer(platform::ui::Abort);
    w->Command4->click();
    ASSERT_EQ(members(group).size(), 24);
    {
        Connection cn;
        cn.open(folder.file("Groups.MDB"));
        cn.execute("DROP TRIGGER cut");
    }
    // Unloading and opening again stands in for the program's next start.
    Forms::unload<FrmMain>();

    // The next start.
    boxes.clear();
    w = open();
    // The start tells of the cut import: rows before 26 are in the group, 24 of them.
    w->TellCutImports();
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_TRUE(boxes.prompts()[0].startsWith("The import of " + folder.file("many.csv") +
                                              " into the group \"Clinic\" was cut short"))
        << boxes.prompts()[0].toStdString();
    EXPECT_TRUE(boxes.prompts()[0].contains("before row 26 are in the group (24 added)"))
        << boxes.prompts()[0].toStdString();

    // The same import again goes on from row 26: every row once.
    boxes.clear();
    linkOn(w, folder.file("many.csv"));
    link(w, 0, CodeSurname);
    chooseGroup(w, group);
    // Yes answers the cut import's question, so the import goes on from row 26: 35 more rows, 59
    // in all, each once.
    boxes.answer(platform::ui::Yes);
    w->Command4->click();
    ASSERT_EQ(boxes.prompts().size(), 2);
    EXPECT_TRUE(boxes.prompts()[0].contains("cut short")) << boxes.prompts()[0].toStdString();
    EXPECT_EQ(boxes.prompts()[1], finished);
    QStringList expected;
    for (int i = 1; i <= 60; ++i) expected << "-|-|-|Person" + QString::number(i) + "|-|-";
    expected.removeFirst();  // the heading row
    EXPECT_EQ(members(group), expected);
    // The count covers the whole import, the 24 from before and the 35 added now.
    EXPECT_EQ(w->Label4->text(), "Added 59");
    // Done: nothing is left to tell.
    boxes.clear();
    // Once the import is complete there is nothing left to tell at a start.
    w->TellCutImports();
    EXPECT_TRUE(boxes.prompts().isEmpty());
}

TEST_F(ImportWindow, AGroupWithoutItsTableIsReportedBeforeAnyRow) {
    // A title entry with no member table: Import reports an error before reading any row.
    const qint32 orphan = MListsGeneral::AddListEntry("No table", "GroupTitles", QString());
    writeCsv(folder.file("x.csv"), {{"Name"}, {"Jones"}});
    FrmMain* w = open();
    linkOn(w, folder.file("x.csv"));
    link(w, 0, CodeSurname);
    chooseGroup(w, orphan);
    boxes.answer(platform::ui::Abort);
    w->Command4->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith("Error ")) << boxes.prompts()[0].toStdString();
}

TEST_F(ImportWindow, XlsXlsxAndCsvOfTheSameRowsGiveTheSameGroup) {
    const Rows rows = {{"Id", "Name", "Mobile", "Title"},
                       {"=1001", "mrs Jane Smith", "=412345678", ""},
                       {"B-2", "Smith John", "(04) 12 345 678", "Dr"},
                       {"", "Zoë O'Neil", "", "Ms"}};
    QString xls, xlsx;
    writeWorkbooks(folder.path(), rows, &xls, &xlsx);
    writeCsv(folder.file("clients.csv"), rows);
    FrmMain* w = open();
    QStringList groups;
    for (const QString& path : {xls, xlsx, folder.file("clients.csv")}) {
        // Each format gets a new group named by its suffix, and the box is refilled so it lists
        // that group.
        const qint32 n = addGroup(QFileInfo(path).suffix());
        w->CboGroup->clear();
        MListsGeneral::FillListFromTable(w->CboGroup, "GroupTitles");
        linkOn(w, path);
        ASSERT_EQ(w->List1->count(), FrmMain::ColumnCount) << path.toStdString();
        ASSERT_EQ(w->List1->item(1)->text(), "Name") << path.toStdString();
        link(w, 0, CodeExternalID);
        link(w, 1, CodeTitleFirstnameSurname);
        link(w, 2, CodeMobilePhone);
        link(w, 3, CodeTitle);
        chooseGroup(w, n);
        w->Command4->click();
        groups << members(n).join(u'\n');
    }
    // The three groups must be identical: the number cells read as 1001 and 412345678, and the
    // untitled row takes its title from the Title column.
    EXPECT_EQ(groups[0],
              "1001|mrs|Jane|Smith|412345678|-\nB-2|Dr|Smith|John|(04) 12 345 "
              "678|-\n-|Ms|Zoë|O'Neil|-|-");
    EXPECT_EQ(groups[1], groups[0]);
    EXPECT_EQ(groups[2], groups[0]);
}

// A table filtered to the Sydney clients, as a spreadsheet program saves it: the filter and the
// rows it hides (and one more row hidden by hand), in the .xlsx and the .xls of the same book.
const char* const FilteredBookWriter = R"(
import sys, xlwt, openpyxl
rows = [['Name', 'City', 'Mobile'],
        ['Ann Lee', 'Sydney', '0412000001'],
        ['Bob Ray', 'Melbourne', '0412000002'],
        ['Cy Tan', 'Sydney', '0412000003'],
        ['Di Fox', 'Melbourne', '0412000004'],
        ['Ed Poe', 'Sydney', '0412000005'],
        ['Flo Ng', 'Sydney', '0412000006']]
hidden = [3, 5, 6]  # rows from 1: Melbourne twice by the filter, Ed Poe by hand
wb = openpyxl.Workbook()
ws = wb.active
for row in rows:
    ws.append(row)
ws.auto_filter.ref = 'A1:C7'
ws.auto_filter.add_filter_column(1, ['Sydney'])
for r in hidden:
    ws.row_dimensions[r].hidden = True
wb.save(sys.argv[1])
book = xlwt.Workbook()
sheet = book.add_sheet('Clients')
for r, row in enumerate(rows):
    for c, cell in enumerate(row):
        sheet.write(r, c, cell)
for r in hidden:
    sheet.row(r - 1).hidden = True
book.save(sys.argv[2])
)";

TEST_F(ImportWindow, RowsTheSheetHidesByAFilterOrByHandAreNotImported) {
    const QString xlsx = folder.file("filtered.xlsx"), xls = folder.file("filtered.xls");
    QProcess python;
    python.start(Python, {QStringLiteral("-c"), QString::fromUtf8(FilteredBookWriter), xlsx, xls});
    ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    FrmMain* w = open();
    for (const QString& path : {xlsx, xls}) {
        SCOPED_TRACE(path.toStdString());
        const std::unique_ptr<ISpreadsheet> sheet = OpenSpreadsheet(path);
        QList<int> hidden;
        // Rows 3, 5 and 6 must read as hidden in both books, whether hidden by the filter or by
        // hand.
        for (int r = 1; r <= 8; ++r)
            if (sheet->rowHidden(r)) hidden << r;
        EXPECT_EQ(hidden, (QList<int>{3, 5, 6}));
        const qint32 n = addGroup(QFileInfo(path).suffix());
        w->CboGroup->clear();
        MListsGeneral::FillListFromTable(w->CboGroup, "GroupTitles");
        linkOn(w, path);
        link(w, 0, CodeFirstnameSurname);
        link(w, 2, CodeMobilePhone);
        chooseGroup(w, n);
        boxes.clear();
        w->Command4->click();
        EXPECT_EQ(members(n), (QStringList{"-|-|Ann|Lee|0412000001|-", "-|-|Cy|Tan|0412000003|-",
                                           "-|-|Flo|Ng|0412000006|-"}));
        // The finished box adds how many hidden rows were passed over.
        EXPECT_EQ(boxes.prompts(),
                  QStringList{finished + QStringLiteral("\r\n\r\n3 rows hidden in the spreadsheet "
                                                        "(by a filter or by hand) were not "
                                                        "imported.")});
    }
}

TEST_F(ImportWindow, EmptyingAGroupAsksFirstAndDeletesOnlyOnYes) {
    importRows({{"Name"}, {"A"}, {"B"}}, {{0, CodeSurname}});
    boxes.clear();
    auto* w = Forms::instance<FrmMain>();
    boxes.answer(platform::ui::No);
    // No leaves both members; Yes deletes them and then says "Done".
    w->Command5->click();
    EXPECT_EQ(members(group).size(), 2);
    boxes.answer(platform::ui::Yes);
    w->Command5->click();
    EXPECT_TRUE(members(group).isEmpty());
    const QString question =
        "This will DELETE ALL Contacts currently in this group.\r\nAre you SURE you want this?";
    EXPECT_EQ(boxes.prompts(), (QStringList{question, question, "Done"}));
    // No is the default: a stray Enter keeps the group's contacts.
    EXPECT_EQ(boxes.shown()[0].flags,
              platform::ui::YesNo | platform::ui::Question | platform::ui::DefaultButton2);
    // With no group chosen, the button shows no box at all.
    w->CboGroup->setCurrentIndex(-1);
    boxes.clear();
    w->Command5->click();
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ImportWindow, StartANewGroupAddsItsTitleAndTable) {
    FrmMain* w = open();
    // Runs once the lists window shows as a modal: adds the title "Newsletter" and closes it.
    windowstest::whenModal<FrmListsGeneral>([](FrmListsGeneral* lists) {
        EXPECT_EQ(lists->Label1->text(), "Group List Titles");
        lists->CmndAdd->click();
        lists->Text1->setText(QStringLiteral("Newsletter"));
        lists->CmndTitleOk->click();
        lists->CmndExit->click();
    });
    w->Command10->click();
    ASSERT_EQ(w->CboGroup->count(), 2);
    EXPECT_EQ(w->CboGroup->itemText(1), "Newsletter");
    const qint32 n = w->CboGroup->itemData(1).toInt();
    Connection cn;
    cn.open(folder.file("Groups.MDB"));
    // The new group's table is created, and Clinic's table G1 is still there.
    EXPECT_TRUE(cn.tableExists(QStringLiteral("G") + QString::number(n)));
    EXPECT_TRUE(cn.tableExists(QStringLiteral("G1")));
    EXPECT_TRUE(boxes.shown().empty());
}

// Keeps what would be printed instead of printing it, and reports success.
class RecordingPrinter : public IPrinter {
public:
    QStringList lines;
    int pointSize = 0;
    QWidget* window = nullptr;
    bool printLines(const QStringList& l, int size) override {
        lines = l;
        pointSize = size;
        return true;
    }
    bool printWindow(QWidget* w) override {
        window = w;
        return true;
    }
};

TEST_F(ImportWindow, PrintColumnListPrintsThePathAndEveryColumn) {
    RecordingPrinter printer;
    setPrinter(&printer);
    FrmMain* w = open();
    // Without columns listed, nothing is printed and the point size stays 0.
    w->Command3->click();  // no columns: nothing printed
    EXPECT_EQ(printer.pointSize, 0);
    writeCsv(folder.file("p.csv"), {{"Name", "Mobile"}});
    linkOn(w, folder.file("p.csv"));
    w->Command3->click();
    setPrinter(nullptr);
    // The path, a blank line, then the 38 column headings.
    ASSERT_EQ(printer.lines.size(), 2 + 38);
    EXPECT_EQ(printer.lines[0], folder.file("p.csv"));
    EXPECT_EQ(printer.lines[1], "");
    EXPECT_EQ(printer.lines[2], "Name");
    EXPECT_EQ(printer.lines[3], "Mobile");
    EXPECT_EQ(printer.pointSize, 12);
}

TEST_F(ImportWindow, TheSystemPrinterWritesADocument) {
    // Prints to a PDF file; each result must begin with the PDF signature "%PDF-".
    SystemPrinter pdf(folder.file("out.pdf"));
    QStringList lines;
    for (int i = 0; i < 150; ++i) lines << QStringLiteral("Line %1").arg(i);
    EXPECT_TRUE(pdf.printLines(lines, 12));
    auto* instructions = Forms::instance<FrmInstructions>();
    SystemPrinter window(folder.file("window.pdf"));
    EXPECT_TRUE(window.printWindow(instructions));
    for (const char* name : {"out.pdf", "window.pdf"}) {
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(f.read(5) == "%PDF-") << name;
    }
}

TEST_F(ImportWindow, TheInstructionsShowTheirTextPrintAndOnlyHideOnExit) {
    RecordingPrinter printer;
    setPrinter(&printer);
    FrmMain* w = open();
    // Print, then Exit, pressed once the instructions show as a modal.
    windowstest::whenModal<FrmInstructions>([](FrmInstructions* d) {
        d->Command1->click();
        d->Command2->click();
    });
    w->Command7->click();
    setPrinter(nullptr);
    // Exit only hides the instructions: the window stays loaded, and it was printed as a window.
    ASSERT_TRUE(Forms::isLoaded<FrmInstructions>());
    auto* d = Forms::instance<FrmInstructions>();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(printer.window, d);
    EXPECT_EQ(d->windowTitle(), "How to Import");
    const QStringList lines = d->Text1->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "How to use.");
    EXPECT_EQ(lines[12],
              QStringLiteral("  \u00B7 This program needs to be run from the SMS Orlimar folder."));
    EXPECT_TRUE(d->Text1->isReadOnly());
}

TEST_F(ImportWindow, EnterAndEscPressTheWindowsDefaultAndCancelButtons) {
    using testsupport::Opened;
    // Enter in the path box or the start row box presses no button, and Esc in the instructions
    // presses Exit.
    const std::vector<testsupport::KeyCase> cases = {
        {"import: Enter in the file path presses no button",
         [this] {
             FrmMain* w = open();
             return Opened{w, w->Text1, nullptr, true};
         },
         Qt::Key_Return},
        {"import: Enter in the first row presses no button",
         [this] {
             FrmMain* w = open();
             return Opened{w, w->Text3, nullptr, true};
         },
         Qt::Key_Return},
        {"How to Import: Esc is its Exit",
         [] {
             auto* d = Forms::instance<FrmInstructions>();
             return Opened{d, nullptr, d->Command2};
         },
         Qt::Key_Escape},
    };
    // Between cases every window is unloaded and its deferred deletion run, so each case opens
    // fresh windows.
    testsupport::expectKeysPress(cases, [] {
        Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

// ---- formulas whose values the file does not hold

namespace {

// The same sheet of formulas as two writers that cannot calculate save it: openpyxl stores no
// value, XlsxWriter stores 0 and marks the workbook to be calculated on opening.
const char* const FormulaWriter = R"(
import sys, openpyxl, xlsxwriter
rows = [
    ['First', 'Family', 'Surname', 'Name', 'Joined', 'Mobile', 'Proper'],
    ['ann', 'Lee', '=B2', '=A2&" "&B2', '=CONCATENATE(A2," ",$B$2)', '="0412 000 0"&"01"', '=PROPER(A2)'],
    ['bo', 'Ng', '=B3', '=A3&" "&B3', '=CONCAT(A3, " ", B3)', '="0412 000 002"', '=PROPER(A3)'],
]
wb = openpyxl.Workbook()
ws = wb.active
for r, row in enumerate(rows):
    for c, cell in enumerate(row):
        ws.cell(row=r + 1, column=c + 1, value=cell)
wb.save(sys.argv[1])
book = xlsxwriter.Workbook(sys.argv[2])
sheet = book.add_worksheet()
for r, row in enumerate(rows):
    for c, cell in enumerate(row):
        if cell.startswith('='):
            sheet.write_formula(r, c, cell)
        else:
            sheet.write_string(r, c, cell)
book.close()
)";

// openpyxl stores formulas with no value and XlsxWriter stores 0 with a request to calculate on
// opening; both books must read the same.
void writeFormulaBooks(const QString& folder, QString* openpyxl, QString* xlsxwriter) {
    *openpyxl = folder + QStringLiteral("/openpyxl.xlsx");
    *xlsxwriter = folder + QStringLiteral("/xlsxwriter.xlsx");
    QProcess python;
    python.start(Python,
                 {QStringLiteral("-c"), QString::fromUtf8(FormulaWriter), *openpyxl, *xlsxwriter});
    ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

}  // namespace

TEST_F(SpreadsheetFiles, FormulasWithoutTheirValuesAreWorkedOutOrMarkedUnread) {
    QString openpyxl, xlsxwriter;
    writeFormulaBooks(folder.path(), &openpyxl, &xlsxwriter);
    for (const QString& path : {openpyxl, xlsxwriter}) {
        SCOPED_TRACE(path.toStdString());
        const auto sheet = OpenSpreadsheet(path);
        // The joins, references and text formulas are worked out; PROPER is not, and its cells
        // read as empty.
        expectCells(*sheet, {{"First", "Family", "Surname", "Name", "Joined", "Mobile", "Proper"},
                             {"ann", "Lee", "Lee", "ann Lee", "ann Lee", "0412 000 001", ""},
                             {"bo", "Ng", "Ng", "bo Ng", "bo Ng", "0412 000 002", ""}});
        std::vector<UnreadCell> unread = sheet->unreadCells();
        // Sorted by row, as the order of the unread cells is not fixed.
        std::sort(unread.begin(), unread.end(),
                  [](const UnreadCell& a, const UnreadCell& b) { return a.row < b.row; });
        ASSERT_EQ(unread.size(), 2u);
        // The first unread cell is G2, column 7, with its formula as written, "=" included.
        EXPECT_EQ(unread[0].column, 7);
        EXPECT_EQ(unread[0].row, 2);
        EXPECT_EQ(unread[0].formula, "=PROPER(A2)");
        EXPECT_EQ(unread[1].row, 3);
    }
}

TEST(Formulas, SimpleFormsAreWorkedOutAndOthersAreNot) {
    // A1 and B1 hold text, C1 is a formula not read, and every other cell is empty.
    const auto cells = [](int column, int row) -> std::optional<QString> {
        if (column == 1 && row == 1) return QStringLiteral("Ann");
        if (column == 2 && row == 1) return QStringLiteral("Lee");
        if (column == 3 && row == 1) return std::nullopt;  // a formula not read
        return QString();
    };
    struct Case {
        const char* formula;
        std::optional<QString> text;
    };
    // Absolute references, a doubled quote in a string, a number joined as text, and an empty cell
    // are worked out; anything that needs an unread cell, a function other than the two joins,
    // arithmetic, another sheet, a range, a column past AL, a bare number, an unclosed string or
    // nothing at all gives no value.
    const std::vector<Case> cases{
        {"A1", QStringLiteral("Ann")},
        {"=$A$1", QStringLiteral("Ann")},
        {"A1&\" \"&B1", QStringLiteral("Ann Lee")},
        {"CONCATENATE(B1, \", \", A1)", QStringLiteral("Lee, Ann")},
        {"_xlfn.CONCAT(A1,(B1))", QStringLiteral("AnnLee")},
        {"\"Say \"\"hi\"\"\"", QStringLiteral("Say \"hi\"")},
        {"\"0412 \"&345&\" 678\"", QStringLiteral("0412 345 678")},
        {"D9", QString()},
        {"C1", std::nullopt},
        {"A1&C1", std::nullopt},
        {"PROPER(A1)", std::nullopt},
        {"A1+1", std::nullopt},
        {"Sheet2!A1", std::nullopt},
        {"SUM(A1:B1)", std::nullopt},
        {"AM1", std::nullopt},
        {"1.5", std::nullopt},
        {"\"open", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(xlsx::EvaluateFormula(QString::fromUtf8(c.formula), cells), c.text);
    }
    // Brackets deeper than any sheet writes are not followed.
    const QString deep = QString(100000, u'(') + QStringLiteral("A1") + QString(100000, u')');
    EXPECT_EQ(xlsx::EvaluateFormula(deep, cells), std::nullopt);
}

TEST_F(ImportWindow, ALinkedColumnOfFormulasWithoutValuesIsNamedAndNothingIsImported) {
    QString openpyxl, xlsxwriter;
    writeFormulaBooks(folder.path(), &openpyxl, &xlsxwriter);
    // One group per book, so neither import lands in the other's group.
    const std::vector<std::pair<QString, qint32>> books{
        {openpyxl, group}, {xlsxwriter, addGroup(QStringLiteral("Clinic 2"))}};
    FrmMain* w = open();
    for (const auto& [path, into] : books) {
        SCOPED_TRACE(path.toStdString());
        boxes.clear();
        linkOn(w, path);
        // The Proper column, of formulas not worked out, is linked to the surname: the box names
        // the column, its field and its first such cell, and nothing is imported.
        link(w, 6, CodeSurname);
        link(w, 5, CodeMobilePhone);
        chooseGroup(w, into);
        w->Text3->setText(QStringLiteral("1"));
        w->Command4->click();
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("Nothing was imported.")));
        EXPECT_TRUE(boxes.prompts()[0].contains(
            QStringLiteral("column G (Proper), linked to Surname: G2 holds =PROPER(A2)")))
            << boxes.prompts()[0].toStdString();
        EXPECT_TRUE(members(into).isEmpty());
        // Worked out, the same sheet's other columns import whole.
        boxes.clear();
        // The same sheet with Surname, First and Mobile linked, all worked out, imports both rows.
        linkOn(w, path);
        link(w, 2, CodeSurname);
        link(w, 0, CodeFirstname);
        link(w, 5, CodeMobilePhone);
        chooseGroup(w, into);
        w->Command4->click();
        EXPECT_EQ(boxes.prompts(), QStringList{finished});
        EXPECT_EQ(members(into),
                  (QStringList{"-|-|ann|Lee|0412 000 001|-", "-|-|bo|Ng|0412 000 002|-"}));
    }
}

// A sheet that hides every row by default shows only the rows written as shown; a hidden row
// above the headings the user sees is not taken for them.
TEST(XlsxParts, RowsHiddenByDefaultAreHiddenUnlessWrittenAsShown) {
    SheetCells cells;
    // zeroHeight hides every row by default: only row 1, marked hidden="0", and row 3, with a
    // height of its own, are shown, and row 4 is hidden in any case.
    xlsx::ParseSheet(QByteArray(R"(<worksheet><sheetFormatPr defaultRowHeight="15" zeroHeight="1"/>
        <sheetData><row r="1" hidden="0"><c r="A1" t="inlineStr"><is><t>Name</t></is></c></row>
        <row r="2"><c r="A2" t="inlineStr"><is><t>Old</t></is></c></row>
        <row r="3" customHeight="1" ht="15"><c r="A3" t="inlineStr"><is><t>Ann</t></is></c></row>
        <row r="4" hidden="1"><c r="A4" t="inlineStr"><is><t>Gone</t></is></c></row>
        </sheetData></worksheet>)"),
                     {}, cells);
    EXPECT_FALSE(cells.rowHidden(1));
    EXPECT_TRUE(cells.rowHidden(2));
    EXPECT_FALSE(cells.rowHidden(3));
    EXPECT_TRUE(cells.rowHidden(4));
}

TEST_F(ImportWindow, AHiddenRowAboveTheHeadingsIsNoneOfThem) {
    const QString path = folder.file("hidden-head.xlsx");
    QProcess python;
    // The heading row the user sees is row 2; row 1, above it, is hidden.
    python.start(Python, {QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for row in [['Old heading', 'Old'], ['Name', 'Mobile'], ['Ann Lee', '0412 000 001'],
            ['Bo Ng', '0412 000 002']]:
    ws.append(row)
ws.row_dimensions[1].hidden = True
wb.save(sys.argv[1])
)"),
                          path});
    ASSERT_TRUE(python.waitForFinished(-1));  // ctest bounds it: a loaded machine is slow
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    FrmMain* w = open();
    linkOn(w, path);
    ASSERT_GE(w->List1->count(), 2);
    // The column headings come from row 2, the first shown row.
    EXPECT_EQ(w->List1->item(0)->text(), "Name");
    EXPECT_EQ(w->List1->item(1)->text(), "Mobile");
    link(w, 0, CodeFirstnameSurname);
    link(w, 1, CodeMobilePhone);
    chooseGroup(w, group);
    w->Text3->setText(QStringLiteral("1"));
    w->Command4->click();
    // Neither the hidden row nor the heading row becomes a member: only Ann and Bo.
    EXPECT_EQ(boxes.prompts(), QStringList{finished});
    EXPECT_EQ(members(group),
              (QStringList{"-|-|Ann|Lee|0412 000 001|-", "-|-|Bo|Ng|0412 000 002|-"}));
}
