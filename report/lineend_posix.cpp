/*
 * Ends each text report line with a single line feed.
 */
#include "report/lineend.h"

std::string_view textReportLineEnd() { return "\n"; }
