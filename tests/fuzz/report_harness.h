#pragma once
// One input of the report fuzzer: the texts of one report, every writer
// fed with them. The first byte picks the code page given for tables that
// name none, the second that of the table the texts come from (odd: the
// table names none) and whether the message holds a name from it; the rest
// are the texts, separated by kTextSeparator: profile, area name, area
// description, directory name, directory description, message. The output
// of every writer is checked: UTF-8 where the format promises it, whole
// JSON lines and CSV records, and no control character on a terminal. A
// broken promise is thrown as std::logic_error.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view kTextSeparator = "~~";

int fuzzReport(const std::uint8_t* data, std::size_t size);
