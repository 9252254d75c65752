// Every input the fuzzers ever crashed on, and their seeds, replayed through
// the same harnesses.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/fuzz/names_harness.h"
#include "tests/fuzz/report_harness.h"
#include "tests/fuzz/table_harness.h"
#include "tests/support/fixtures.h"

namespace {

using Harness = std::function<int(const std::uint8_t*, std::size_t)>;

// Each regular file in the directory, except names starting with '.', goes to the harness, which
// defaults to fuzzTable. ASSERT_TRUE fails the test and returns at once when the directory is
// absent.
void replayDirectory(const std::filesystem::path& directory, const Harness& harness = fuzzTable) {
    ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
        // Names the input file in any failure reported for it.
        SCOPED_TRACE(entry.path().string());
        const fixtures::Bytes input = fixtures::readFile(entry.path().string());
        // The harness's int result is discarded, so an input fails only by throwing; a crash ends
        // the whole test run.
        EXPECT_NO_THROW(harness(input.data(), input.size()));
    }
}

TEST(FuzzInputs, Regressions) { replayDirectory(std::filesystem::path(TAV_SOURCE_DIR) / "tests/fuzz/regressions"); }

TEST(FuzzInputs, Seeds) { replayDirectory(std::filesystem::path(TAV_SOURCE_DIR) / "tests/fuzz/seeds"); }

TEST(FuzzInputs, ReportWriters) {
    const std::filesystem::path fuzz = std::filesystem::path(TAV_SOURCE_DIR) / "tests/fuzz";
    replayDirectory(fuzz / "report-seeds", fuzzReport);
}

TEST(FuzzInputs, NameResolver) {
    const std::filesystem::path fuzz = std::filesystem::path(TAV_SOURCE_DIR) / "tests/fuzz";
    replayDirectory(fuzz / "names-seeds", fuzzNames);
    // Unlike the other directories, names-regressions may be absent, so its presence is checked
    // before replaying it.
    if (std::filesystem::is_directory(fuzz / "names-regressions"))
        replayDirectory(fuzz / "names-regressions", fuzzNames);
}

}  // namespace
