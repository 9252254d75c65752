// Storing the settings table over an existing one: every failure leaves the
// previous table as it was, and no temporary file; two runs that store at
// once both succeed, and the table holds one store whole; a first start
// never replaces a table another run made meanwhile.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "app/statapp.h"
#include "base/errors.h"
#include "tests/support/fixtures.h"
#include "tests/support/memfs.h"

namespace {

using fixtures::TempDir;
using testfs::FaultyFileSystem;
using testfs::Op;

fixtures::Bytes settingsTable(const std::string& path) { return settingsfile::table(path).bytes(); }

std::size_t filesBelow(const std::string& directory) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        n += entry.is_regular_file() ? 1u : 0u;
    return n;
}

// Reads the stored setting, stores a new one as the configuration screen
// does, and closes the table. Returns the failure's message, if any.
std::string store(FaultyFileSystem& fs, const TempDir& dir, const std::string& path, std::string& loaded) {
    std::string message;
    EngineSession session(fs);
    ReportStream out;
    StatApplication app(out, session);
    app.startInHome("tavstat", {.tavstatHome = dir.str().c_str()});
    try {
        app.loadSettings();
        loaded = app.settings().basePath;
        app.settingsHandle().open();
        app.writeSettings({.basePath = path});
        app.closeSettings();
    } catch (const MessageError& e) {
        message = e.text();
        // Whoever opened the table closes it, also after a failure.
        try {
            app.closeSettings();
        } catch (const MessageError&) {
        }
    }
    EXPECT_EQ(session.engine().openTables(), 0u);
    EXPECT_EQ(fs.openFiles(), 0u);
    return message;
}

TEST(SettingsWrites, AFailedStoreKeepsThePreviousTable) {
    const fixtures::Bytes previous = settingsTable("/srv/old/");
    const auto systemFs = xbase::newSystemFileSystem();
    FaultyFileSystem fs(*systemFs);
    std::size_t counts[std::size(testfs::kAllOps)];
    {
        TempDir dir;
        dir.write("CTL/_GSET.DBF", previous);
        std::string loaded;
        fs.arm(Op::Open, 0, false);
        ASSERT_EQ(store(fs, dir, "/srv/new/", loaded), "");
        EXPECT_EQ(loaded, "/srv/old/");
        std::string again;
        EXPECT_EQ(store(fs, dir, "/srv/new/", again), "");
        EXPECT_EQ(again, "/srv/new/") << "the new setting was stored";
        for (Op op : testfs::kAllOps) counts[static_cast<std::size_t>(op)] = fs.count(op) / 2;
    }
    EXPECT_GT(counts[static_cast<std::size_t>(Op::Write)], 0u);
    EXPECT_GT(counts[static_cast<std::size_t>(Op::Rename)], 0u);
    for (Op op : testfs::kAllOps)
        for (bool persistent : {false, true})
            for (std::size_t n = 1; n <= counts[static_cast<std::size_t>(op)] + 1; ++n) {
                SCOPED_TRACE(std::string(testfs::opName(op)) + " " + std::to_string(n) +
                             (persistent ? " on" : " once"));
                TempDir dir;
                const std::string file = dir.write("CTL/_GSET.DBF", previous);
                fs.arm(op, n, persistent);
                std::string loaded;
                const std::string message = store(fs, dir, "/srv/new/", loaded);
                EXPECT_EQ(filesBelow(dir.str()), 1u) << "a temporary file was left";
                if (message.empty()) {
                    // Only a failure that cost nothing may go unreported:
                    // the new setting is there.
                    fs.arm(Op::Open, 0, false);
                    std::string stored;
                    EXPECT_EQ(store(fs, dir, "/srv/new/", stored), "");
                    EXPECT_EQ(stored, "/srv/new/");
                    continue;
                }
                EXPECT_EQ(message.rfind("CTL\\_GSET.DBF cannot be ", 0), 0u) << message;
                EXPECT_EQ(fixtures::readFile(file), previous) << message;
            }
}

