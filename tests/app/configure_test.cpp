// The configuration run on the in-memory screen and keyboard, with scripted
// keys, and the settings table it leaves behind.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "app/statapp.h"
#include "tests/support/fixtures.h"
#include "ui/keyboard.h"
#include "ui/keys.h"
#include "tests/support/memoryconsole.h"
#include "ui/screen.h"

namespace {

using fixtures::TempDir;

std::string storedPath(const TempDir& dir) {
    const auto bytes = fixtures::readFile(dir.str() + "/CTL/_GSET.DBF");
    EXPECT_EQ(bytes.size(), 97u + 52 + 1);
    return std::string(bytes.begin() + 97 + 7, bytes.begin() + 97 + 52);
}

struct Outcome {
    std::string basePath;
    std::string path;  // stored TAVSETPATH
    int row5Column27 = 0;
};

// A first start without arguments: settings created, title, configuration.
Outcome configure(const std::function<void(MemoryConsole&)>& script) {
    TempDir dir;
    MemoryConsole console;
    BiosKeyboard keyboard(console);
    std::ostringstream lines;
    VideoScreen screen(console, lines);
    setCurrentKeyboard(&keyboard);
    script(console);
    Outcome run;
    {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session);
        app.startInDirectory(dir.str() + "/tavstat");
        app.loadSettings();
        app.showTitle();
        app.configure();
        app.closeSettings();
        run.basePath = app.basePath;
        EXPECT_EQ(out.text(), "") << "a configuration run writes no report";
        EXPECT_EQ(session.engine().openTables(), 0u);
    }
    setCurrentKeyboard(nullptr);
    run.path = storedPath(dir);
    // Every window is taken down: the desktop shows again where they were.
    run.row5Column27 = static_cast<unsigned char>(console.charAt(27, 5));
    EXPECT_EQ(console.rowText(24).substr(0, 16), " TAV Stat v1.000");
    return run;
}

TEST(Configure, TypedPathStoredWithItsSeparator) {
    const Outcome run = configure([](MemoryConsole& c) {
        c.type("C:\\HOST");
        c.pushKeys({keyEsc, 'Y'});
    });
    EXPECT_EQ(run.path, fixtures::pad("C:\\HOST\\", 45));
    EXPECT_EQ(run.basePath, "C:\\HOST\\");
    EXPECT_EQ(run.row5Column27, 176);
}

TEST(Configure, EnterKeepsTheFormAndCompletesThePath) {
    const Outcome run = configure([](MemoryConsole& c) {
        c.type("/srv/bbs");
        c.pushKeys({keyEnter, keyEnd});
        c.type("x");  // typed after the completion, at its end
        c.pushKeys({keyEsc, 'y'});
    });
    EXPECT_EQ(run.path, fixtures::pad("/srv/bbs/x/", 45));
}

TEST(Configure, NoOrOtherKeysStoreNothing) {
    const Outcome no = configure([](MemoryConsole& c) {
        c.type("/srv/bbs");
        c.pushKeys({keyEsc, keyEsc, 'x', keyEnter, 'n'});
    });
    EXPECT_EQ(no.path, std::string(45, ' '));
    EXPECT_EQ(no.basePath, "");

    // After keys that are not answers, Y still stores.
    const Outcome yes = configure([](MemoryConsole& c) {
        c.type("D:\\BBS");
        c.pushKeys({keyEsc, keyEsc, 'q', '1', 'Y'});
    });
    EXPECT_EQ(yes.path, fixtures::pad("D:\\BBS\\", 45));
}

}  // namespace
