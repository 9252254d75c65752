#pragma once
// One input of the table fuzzer: a table, optionally followed by kMemoMark,
// a byte that picks the memo file's extension (even .FPT, odd .DBT) and the
// memo file's bytes. The table is opened alone, then with its memo file, and
// walked and written through the table handle and the field values, in
// memory. A broken promise of the table layer is thrown as
// std::logic_error; failures reported as DataError or MessageError are
// expected outcomes.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view kMemoMark = "\x1A<<MEMO>>";

int fuzzTable(const std::uint8_t* data, std::size_t size);
