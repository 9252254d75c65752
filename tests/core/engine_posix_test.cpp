// The engine where it meets POSIX: the reasons of a FIFO and a directory, a
// table cut short by another process under a mapped window, change times to
// the nanosecond, links and permission bits, and names found ignoring letter
// case in directories that tell them apart (Windows' own find them so). The
// rest of the engine's tests (core/engine_test.cpp) run on Windows too.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/core/engine_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/memfs.h"
#include "xbase/engine.h"
#include "xbase/names.h"

namespace {

using fixtures::Bytes;
using fixtures::Dbf;
using fixtures::TempDir;
using namespace enginetest;

// A table that cannot be opened says why in the system's words, beside the
// message that names it as composed.
TEST(Engine, OpenFailuresCarryTheSystemsReason) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "D.DBF");
    ASSERT_EQ(mkfifo((dir.str() + "/F.DBF").c_str(), 0600), 0);
    xbase::Session session;
    const std::pair<std::string, std::string> cases[] = {
        {"MISSING.DBF", "No such file or directory"},
        {"NODIR/T.DBF", "No such file or directory"},
        {"D.DBF", "Is a directory"},
        {"F.DBF", "Not a regular file"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        const OpenFailure failure = openFailure(session, dir.str() + "/" + name);
        EXPECT_EQ(failure.text, dir.str() + "/" + name + " cannot be opened.");
        EXPECT_EQ(failure.reason, reason);
    }
    // In memory, and when the system fails the open.
    testfs::MemoryFileSystem files;
    files.put("T.DBF", entries().bytes());
    testfs::FaultyFileSystem faulty(files);
    faulty.arm(testfs::Op::Open, 1, false);
    xbase::Session failing(faulty);
    EXPECT_EQ(openFailure(failing, "T.DBF").reason, "Input/output error");
    EXPECT_EQ(openFailure(failing, "T.DBF").text, "");
    EXPECT_EQ(openFailure(failing, "GONE.DBF").reason, "No such file or directory");
}

// A table cut short by another process while a window of it is mapped: the
// records of the pages gone read as zeros, never as a fault that ends the
// process, and leaving the window fails the read with the numbers, as a read
// that comes up short does. Read in windows (a file system that cannot map),
// the window was copied whole before the cut and fails the same way after it.
TEST(Engine, ATableCutShortUnderAMappedWindowFailsItsReadNotTheProcess) {
    Dbf t = entries();
    t.records.assign(4000, "0119950101   100");  // 17 bytes each, after a header of 129
    t.endMarker = false;
    TempDir dir;
    const Bytes bytes = t.bytes();
    const std::string path = dir.write("T.DBF", bytes);
    const std::size_t window = 64 * 1024 / 17;  // records
    for (const bool map : {true, false}) {
        SCOPED_TRACE(map ? "mapped" : "read");
        dir.write("T.DBF", bytes);
        xbase::Session session;
        session.setReadSizes({.wholeBytes = 0, .windowBytes = 64 * 1024, .mapWindows = map});
        xbase::Table* table = session.open(path);
        table->first();
        const pid_t cutter = fork();
        ASSERT_GE(cutter, 0);
        if (cutter == 0) _exit(truncate(path.c_str(), 129 + 10 * 17) == 0 ? 0 : 1);
        int status = -1;
        ASSERT_EQ(waitpid(cutter, &status, 0), cutter);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::size_t visited = 0, zeros = 0;
        std::string reason = "(none)";
        try {
            for (; !table->eof(); table->skip(1)) {
                ++visited;
                zeros += table->recordData()[0] == 0 && table->field("SIZE")->data()[5] == 0 ? 1u : 0u;
            }
        } catch (const xbase::Error& e) {
            EXPECT_EQ(std::string(e.what()), path + " cannot be read.");
            reason = e.reason();
        }
        EXPECT_EQ(reason, "the header counts 4000 records of 17 bytes; the file holds 10");
        EXPECT_EQ(visited, window);
        EXPECT_EQ(zeros, map ? window - 10 : 0);
        session.close(table);
    }
}

TEST(Engine, ReadsNeverTouchTheFileAndWritesGoThroughACopy) {
    TempDir dir;
    xbase::Session session;
    const std::string path = dir.write("T.DBF", entries().bytes());
    struct stat before {};
    stat(path.c_str(), &before);
    xbase::Table* table = session.open(path);
    for (; !table->eof(); table->skip(1)) (void)table->field("SIZE")->data();
    ASSERT_EQ(session.close(table), xbase::Closed::done);
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_EQ(fixtures::readFile(path), entries().bytes());
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

    table = session.open(path);
    table->skip(1);
    std::memcpy(table->field("SIZE")->writableData(), "   777", 6);
    table->skip(1);                                          // the changed record is written when the table moves
    EXPECT_EQ(fixtures::readFile(path), entries().bytes());  // the original stays until close
    table->skip(-1);
    EXPECT_EQ(std::string(table->field("SIZE")->data(), 6), "   777");
    ASSERT_EQ(session.close(table), xbase::Closed::done);
    const Bytes written = fixtures::readFile(path);
    Dbf changed = entries();
    changed.records[1] = "1019941231   777";
    Bytes expected = changed.bytes();
    std::copy(written.begin() + 1, written.begin() + 4, expected.begin() + 1);  // today's date
    EXPECT_EQ(written, expected);
}

