// The real program reporting on a host that keeps running: a writer appends
// records (the record first, then the header's count), rewrites records in
// place and replaces tables through a temporary file and a rename, small
// tables and ones large enough to be read a window at a time, while reports
// run one after the other. Every run must end (no crash, no hang) and count
// every table as a set of whole records: each entry is a file of SIZE 1, so
// the Files and KBytes figures of every line agree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"

namespace {

using fixtures::TempDir;

// An entry as the directory tables hold it: a file of SIZE 1.
constexpr char kRecord[] = " 0120250101         1";  // deletion flag, ENTRYTYPE, DATE, SIZE
constexpr std::size_t kRecordLength = sizeof kRecord - 1;

fixtures::Bytes directoryTable(std::size_t entries) {
    return host::directory(std::vector<host::Entry>(entries, host::Entry{"01", "20250101", "1"})).bytes();
}

std::size_t headerLength() { return host::directory({}).headerLength(); }

bool writeAt(int fd, const void* bytes, std::size_t n, off_t at) {
    return pwrite(fd, bytes, n, at) == static_cast<ssize_t>(n);
}

// The writers of a bulletin-board host, on its directory tables.
class HostWriter {
public:
    HostWriter(std::string dir) : dir_(std::move(dir)) {}

    // Appends one record to the table: the record and the end mark, then
    // the header's count.
    void append(const std::string& table, std::uint32_t& count) {
        const int fd = open((dir_ + table).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string bytes = std::string(kRecord, kRecordLength) + '\x1A';
        ASSERT_TRUE(
            writeAt(fd, bytes.data(), bytes.size(), static_cast<off_t>(headerLength() + count * kRecordLength)));
        ++count;
        const std::uint8_t le[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                                    static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
        ASSERT_TRUE(writeAt(fd, le, sizeof le, 4));
        close(fd);
    }

    // Rewrites a record in place with the same entry.
    void rewrite(const std::string& table, std::uint32_t count, std::mt19937& random) {
        const int fd = open((dir_ + table).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto at = static_cast<std::uint32_t>(random() % count);
        ASSERT_TRUE(writeAt(fd, kRecord, kRecordLength, static_cast<off_t>(headerLength() + at * kRecordLength)));
        close(fd);
    }

    // Writes the table anew under a temporary name and renames it over.
    void replace(const std::string& table, std::size_t entries) {
        const fixtures::Bytes bytes = directoryTable(entries);
        const std::string temporary = dir_ + table + ".NEW";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(writeAt(fd, bytes.data(), bytes.size(), 0));
        close(fd);
        std::filesystem::rename(temporary, dir_ + table);
    }

private:
    std::string dir_;
};

TEST(ConcurrentWriters, ReportsCountWholeRecordsWhileTheHostIsWritten) {
    TempDir dir;
    // Large tables hold more than 256 KiB of records.
    constexpr std::size_t kLarge = 300 * 1024 / kRecordLength;
    dir.write("CTL/PROFILES/MAIN.DBF", host::profile({{"Uploads", "UP"}}).bytes());
    dir.write("AREAS/UP.DBF", host::area({{"APPEND01", "a"},
                                          {"REWRIT02", "b"},
                                          {"REPLAC03", "c"},
                                          {"BIGAPP04", "d"},
                                          {"BIGREW05", "e"},
                                          {"BIGREP06", "f"}})
                                  .bytes());
    std::uint32_t appended = 3, bigAppended = kLarge;
    dir.write("DIRFILES/1/APPEND01.DBF", directoryTable(appended));
    dir.write("DIRFILES/2/REWRIT02.DBF", directoryTable(40));
    dir.write("DIRFILES/3/REPLAC03.DBF", directoryTable(5));
    dir.write("DIRFILES/4/BIGAPP04.DBF", directoryTable(bigAppended));
    dir.write("DIRFILES/5/BIGREW05.DBF", directoryTable(kLarge));
    dir.write("DIRFILES/6/BIGREP06.DBF", directoryTable(kLarge));
    const std::string program = dir.str() + "/tavstat";
    std::filesystem::create_symlink(TAVSTAT_EXE, program);
    std::filesystem::create_directory(dir.path() / "CTL");  // the program's directory is its home

    std::atomic<bool> stop = false;
    std::thread writer([&] {
        HostWriter host(dir.str() + "/DIRFILES/");
        std::mt19937 random(7);
        // Small steps, so that the reports meet tables at every stage.
        while (!stop) {
            host.append("1/APPEND01.DBF", appended);
            host.rewrite("2/REWRIT02.DBF", 40, random);
            host.replace("3/REPLAC03.DBF", random() % 60);
            for (int i = 0; i < 20; ++i) host.append("4/BIGAPP04.DBF", bigAppended);
            host.rewrite("5/BIGREW05.DBF", kLarge, random);
            // Larger and smaller than the table a report may be reading.
            host.replace("6/BIGREP06.DBF", kLarge / 2 + random() % kLarge);
        }
    });

    const std::regex figures(R"(Files:\s*(\d+)\s+KBytes:\s*(\d+))");
    int runs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end || runs < 3) {
        fixtures::Command command;
        command.argv = {program, "/P:MAIN", "/F", "/B"};
        command.workingDirectory = "/";
        command.timeout = std::chrono::seconds(20);
        const fixtures::Outcome r = fixtures::run(command);
        ++runs;
        SCOPED_TRACE(r.out);
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.signal, 0);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::istringstream lines(r.out);
        int withFigures = 0;
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, figures)) {
                ++withFigures;
                EXPECT_EQ(m[1].str(), m[2].str()) << line;
            } else {
                // Headings, or a table's message line (none is expected here:
                // nothing is cut short in place).
                EXPECT_TRUE(line.empty() || line.starts_with("AREA") || line.starts_with("  #") || line == "GRAND")
                    << line;
            }
        }
        EXPECT_EQ(withFigures, 6 + 1 + 1) << "every directory, the area and the grand total";
    }
    stop = true;
    writer.join();
    EXPECT_GE(runs, 3);
}

}  // namespace
