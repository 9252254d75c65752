#pragma once
// How the program's text report ends its lines on this system
// (ReportStream::setTextLineEnd): "\n" on POSIX; CR LF on Windows, as the DOS
// program wrote them there (lineend_posix.cpp, lineend_windows.cpp). The
// other formats end their lines alike everywhere.

#include <string_view>

std::string_view textReportLineEnd();
