// The sample host generator: its tables must be well-formed xBase files, and
// the same arguments must give the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/tools/mkhost_run.h"

namespace fs = std::filesystem;

namespace {

using fixtures::Outcome;
using fixtures::TempDir;
using mkhost::runTool;

std::string readFile(const fs::path& p) { return fixtures::readText(p.string()); }

// Every file below root, relative path to contents.
std::map<std::string, std::string> readTree(const fs::path& root) {
    // Keys are paths relative to root, so trees generated under different directories compare file
    // by file, and the ordered map makes that comparison independent of the order the directory
    // walk returns entries in.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readFile(e.path());
    return files;
}

// Each byte is cast to unsigned char first, so a byte of 0x80 or more is not sign-extended; bytes
// 0x41 0x01 give 0x0141, which is 321.
std::uint32_t le16(const std::string& b, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(b[at])} | std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8;
}

// The low half comes from `at` and the high half from `at + 2`, giving a little-endian 32-bit
// value.
std::uint32_t le32(const std::string& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Checks that the header of a table agrees with itself and with the file size.
void expectConsistentTable(const std::string& name, const std::string& b) {
    SCOPED_TRACE(name);
    ASSERT_GE(b.size(), 34u);
    const unsigned version = static_cast<unsigned char>(b[0]);
    // Only these two version bytes are accepted; 0x30 switches on the FoxPro rules for field
    // displacements and header length below.
    ASSERT_TRUE(version == 0x03 || version == 0x30) << "version " << version;
    const bool foxPro = version == 0x30;
    const std::uint32_t records = le32(b, 4), headerLength = le16(b, 8), recordLength = le16(b, 10);
    // Bytes 2 and 3 hold the month and day of the last update.
    EXPECT_TRUE(b[2] >= 1 && b[2] <= 12 && b[3] >= 1 && b[3] <= 31) << "last update date";

    std::size_t at = 32;
    std::uint32_t fields = 0, sum = 0;
    // Field descriptors are 32 bytes each from offset 32 up to the 0x0D terminator; the size check
    // also ends the loop on a header with no terminator.
    while (at < b.size() && b[at] != 0x0D) {
        ASSERT_LE(at + 32, headerLength);
        EXPECT_NE(b[at], '\0') << "empty field name";
        EXPECT_EQ(b[at + 10], '\0') << "field name not terminated";
        if (foxPro) {
            // FoxPro stores each field's offset within the record, counted after the one-byte
            // deletion flag: fields of length 8 and 12 must show displacements 1 and 9.
            EXPECT_EQ(le32(b, at + 12), 1 + sum) << "displacement of field " << fields;
        }
        // Byte 16 of a descriptor is the field's length, which is summed for the record length
        // check.
        sum += static_cast<unsigned char>(b[at + 16]);
        ++fields;
        at += 32;
    }
    EXPECT_GT(fields, 0u);
    // A fixed 32 bytes, 32 per field, one terminator byte and, for FoxPro, 263 more: three fields
    // give 129, or 392 for FoxPro.
    EXPECT_EQ(headerLength, 32 + 32 * fields + 1 + (foxPro ? 263 : 0));
    EXPECT_EQ(recordLength, 1 + sum);
    // This is an ASSERT because the flag loop below indexes into every record and would read past
    // the end if the size disagreed.
    ASSERT_EQ(b.size(), std::size_t{headerLength} + std::size_t{records} * recordLength + 1);
    EXPECT_EQ(b.back(), '\x1A');
    for (std::uint32_t r = 0; r < records; ++r) {
        // The first byte of each record is its deletion flag: a space for a live row, '*' for a
        // deleted one.
        const char flag = b[headerLength + std::size_t{r} * recordLength];
        EXPECT_TRUE(flag == ' ' || flag == '*') << "record " << r + 1 << " flag " << int(flag);
    }
}

// `areas` and `dirs` are the counts the arguments should produce, used only to predict how many
// tables appear.
struct HostCase {
    const char* name;
    std::vector<std::string> args;
    unsigned areas;
    unsigned dirs;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class MkhostTables : public testing::TestWithParam<HostCase> {};

TEST_P(MkhostTables, EveryTableIsConsistent) {
    const HostCase& c = GetParam();
    TempDir dir;
    const fs::path host = dir.path() / "host";
    std::vector<std::string> args = {"@"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = runTool(args, host);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    const auto files = readTree(host);
    // One table, plus one per area, plus one per directory of each area: Defaults gives 1 + 3 + 3
    // * 4 = 16.
    EXPECT_EQ(files.size(), 1 + c.areas + c.areas * c.dirs);
    std::set<unsigned> versions;
    for (const auto& [name, bytes] : files) {
        expectConsistentTable(name, bytes);
        versions.insert(static_cast<unsigned char>(bytes[0]));
    }
    // Only Defaults (16 tables) and Wider (29) reach this bound; EmptyDirectories has 7 and
    // NoAreas 1, so they may use a single version byte.
    if (files.size() >= 12) {
        EXPECT_EQ(versions.size(), 2u) << "both dialects expected among " << files.size() << " tables";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, MkhostTables,
    testing::Values(HostCase{"Defaults", {}, 3, 4},
                    HostCase{
                        "EmptyDirectories", {"--seed", "2", "--areas", "2", "--dirs", "2", "--entries", "0"}, 2, 2},
                    HostCase{"NoAreas", {"--seed", "3", "--areas", "0", "--profile", "Other"}, 0, 0},
                    HostCase{"Wider", {"--seed", "4", "--areas", "4", "--dirs", "6", "--entries", "60"}, 4, 6}),
    [](const testing::TestParamInfo<HostCase>& i) { return std::string(i.param.name); });

// Runs a and b share seed 9 and c differs only in its seed, so the summaries and the complete
// trees must match for a and b and differ for c.
TEST(Mkhost, SameSeedSameBytesOtherSeedOtherBytes) {
    TempDir dir;
    const auto generate = [&](const char* name, const char* seed) {
        return runTool({"@", "--seed", seed, "--areas", "2", "--dirs", "3", "--entries", "30", "--summary"},
                       dir.path() / name);
    };
    const Outcome a = generate("a", "9");
    const Outcome b = generate("b", "9");
    const Outcome c = generate("c", "10");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(readTree(dir.path() / "a") == readTree(dir.path() / "b"));
    EXPECT_FALSE(readTree(dir.path() / "a") == readTree(dir.path() / "c"));
}

struct BadCall {
    const char* name;
    std::vector<std::string> args;  // "@" stands for a fresh directory
};

void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }

class MkhostRefuses : public testing::TestWithParam<BadCall> {};

// A refused call exits 2, creates no host directory, prints nothing on stdout and ends its stderr
// message with a newline.
TEST_P(MkhostRefuses, ExitsTwoWithMessage) {
    TempDir dir;
    const Outcome r = runTool(GetParam().args, dir.path() / "host");
    EXPECT_EQ(r.status, 2);  // a usage error, as the program's
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "host"));
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.err.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, MkhostRefuses,
    testing::Values(BadCall{"NoDirectory", {"--seed", "1"}}, BadCall{"UnknownOption", {"@", "--bogus"}},
                    BadCall{"TwoDirectories", {"@", "other"}}, BadCall{"NotANumber", {"@", "--areas", "x"}},
                    BadCall{"NegativeNumber", {"@", "--entries", "-1"}},
                    BadCall{"TooManyAreas", {"@", "--areas", "1000"}}, BadCall{"MissingValue", {"@", "--seed"}},
                    BadCall{"ProfileWithDot", {"@", "--profile", "A.B"}},
                    BadCall{"ProfileTooLong", {"@", "--profile", "ABCDEFGHI"}}),
    [](const testing::TestParamInfo<BadCall>& i) { return std::string(i.param.name); });

TEST(Mkhost, HelpWritesTheUsageAndNothingElse) {
    for (const char* option : {"--help", "-h"}) {
        TempDir dir;
        const Outcome r = runTool({"@", option}, dir.path() / "host");
        EXPECT_EQ(r.status, 0) << option;
        // rfind with position 0 matches only at the start, so this is a prefix check on the usage
        // text.
        EXPECT_EQ(r.out.rfind("usage: tavstat-mkhost <dir>", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        // Help is honoured even with a directory given, and the directory is never created.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "host")) << option;
    }
}

// The target is the temporary directory itself, already holding stray.txt; exit status 1 separates
// this refusal from the argument errors, which exit 2.
TEST(Mkhost, RefusesDirectoryThatIsNotEmpty) {
    TempDir dir;
    std::ofstream(dir.path() / "stray.txt") << "x";
    const Outcome r = runTool({"@"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not empty"), std::string::npos) << r.err;
}

}  // namespace
