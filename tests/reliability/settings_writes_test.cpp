// Storing the settings table over an existing one: every failure leaves the
// previous table as it was, and no temporary file.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/statapp.h"
#include "base/errors.h"
#include "tests/support/fixtures.h"
#include "tests/support/memfs.h"

namespace {

using fixtures::TempDir;
using testfs::FaultyFileSystem;
using testfs::Op;

fixtures::Bytes settingsTable(const std::string& path) {
    fixtures::Dbf t;
    t.fields = {{"REVISION", 'N', 6, 3}, {"TAVSETPATH", 'C', 45}};
    t.records = {" 1.000" + fixtures::pad(path, 45)};
    return t.bytes();
}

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
    app.startInDirectory(dir.str() + "/tavstat");
    try {
        app.loadSettings();
        loaded = app.basePath;
        app.basePath = path;
        app.settings().open();
        app.writeSettings();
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
    FaultyFileSystem fs(xbase::systemFileSystem());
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

}  // namespace
