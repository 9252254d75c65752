// libFuzzer entry of the table fuzzer; tools/fuzz.sh builds and runs it.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/table_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzTable(data, size); }
