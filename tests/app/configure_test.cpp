// The configuration run on the in-memory screen and keyboard, with scripted
// keys, and the settings table it leaves behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include "app/pathcheck.h"
#include "app/statapp.h"
#include "table/database.h"
#include "tests/support/environment.h"
#include "tests/support/fixtures.h"
#include "tests/support/memoryconsole.h"
#include "tests/ui/uitest.h"
#include "ui/entry.h"
#include "ui/form.h"
#include "ui/keyboard.h"
#include "ui/keys.h"
#include "ui/screen.h"

namespace {

using fixtures::TempDir;

std::string storedPath(const TempDir& dir) {
    const auto bytes = fixtures::readFile(dir.str() + "/CTL/_GSET.DBF");
    EXPECT_EQ(bytes.size(), settingsfile::kFileSize);
    return settingsfile::storedPath(bytes);
}

struct Outcome {
    std::string basePath;
    std::string path;  // stored TAVSETPATH
    int row5Column27 = 0;
};

// A start without arguments: settings read (or created on a first start,
// when `settings` is empty), title, configuration. `meanwhile`, when given,
// is written as the settings table after they were read, as by another run.
Outcome configure(const std::function<void(MemoryConsole&)>& script, const fixtures::Bytes& settings = {},
                  const fixtures::Bytes& meanwhile = {}) {
    TempDir dir;
    if (!settings.empty()) dir.write("CTL/_GSET.DBF", settings);
    MemoryConsole console;
    BiosKeyboard keyboard(console);
    std::ostringstream lines;
    VideoScreen screen(console, lines);
    script(console);
    Outcome run;
    {
        EngineSession session;
        ReportStream out;
        StatApplication app(out, session);
        app.startInHome("tavstat", {.tavstatHome = dir.str().c_str()});
        app.loadSettings();
        if (!meanwhile.empty()) dir.write("CTL/_GSET.DBF", meanwhile);
        app.showTitle(screen);
        app.configure(screen, keyboard);
        app.closeSettings();
        run.basePath = app.settings().basePath;
        EXPECT_EQ(out.text(), "") << "a configuration run writes no report";
        EXPECT_EQ(session.engine().openTables(), 0u);
    }
    run.path = storedPath(dir);
    // Every window is taken down: the desktop shows again where they were.
    run.row5Column27 = static_cast<unsigned char>(console.charAt(27, 5));
    EXPECT_EQ(console.rowText(24).substr(0, 16), " TAV Stat v1.000");
    EXPECT_EQ(console.rowText(24),
              fixtures::pad(" TAV Stat v1.000  Host file-area statistics  |  Esc leaves a screen ", 80));
    return run;
}

TEST(Configure, TypedPathStoredWithItsSeparator) {
    const Outcome run = configure([](MemoryConsole& c) {
        c.type("C:\\HOST");
        c.pushKeys({keyEsc, 'Y'});
    });
    EXPECT_EQ(run.path, fixtures::pad("C:\\HOST\\", settingsfile::kPathWidth));
    EXPECT_EQ(run.basePath, "C:\\HOST\\");
    EXPECT_EQ(run.row5Column27, 176);
}

// A settings table that holds no record, by its header or because the file
// was cut short: what is typed is stored in the record a first start makes.
TEST(Configure, ASettingsTableWithoutItsRecordGetsOne) {
    fixtures::Dbf settings = settingsfile::table("/old/");
    fixtures::Bytes cut = settings.bytes();
    cut.resize(settingsfile::kRecordAt);  // the header still counts one record
    settings.records.clear();
    const fixtures::Bytes empty = settings.bytes();
    for (const fixtures::Bytes& stored : {empty, cut}) {
        SCOPED_TRACE(stored.size());
        const Outcome run = configure(
            [](MemoryConsole& c) {
                c.type("/srv/bbs");
                c.pushKeys({keyEsc, 'Y'});
            },
            stored);
        EXPECT_EQ(run.path, fixtures::pad("/srv/bbs/", settingsfile::kPathWidth));
        EXPECT_EQ(run.basePath, "/srv/bbs/");
    }
}

TEST(Configure, EnterKeepsTheFormAndCompletesThePath) {
    const Outcome run = configure([](MemoryConsole& c) {
        c.type("/srv/bbs");
        c.pushKeys({keyEnter, keyEnd});
        c.type("x");  // typed after the completion, at its end
        c.pushKeys({keyEsc, 'y'});
    });
    EXPECT_EQ(run.path, fixtures::pad("/srv/bbs/x/", settingsfile::kPathWidth));
}

TEST(Configure, NoOrOtherKeysStoreNothing) {
    const Outcome no = configure([](MemoryConsole& c) {
        c.type("/srv/bbs");
        c.pushKeys({keyEsc, keyEsc, 'x', keyEnter, 'n'});
    });
    EXPECT_EQ(no.path, std::string(settingsfile::kPathWidth, ' '));
    EXPECT_EQ(no.basePath, "");

    // After keys that are not answers, Y still stores.
    const Outcome yes = configure([](MemoryConsole& c) {
        c.type("D:\\BBS");
        c.pushKeys({keyEsc, keyEsc, 'q', '1', 'Y'});
    });
    EXPECT_EQ(yes.path, fixtures::pad("D:\\BBS\\", settingsfile::kPathWidth));
}

// A path that cannot be stored with its separator is refused, on Enter as
// on storing, with the reason on the form's message line; it is never stored
// cut, and one character less is stored whole.
TEST(Configure, APathWithoutRoomForItsSeparatorIsRefused) {
    const std::string typed = "/srv/" + std::string(40, 'x');  // the field's 45 characters
    const std::string reason = "The path and its closing separator do not fit in 45 characters.";
    std::string afterEnter, afterYes, field;
    int attribute = 0;
    const Outcome run = configure([&](MemoryConsole& c) {
        c.type(typed);
        c.pushKeys({keyEnter, keyEsc, 'Y', keyEnd, keyBackspace, keyEsc, 'Y'});
        c.atKeysLeft(6, [&] {
            afterEnter = c.rowText(7);
            attribute = c.attributeAt(3, 7);
        });
        c.atKeysLeft(4, [&] {
            afterYes = c.rowText(7);
            field = c.rowText(5).substr(27, settingsfile::kPathWidth);
        });
    });
    EXPECT_EQ(afterEnter.substr(3, reason.size()), reason);
    EXPECT_EQ(attribute, 0x3E);  // yellow on cyan, as the label
    EXPECT_EQ(afterYes.substr(3, reason.size()), reason);
    EXPECT_EQ(field, typed);
    EXPECT_EQ(run.path, "/srv/" + std::string(39, 'x') + "/");
    EXPECT_EQ(run.basePath, run.path);
}

fixtures::Bytes settingsHolding(const std::string& path) {
    fixtures::Dbf settings = settingsfile::table(path);
    return settings.bytes();
}

// In a UTF-8 locale the path typed is stored as the file system spells it
// there, in UTF-8, and the next configuration run shows it as it was typed;
// its 45 places are the bytes stored, and a path that does not fit them
// whole is refused. In another locale the screen's bytes are stored. Windows
// names files in UTF-16, which the program holds as UTF-8 whatever the
// locale: there every locale stores UTF-8.
#if defined(_WIN32)
constexpr bool kNamesFollowTheLocale = false;
#else
constexpr bool kNamesFollowTheLocale = true;
#endif

TEST(Configure, APathIsStoredAsTheLocaleSpellsIt) {
    const std::string a = "\x84";  // a-umlaut on the screen
    struct Case {
        const char* locale;
        std::string typed;
        std::string stored;   // after Esc and Y, and one character less when refused
        std::string refusal;  // the message line after the first Y
    };
    const std::string shortUtf8 = "/srv/b\xC3\xA4/";
    std::string longUtf8 = "/";
    for (int i = 0; i < 21; ++i) longUtf8 += "\xC3\xA4";
    longUtf8 += "/";
    const std::string tooLong = "The path and its closing separator do not fit in 45 bytes.";
    const Case cases[] = {
        {"C.UTF-8", "/srv/b" + a, shortUtf8, ""},
        {"C", "/srv/b" + a, kNamesFollowTheLocale ? "/srv/b" + a + "/" : shortUtf8, ""},
        {"C.UTF-8", "/" + std::string(22, a[0]), longUtf8, tooLong},
        {"C", "/" + std::string(22, a[0]), kNamesFollowTheLocale ? "/" + std::string(22, a[0]) + "/" : longUtf8,
         kNamesFollowTheLocale ? "" : tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
        const fixtures::ScopedVariable locale("LC_ALL", c.locale);
        std::string refusal;
        const Outcome run = configure([&](MemoryConsole& console) {
            console.type(c.typed);
            console.pushKeys({keyEsc, 'Y'});
            if (c.refusal.empty()) return;
            console.pushKeys({keyHome, keyEnd, keyBackspace, keyEsc, 'Y'});
            console.atKeysLeft(5, [&] { refusal = console.rowText(7).substr(3, c.refusal.size()); });
        });
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(run.path, fixtures::pad(c.stored, settingsfile::kPathWidth));
        EXPECT_EQ(run.basePath, c.stored);

        // Shown again as typed, and stored again as it was.
        std::string shown;
        const Outcome again = configure(
            [&](MemoryConsole& console) {
                console.pushKeys({keyEsc, 'Y'});
                console.atKeysLeft(2, [&] { shown = console.rowText(5).substr(27, settingsfile::kPathWidth); });
            },
            settingsHolding(c.stored));
        const std::string typed = c.refusal.empty() ? c.typed : c.typed.substr(0, c.typed.size() - 1);
        EXPECT_EQ(shown, fixtures::pad(typed + "/", settingsfile::kPathWidth));
        EXPECT_EQ(again.path, run.path);
    }
}

// A first start whose table another run made while the form was up: the
// operator's store goes into that table, as a store after it would; without
// one, that table stays as it was made.
TEST(Configure, AFirstStartStoresIntoATableMadeMeanwhile) {
    fixtures::Dbf other = settingsfile::table("/other/");
    struct Case {
        KeyCode answer;
        const char* stored;
    };
    for (const Case& c : {Case{'Y', "/srv/bbs/"}, Case{'N', "/other/"}}) {
        SCOPED_TRACE(static_cast<char>(c.answer));
        const Outcome run = configure(
            [&](MemoryConsole& console) {
                console.type("/srv/bbs");
                console.pushKeys({keyEsc, c.answer});
            },
            {}, other.bytes());
        EXPECT_EQ(run.path, fixtures::pad(c.stored, settingsfile::kPathWidth));
    }
}

TEST(ConfigurePathField, CompletesPaths) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\HOST", "C:\\HOST\\"},
        {"C:\\HOST   ", "C:\\HOST\\"},
        {"C:\\HOST\\", "C:\\HOST\\"},
        {"/srv/bbs", "/srv/bbs/"},
        {"/srv/bbs/  ", "/srv/bbs/"},
        {"", ""},
        {"    ", ""},
        {"HOST", "HOST\\"},
        {"C:\\a/b", "C:\\a/b\\"},
        {"/srv/bbs\\", "/srv/bbs\\"},
    };
    for (const auto& [in, out] : cases) {
        std::string path = in;
        completePath(path);
        EXPECT_EQ(path, out) << "'" << in << "'";
    }
    MemoryConsole console;
    std::ostringstream lines;
    VideoScreen screen(console, lines);
    std::string value = "C:\\HOST  ";
    TextEntry entry(screen, value, settingsfile::kPathWidth);
    entry.setCheck(pathCheck);
    EXPECT_FALSE(entry.check());
    EXPECT_EQ(value, "C:\\HOST\\");

