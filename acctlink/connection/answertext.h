// The text of an answer from the accounting program in the component's code page, read by the
// character set the answer declares.
#pragma once

#include <string>

namespace acctlink {

// The character set an answer declares: its XML declaration's encoding, else the charset of its
// Content-Type header (headers as received, CR LF after each), else UTF-8 when the bytes are
// UTF-8 with something beyond ASCII (XML's own default); "" when nothing tells.
std::string DeclaredCharset(const std::string& body, const std::string& headers);

// Rewrites the body from what it declares into the code page (0: the system's ANSI one); a
// character the code page cannot hold becomes "?". A body that declares nothing, or a character
// set this program does not know, stays as it came.
void AnswerToCodePage(std::string& body, const std::string& headers, int codePage);

}  // namespace acctlink
