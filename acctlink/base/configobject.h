// The root of every accounting-link component: its error state (a code and an English text),
// the text-conversion settings, and the settings channel that hands a "name=value" request down
// the class chain until a class knows the name.
#pragma once

#include <cstdint>

#include "acctlink/base/dynstring.h"

namespace acctlink {

class CEventSink;

// One parsed settings request: name[index]=value, or a name alone to read the setting.
class CConfigItem {
public:
    int Parse(const char* text);
    int IntValue() const;
    bool BoolValue() const;
    long HexOrIntValue() const;

    const CDynString& Name() const { return m_name; }
    const CDynString& Value() const { return m_value; }
    int Index() const { return m_index; }
    bool IsQuery() const { return m_query; }
    bool NameIs(const char* name) const;

private:
    CDynString m_name;
    CDynString m_value;
    int32_t m_index = -1;
    bool m_query = false;
};

class CConfigObject {
public:
    CConfigObject() = default;
    virtual ~CConfigObject() = default;
    CConfigObject(const CConfigObject&) = delete;
    CConfigObject& operator=(const CConfigObject&) = delete;

    // The network component answers its hidden window's messages here.
    virtual intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam);
    // Handles one settings request; a name no class of the chain knows gives -1.
    virtual int Config(CConfigItem& item, const char** answer);

    void ResetState();
    int ConfigText(const char* text, const char** answer);

    // Query answers are formatted in the error text, so a query replaces the last error text.
    int IntToResult(const char** answer, int n);
    int TextToResult(const char** answer, const char* text);
    static void BoolToResult(const char** answer, bool value);

    int SetErrorText(const char* a, const char* b = nullptr, const char* c = nullptr,
                     const char* d = nullptr);
    int AppendErrorNumber(const char* prefix, int n, const char* suffix = nullptr);
    int SetErrorHex(const char* prefix, int code, const char* suffix = nullptr);
    int AppendErrorText(const char* text);

    CDynString& ErrorText() { return m_errorText; }
    const CDynString& ErrorText() const { return m_errorText; }
    int ErrorCode() const { return m_errorCode; }
    void SetErrorCodeValue(int code) { m_errorCode = code; }
    int CodePage() const { return m_codePage; }
    void SetCodePage(int codePage) { m_codePage = codePage; }
    int8_t CharsetMode() const { return m_charsetMode; }
    void SetCharsetMode(int8_t mode) { m_charsetMode = mode; }
    CEventSink* EventSink() const { return m_eventSink; }
    void SetEventSink(CEventSink* sink) { m_eventSink = sink; }

private:
    int32_t m_errorCode = 0;
    int32_t m_codePage = 0;
    CDynString m_errorText;
    int8_t m_charsetMode = 0;
    CEventSink* m_eventSink = nullptr;
};

}  // namespace acctlink
