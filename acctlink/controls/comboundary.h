// The boundary between the accounting-link components and their hosts: result codes become
// result handles with a description and a help context, byte texts in the component's code page
// become host strings and back, certificate bytes become byte arrays.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/variant.h"

namespace acctlink {
class CConfigObject;
}

namespace acctlink::controls {

using platform::com::HResult;

// 0x800A0000 with code + 20001 (code + 15001 above 10000); 200 is the out-of-memory handle.
HResult HResultOfCode(int code);

// A failure on its way to the host; members of a control throw it, the frame reports it.
struct ControlError {
    HResult hr;
    QString description;
    std::uint32_t helpContext = 0;
};

// The description of a code: the component's error text, else the fixed text of the code,
// else "No description available.". Fills the component's text when it was empty.
QString DescribeCode(CConfigObject& component, int code);

// Byte text of the code page to host string; a null text counts as "".
QString AnsiToString(const char* text, int codePage, int length = -1);
inline QString AnsiToString(const std::string& text, int codePage) {
    return AnsiToString(text.c_str(), codePage, static_cast<int>(text.size()));
}
// Host string to byte text of the code page, up to its first NUL.
std::string StringToAnsi(const QString& text, int codePage);
// Empty for no data or a count of 0, else a byte array holding a copy.
platform::com::Variant BytesToVariant(const char* data, int count);

}  // namespace acctlink::controls