    // In an entry of 8 places: completed while the separator fits, else
    // kept as typed (without its trailing blanks) and refused.
    const std::tuple<std::string, std::string, bool> narrow[] = {
        {"/srv/ab", "/srv/ab/", false},   {"/srv/abc", "/srv/abc", true},   {"/srv/ab/", "/srv/ab/", false},
        {"C:\\HOSTS", "C:\\HOSTS", true}, {"ABCDEFG ", "ABCDEFG\\", false}, {"        ", "", false},
    };
    for (const auto& [in, out, refused] : narrow) {
        std::string typed = in;
        TextEntry eight(screen, typed, 8);
        eight.setCheck(pathCheck);
        EXPECT_EQ(eight.check(), refused) << "'" << in << "'";
        EXPECT_EQ(typed, out) << "'" << in << "'";
    }
}

// The configuration screen's path field in a form of its own, over a
// settings-like table with one blank record.
struct PathFormRig : UiRig {
    PathFormRig() : table(dir.str() + "/SET", session) {
        table.addField("TAVSETPATH", 'C', settingsfile::kPathWidth, 0);
        table.create();
        table.appendBlank();
    }
    ~PathFormRig() { table.close(); }
    std::string stored(const char* name) { return table.field(name).text(); }

    TempDir dir;
    EngineSession session;
    DataBase table;
};

