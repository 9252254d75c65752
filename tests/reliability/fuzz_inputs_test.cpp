// Every input the table fuzzer ever crashed on, and its seeds, replayed
// through the same harness.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz/table_harness.h"
#include "tests/support/fixtures.h"

namespace {

void replayDirectory(const std::filesystem::path& directory) {
    ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
        SCOPED_TRACE(entry.path().string());
        const fixtures::Bytes input = fixtures::readFile(entry.path().string());
        EXPECT_NO_THROW(fuzzTable(input.data(), input.size()));
    }
}

TEST(FuzzInputs, Regressions) { replayDirectory(std::filesystem::path(TAV_SOURCE_DIR) / "tests/fuzz/regressions"); }

TEST(FuzzInputs, Seeds) { replayDirectory(std::filesystem::path(TAV_SOURCE_DIR) / "tests/fuzz/seeds"); }

}  // namespace