// Links planted where a writer once put its temporaries, and a memo file that
// is itself a link: no store writes into what a link names, and the table
// stored keeps its permissions.
TEST(Engine, StoresNeverWriteThroughALinkAndKeepThePermissions) {
    TempDir dir, elsewhere;
    const std::string victim = elsewhere.write("victim", std::string("keep me"));
    const std::string path = dir.write("W.DBF", memoTable().bytes());
    const std::string linkedMemo = elsewhere.write("W.DBT", dbt3("old"));
    std::filesystem::create_symlink(linkedMemo, dir.path() / "W.DBT");
    for (const char* planted : {"W.DBF.tmp", "W.DBT.tmp", "N.DBF.tmp"})
        std::filesystem::create_symlink(victim, dir.path() / planted);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    xbase::Session session;
    xbase::Table* table = session.open(path);
    ASSERT_NE(table, nullptr);
    setMemo(*table, "new text!");
    std::memcpy(table->field("NAME")->writableData(), "xyz", 3);
    ASSERT_EQ(session.close(table), xbase::Closed::done);
    xbase::FieldDefList defs;
    defs.add("A", 'C', 3, 0);
    table = session.create(dir.str() + "/N.DBF", defs);
    ASSERT_NE(table, nullptr);
    table->appendBlank();
    ASSERT_EQ(session.close(table), xbase::Closed::done);

    EXPECT_EQ(fixtures::readFile(victim), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(fixtures::readFile(linkedMemo), dbt3("old"));
    for (const char* stored : {"W.DBF", "W.DBT", "N.DBF"})
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.path() / stored))) << stored;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"W.DBF", "W.DBT", "N.DBF", "W.DBF.tmp", "W.DBT.tmp", "N.DBF.tmp"}));
    table = session.open(path);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(table->field("NAME")->data(), 3), "xyz");
    EXPECT_EQ(table->memoText(*table->field("NOTES")), "new text!");
    session.close(table);
}

TEST(Engine, NotesEveryFileItReadUnlessToldNot) {
    TempDir dir;
    const Bytes table = entries().bytes();
    std::vector<std::string> paths;
    std::set<std::pair<std::uint64_t, std::uint64_t>> files;
    for (int i = 0; i < 2500; ++i) {
        paths.push_back(dir.write("T" + std::to_string(i) + ".DBF", table));
        struct stat st {};
        ASSERT_EQ(stat(paths.back().c_str(), &st), 0);
        files.insert({st.st_dev, st.st_ino});
    }
    for (const bool note : {true, false}) {
        SCOPED_TRACE(note ? "noted" : "not noted");
        xbase::Session session;
        session.setNoteFilesRead(note);
        // Each file read twice: noted at least once, not every time.
        for (int pass = 0; pass < 2; ++pass)
            for (const std::string& path : paths) EXPECT_EQ(session.close(session.open(path)), xbase::Closed::done);
        std::set<std::pair<std::uint64_t, std::uint64_t>> noted;
        for (const xbase::FileIdentity& identity : session.filesRead()) noted.insert({identity.device, identity.inode});
        EXPECT_EQ(noted, note ? files : decltype(files){});
        EXPECT_LT(session.filesRead().size(), 2 * paths.size());
    }
}

TEST(Engine, FindsNamesInAnyLetterCase) {
    TempDir dir;
    xbase::Session session;
    dir.write("ctl/Profiles/main.dbf", entries().bytes());
    const std::string base = dir.str() + "/";
    xbase::Table* table = session.open(base + "CTL\\PROFILES\\MAIN.DBF");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->name(), base + "CTL\\PROFILES\\MAIN.DBF");  // messages keep the composed name
    EXPECT_EQ(table->path(), base + "ctl/Profiles/main.dbf");
    EXPECT_TRUE(session.exists(base + "Ctl\\PROFILES\\Main.Dbf"));
    EXPECT_FALSE(session.exists(base + "CTL\\MAIN.DBF"));

    // An exact match wins; two names matching only ignoring case are not guessed.
    dir.write("x/A.DBF", entries().bytes());
    dir.write("x/a.dbf", Bytes(10, 0));
    EXPECT_NE(session.open(base + "x/A.DBF"), nullptr);
    EXPECT_EQ(openFailure(session, base + "X/a.DBF").text, base + "X/a.DBF cannot be opened.");
    EXPECT_EQ(openFailure(session, base + "x/a.DBF").text, base + "x/a.DBF cannot be opened.");
    dir.write("x/b.DBF", entries().bytes());
    xbase::Table* b = session.open(base + "x/B.dbf");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->path(), base + "x/b.DBF");
    EXPECT_EQ(session.resolve(base + "x/NEW.DBF"), base + "x/NEW.DBF");
    EXPECT_EQ(session.resolve(base + "x/b.DBF/"), base + "x/b.DBF/");
    // A new name resolves into the directory found ignoring case.
    EXPECT_EQ(session.resolve(base + "CTL\\NEW.DBF"), base + "ctl/NEW.DBF");
    EXPECT_FALSE(session.makeDirectory(base + "CTL"));
    EXPECT_TRUE(session.makeDirectory(base + "AREAS"));
}

