// The XML parser's result codes, shared by its tables and its store.
#pragma once

namespace acctlink {

namespace XmlResult {
constexpr int OutOfMemory = 200;
constexpr int UnbalancedTag = 201;
constexpr int UnknownElementPrefix = 202;
constexpr int UnknownAttributePrefix = 203;
constexpr int InvalidMarkup = 204;
constexpr int InvalidEndState = 205;
constexpr int UnbalancedDocument = 206;
constexpr int InvalidXPath = 207;
constexpr int NoSuchChild = 208;
constexpr int TopElementMismatch = 209;
constexpr int DomUnavailable = 210;
constexpr int MoreThanOneRoot = 211;
constexpr int TextOutsideRoot = 212;
constexpr int SubtreeUnavailable = 214;
// The fixed tables' limits: a document past them is refused for what it is, not as a
// failure of memory, and never grows the parser's memory further.
constexpr int NestedTooDeep = 215;
constexpr int TooManyAttributes = 216;
constexpr int TooManyNamespaces = 217;
}  // namespace XmlResult

}  // namespace acctlink