TEST(ConfigurePathField, CompletedOnEnterAndStoredOnRequest) {
    PathFormRig rig;
    rig.screen.setBackground(3);
    rig.screen.setForeground(14);
    DataForm form(rig.screen, rig.keyboard, rig.table, 4, 7);
    FormField& field = form.addField("TAVSETPATH", " Path to TAVSETUP.EXE: ", 3, 5);
    field.entry().setCheck(pathCheck);
    EXPECT_EQ(field.fieldColumn(), 27);

    rig.console.type("C:\\HOST");
    rig.console.pushKeys({keyEnter});
    EXPECT_EQ(form.run(), keyEnter);
    EXPECT_EQ(form.run(), keyEsc);  // redrawn with the completed path
    EXPECT_EQ(rig.text(3, 26, 5), " Path to TAVSETUP.EXE:  ");
    EXPECT_EQ(rig.attributeAt(3, 5), 0x3E);
    EXPECT_EQ(rig.text(27, 71, 5), fixtures::pad("C:\\HOST\\", settingsfile::kPathWidth));
    EXPECT_EQ(rig.attributeAt(71, 5), 0x74);
    EXPECT_EQ(rig.attributeAt(72, 5), 0x07);
    EXPECT_EQ(rig.screen.attribute(), 0x3E);

    EXPECT_EQ(rig.stored("TAVSETPATH"), std::string(settingsfile::kPathWidth, ' '));  // nothing stored yet
    form.storeAll();
    EXPECT_EQ(rig.stored("TAVSETPATH"), fixtures::pad("C:\\HOST\\", settingsfile::kPathWidth));
}

TEST(ConfigurePathField, EscKeepsTheEditUntilStored) {
    PathFormRig rig;
    DataForm form(rig.screen, rig.keyboard, rig.table, 4, 7);
    FormField& field = form.addField("TAVSETPATH", "P", 0, 0);
    field.entry().setCheck(pathCheck);
    rig.console.type("/srv/bbs");
    EXPECT_EQ(form.run(), keyEsc);  // Esc asks no check
    EXPECT_EQ(rig.stored("TAVSETPATH"), std::string(settingsfile::kPathWidth, ' '));
    field.entry().check();
    form.storeAll();
    EXPECT_EQ(rig.stored("TAVSETPATH"), fixtures::pad("/srv/bbs/", settingsfile::kPathWidth));
}

}  // namespace
