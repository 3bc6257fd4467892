/*
 * Scrambles and unscrambles stored text by substituting each character through two fixed tables
 * with a running offset. It also reads and writes whole text files, routing names in the working
 * folder through that folder's table, reports a cached or test-pinned OS version, finds list items
 * by their UserRole number and wraps the folder dialog. ScrambleText, UnscrambleText and
 * RandomChars build the tables on first use through InitScrambleTables. RandomInt and RandomChars
 * draw from one process-wide generator that is seeded once. SetOsVersion and SetFolderPicker
 * replace process-wide state that QueryOsVersion and BrowseForFolder read.
 */
#include "client/records/basGeneral.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSaveFile>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include "client/records/foldernames.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/base/safefile.h"
#include "platform/base/text.h"
#include "platform/db/owndatabase.h"
#include "platform/ui/pickers.h"

namespace basGeneral {

// ---- Text scrambler -------------------------------------------------------------------------
namespace {

// Any order serves, as long as it never changes: stored values were scrambled with it.
constexpr char16_t KeyAlphabet[] =
    u"q7XbM2fKzA9tLwE4hRcY0nJpV6gSdU1mTkB8xiGoP3FvZlQ5rNaHjCyWeDIOsu";
// The blank, the 32 punctuation marks of printable ASCII, CR, LF and TAB.
constexpr char16_t Punctuation[] = u"!\r#%(+-/;=?[]_{}~ \"$&'*,.:<>@\\^`|\t\n)";
// Key positions 1 to 62 are written as one character; positions 63 to 98 are written as "-"
// followed by one character.
constexpr int AlphabetLength = 62;
// The 62 alphabet characters plus 36 punctuation entries; plain is also 98 long (36 + 26 + 10 +
// 26), and positions wrap within 1 to 98.
constexpr int TableLength = 98;
// Both directions start the running position here, so changing it changes every scrambled value.
constexpr int StartOffset = 22;

// key maps a 1-based position to an output character, and plain maps a 1-based step to a plain
// character.
struct Tables {
    QString key;    // alphabet, then punctuation
    QString plain;  // punctuation, A-Z, 0-9, a-z
    QString alphabet;
};

Tables& tables() {
    static Tables t;
    return t;
}
// Set by InitScrambleTables, so the tables are filled only once.
bool tablesBuilt = false;

// Seeded once, on first use, from eight random_device words.
std::mt19937_64& generator() {
    static std::mt19937_64 gen{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    return gen;
}

// At least 0 and below 1.
double randomFraction() { return static_cast<double>(generator()() >> 11) * 0x1.0p-53; }

// The leading number of a text, blanks ignored; 0 when there is none.
long leadingNumber(const QString& s) {
    long value = 0;
    bool negative = false, seenSign = false, seenDigit = false;
    // Blanks and tabs are skipped anywhere, even between digits ("1 2" gives 12); a sign counts
    // only once and only before any digit.
    for (QChar c : s) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) continue;
        if (!seenDigit && !seenSign && (c == QLatin1Char('-') || c == QLatin1Char('+'))) {
            seenSign = true;
            negative = c == QLatin1Char('-');
            continue;
        }
        // Reading stops at the first other character: "12ab" gives 12 and "ab" gives 0.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        seenDigit = true;
        // At most nine digits are kept, and later digits are dropped: "1234567890" gives
        // 123456789.
        if (value < 100000000) value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

}  // namespace

void InitScrambleTables() {
    if (tablesBuilt) return;
    Tables& t = tables();
    t.alphabet = QString::fromUtf16(KeyAlphabet);
    const QString punctuation = QString::fromUtf16(Punctuation);
    Q_ASSERT(t.alphabet.size() == AlphabetLength);
    Q_ASSERT(punctuation.size() == TableLength - AlphabetLength);
    t.key = t.alphabet + punctuation;
    t.plain = punctuation;
    // Plain indexes run from punctuation at 0 to 35, then "A" at 36, "0" at 62, "a" at 72 and "z"
    // at 97.
    for (char c = 'A'; c <= 'Z'; ++c) t.plain += QLatin1Char(c);
    for (char c = '0'; c <= '9'; ++c) t.plain += QLatin1Char(c);
    for (char c = 'a'; c <= 'z'; ++c) t.plain += QLatin1Char(c);
    tablesBuilt = true;
}

int RandomInt(int lo, int hi) {
    // Round half to even, as the stored values were drawn.
    const double v = randomFraction() * (static_cast<double>(hi) - lo) + lo;
    return static_cast<int>(std::nearbyint(v));
}

QString RandomChars(int count) {
    InitScrambleTables();
    QString out;
    out.reserve(qMax(count, 0));
    // RandomInt(1, 62) - 1 gives an alphabet index from 0 to 61.
    for (int i = 0; i < count; ++i) out += tables().alphabet.at(RandomInt(1, AlphabetLength) - 1);
    return out;
}

QString WrapPayload(const QString& text) {
    // The length is taken modulo 10000 and written as four zero-padded digits (42 gives "0042"). A
    // 10000-character text is written as "0000" and so unwraps to "".
    return RandomChars(3) + QStringLiteral("%1").arg(text.size() % 10000, 4, 10, QLatin1Char('0')) +
           text + RandomChars(RandomInt(1, 16));
}

QString UnwrapPayload(const QString& wrapped) {
    // Reads the four digits after the three random characters; zero, a missing number or a
    // negative one gives "", which is how an empty text round-trips.
    const long n = leadingNumber(wrapped.mid(3, 4));
    if (n <= 0) return QString();
    return wrapped.mid(7, n);
}

QString ScrambleText(const QString& text) {
    InitScrambleTables();
    const Tables& t = tables();
    const QString wrapped = WrapPayload(text);
    QString out;
    out.reserve(wrapped.size() * 2);
    int offset = StartOffset;
    for (QChar c : wrapped) {
        // The step is the plain index + 1 (1 to 98). A character outside plain steps 0, and
        // UnscrambleText reads that as step 98, which is "z".
        offset += static_cast<int>(t.plain.indexOf(c)) + 1;  // 0 when not in the table
        while (offset > TableLength) offset -= TableLength;
        // Trace: from 22, "A" (index 36) steps 37 to position 59 and writes key[58]; then "B"
        // steps 38 to 97, beyond 62, and writes "-" followed by key[34].
        if (offset > AlphabetLength) {
            out += QLatin1Char('-');
            out += t.key.at(offset - AlphabetLength - 1);
        } else {
            out += t.key.at(offset - 1);
        }
    }
    return out;
}

QString UnscrambleText(const QString& scrambled) {
    InitScrambleTables();
    const Tables& t = tables();
    // First pass: a "-" and the character after it stand for one punctuation-piece character.
    QString chars;
    chars.reserve(scrambled.size());
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        QChar c = scrambled.at(i);
        // A "-" with nothing after it is kept as itself. Otherwise the next character's key
        // position p (1 to 36) stands for position p + 62, so "-" followed by key[34] becomes
        // key[96], position 97 again.
        if (c == QLatin1Char('-') && i + 1 < scrambled.size()) {
            c = scrambled.at(++i);
            const qsizetype p = t.key.indexOf(c) + 1;
            if (p >= 1 && p + AlphabetLength <= TableLength) c = t.key.at(p + AlphabetLength - 1);
        }
        chars += c;
    }
    // Second pass: each character's step from the previous position is its plain-table index.
    QString out;
    out.reserve(chars.size());
    int previous = StartOffset;
    for (QChar c : chars) {
        // The character's key position is the scrambler's running position, and its distance from
        // the previous position is the step that was added.
        const int p = static_cast<int>(t.key.indexOf(c)) + 1;
        int d = p - previous;
        while (d < 1) d += TableLength;
        out += t.plain.at(d - 1);
        previous = p;
    }
    // Three characters or fewer cannot reach the length digits.
    if (out.size() > 3) return UnwrapPayload(out);
    return QString();
}

// ---- Whole-file text ------------------------------------------------------------------------
namespace {

// Checks run in order: a missing parent folder first, then open or permission failures, and
// otherwise Qt's own message.
[[noreturn]] void throwFileError(const QFileDevice& f, const QString& nativePath) {
    using platform::RuntimeError;
    namespace err = platform::err;
    const QFileInfo info(nativePath);
    if (!info.dir().exists())
        throw RuntimeError(err::PathNotFound, QStringLiteral("Path not found"));
    if (f.error() == QFileDevice::OpenError || f.error() == QFileDevice::PermissionsError)
        throw RuntimeError(err::PermissionDenied, QStringLiteral("Permission denied"));
    throw RuntimeError(err::Unspecified, f.errorString());
}

// Whether `native` is in the working folder: a name there is taken only through the folder's
// table, never by its path, and a name the table does not hold is refused.
bool inWorkingFolder(const QString& native) {
    // Compares the absolute path of the name's parent folder with the working folder.
    return records::WorkingFolderFiles()->isFolderAt(QFileInfo(native).absolutePath());
}

[[noreturn]] void refuseUnknownName(const QString& native) {
    const QString name = QFileInfo(native).fileName();
    throw platform::RuntimeError(
        platform::err::PermissionDenied,
        QStringLiteral("%1 was not opened: other users may be able to put files in the working "
                       "folder, so only the files this program keeps there are opened in it. Move "
                       "%2 to another folder and use it from there.")
            .arg(records::WorkingFolderFiles()->shown(name), name));
}

}  // namespace

QString ReadTextFile(const QString& path, std::vector<qsizetype>* otherCodePageLines) {
    const QString native = platform::paths::resolve(path);
    platform::db::RefuseOpenDatabase(native);
    // A working-folder name is never opened by its path: an unknown name is refused, a missing
    // file gives "File not found" and any other failure gives the folder's reason.
    if (inWorkingFolder(native)) {
        const QString name = QFileInfo(native).fileName();
        const auto folder = records::WorkingFolderFiles();
        if (!folder->row(name)) refuseUnknownName(native);
        const platform::files::FileBytes read = folder->read(name);
        if (read.fault == platform::files::FileFault::Missing)
            throw platform::RuntimeError(platform::err::FileNotFound,
                                         QStringLiteral("File not found"));
        if (!read) throw platform::RuntimeError(platform::err::PermissionDenied, read.why);
        return platform::text::decodeOutsideText(read.bytes, otherCodePageLines);
    }
    // Opened without waiting and checked on the descriptor itself: a FIFO given as the file
    // would hold the program until something wrote to it, and a folder or a device is there
    // but is no file, which "File not found" would deny.
    using platform::RuntimeError;
    namespace err = platform::err;
    // O_CLOEXEC keeps the descriptor out of any child process.
    const int fd = ::open(QFile::encodeName(native).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A missing name, a non-folder in the path and a link loop all read as "File not found".
        if (error == ENOENT || error == ENOTDIR || error == ELOOP)
            throw RuntimeError(err::FileNotFound, QStringLiteral("File not found"));
        if (error == EACCES || error == EPERM)
            throw RuntimeError(err::PermissionDenied, QStringLiteral("Permission denied"));
        throw RuntimeError(err::Unspecified, QString::fromLocal8Bit(::strerror(error)));
    }
    struct stat st {};
    // The check is made on the opened descriptor, so the file that was checked is the file that is
    // read.
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Clearing O_NONBLOCK makes the later reads block as usual; a plain file whose flags cannot be
    // reset is an unspecified error, and anything else is described as a folder or a special file.
    if (!plain || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        if (plain) throw RuntimeError(err::Unspecified, QString::fromLocal8Bit(::strerror(error)));
        const QString shown = QDir::toNativeSeparators(native);
        throw RuntimeError(err::PermissionDenied,
                           S_ISDIR(st.st_mode)
                               ? QStringLiteral("%1 is a folder, not a file.").arg(shown)
                               : QStringLiteral("%1 is not a plain file but a special file (a "
                                                "FIFO, socket or device), so it is not read.")
                                     .arg(shown));
    }
    QFile f;
    // With AutoCloseHandle the QFile closes the descriptor from here on, which is why it is closed
    // by hand only when this open fails.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throwFileError(f, native);
    }
    // A read that failed part-way is no end of the file: nothing of it is handed on.
    QByteArray bytes;
    QString why;
    // No size limit is set on the read.
    if (!platform::files::readWhole(f, std::numeric_limits<qint64>::max(), &bytes, &why))
        throw platform::RuntimeError(
            platform::err::Unspecified,
            QStringLiteral("%1 could not be read: %2").arg(QDir::toNativeSeparators(native), why));
    return platform::text::decodeOutsideText(bytes, otherCodePageLines);
}

