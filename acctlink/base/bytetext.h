// Routines on NUL-terminated byte texts. None fails; none allocates but AsciiLower's copy.
#pragma once

#include <cstdint>
#include <string>

namespace acctlink {

// Copies backwards when the destination lies inside the source, so overlapping moves are safe.
void* MoveBytes(void* destination, const void* source, int count);
int StrLength(const char* text);
const char* StrFindChar(const char* text, char c);
const char* StrFind(const char* text, const char* part);
// Folds A-Z only, so setting names compare the same whatever the code page.
int StrCompareNoCase(const char* a, const char* b);
int StrCompareN(const char* a, const char* b, int n);
void StrCopyPadded(char* buffer, const char* text, int n);
int StrToInt(const char* text);
long StrToLong(const char* text);
// Upper-case hexadecimal digits only: a lower-case letter ends the number.
int StrHexToInt(const char* text);
// The text with ASCII capitals made small; other bytes as they are.
std::string AsciiLower(std::string text);
char* StrSplitAt(char* text, char c);
bool HasHighBit(const void* data, int count);
unsigned char HexPairToByte(const char* text);

class CDynString;
char* SplitHeaderLine(CDynString& line);

}  // namespace acctlink
