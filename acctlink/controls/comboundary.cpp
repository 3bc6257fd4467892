/*
 * Converts what the component reports into the forms the COM controls hand out. Result codes
 * become HRESULTs and descriptions, strings move between code-page bytes and QString, and byte
 * buffers become Variants. DescribeCode writes into the component's own error text when it is
 * empty.
 */
#include "acctlink/controls/comboundary.h"

#include "acctlink/base/codepage.h"
#include "acctlink/base/configobject.h"
#include "acctlink/base/dynstring.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/transport/winsockerrors.h"

namespace acctlink::controls {

// Zero stays success. Other codes go into the 0x800A error range, shifted by 20001 up to 10000 and
// by 15001 above. For example, 5 gives 20006, low word 0x4E26, so 0x800A4E26.
HResult HResultOfCode(int code) {
    if (code == 0) return 0;
    if (code == Result::OutOfMemory) return static_cast<HResult>(0x800A0007u);
    const std::int64_t n = code <= 10000 ? std::int64_t(code) + 20001 : std::int64_t(code) + 15001;
    // Only the low word carries the number; the facility and severity stay those of an error.
    return static_cast<HResult>(0x800A0000u | (static_cast<std::uint32_t>(n) & 0xFFFFu));
}

QString DescribeCode(CConfigObject& component, int code) {
    if (code == Result::OutOfMemory) return QStringLiteral("Out of memory.");
    // An empty error text is filled from the code and stored in the component, so later calls
    // reuse it.
    if (component.ErrorText().GetLength() == 0) {
        const char* text = code == 301 ? "Interrupted." : WinsockErrorText(code);
        if (text && *text) component.ErrorText().Assign(text);
    }
    if (component.ErrorText().GetLength() == 0) return QStringLiteral("No description available.");
    return AnsiToString(component.ErrorText().GetBuffer(), component.CodePage(),
                        component.ErrorText().GetLength());
}

QString AnsiToString(const char* text, int codePage, int length) {
    if (!text) return {};
    // A negative length means the text ends at its first NUL.
    if (length < 0) length = static_cast<int>(std::char_traits<char>::length(text));
    if (length == 0) return {};
    const std::u16string wide = CodePageToWide(text, length, codePage);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string StringToAnsi(const QString& text, int codePage) {
    // Only the characters before the first NUL are converted.
    qsizetype end = text.indexOf(QChar(u'\0'));
    const QString used = end < 0 ? text : text.left(end);
    CDynString out;
    // Any nonzero result of the conversion is thrown as out of memory.
    if (WideToCodePage(reinterpret_cast<const char16_t*>(used.utf16()),
                       static_cast<int>(used.size()), codePage, out))
        throw ControlError{HResultOfCode(Result::OutOfMemory), QStringLiteral("Out of memory."), 0};
    return std::string(out.GetBuffer(), static_cast<size_t>(out.GetLength()));
}

platform::com::Variant BytesToVariant(const char* data, int count) {
    // A null buffer or a count of zero or less gives an empty Variant.
    if (!data || count <= 0) return {};
    return platform::com::Variant(QByteArray(data, count));
}

}  // namespace acctlink::controls
