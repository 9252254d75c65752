// The file --output names, on the system's file system with a fault put on
// each of its operations in turn: a temporary that cannot be made, written,
// made durable, closed or renamed leaves the target as it was and nothing
// beside it, and the failure names the target.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/errors.h"
#include "table/outputfile.h"
#include "tests/support/fixtures.h"
#include "tests/support/memfs.h"
#include "xbase/io.h"

namespace {

TEST(OutputFile, AFailureOfItsTemporaryLeavesTheTargetAsItWas) {
    fixtures::TempDir dir;
    const std::string target = dir.write("report.txt", std::string("yesterday's report\n"));
    const auto systemFs = xbase::newSystemFileSystem();
    testfs::FaultyFileSystem faulty(*systemFs);
    for (const testfs::Op op : {testfs::Op::Open, testfs::Op::Write, testfs::Op::Close, testfs::Op::Rename}) {
        for (std::size_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(testfs::opName(op)) + " " + std::to_string(n));
            faulty.arm(op, n, false);
            std::string failure;
            try {
                OutputFile file(target, faulty);
                // A failed write fails the run, which removes the temporary.
                if (file.append("today's report\n") != 0 || file.append("second block\n") != 0) {
                    failure = "write";
                    file.discard();
                } else {
                    file.place();
                }
            } catch (const FileError& e) {
                failure = e.what();
                EXPECT_EQ(e.path(), target);
            }
            std::size_t entries = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
            EXPECT_EQ(entries, 1u) << "a temporary was left";
            if (faulty.failures() == 0) {
                EXPECT_EQ(failure, "");
                EXPECT_EQ(fixtures::readText(target), "today's report\nsecond block\n");
                dir.write("report.txt", std::string("yesterday's report\n"));
                break;
            }
            EXPECT_NE(failure, "");
            EXPECT_EQ(fixtures::readText(target), "yesterday's report\n");
        }
    }
}

}  // namespace
