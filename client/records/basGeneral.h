#pragma once
// Small routines many places share: SQL text quoting, the text scrambler for stored connection
// strings, the program and error logs, whole-file text, the program folder, the version test,
// the item-data search of a list and the folder picker.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QListWidget;
class QWidget;

namespace basGeneral {

// ---- SQL text -------------------------------------------------------------------------------
// The inside of a quoted SQL text literal: apostrophes doubled, CR/LF/TAB/NUL closed out as
// CHR() terms of a string concatenation. The caller writes the surrounding apostrophes.
// Used where SQL text goes to another program's database; our own databases bind parameters.
QString SqlQuote(QString text);

// ---- Text scrambler -------------------------------------------------------------------------
// Letters, digits, the blank, printable ASCII punctuation, CR, LF and TAB survive a round trip
// (up to 9999 characters); any other character comes back as "z".
QString ScrambleText(const QString& text);
QString UnscrambleText(const QString& scrambled);
// Three random characters, the length as four digits, the text, 1 to 16 random characters.
QString WrapPayload(const QString& text);
QString UnwrapPayload(const QString& wrapped);
QString RandomChars(int count);
// A random whole number from lo to hi, rounded half to even.
int RandomInt(int lo, int hi);
void InitScrambleTables();

// ---- Program version ------------------------------------------------------------------------
// This release's version numbers (major, minor, revision), the one source of the About box, the
// update check and the program log.
struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
};
ProgramVersion AppVersion();
// Major, minor and revision joined by "." ("2.8.9").
QString AppVersionText();

// ---- Logs -----------------------------------------------------------------------------------
// Appends "<time>\tThread:<n>\tInst:<n>\tVer:<AppVersionText>\t<text>" CR LF to the program log (or
// only the text with header false): the time in the system locale's short form, the calling
// thread's id, the process id (which copy of the program wrote it) and the build's version.
// Failures throw platform::RuntimeError, and are told to the user once in a batch as the other
// logs' are (records::NoteLogRefused), since its callers go on whatever it does.
void WriteProgramLog(const QString& text, bool header = true);
// AppPathSlash() + "SMSOrlimar.LOG".
QString ProgramLogPath();
// The program folder with a trailing separator, worked out once: the executable's folder (the
// folder $ORLIMAR_PROGRAM_FOLDER names, where tests set it), or the working folder when that
// folder cannot be written.
QString AppPathSlash();
// Pins the program folder (start-up, tests); empty works it out again on the next use.
void SetProgramFolder(const QString& folder);
// Appends "<d-MMM-yyyy hh:mm:ss>\tError Code <n>\t<text>" CR LF to `path` (blank: the
// "SMSOrlimar_Err_Log.TXT" of the current folder), first starting the file again when it is
// larger than 1,000,000 bytes. Never fails: a log that cannot be opened or written is told to
// the user once in a batch.
void WriteErrorLog(long number, const QString& text, const QString& path = QString());

// ---- Whole-file text ------------------------------------------------------------------------
// A file of another program: UTF-8, else Windows-1252. Throws platform::RuntimeError
// (53 "File not found", ...); a folder or a special file (a FIFO, never waited on) is refused
// with 70 and a description that says what it is. A name the program keeps in the working folder is
// read through the folder's table (foldernames.h): a file that is not the user's own, or too large,
// is refused with 70 and a description that names it and says what to do. The lines written in
// a DOS or Mac code page (see platform::text::looksLikeAnotherCodePage) are added to
// `otherCodePageLines` when given.
QString ReadTextFile(const QString& path, std::vector<qsizetype>* otherCodePageLines = nullptr);
// Creates or replaces the file with exactly `text` (UTF-8, no line end added). Throws
// platform::RuntimeError on failure. A working-folder name is replaced through the folder's table:
// a private file renamed into place, a link there replaced and never followed.
void WriteTextFile(const QString& path, const QString& text);

// ---- Version test ---------------------------------------------------------------------------
// The version record the version test reads. On this system it comes from uname(): the
// platform id is PlatformPosix (not the NT family), the numbers are the kernel release's.
struct OsVersion {
    std::uint32_t platformId = 0;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};
constexpr std::uint32_t PlatformNT = 2;
constexpr std::uint32_t PlatformPosix = 100;
// Selector 17: the NT family with major version 6. Other selectors answer false.
bool WinVersionInfo(long selector);
// The record the test reads; SetOsVersion replaces it (tests), ResetOsVersion goes back to the
// system's.
OsVersion QueryOsVersion();
void SetOsVersion(const OsVersion& v);
void ResetOsVersion();

// ---- Lists ----------------------------------------------------------------------------------
// Index of the first item whose item number (Qt::UserRole data; 0 when it has none) equals
// `number`, or -1.
int ListIndexOfItemData(const QListWidget* list, long number);
int ListIndexOfItemData(const QComboBox* list, long number);

// ---- Folder picker --------------------------------------------------------------------------
// The folder the user picks, with a trailing separator, or "" when cancelled.
QString BrowseForFolder(const QString& title, QWidget* owner = nullptr);
// The dialog call BrowseForFolder makes (owner, title) -> folder or "" when cancelled; tests
// replace it. An empty function restores the folder dialog.
using FolderPicker = std::function<QString(QWidget* owner, const QString& title)>;
void SetFolderPicker(FolderPicker picker);

}  // namespace basGeneral
