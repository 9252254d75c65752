#pragma once
// UTF-8 inside the program, UTF-16 at the edge of Windows: the conversions
// every Windows backend uses. Only built for Windows.

#include <string>
#include <string_view>

// The UTF-16 text of UTF-8 bytes; a byte of no UTF-8 character becomes
// U+FFFD.
std::wstring wideFromUtf8(std::string_view text);
// The UTF-8 bytes of a UTF-16 text; a lone surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view text);

// The C library's error number (errno) nearest to a Win32 error code, so
// that messages give the same reasons as on POSIX ("No such file or
// directory").
int errnoFromWin32(unsigned long error);
