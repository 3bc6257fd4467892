/*
 * Checks the text helpers: Windows-1252 going to text and back, and the reading of files that
 * other programs write (codings, marks, line ends, mixed lines, input fed in pieces, charset
 * names). It also checks case-blind path resolution, waits that keep the event loop running, and
 * prefix matching of names under both case rules. Several tests feed each case through two paths,
 * such as whole and in pieces or bytes and QString, and require the same result from both.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/base/aside.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/testsupport/outsidefiles.h"
#include "platform/testsupport/tempfolder.h"

using namespace platform;

TEST(Windows1252, RoundTripsEveryDefinedCharacterOneBytePerCharacter) {
    const QString s = QStringLiteral("Caf\u00e9 \u20ac5 \u2019quoted\u2019 \u00fc");
    const QByteArray b = text::toWindows1252(s);
    // Each character takes one byte, so the sizes match. In "Café €5" the euro is at index 5,
    // after the five characters "Café ".
    EXPECT_EQ(b.size(), s.size());
    EXPECT_EQ(static_cast<unsigned char>(b[5]), 0x80);  // the euro sign
    EXPECT_EQ(text::fromWindows1252(b), s);
}

TEST(Windows1252, EveryByteReadsAsOneCharacterThatWritesBackAsTheSameByte) {
    QByteArray all;
    // Builds all 256 byte values in order, so byte b is at index b and the decoded character for b
    // is s[b].
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const QString s = text::fromWindows1252(all);
    ASSERT_EQ(s.size(), 256);
    // The five codes the code page leaves undefined pass through as the same code point.
    for (const int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(s[undefined].unicode(), undefined);
    EXPECT_EQ(s[0x80], QChar(0x20AC));
    EXPECT_EQ(s[0x92], QChar(0x2019));
    EXPECT_EQ(s[0xE9], QChar(0xE9));
    // The five undefined codes are dropped from both sides, so the comparison of writing back
    // covers only the 251 defined codes.
    QByteArray defined = all;
    QString definedText = s;
    // Removal goes from the highest index down, so each removal leaves the indexes of the codes
    // still to be removed where they were.
    for (const int undefined : {0x9D, 0x90, 0x8F, 0x8D, 0x81}) {
        defined.remove(undefined, 1);
        definedText.remove(undefined, 1);
    }
    EXPECT_EQ(text::toWindows1252(definedText), defined);
    EXPECT_EQ(text::toWindows1252(QStringLiteral("Plain text 0412 345 678")),
              QByteArray("Plain text 0412 345 678"));
}

TEST(Windows1252, UnrepresentableCharactersBecomeOneQuestionMarkEach) {
    // The emoji is two UTF-16 units but still gives a single '?', as does the one-unit character,
    // so the output "a?b?c" has one byte per character, not per unit.
    const QString s = QStringLiteral("a\u4e2db\U0001F600c");
    EXPECT_EQ(text::toWindows1252(s), QByteArray("a?b?c"));
}

TEST(OutsideText, Utf8IsReadAsUtf8AndAnythingElseAsWindows1252) {
    EXPECT_EQ(text::decodeOutsideText(QByteArray("\xEF\xBB\xBF"
                                                 "caf\xC3\xA9")),
              QStringLiteral("caf\u00e9"));
    // A lone 0xE9 cannot start a complete UTF-8 sequence here, so the whole text is read as
    // Windows-1252, where 0xE9 is é.
    EXPECT_EQ(text::decodeOutsideText(QByteArray("caf\xE9")), QStringLiteral("caf\u00e9"));
    // A UTF-8 mark before Windows-1252 text is no part of the text.
    EXPECT_EQ(text::decodeOutsideText(QByteArray("\xEF\xBB\xBF"
                                                 "P1 caf\xE9")),
              QStringLiteral("P1 caf\u00e9"));
}

namespace {

// The file through the reader in pieces of `piece` bytes.
QByteArray readInPieces(text::OutsideBytes& reader, const QByteArray& file, qsizetype piece) {
    // The pieces cover the file in order, and the last one is cut short. For example, 10 bytes in
    // pieces of 4 give 4, 4 and 2.
    QByteArray got;
    for (qsizetype at = 0; at < file.size(); at += piece)
        got +=
            reader.take(QByteArrayView(file).sliced(at, std::min(piece, file.size() - at)), false);
    // The closing call, with no bytes and true, comes after every piece, and what it returns is
    // added. Bytes the reader held back at a piece's edge are counted that way.
    return got + reader.take({}, true);
}

}  // namespace

// Every line end kind, every coding and mark, files joined: the lines come back as written.
TEST(OutsideText, ReadsEveryLineEndCodingAndJoinedFile) {
    // The empty second line checks that a line with nothing between two line ends is kept, not
    // merged away.
    const QStringList lines = {QStringLiteral("caf\u00e9 \u20ac5"), QString(),
                               QStringLiteral("Zo\u00eb, \"quoted\""), QStringLiteral("last")};
    const auto read = [](const QByteArray& bytes) {
        QStringList out;
        const QString text = text::decodeOutsideText(bytes);
        text::forEachLine(QStringView(text), [&](QStringView l) { out << l.toString(); });
        return out;
    };
    for (const testsupport::OutsideForm& form : testsupport::AllOutsideForms()) {
        SCOPED_TRACE(form.name().toStdString());
        EXPECT_EQ(read(form.file(lines)), lines);
        EXPECT_EQ(read(form.file(lines, false)), lines);
        // Two copies joined end to end must read as the lines twice over, with no line added or
        // lost where the copies meet.
        EXPECT_EQ(read(testsupport::Joined({form.file(lines), form.file(lines)})), lines + lines);
        // Read in pieces of every size, the bytes are the same as read whole.
        bool utf8 = false;
        const QByteArray file = testsupport::Joined({form.file(lines), form.file(lines)});
        // The whole-file read is the reference that every piecewise read must equal byte for byte.
        const QByteArray whole = text::readOutsideBytes(file, &utf8);
        // Pieces of 1 to 4 bytes put a split at every position inside the longest UTF-8 sequence
        // and inside a UTF-16 pair, both of which are 4 bytes.
        for (qsizetype piece = 1; piece <= 4; ++piece) {
            text::OutsideBytes reader;
            const QByteArray got = readInPieces(reader, file, piece);
            EXPECT_EQ(got, whole) << piece;
        }
    }
}

// Characters beyond the first plane are two UTF-16 units; read in pieces of any size, a pair
// split between two pieces comes out whole.
TEST(OutsideText, Utf16PairsSplitBetweenPiecesComeOutWhole) {
    // Each of these characters is beyond the first plane, so each is a pair of UTF-16 units, 4
    // bytes in the file.
    const QStringList lines = {QStringLiteral("Hi \U0001F600 Jo"),
                               QStringLiteral("\U00020000\U0001F44D"),
                               QStringLiteral("\U0001F600")};
    // The reader's output is compared as UTF-8 with the CRLF line ends kept, including the last
    // one.
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    for (const testsupport::Coding coding :
         {testsupport::Coding::Utf16LE, testsupport::Coding::Utf16BE,
          testsupport::Coding::Utf16LENoMark, testsupport::Coding::Utf16BENoMark}) {
        const testsupport::OutsideForm form{testsupport::LineEnd::CrLf, coding};
        const QByteArray file = form.file(lines);
        // Piece sizes up to 7, the odd ones included, split pairs and even single units at every
        // offset, not only at unit boundaries.
        for (qsizetype piece = 1; piece <= 7; ++piece) {
            SCOPED_TRACE(form.name().toStdString() + " in pieces of " + std::to_string(piece));
            text::OutsideBytes reader;
            const QByteArray got = readInPieces(reader, file, piece);
            // The check holds for the forms without a mark as well, so UTF-16 has to be recognised
            // from the bytes alone.
            EXPECT_TRUE(reader.wasUtf16());
            EXPECT_EQ(QString::fromUtf8(got), text);
        }
    }
}

// A file one program wrote in UTF-8 and another added lines to in Windows-1252 (or the other
// way round): each line is read as what it is, whatever its line end.
TEST(OutsideText, EachLineOfAFileOfMixedCodingsIsReadAsWhatItIs) {
    // In each case the expected text is the file in UTF-8. Only the Windows-1252 bytes change:
    // 0xE9 becomes C3 A9, 0x80 becomes the euro E2 82 AC, and 0x93 and 0x94 become curly quotes,
    // while UTF-8 lines pass through as they are.
    const struct {
        const char* what;
        QByteArray file;
        const char* text;  // UTF-8
    } cases[] = {
        {"one Windows-1252 line in UTF-8",
         "Zo\xC3\xAB\r\nRen\xE9"
         "e\r\nCaf\xC3\xA9\r\n",
         "Zo\xC3\xAB\r\nRen\xC3\xA9"
         "e\r\nCaf\xC3\xA9\r\n"},
        {"CR line ends, marked",
         "\xEF\xBB\xBFZo\xC3\xAB\rRen\xE9"
         "e\r\x80 5\r",
         "Zo\xC3\xAB\rRen\xC3\xA9"
         "e\r\xE2\x82\xAC 5\r"},
        {"CR CR LF and LF",
         "Ren\xE9"
         "e\r\r\nZo\xC3\xAB\nlast \x93q\x94",
         "Ren\xC3\xA9"
         "e\r\r\nZo\xC3\xAB\nlast \xE2\x80\x9Cq\xE2\x80\x9D"},
        {"all Windows-1252", "caf\xE9\n\xE9t\xE9", "caf\xC3\xA9\n\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::decodeOutsideText(c.file), QString::fromUtf8(c.text)) << c.what;
}

// Text of DOS and Mac programs is told from Windows-1252 text by what Windows-1252 makes of its
// letters; Windows-1252 text of every kind is not taken for it.
TEST(OutsideText, TextOfADosOrMacCharacterSetIsToldFromWindows1252) {
    const QStringList texts = {
        QStringLiteral("Caf\u00e9 d\u00e9j\u00e0 vu"),
        QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln, sch\u00f6n"),
        QStringLiteral("ma\u00f1ana"),
        QStringLiteral("Caf\u00e9 at 10"),
        QStringLiteral("Caf\u00e9 \u2013 don\u2019t forget \u201cform 2\u201d"),
    };
    for (const char* set : {"CP850", "CP437", "MACINTOSH"})
        for (const QString& text : texts) {
            // An empty result would make the check below hold nothing, so the test stops there.
            const QByteArray bytes = testsupport::InCharacterSet(set, text);
            ASSERT_FALSE(bytes.isEmpty()) << set;
            EXPECT_TRUE(platform::text::looksLikeAnotherCodePage(bytes))
                << set << " " << text.toStdString();
        }
    // These texts use many of Windows-1252's upper characters (quotes, dashes, accents, signs) as
    // well as plain ASCII, and none of them may be taken for a DOS or Mac character set.
    const QStringList windows = {
        QStringLiteral("Caf\u00e9 at 10, Zo\u00eb\u2019s \u201cform 2\u201d \u2013 don\u2019t "
                       "forget\u2026"),
        QStringLiteral("M\u00fcller, Stra\u00dfe, S\u00e3o Paulo, \u0160koda, c\u0153ur, "
                       "col\u00b7legi, na\u00efve"),
        QStringLiteral("\u20ac5 \u00b12 \u00b0C \u00a9 Orlimar\u00ae \u00bfQu\u00e9? "
                       "\u00a1S\u00ed!"),
        QStringLiteral("\u201eHallo\u201c, \u00abBonjour\u00bb, \u2039ja\u203a, "
                       "word\u2014word, 1\u00bd, 3\u00d74, Nr\u00ba 5"),
        QStringLiteral("plain ASCII"),
    };
    for (const QString& text : windows)
        EXPECT_FALSE(platform::text::looksLikeAnotherCodePage(platform::text::toWindows1252(text)))
            << text.toStdString();
    // The line is named: lines of UTF-8 and of Windows-1252 are not.
    std::vector<qsizetype> lines;
    const QByteArray mixed = "Caf\xC3\xA9\r\nCaf\xE9\r\n\r\nCaf\x82 d\x82j\x85\rok\nCaf\x8E\n";
    platform::text::decodeOutsideText(mixed, &lines);
    EXPECT_EQ(lines, (std::vector<qsizetype>{4, 6}));
}

TEST(OutsideText, LineEndsAreMeasuredWhereTheyBegin) {
    const struct {
        const char* text;
        qsizetype at;
        qsizetype length;
    } cases[] = {{"a\r\nb", 1, 2}, {"a\nb", 1, 1},   {"a\rb", 1, 1}, {"a\r\r\nb", 1, 3},
                 {"a\r\rb", 1, 1}, {"a\n\rb", 1, 1}, {"a\r", 1, 1},  {"ab", 0, 0},
                 {"a\r\r", 1, 1},  {"\n\r\n", 1, 2}, {"a", 5, 0}};
    // Each case is the length of the line end that starts at `at`. CR CR LF counts as one end of
    // 3, but CR CR is an end of 1, and LF CR is LF alone. Where no end starts at the position,
    // including past the text ("a" at 5), the length is 0.
    for (const auto& c : cases) {
        EXPECT_EQ(text::lineEndAt(QByteArrayView(c.text), c.at), c.length) << c.text;
        // The QString overload must measure every case exactly as the byte overload does.
        EXPECT_EQ(text::lineEndAt(QString::fromLatin1(c.text), c.at), c.length) << c.text;
    }
    QStringList lines;
    text::forEachLine(QByteArrayView("a\r\r\nb\r\rc\n\nd"),
                      [&](QByteArrayView l) { lines << QString::fromLatin1(l); });
    // CR CR LF after "a" is one end, so no empty line follows it. CR CR after "b" is two ends,
    // which gives an empty line. The text's end after "d" adds no line.
    EXPECT_EQ(lines, (QStringList{"a", "b", "", "c", "", "d"}));
}

TEST(OutsideText, MailProgramsCharsetNamesAreKnown) {
    // The names here are the spellings mail programs use, aliases included. A name that is not
    // known gives nullopt rather than a guessed decoding.
    EXPECT_EQ(text::decodeNamed("\xb1\xe8", "ks_c_5601-1987"), QStringLiteral("\uae40"));
    EXPECT_EQ(text::decodeNamed("Caf\x8e", "x-mac-roman"), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(text::decodeNamed("\x83\x41", "Shift_JIS"), QStringLiteral("\u30a2"));
    EXPECT_EQ(text::decodeNamed("\x83\x41", "x-sjis"), QStringLiteral("\u30a2"));
    EXPECT_EQ(text::decodeNamed("\xf9", "ISO-8859-8-i"), QStringLiteral("\u05e9"));
    EXPECT_EQ(text::decodeNamed("\xc3\xa9", "unicode-2-0-utf-8"), QStringLiteral("\u00e9"));
    EXPECT_EQ(text::decodeNamed("x", "x-nonesuch"), std::nullopt);
}

TEST(Paths, ResolvesBackslashPathsCaseInsensitively) {
    // The test works in a temporary current folder, so the relative paths below resolve inside it.
    testsupport::TempCurrentFolder tmp;
    QDir().mkpath(QStringLiteral("Sub"));
    QFile f(QStringLiteral("Sub/SMSLog.MDB"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Backslashes, "." and any case of each part find the file as it is actually spelled,
    // "Sub/SMSLog.MDB".
    EXPECT_EQ(paths::resolve(QStringLiteral(".\\sub\\smslog.mdb")), tmp.file("Sub/SMSLog.MDB"));
    EXPECT_TRUE(paths::fileExists(QStringLiteral("SUB\\SMSLOG.mdb")));
    // A name that does not exist keeps its own spelling.
    EXPECT_EQ(paths::resolve(QStringLiteral("Groups.MDB")), tmp.file("Groups.MDB"));
    EXPECT_EQ(paths::withTrailingSeparator(QStringLiteral("/x")), QStringLiteral("/x/"));
    // The root already ends in a separator, so no second one is added.
    EXPECT_EQ(paths::withTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(EventPump, WaitEndsWhenAnEventHandlerMeetsTheConditionAndGivesUpAtTheDeadline) {
    bool flag = false;
    // The flag is set only by a timer event, so the wait can return true only if it runs events
    // while it waits.
    QTimer::singleShot(10, [&] { flag = true; });
    EXPECT_TRUE(platform::waitUntil([&] { return flag; }, 10000));
    // The condition never holds, so the wait must end at its 30 ms limit and return false.
    EXPECT_FALSE(platform::waitUntil([] { return false; }, 30));
}

// Work run aside may block until the window's own events have run: they run meanwhile.
TEST(EventPump, WorkRunAsideLeavesTheEventsRunning) {
    // These are atomic because the work aside reads and writes them on another thread while this
    // thread handles the timer.
    std::atomic<bool> eventRan = false;
    std::atomic<bool> sawEvent = false;
    std::thread::id workedOn;
    QTimer::singleShot(10, [&] { eventRan = true; });
    // The work spins until the timer event has run. If runAside held up this thread's events, the
    // spin would last the full 10 s and sawEvent would stay false.
    platform::runAside([&] {
        workedOn = std::this_thread::get_id();
        const QDeadlineTimer deadline(10000);
        while (!eventRan && !deadline.hasExpired()) std::this_thread::yield();
        sawEvent = eventRan.load();
    });
    EXPECT_TRUE(sawEvent);
    EXPECT_NE(workedOn, std::this_thread::get_id());
}

namespace {

// Searching names: case folds by the general rule or by the Turkish one, so a name is found
// whichever language wrote it.
TEST(NameStartsWith, CaseFoldsAsTheNamesLanguageDoes) {
    // Dotted İ and dotless ı match both by the general rule and by the Turkish one ("İpek" with
    // "ip", "Irmak" with "ır"). An empty search text matches any name, and a search text longer
    // than the name matches none.
    const struct {
        const char* name;
        const char* sought;
        bool found;
    } cases[] = {
        {"İpek", "ip", true},  {"İpek", "İp", true},  {"İpek", "IP", true},
        {"ipek", "İP", true},  {"Irmak", "ır", true}, {"Irmak", "ir", true},
        {"IRMAK", "ır", true}, {"ırmak", "IR", true}, {"Işık", "ışı", true},
        {"Işık", "IŞI", true}, {"Irene", "ir", true}, {"Émile", "émi", true},
        {"Ana", "", true},     {"İpek", "ik", false}, {"Irmak", "im", false},
        {"Ana", "b", false},   {"Al", "Ala", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            platform::text::NameStartsWith(QString::fromUtf8(c.name), QString::fromUtf8(c.sought)),
            c.found)
            << c.name << " / " << c.sought;
}

}  // namespace
