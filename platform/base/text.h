#pragma once
// Text conversions for the wire and for files of other programs.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <optional>
#include <vector>

namespace platform::text {

// One byte per character; characters Windows-1252 cannot hold become '?'.
QByteArray toWindows1252(const QString& s);
QString fromWindows1252(const QByteArray& bytes);

// ---- Text of other programs' files --------------------------------------------------------
// One reader for every file another program wrote: a byte-order mark for UTF-16 (LE or BE)
// names the coding, and UTF-16 without one is known by the NULs of its first characters, or,
// for text mostly in another script, by its CR LF as 0D 00 0A 00 (00 0D 00 0A) on a pair's
// boundary with every NUL at the same side;
// otherwise each line (each record, for a reader of records) is UTF-8 when it
// is valid UTF-8 (a UTF-8 mark dropped), else Windows-1252, as a file another program added
// lines to can mix them. Files joined with cat or copy /b carry a mark in the middle: every
// mark is left out, wherever it stands. CR LF, LF, CR and CR CR LF each end a line, wherever
// they are met, so a file of mixed line ends reads.

// The length of the line end that begins at `i` of bytes or text: 3 for CR CR LF, 2 for CR LF,
// 1 for a lone CR or LF, 0 when none begins there. A CR at the very end may be the start of a
// longer end that has not been read yet: a reader of pieces asks again with two more units.
template <class View>
qsizetype lineEndAt(const View& s, qsizetype i) {
    if (i < 0 || i >= s.size()) return 0;
    if (s[i] == u'\n') return 1;
    if (s[i] != u'\r') return 0;
    if (i + 1 < s.size() && s[i + 1] == u'\n') return 2;
    if (i + 2 < s.size() && s[i + 1] == u'\r' && s[i + 2] == u'\n') return 3;
    return 1;
}

// Calls `take` with each line of `text` (a view of bytes or characters), without its line end.
// Text after the last line end is a line too; a text that ends with a line end has no empty
// line after it.
template <class View, class Take>
void forEachLine(const View& text, Take&& take) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto c = text[i];
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        const qsizetype end = lineEndAt(text, i);
        take(text.sliced(start, i - start));
        i += end;
        start = i;
    }
    if (start < text.size()) take(text.sliced(start));
}

// The bytes of another program's file, read in pieces, as bytes a reader of ASCII line ends and
// separators can split: UTF-16 text comes out as UTF-8, anything else as it stood; every
// byte-order mark is left out, also one split between two pieces or one that leaving out
// another brings together, so none is left.
class OutsideBytes {
public:
    // The next piece; `last` when no more follow.
    QByteArray take(QByteArrayView piece, bool last);
    // Whether the text was UTF-16 (marked or known by its NULs), so what came out is UTF-8
    // whatever its bytes are.
    bool wasUtf16() const { return utf16_; }

private:
    bool started_ = false;
    bool utf16_ = false;
    QStringDecoder decoder_;
    QByteArray held_;   // bytes that may begin a mark, until the next piece tells
    QString heldHalf_;  // the first half of a UTF-16 pair whose second is in the next piece
};

// Bytes that came out of OutsideBytes as text: UTF-8 when `utf8` (the file was UTF-16, or all
// of its bytes are valid UTF-8), else line by line UTF-8 where the line is valid UTF-8 and
// Windows-1252 where it is not. The lines (from 1) that are neither UTF-8 nor read right as
// Windows-1252 (see looksLikeAnotherCodePage) are added to `otherCodePageLines` when given.
QString decodeOutsideBytes(QByteArrayView bytes, bool utf8,
                           std::vector<qsizetype>* otherCodePageLines = nullptr);
// Whether bytes that are not UTF-8 were written in a DOS or Mac code page (CP850, CP437, Mac
// Roman) rather than Windows-1252: read as Windows-1252 they hold a byte it leaves undefined,
// a sign that is no letter between two letters ("d‚j", "sch”n"; an apostrophe, dash or middle
// dot aside), a low quote or circumflex glued to a letter ("Caf‚"), or a capital right after a
// small letter ("CafŽ", "donÕt"). Such text is never to be sent as Windows-1252 punctuation.
bool looksLikeAnotherCodePage(QByteArrayView bytes);
// True when every byte of the text is valid UTF-8.
bool isValidUtf8(QByteArrayView bytes);

// A whole file of another program as text, its line ends as they stood; see decodeOutsideBytes
// for `otherCodePageLines`.
QString decodeOutsideText(const QByteArray& bytes,
                          std::vector<qsizetype>* otherCodePageLines = nullptr);
// A whole file of another program as bytes for a byte reader (see OutsideBytes); `utf8` tells
// whether they are UTF-8 (UTF-16, or valid UTF-8) or Windows-1252.
QByteArray readOutsideBytes(const QByteArray& bytes, bool* utf8);
// The bytes in the character set of that name (any iconv knows: "Windows-1252", "ISO-8859-2",
// "UTF-8", ..., in any letter case, and the names mail programs write for some of them:
// "ks_c_5601-1987", "x-mac-roman", "x-sjis", ...); nothing when the name is unknown. Bytes the set
// does not define become U+FFFD.
std::optional<QString> decodeNamed(const QByteArray& bytes, const QByteArray& charset);
// The text without the blanks (spaces only, not tabs or line ends) at either end.
QString trimBlanks(const QString& s);

// Text another program or a peer sent, as a person is shown it in a list or a box: line breaks
// and other control characters as blanks, and past `length` characters cut with "..." (never
// inside a surrogate pair).
QString shownText(const QString& text, qsizetype length);

}  // namespace platform::text

namespace platform::text {

// Whether `name` begins with `sought`, letters compared without case the way the name's own
// language pairs its capitals: the general rule ("ir" finds "Irmak", "ip" finds "İpek") or the
// Turkish and Azeri one, where I pairs with ı and İ with i ("ır" finds "Irmak", "İP" finds
// "ipek"). A search cannot know a name's language, so either rule finds it.
bool NameStartsWith(const QString& name, const QString& sought);

}  // namespace platform::text