// A settings table's bytes without the date of its last change.
fixtures::Bytes undated(fixtures::Bytes table) {
    if (table.size() >= 4) std::fill(table.begin() + 1, table.begin() + 4, std::uint8_t{0});
    return table;
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// Two processes store a setting each into the same table, both having
// changed the table before either closes it, as two configuration runs
// whose operators answer at the same moment. Each ends with success; the
// table holds one of the two stores whole, and nothing is left beside it.
TEST(SettingsWrites, StoresAtOnceBothSucceedAndOneStandsWhole) {
    const std::string values[] = {"/srv/first/", "/srv/second/"};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        dir.write("CTL/_GSET.DBF", settingsTable("/srv/old/"));
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = fork();
            ASSERT_GE(children[i], 0);
            if (children[i] != 0) continue;
            // The child: 1 when the store fails, 2 when it cannot wait.
            int status = 0;
            {
                EngineSession session;
                ReportStream out;
                StatApplication app(out, session);
                app.startInHome("tavstat", {.tavstatHome = dir.str().c_str()});
                try {
                    app.loadSettings();
                    app.settingsHandle().open();
                    app.writeSettings({.basePath = values[i]});
                    char byte = 'r';
                    char start = 0;
                    if (write(ready[1], &byte, 1) != 1 || read(go[0], &start, 1) != 1) status = 2;
                    app.closeSettings();
                } catch (const MessageError&) {
                    status = 1;
                }
            }
            _exit(status);
        }
        close(ready[1]);
        close(go[0]);
        char byte = 0;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(read(ready[0], &byte, 1), 1);
        const char both[2] = {'g', 'g'};
        EXPECT_EQ(write(go[1], both, 2), 2);
        close(go[1]);
        close(ready[0]);
        for (pid_t child : children) {
            int raw = 0;
            ASSERT_EQ(waitpid(child, &raw, 0), child);
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: the store failed, 2: no go";
        }
        const fixtures::Bytes stored = undated(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF"));
        EXPECT_TRUE(stored == undated(settingsTable(values[0])) || stored == undated(settingsTable(values[1])))
            << "neither store stands whole";
        EXPECT_EQ(namesIn(dir.str() + "/CTL"), std::set<std::string>{"_GSET.DBF"});
    }
}

// A first start makes the settings table, to be stored when it is closed.
// Another run (a first start too, or one that stored a path since) made the
// table meanwhile: that table stands, and closing ends without a failure.
TEST(SettingsWrites, AFirstStartKeepsATableMadeMeanwhile) {
    TempDir dir;
    EngineSession session;
    ReportStream out;
    StatApplication app(out, session);
    app.startInHome("tavstat", {.tavstatHome = dir.str().c_str()});
    app.loadSettings();
    EXPECT_EQ(app.settings().basePath, "");
    const fixtures::Bytes meanwhile = settingsTable("/srv/other/");
    dir.write("CTL/_GSET.DBF", meanwhile);
    EXPECT_NO_THROW(app.closeSettings());
    EXPECT_EQ(fixtures::readFile(dir.str() + "/CTL/_GSET.DBF"), meanwhile);
    EXPECT_EQ(namesIn(dir.str() + "/CTL"), std::set<std::string>{"_GSET.DBF"});
    EXPECT_EQ(session.engine().openTables(), 0u);
}

