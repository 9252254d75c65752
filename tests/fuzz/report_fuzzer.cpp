// libFuzzer entry of the report fuzzer; tools/fuzz.sh builds and runs it.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/report_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzReport(data, size); }