// The POSIX file system, counting directory listings; its clock runs
// `ahead` nanoseconds fast, and `touch` moves every directory's stamp on.
class ListingCounter final : public xbase::FileSystem {
public:
    explicit ListingCounter(std::int64_t ahead) : ahead_(ahead) {}
    std::unique_ptr<xbase::File> openFile(const std::string& path, xbase::OpenMode mode, std::string& why) override {
        opens.push_back(path);
        return below_.open(path, mode, why);
    }
    xbase::EntryKind kind(const std::string& path) override {
        ++looks[path];
        return below_.kind(path);
    }
    bool list(const std::string& directory, std::vector<std::string>& names) override {
        ++listings;
        return below_.list(directory, names);
    }
    bool stamp(const std::string& directory, xbase::DirectoryStamp& out, std::int64_t& now) override {
        ++looks[directory];
        if (!below_.stamp(directory, out, now)) return false;
        out.modified += touches_;
        now += ahead_;
        return true;
    }
    xbase::EntryKind kindStamped(const std::string& path, xbase::DirectoryStamp& out, std::int64_t& now,
                                 bool& stamped) override {
        ++looks[path];
        const xbase::EntryKind kind = below_.kindStamped(path, out, now, stamped);
        out.modified += touches_;
        now += ahead_;
        return kind;
    }
    bool makeDirectory(const std::string& path) override { return below_.makeDirectory(path); }
    std::unique_ptr<xbase::File> createTemporary(const std::string& target, std::string& path) override {
        return below_.createTemporary(target, path);
    }
    std::unique_ptr<xbase::FileLock> lock(const std::string& target, const std::function<void()>& waiting,
                                          std::string& why) override {
        return below_.lock(target, waiting, why);
    }
    bool rename(const std::string& from, const std::string& to) override { return below_.rename(from, to); }
    xbase::Placed renameNew(const std::string& from, const std::string& to) override {
        return below_.renameNew(from, to);
    }
    bool remove(const std::string& path) override { return below_.remove(path); }
    void touch() { ++touches_; }

    int listings = 0;
    std::map<std::string, int> looks;  // questions about each path
    std::vector<std::string> opens;    // the paths opened, in order

private:
    const std::unique_ptr<xbase::FileSystem> system_ = xbase::newSystemFileSystem();
    xbase::FileSystem& below_ = *system_;
    std::int64_t ahead_;
    std::int64_t touches_ = 0;
};

