// Escaping of text for qbXML, by character: a character beyond ASCII becomes a reference to its
// code point in the given code page, so text reads back the same whatever the code page.
#pragma once

#include "acctlink/base/dynstring.h"

namespace acctlink {

// Appends text escaped: & < > " ' as entities, TAB, LF and CR kept, other control bytes
// dropped, every other character beyond ASCII as "&#" code point ";".
int AppendXmlEscaped(const char* text, int length, int codePage, CDynString& out);
// How many bytes from the start of text escaping leaves as they are.
int XmlPlainLength(const char* text, int length);
int XmlEscapeString(CDynString& text, int codePage);
// The five entities and decimal character references (encoded in the code page; one the code
// page cannot hold stays as written); any other "&" stays.
int XmlUnescapeString(CDynString& text, int codePage);

}  // namespace acctlink
