// The test file systems themselves: the memory one behaves as the engine
// expects of a file system, the faulty one fails what it is told to.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/memfs.h"

namespace {

using testfs::FaultyFileSystem;
using testfs::MemoryFileSystem;
using testfs::Op;
using xbase::EntryKind;
using xbase::OpenMode;

// The 16 bounds how large a file may grow: below, a write at offset 2 of 2 bytes succeeds, while
// one at offset 15 of 2 bytes is refused.
TEST(MemoryFileSystem, FilesAndDirectories) {
    MemoryFileSystem fs(16);
    // put makes the missing parent directories, so "/a" exists as a directory afterwards.
    fs.put("/a/b/T.DBF", "table");
    EXPECT_EQ(fs.kind("/a"), EntryKind::Directory);
    // Paths are normalised before lookup: repeated slashes and "." drop out, and ".." cancels "c"
    // even though "/a/b/c" does not exist.
    EXPECT_EQ(fs.kind("/a//b/./T.DBF"), EntryKind::File);
    EXPECT_EQ(fs.kind("/a/b/c/../T.DBF"), EntryKind::File);
    EXPECT_EQ(fs.kind("a/b/T.DBF"), EntryKind::None) << "relative and absolute trees differ";
    std::vector<std::string> names;
    ASSERT_TRUE(fs.list("/a/b", names));
    EXPECT_EQ(names, std::vector<std::string>{"T.DBF"});
    // Listing a file fails rather than giving an empty list.
    EXPECT_FALSE(fs.list("/a/b/T.DBF", names));
    // makeDirectory makes only the last component, and fails on one that already exists.
    EXPECT_FALSE(fs.makeDirectory("/x/y")) << "no parent";
    EXPECT_TRUE(fs.makeDirectory("/x"));
    EXPECT_FALSE(fs.makeDirectory("/x"));
    EXPECT_EQ(fs.open("/x", OpenMode::Read), nullptr);
    std::string temporary;
    // A temporary is made only in an existing directory, so a target under a missing "/none"
    // yields null.
    EXPECT_EQ(fs.createTemporary("/none/T.DBF", temporary), nullptr);

    auto reader = fs.open("/a/b/T.DBF", OpenMode::Read);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->write(0, "x", 1)) << "opened for reading";
    char read[6] = {};
    ASSERT_TRUE(reader->read(0, read, 5));
    EXPECT_EQ(std::string(read, 5), "table");
    // Reads are all or nothing: asking for 6 bytes of a 5-byte file fails.
    EXPECT_FALSE(reader->read(0, read, 6)) << "past the end";

    // A rename over an open file leaves the open file its old bytes.
    auto writer = fs.createTemporary("/x/new", temporary);
    ASSERT_NE(writer, nullptr);
    // Writing at offset 2 of an empty file zero-fills the gap, which gives {0, 0, 'a', 'b'} below.
    ASSERT_TRUE(writer->write(2, "ab", 2));
    EXPECT_FALSE(writer->write(15, "ab", 2)) << "larger than the file system allows";
    EXPECT_TRUE(writer->close());
    EXPECT_EQ(fs.contents(temporary), (testfs::Bytes{0, 0, 'a', 'b'}));
    // renameNew refuses an existing target with Taken; rename then replaces it.
    EXPECT_EQ(fs.renameNew(temporary, "/a/b/T.DBF"), xbase::Placed::Taken);
    EXPECT_TRUE(fs.rename(temporary, "/a/b/T.DBF"));
    EXPECT_FALSE(fs.hasFile(temporary));
    char old[5];
    EXPECT_TRUE(reader->read(0, old, 5));
    EXPECT_EQ(std::string(old, 5), "table");
    EXPECT_EQ(fs.openFiles(), 1u);
    reader.reset();
    EXPECT_EQ(fs.openFiles(), 0u);
    // A file destroyed while still open is counted as dropped, and it no longer counts as open.
    EXPECT_EQ(fs.droppedFiles(), 1u) << "destroyed without close";
    EXPECT_TRUE(fs.remove("/a/b/T.DBF"));
    EXPECT_FALSE(fs.remove("/a/b/T.DBF"));
}

