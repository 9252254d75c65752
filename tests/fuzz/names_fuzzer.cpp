// libFuzzer entry of the name fuzzer; tools/fuzz.sh builds and runs it.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/names_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzzNames(data, size); }