void WriteTextFile(const QString& path, const QString& text) {
    const QString native = platform::paths::resolve(path);
    platform::db::RefuseOpenDatabase(native);
    // Working-folder names are written only through the folder's table, as in ReadTextFile.
    if (inWorkingFolder(native)) {
        const QString name = QFileInfo(native).fileName();
        const auto folder = records::WorkingFolderFiles();
        if (!folder->row(name)) refuseUnknownName(native);
        QString why;
        if (!folder->write(name, text.toUtf8(), &why))
            throw platform::RuntimeError(platform::err::PermissionDenied, why);
        return;
    }
    // Written beside and renamed into place, so a failed write never leaves half a file.
    QSaveFile f(native);
    // When no temporary file can be made beside the target, QSaveFile writes the target directly.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly)) throwFileError(f, native);
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed commit throws; without a commit, QSaveFile drops its temporary
    // file.
    if (f.write(bytes) != bytes.size() || !f.commit()) throwFileError(f, native);
}

// ---- Version test ---------------------------------------------------------------------------
namespace {

// Empty until SetOsVersion fills it.
std::optional<OsVersion>& versionOverride() {
    static std::optional<OsVersion> v;
    return v;
}

// For a release such as "6.5.0-14-generic", the numbers are 6, 5 and 0.
OsVersion systemVersion() {
    OsVersion v;
    v.platformId = PlatformPosix;
    utsname u{};
    // If uname fails, all numbers are 0 but the platform id is still PlatformPosix.
    if (uname(&u) != 0) return v;
    const QStringList parts = QString::fromLocal8Bit(u.release).split(QLatin1Char('.'));
    auto number = [&](int i) {
        // A missing part gives 0, and a negative number is clamped to 0.
        return i < parts.size() ? static_cast<std::uint32_t>(qMax(0L, leadingNumber(parts[i])))
                                : 0u;
    };
    v.major = number(0);
    v.minor = number(1);
    v.build = number(2);
    return v;
}

}  // namespace