// arm(op, n, persistent) fails the nth operation of that kind, counted from 1; with persistent
// set, every later one fails too. n = 0 fails nothing, and so does n = 5 with only four reads.
// Arming Write leaves reads alone.
TEST(FaultyFileSystem, FailsTheNthOperationOfItsKind) {
    struct Case {
        Op op;
        std::size_t n;
        bool persistent;
        const char* expected;  // outcome of each of four reads, '+' succeeded
    };
    const Case cases[] = {
        {Op::Read, 0, false, "++++"}, {Op::Read, 2, false, "+-++"}, {Op::Read, 2, true, "+---"},
        {Op::Write, 1, true, "++++"}, {Op::Read, 5, false, "++++"},
    };
    for (const Case& c : cases) {
        MemoryFileSystem below;
        below.put("F", "abcd");
        FaultyFileSystem fs(below);
        fs.arm(c.op, c.n, c.persistent);
        auto file = fs.open("F", OpenMode::Read);
        ASSERT_NE(file, nullptr);
        std::string outcome;
        for (int i = 0; i < 4; ++i) {
            char byte;
            outcome += file->read(static_cast<std::uint64_t>(i), &byte, 1) ? '+' : '-';
        }
        EXPECT_EQ(outcome, c.expected) << testfs::opName(c.op) << " " << c.n << " " << c.persistent;
        // Failed reads are counted as well: four reads always give a count of 4.
        EXPECT_EQ(fs.count(Op::Read), 4u);
        EXPECT_EQ(fs.failures(), static_cast<std::size_t>(std::count(outcome.begin(), outcome.end(), '-')));
        EXPECT_EQ(fs.openFiles(), 1u);
        EXPECT_TRUE(file->close());
        EXPECT_EQ(fs.openFiles(), 0u);
        // Closing through the faulty file system closes the file below too.
        EXPECT_EQ(below.openFiles(), 0u);
    }

    // A listing fails where it is opened or at one of its reads: one per
    // entry and one for its end. One cut short keeps what was read.
    struct ListCase {
        Op op;
        std::size_t n;
        bool persistent;
        const char* expected;  // outcome of each of three listings
        std::size_t kept;      // names left by the first failed one
    };
    // Each listing makes three ListReads, one per name plus one for the end. ListRead 2 stops the
    // first listing after "a", which keeps 1 name. ListRead 3 fails at the end read, which keeps
    // 2. With persistent set, ListRead 4 fails from the first read of the second listing onward.
    // ListRead 10 lies past all nine reads.
    const ListCase listCases[] = {
        {Op::List, 2, false, "+-+", 0},    {Op::ListRead, 2, false, "-++", 1}, {Op::ListRead, 3, false, "-++", 2},
        {Op::ListRead, 4, true, "+--", 0}, {Op::ListRead, 10, true, "+++", 0},
    };
    for (const ListCase& c : listCases) {
        SCOPED_TRACE(std::string(testfs::opName(c.op)) + " " + std::to_string(c.n));
        MemoryFileSystem below;
        below.put("D/a", "1");
        below.put("D/b", "2");
        FaultyFileSystem fs(below);
        fs.arm(c.op, c.n, c.persistent);
        std::string outcome;
        std::size_t kept = 0;
        for (int i = 0; i < 3; ++i) {
            std::vector<std::string> names;
            const bool listed = fs.list("D", names);
            if (listed) {
                EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
            }
            // Only the first failed listing sets kept.
            if (!listed && outcome.find('-') == std::string::npos) kept = names.size();
            outcome += listed ? '+' : '-';
        }
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(kept, c.kept);
    }

    // A failed close still releases the file below.
    MemoryFileSystem below;
    below.put("F", "abcd");
    FaultyFileSystem fs(below);
    fs.arm(Op::Close, 1, false);
    auto file = fs.open("F", OpenMode::Read);
    EXPECT_FALSE(file->close());
    EXPECT_EQ(below.openFiles(), 0u);
    // The count restarts when arming: one open came before, yet the very next open is the one that
    // fails. It fails only once, so the following open succeeds.
    fs.arm(Op::Open, 1, false);
    EXPECT_EQ(fs.open("F", OpenMode::Read), nullptr);
    EXPECT_NE(fs.open("F", OpenMode::Read), nullptr);
}

}  // namespace
