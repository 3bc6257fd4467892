/*
 * Parses settings requests and answers them at the root of the class chain. ConfigText turns one
 * "name[index]=value" text into a CConfigItem and hands it to the virtual Config; at this level
 * Config knows only CodePage and CharsetMode. Query answers are formatted into the error text and
 * returned as pointers into it. Such a pointer lasts only until the next change to that text.
 */
#include "acctlink/base/configobject.h"

#include "acctlink/base/bytetext.h"
#include "acctlink/base/codepage.h"
#include "acctlink/base/resultcodes.h"

namespace acctlink {

int CConfigItem::Parse(const char* text) {
    // m_index is not reset here, so an index from an earlier Parse stays when the new text has
    // none.
    m_query = false;
    m_name.Clear();
    m_value.Clear();
    if (!text) return Result::NoError;
    bool inIndex = false;
    CDynString index;
    const char* p = text;
    // Characters between [ or ( and the next ] or ) form the index, read by StrToLong when the
    // bracket closes. For example, "Tab[3]=x" gives name "Tab", index 3 and value "x"; characters
    // after the closing bracket join the name again.
    for (; *p && *p != '='; ++p) {
        if (inIndex) {
            if (*p == ']' || *p == ')') {
                inIndex = false;
                m_index = static_cast<int32_t>(StrToLong(index.GetBuffer()));
            } else if (int r = index.AppendChar(*p)) {
                return r;
            }
        } else if (*p == '[' || *p == '(') {
            inIndex = true;
            index.Clear();
        } else if (int r = m_name.AppendChar(*p)) {
            return r;
        }
    }
    // Everything after the first '=' is the value, further '=' signs included. Without '=' the
    // item is a query.
    if (*p == '=') return m_value.Assign(p + 1);
    m_query = true;
    return Result::NoError;
}

int CConfigItem::IntValue() const { return StrToInt(m_value.GetBuffer()); }

bool CConfigItem::BoolValue() const {
    const char* v = m_value.GetBuffer();
    // Only "true", "yes" and "1", in any ASCII case, are true. Anything else, the empty value
    // included, is false.
    return StrCompareNoCase(v, "true") == 0 || StrCompareNoCase(v, "yes") == 0 ||
           StrCompareNoCase(v, "1") == 0;
}

long CConfigItem::HexOrIntValue() const {
    const char* v = m_value.GetBuffer();
    // A 0x or 0X prefix selects hexadecimal, read with upper-case digits only, so "0x1F" gives 31
    // and "0x1f" gives 1.
    if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) return StrHexToInt(v + 2);
    return StrToLong(v);
}

bool CConfigItem::NameIs(const char* name) const {
    return StrCompareNoCase(m_name.GetBuffer(), name) == 0;
}

intptr_t CConfigObject::WindowProc(unsigned, uintptr_t, intptr_t) { return 0; }

int CConfigObject::Config(CConfigItem& item, const char** answer) {
    if (item.NameIs("CodePage")) {
        if (item.IsQuery()) return IntToResult(answer, m_codePage);
        m_codePage = item.IntValue();
        return Result::NoError;
    }
    if (item.NameIs("CharsetMode")) {
        if (item.IsQuery()) return IntToResult(answer, m_charsetMode);
        m_charsetMode = static_cast<int8_t>(item.IntValue());
        return Result::NoError;
    }
    // An unknown name blanks the answer, puts the message into the error text and returns
    // UnknownSetting.
    if (answer) *answer = "";
    if (int r = m_errorText.Assign("Unknown config setting.")) return r;
    return Result::UnknownSetting;
}

void CConfigObject::ResetState() {
    m_errorCode = 0;
    m_errorText.Clear();
    // CharsetMode starts at 1 only when the system ANSI code page is 932, so with 1252 it is 0.
    m_charsetMode = kSystemAnsiCodePage == 932 ? 1 : 0;
}

int CConfigObject::ConfigText(const char* text, const char** answer) {
    // The answer is blanked first, so a failing Parse still leaves the caller an empty text.
    if (answer) *answer = "";
    CConfigItem item;
    if (int r = item.Parse(text)) return r;
    return Config(item, answer);
}

int CConfigObject::IntToResult(const char** answer, int n) {
    m_errorText.Clear();
    if (int r = m_errorText.AppendInt(n)) return r;
    // The answer points into m_errorText, so the next error or answer replaces it.
    if (answer) *answer = m_errorText.GetBuffer();
    return Result::NoError;
}

int CConfigObject::TextToResult(const char** answer, const char* text) {
    if (int r = m_errorText.Assign(text)) return r;
    if (answer) *answer = m_errorText.GetBuffer();
    return Result::NoError;
}

void CConfigObject::BoolToResult(const char** answer, bool value) {
    if (answer) *answer = value ? "True" : "False";
}

int CConfigObject::SetErrorText(const char* a, const char* b, const char* c, const char* d) {
    // The error code is zeroed and the four parts are joined in order; a null part adds nothing.
    m_errorCode = 0;
    m_errorText.Clear();
    for (const char* part : {a, b, c, d}) {
        if (int r = m_errorText.AppendText(part)) return r;
    }
    return Result::NoError;
}

int CConfigObject::AppendErrorNumber(const char* prefix, int n, const char* suffix) {
    if (int r = m_errorText.AppendText(prefix)) return r;
    if (int r = m_errorText.AppendInt(n)) return r;
    return m_errorText.AppendText(suffix);
}

int CConfigObject::SetErrorHex(const char* prefix, int code, const char* suffix) {
    // The prefix may be the old error text itself.
    CDynString text;
    if (int r = text.Assign(prefix)) return r;
    if (int r = text.AppendHex(code)) return r;
    if (int r = text.AppendText(suffix)) return r;
    return m_errorText.AssignN(text.GetBuffer(), text.GetLength());
}

int CConfigObject::AppendErrorText(const char* text) { return m_errorText.AppendText(text); }

}  // namespace acctlink
