/*
 * Turns Qt key events into the codes the hosts see, and back. keyCode finds a virtual-key code
 * from the letter, digit and F-key ranges, then the keypad table, then the general table; qtKey
 * reverses this with the same tables. Because several Qt keys share one code, the round trip is
 * not exact: Key_Plus gives 187, and qtKey(187) gives Key_Equal. characterCode decides whether a
 * key types anything and passes the character to ansiCode, which with fromAnsi maps between
 * Unicode and one-byte codes.
 */
#include "mycontrols/keys.h"

#include <iterator>

namespace tesmoor::keys {

namespace {

// One Qt key and its virtual-key code. A code may appear in several pairs; reverse lookups take
// the first.
struct Pair {
    int qt;
    short vk;
};

// Keys whose codes follow no range.
constexpr Pair kKeys[] = {
    {Qt::Key_Backspace, 8},      {Qt::Key_Tab, 9},          {Qt::Key_Backtab, 9},
    {Qt::Key_Return, 13},        {Qt::Key_Enter, 13},       {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},       {Qt::Key_Alt, 18},         {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},      {Qt::Key_Escape, 27},      {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},        {Qt::Key_PageDown, 34},    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},          {Qt::Key_Left, 37},        {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},         {Qt::Key_Down, 40},        {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},        {Qt::Key_NumLock, 144},    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Semicolon, 186},    {Qt::Key_Colon, 186},      {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},         {Qt::Key_Comma, 188},      {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},        {Qt::Key_Underscore, 189}, {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},      {Qt::Key_Slash, 191},      {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},    {Qt::Key_AsciiTilde, 192}, {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219},    {Qt::Key_Backslash, 220},  {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221}, {Qt::Key_BraceRight, 221}, {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
};

// Keypad keys other than the digits.
constexpr Pair kKeypad[] = {{Qt::Key_Asterisk, 106},
                            {Qt::Key_Plus, 107},
                            {Qt::Key_Minus, 109},
                            {Qt::Key_Period, 110},
                            {Qt::Key_Slash, 111}};

// Windows-1252 bytes 0x80-0x9F; 0 where the code page leaves a byte undefined.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

short keyCode(const QKeyEvent& e) {
    const int k = e.key();
    // The keypad flag splits digits (keypad 5 gives 96+5=101, plain 5 gives 48+5=53). It also puts
    // kKeypad ahead of kKeys, so keypad Plus gives 107 rather than 187.
    const bool keypad = e.modifiers() & Qt::KeypadModifier;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<short>(65 + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return static_cast<short>((keypad ? 96 : 48) + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<short>(112 + (k - Qt::Key_F1));
    if (keypad)
        for (const Pair& p : kKeypad)
            if (p.qt == k) return p.vk;
    for (const Pair& p : kKeys)
        if (p.qt == k) return p.vk;
    return 0;
}

short shiftMask(Qt::KeyboardModifiers m) {
    short s = 0;
    if (m & Qt::ShiftModifier) s |= 1;
    if (m & Qt::ControlModifier) s |= 2;
    if (m & Qt::AltModifier) s |= 4;
    return s;
}

Qt::KeyboardModifiers modifiersOf(short shift) {
    Qt::KeyboardModifiers m;
    if (shift & 1) m |= Qt::ShiftModifier;
    if (shift & 2) m |= Qt::ControlModifier;
    if (shift & 4) m |= Qt::AltModifier;
    return m;
}

int qtKey(short vk) {
    if (vk >= 65 && vk <= 90) return Qt::Key_A + (vk - 65);
    if (vk >= 48 && vk <= 57) return Qt::Key_0 + (vk - 48);
    // Keypad digit codes come back as plain digit keys with no keypad modifier, so qtKey(101) and
    // qtKey(53) are both Key_5.
    if (vk >= 96 && vk <= 105) return Qt::Key_0 + (vk - 96);
    if (vk >= 112 && vk <= 135) return Qt::Key_F1 + (vk - 112);
    // kKeypad is searched first, so 107 yields Key_Plus. Shared codes in kKeys resolve to the
    // first entry listed, so 9 gives Key_Tab and never Key_Backtab.
    for (const Pair& p : kKeypad)
        if (p.vk == vk) return p.qt;
    for (const Pair& p : kKeys)
        if (p.vk == vk) return p.qt;
    return Qt::Key_unknown;
}

int characterCode(const QKeyEvent& e) {
    const auto m = e.modifiers();
    const bool ctrl = m & Qt::ControlModifier;
    const bool alt = m & Qt::AltModifier;
    const int k = e.key();
    // These keys are settled before any modifier test: Ctrl+Backspace gives 127, Ctrl+Enter gives
    // 10, and Tab never types.
    if (k == Qt::Key_Backspace) return ctrl ? 127 : 8;
    if (k == Qt::Key_Return || k == Qt::Key_Enter) return ctrl ? 10 : 13;
    if (k == Qt::Key_Escape) return 27;
    if (k == Qt::Key_Tab || k == Qt::Key_Backtab) return -1;
    if (alt && !ctrl) return -1;  // menu accelerators type nothing
    // Ctrl+letter counts from 1, so Ctrl+C is 1+2=3. Ctrl together with Alt skips this branch and
    // is judged by the event's text.
    if (ctrl && !alt) {
        if (k >= Qt::Key_A && k <= Qt::Key_Z) return 1 + (k - Qt::Key_A);
        return -1;
    }
    const QString t = e.text();
    // Only a single character at 32 or above, or backspace, counts. Empty or multi-character text
    // returns -1.
    if (t.size() != 1 || (t[0].unicode() < 32 && t[0].unicode() != 8)) return -1;
    return ansiCode(t[0]);
}

short ansiCode(QChar c) {
    const char16_t u = c.unicode();
    // Codes below 0x80 and from 0xA0 to 0xFF map to themselves. Only characters in kHigh fill
    // 0x80-0x9F, and anything else becomes '?' (63).
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<short>(u);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u && u != 0) return static_cast<short>(0x80 + i);
    return '?';
}

QChar fromAnsi(short code) {
    // A byte the table leaves as 0 comes back as the character with the same number. Other codes
    // are cast through unsigned, so -1 yields U+FFFF.
    if (code >= 0x80 && code <= 0x9F) {
        const char16_t u = kHigh[code - 0x80];
        return QChar(u ? u : static_cast<char16_t>(code));
    }
    return QChar(static_cast<char16_t>(static_cast<unsigned short>(code)));
}

}  // namespace tesmoor::keys