OsVersion QueryOsVersion() {
    // An override wins; otherwise the system's version is read once and kept.
    if (versionOverride()) return *versionOverride();
    static const OsVersion system = systemVersion();
    return system;
}

void SetOsVersion(const OsVersion& v) { versionOverride() = v; }
void ResetOsVersion() { versionOverride().reset(); }

bool WinVersionInfo(long selector) {
    const OsVersion v = QueryOsVersion();
    // systemVersion always sets PlatformPosix, so this is true only after SetOsVersion has set
    // PlatformNT with major 6.
    if (selector == 17) return v.platformId == PlatformNT && v.major == 6;
    return false;
}

// ---- Lists ----------------------------------------------------------------------------------
int ListIndexOfItemData(const QListWidget* list, long number) {
    // A null list, like no match, gives -1.
    if (!list) return -1;
    for (int i = 0; i < list->count(); ++i) {
        // An item never given a number holds 0, as list items always did.
        if (list->item(i)->data(Qt::UserRole).toLongLong() == number) return i;
    }
    return -1;
}

// The same first-match search over a combo box's items; an item without data matches 0 here too.
int ListIndexOfItemData(const QComboBox* list, long number) {
    if (!list) return -1;
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i, Qt::UserRole).toLongLong() == number) return i;
    }
    return -1;
}

// ---- Folder picker --------------------------------------------------------------------------
namespace {

// Empty until SetFolderPicker fills it.
FolderPicker& folderPicker() {
    static FolderPicker picker;
    return picker;
}

}  // namespace

void SetFolderPicker(FolderPicker picker) { folderPicker() = std::move(picker); }

QString BrowseForFolder(const QString& title, QWidget* owner) {
    // The pumps around the picker run the owner's deletion should it be unloaded meanwhile: it
    // is held until the command that asked has the answer.
    const platform::WindowAtWork atWork(owner ? owner->window() : nullptr);
    platform::doEvents();
    const QString folder = folderPicker()
                               ? folderPicker()(owner, title)
                               : platform::ui::PickFolder(owner, title, QDir::homePath());
    platform::doEvents();
    if (folder.isEmpty()) return QString();
    // The trimmed text is tested but the folder is returned as given: "/home/u" becomes
    // "/home/u/".
    if (folder.trimmed().endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

}  // namespace basGeneral