TEST(Engine, ReadsASettledDirectoryOnceWhileItStaysTheSame) {
    TempDir dir;
    dir.write("d/one.dbf", entries().bytes());
    dir.write("d/two.dbf", entries().bytes());
    ListingCounter fs(60'000'000'000);  // every directory long unchanged
    xbase::Session session(fs);
    const std::string base = dir.str() + "/";
    EXPECT_EQ(session.resolve(base + "d\\ONE.DBF"), base + "d/one.dbf");
    EXPECT_EQ(session.resolve(base + "d\\TWO.DBF"), base + "d/two.dbf");
    EXPECT_EQ(session.resolve(base + "d\\Three.DBF"), base + "d/Three.DBF");
    EXPECT_EQ(fs.listings, 1);

    // A name that now matches twice is not guessed, once the directory's
    // stamp has moved on.
    dir.write("d/ONE.DBF", entries().bytes());
    fs.touch();
    EXPECT_EQ(session.resolve(base + "d\\One.dbf"), base + "d/One.dbf");
    EXPECT_EQ(fs.listings, 2);
}

TEST(Engine, LooksAtEachPathOnceWhenADirectoryDiffersInCase) {
    // A table in a directory whose name differs in letter case: the
    // directories on the way are each asked about once, their stamps taken
    // with their kinds.
    TempDir dir;
    dir.write("d/ONE.DBF", entries().bytes());
    dir.write("e/two.dbf", entries().bytes());
    ListingCounter fs(60'000'000'000);
    xbase::Session session(fs);
    const std::string base = dir.str() + "/";
    struct Row {
        std::string asked, found;
    };
    for (const Row& row : {Row{"D\\ONE.DBF", "d/ONE.DBF"}, Row{"E\\TWO.DBF", "e/two.dbf"}}) {
        fs.looks.clear();
        EXPECT_EQ(session.resolve(base + row.asked), base + row.found) << row.asked;
        for (const auto& [path, count] : fs.looks) EXPECT_EQ(count, 1) << row.asked << ": " << path;
    }
}

TEST(Engine, OpensTheNextTablesOfADirectoryInOtherCaseThroughItsParent) {
    // Once a directory has been matched in other letter case through its
    // parent's listing, a table in it is looked for there first, with one
    // question (the parent's stamp): the name as written cannot be there
    // while the parent is unchanged. Once it changes, the name as written
    // is looked at first again.
    TempDir dir;
    dir.write("d/ONE.DBF", entries().bytes());
    dir.write("d/TWO.DBF", entries().bytes());
    dir.write("d/three.dbf", entries().bytes());
    ListingCounter fs(60'000'000'000);
    xbase::Session session(fs);
    const std::string base = dir.str() + "/";
    const auto openAs = [&](const std::string& name) {
        fs.looks.clear();
        fs.opens.clear();
        xbase::Table* table = session.open(base + name);
        const std::string path = table->path();
        session.close(table);
        return path;
    };
    EXPECT_EQ(openAs("D\\ONE.DBF"), base + "d/ONE.DBF");
    struct Row {
        std::string asked, found;
        std::vector<std::string> opens;
        std::map<std::string, int> looks;
    };
    for (const Row& row : {
             Row{"D\\TWO.DBF", "d/TWO.DBF", {base + "d/TWO.DBF"}, {{dir.str(), 1}}},
             // Its own name differs too: matched in the directory's listing.
             Row{"D\\THREE.DBF",
                 "d/three.dbf",
                 {base + "d/THREE.DBF", base + "d/three.dbf"},
                 {{dir.str(), 1}, {base + "d", 1}}},
         }) {
        EXPECT_EQ(openAs(row.asked), base + row.found) << row.asked;
        EXPECT_EQ(fs.opens, row.opens) << row.asked;
        EXPECT_EQ(fs.looks, row.looks) << row.asked;
    }
    // A directory of the name as written, made since.
    dir.write("D/TWO.DBF", entries().bytes());
    fs.touch();
    EXPECT_EQ(openAs("D\\TWO.DBF"), base + "D/TWO.DBF");
    EXPECT_EQ(fs.opens, std::vector<std::string>{base + "D/TWO.DBF"});
    // Below a parent that differs in case too, nothing is kept: the
    // parent's own parent decides whether the name as written is there.
    dir.write("x/e/ONE.DBF", entries().bytes());
    dir.write("x/e/TWO.DBF", entries().bytes());
    EXPECT_EQ(openAs("X\\E\\ONE.DBF"), base + "x/e/ONE.DBF");
    dir.write("X/E/TWO.DBF", entries().bytes());
    EXPECT_EQ(openAs("X\\E\\TWO.DBF"), base + "X/E/TWO.DBF");
}

TEST(Engine, ReadsALargeSettledDirectoryOnceWhileItStaysTheSame) {
    // More names than a sorted listing kept to a count of names ever held:
    // each table in lower case must not read the directory again.
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "d");
    for (int i = 0; i < 20000; ++i) {
        std::FILE* f = std::fopen((dir.str() + "/d/t" + std::to_string(i) + ".dbf").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ListingCounter fs(60'000'000'000);
    xbase::Session session(fs);
    const std::string base = dir.str() + "/";
    for (int i = 0; i < 20000; i += 997)
        EXPECT_EQ(session.resolve(base + "d\\T" + std::to_string(i) + ".DBF"),
                  base + "d/t" + std::to_string(i) + ".dbf");
    EXPECT_EQ(fs.listings, 1);
}

TEST(Engine, ReadsARecentlyChangedDirectoryEveryTime) {
    TempDir dir;
    dir.write("d/one.dbf", entries().bytes());
    ListingCounter fs(0);
    xbase::Session session(fs);
    const std::string base = dir.str() + "/";
    EXPECT_EQ(session.resolve(base + "d/ONE.DBF"), base + "d/one.dbf");
    // Made within the same tick of the file system's clock, perhaps: only
    // reading the directory again can tell.
    dir.write("d/One.Dbf", entries().bytes());
    EXPECT_EQ(session.resolve(base + "d/ONE.DBF"), base + "d/ONE.DBF");
    EXPECT_EQ(fs.listings, 2);
}

}  // namespace
