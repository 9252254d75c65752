#include "report/lineend.h"

// The DOS program's line end, which Windows' own tools expect of a text file.
std::string_view textReportLineEnd() { return "\r\n"; }