// A store removes the temporaries of this table that writers ended before
// they put them in place (killed runs), and nothing else: not a temporary
// another writer still has open, not a name that only looks like one, not
// another table's, not what a link points to.
TEST(SettingsWrites, AStoreRemovesOnlyTheTemporariesOfEndedWriters) {
    TempDir dir;
    dir.write("CTL/_GSET.DBF", settingsTable("/srv/old/"));
    const std::string ctl = dir.str() + "/CTL/";
    const std::string abandoned[] = {"._GSET.DBF.tavtmp-Abc123", "._GSET.DBF.tavtmp-zZ9xY0"};
    for (const std::string& name : abandoned) dir.write("CTL/" + name, std::string("left by a killed run"));
    std::set<std::string> kept = {"_GSET.DBF",
                                  "._GSET.DBF.tavtmp-Abc12",
                                  "._GSET.DBF.tavtmp-Abc1234",
                                  "._GSET.DBF.tavtmp-Ab-123",
                                  "._GSET.DBT.tavtmp-Abc123",
                                  "._OTHER.DBF.tavtmp-Abc123",
                                  "_GSET.DBF.tavtmp-Abc123",
                                  "._GSET.DBF.tavtmp-Dir123",
                                  "._GSET.DBF.tavtmp-Lnk123"};
    for (const std::string& name : kept)
        if (!name.ends_with("Dir123") && !name.ends_with("Lnk123") && name != "_GSET.DBF")
            dir.write("CTL/" + name, std::string("someone else's"));
    std::filesystem::create_directory(ctl + "._GSET.DBF.tavtmp-Dir123");
    const std::string pointed = dir.write("elsewhere", std::string("pointed at"));
    std::filesystem::create_symlink(pointed, ctl + "._GSET.DBF.tavtmp-Lnk123");

    // Another writer, its temporary open: it names it, then waits.
    int named[2], done[2];
    ASSERT_EQ(pipe(named), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        std::string temporary;
        const auto systemFs = xbase::newSystemFileSystem();
        auto file = systemFs->createTemporary(ctl + "_GSET.DBF", temporary);
        const std::string name = file ? std::filesystem::path(temporary).filename().string() : std::string();
        char byte = 0;
        if (write(named[1], name.data(), name.size()) != static_cast<ssize_t>(name.size()) ||
            read(done[0], &byte, 1) != 1)
            _exit(2);
        _exit(0);
    }
    close(named[1]);
    close(done[0]);
    char name[64] = {};
    ASSERT_GT(read(named[0], name, sizeof name - 1), 0);
    close(named[0]);
    kept.insert(name);

    const auto systemFs = xbase::newSystemFileSystem();

    FaultyFileSystem fs(*systemFs);
    fs.arm(Op::Open, 0, false);
    std::string loaded;
    EXPECT_EQ(store(fs, dir, "/srv/new/", loaded), "");
    EXPECT_EQ(namesIn(ctl), kept);
    EXPECT_EQ(fixtures::readText(pointed), "pointed at");
    EXPECT_EQ(undated(fixtures::readFile(ctl + "_GSET.DBF")), undated(settingsTable("/srv/new/")));

    EXPECT_EQ(write(done[1], "x", 1), 1);
    close(done[1]);
    int raw = 0;
    ASSERT_EQ(waitpid(writer, &raw, 0), writer);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
}

// A settings table its user may not write is refused, with the system's
// reason and the table's path, and stays as it was: its bytes, its mode,
// its owner. Run as root, the store is made by an ordinary user, for whom
// the permissions hold.
TEST(SettingsWrites, ATableTheUserMayNotWriteIsNeverReplaced) {
    TempDir dir;
    const std::string file = dir.write("CTL/_GSET.DBF", settingsTable("/srv/old/"));
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    // The directory allows every writer, as a shared home may.
    ASSERT_EQ(chmod(dir.str().c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir.str() + "/CTL").c_str(), 0777), 0);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::string said;
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session);
        app.startInHome("tavstat", {.tavstatHome = dir.str().c_str()});
        try {
            app.loadSettings();
            app.settingsHandle().open();
            app.writeSettings({.basePath = "/srv/new/"});
            app.closeSettings();
            said = "stored";
        } catch (const DataError& e) {
            said = e.text() + "|" + e.reason();
            app.settingsHandle().discard();
        }
        _exit(write(answer[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 3);
    }
    close(answer[1]);
    std::string said;
    char chunk[256];
    for (ssize_t n; (n = read(answer[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<std::size_t>(n));
    close(answer[0]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "2: no ordinary user, 3: no answer";
    EXPECT_EQ(said, std::string("CTL\\_GSET.DBF cannot be written.|") + std::strerror(EACCES));
    EXPECT_EQ(fixtures::readFile(file), settingsTable("/srv/old/"));
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(namesIn(dir.str() + "/CTL"), std::set<std::string>{"_GSET.DBF"});
}

}  // namespace
