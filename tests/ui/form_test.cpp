#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/errors.h"
#include "table/database.h"
#include "tests/support/fixtures.h"
#include "tests/ui/uitest.h"
#include "ui/form.h"

namespace {

std::string dataErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DataError& e) {
        return e.text();
    }
    return "(no DataError)";
}

// A settings-like table with one field of every kind a form handles, and one
// blank record.
struct TableRig : UiRig {
    TableRig() : table(dir.str() + "/SET", session) {
        table.addField("TAVSETPATH", 'C', settingsfile::kPathWidth, 0);
        table.addField("COUNT", 'N', 5, 0);
        table.addField("PRICE", 'N', 7, 2);
        table.addField("ACTIVE", 'L', 1, 0);
        table.create();
        table.appendBlank();
    }
    ~TableRig() { table.close(); }
    std::string stored(const char* name) { return table.field(name).text(); }

    fixtures::TempDir dir;
    EngineSession session;
    DataBase table;
};

TEST(DataFormFields, RefusesClosedTablesAndUnknownNames) {
    TableRig rig;
    DataForm form(rig.screen, rig.keyboard, rig.table, 4, 7);
    EXPECT_EQ(dataErrorOf([&] { form.addField("NOSUCH", "x", 0, 0); }), "NOSUCH: Invalid Field.");
    rig.table.close();
    EXPECT_EQ(dataErrorOf([&] { form.addField("TAVSETPATH", "x", 0, 0); }), "Attempt to access invalid database.");
    EXPECT_EQ(form.run(), 0u);  // nothing was added
}

// A field stored as UTF-8 shows its text in the screen's characters and
// stores what it shows as UTF-8; bytes it cannot show are shown byte for
// byte and stay as they were while the text is not edited. A field stored
// as cells stores the screen's bytes.
TEST(DataFormFields, TextsStoredAsUtf8OrAsCells) {
    struct Case {
        TextBytes bytes;
        std::string stored;  // before the edit
        std::string typed;   // empty: no edit
        std::string shown;
        std::string storedAfter;
    };
    const Case cases[] = {
        {TextBytes::utf8, "/srv/b\xC3\xA4/", "", "/srv/b\x84/", "/srv/b\xC3\xA4/"},
        {TextBytes::utf8, "", "/b\x84", "/b\x84", "/b\xC3\xA4"},
        {TextBytes::utf8,
         "/\xC5\x82\xC3\xB3"
         "d\xC5\xBA/",
         "",
         "/\xC5\x82\xC3\xB3"
         "d\xC5\xBA/",
         "/\xC5\x82\xC3\xB3"
         "d\xC5\xBA/"},
        {TextBytes::utf8, "/b\x84/", "", "/b\x84/", "/b\x84/"},
        {TextBytes::cells, "", "/b\x84", "/b\x84", "/b\x84"},
        {TextBytes::cells, "/srv/b\xC3\xA4/", "", "/srv/b\xC3\xA4/", "/srv/b\xC3\xA4/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + " " + c.typed);
        TableRig rig;
        rig.table.field("TAVSETPATH").assign(c.stored);
        DataForm form(rig.screen, rig.keyboard, rig.table, 4, 7);
        FormField& field = form.addField("TAVSETPATH", "Path", 0, 1, c.bytes);
        rig.console.type(c.typed);
        rig.console.pushKeys({keyEsc});
        EXPECT_EQ(form.run(), keyEsc);
        EXPECT_EQ(rig.text(5, 5 + static_cast<int>(c.shown.size()) - 1, 1), c.shown);
        form.storeAll();
        EXPECT_EQ(rig.stored("TAVSETPATH"), fixtures::pad(c.storedAfter, settingsfile::kPathWidth));
        EXPECT_EQ(form.storedText(field, c.shown), c.storedAfter);
    }
}

TEST(FormRun, OneFieldStaysUntilEsc) {
    TableRig rig;
    DataForm form(rig.screen, rig.keyboard, rig.table, 4, 7);
    form.addField("TAVSETPATH", " Path:", 3, 5);
    rig.keyboard.clearOnType = false;

    rig.console.pushKeys({keyUp, keyDown, keyPgDn, keyPgUp, keyEnter});
    EXPECT_EQ(form.run(), keyEnter);
    EXPECT_EQ(rig.console.keysLeft(), 0u);
    EXPECT_FALSE(rig.keyboard.isHotKey(keyUp));  // navigation keys are gone again
    EXPECT_FALSE(rig.keyboard.isHotKey(keyPgDn));

    EXPECT_EQ(form.run(), keyEsc);  // only the scripted Esc is left
    EXPECT_TRUE(rig.keyboard.isHotKey(keyEsc));
}

TEST(FormRun, MovesBetweenFieldsAndStoresEveryKind) {
    TableRig rig;
    DataForm form(rig.screen, rig.keyboard, rig.table, -1, 0);
    form.addField("TAVSETPATH", "Path", 0, 1);
    form.addField("COUNT", "Count", 0, 2);
    form.addField("PRICE", "Price", 0, 3);
    form.addField("ACTIVE", "Active", 0, 4);

    // Up from the first field wraps to the last, Down from the last to the
    // first; Enter walks forward and ends after the last field.
    rig.console.pushKeys({keyUp, 'y', keyDown, 'A', keyEnter, '4', '2', keyEnter});
    rig.console.type("12.5");
    rig.console.pushKeys({keyEnter, keyEnter});
    EXPECT_EQ(form.run(), keyEnter);
    form.storeAll();
    EXPECT_EQ(rig.stored("TAVSETPATH"), fixtures::pad("A", settingsfile::kPathWidth));
    EXPECT_EQ(rig.stored("COUNT"), "   42");
    EXPECT_EQ(rig.stored("PRICE"), "  12.50");
    EXPECT_EQ(rig.stored("ACTIVE"), "Y");

    // A fresh form loads what the record holds.
    DataForm again(rig.screen, rig.keyboard, rig.table, -1, 0);
    again.addField("COUNT", "Count", 0, 2);
    again.addField("PRICE", "Price", 0, 3);
    again.addField("ACTIVE", "Active", 0, 4);
    rig.console.pushKeys({keyEsc});
    again.run();
    EXPECT_EQ(rig.text(0, 10, 2), "Count 42   ");
    EXPECT_EQ(rig.text(0, 11, 3), "Price 12.50 ");
    EXPECT_EQ(rig.text(0, 7, 4), "Active Y");
}

TEST(FormRun, FieldColoursPaintTheAreaUnlessTheForegroundIsMinusOne) {
    struct Case {
        int fg, bg;
        std::uint8_t shown;  // attribute of the field's text
        char rest;           // what the count's area shows after its one digit
        std::uint8_t restAttribute;
    };
    const Case cases[] = {
        {4, 7, 0x74, ' ', 0x74},   // the area is blanked in the field colours
        {-1, 0, 0x3E, '.', 0x5A},  // nothing painted: the cells stay as they were
        {-1, 7, 0x3E, '.', 0x5A},
    };
    for (const Case& c : cases) {
        const std::string what = "colours " + std::to_string(c.fg) + "/" + std::to_string(c.bg);
        TableRig rig;
        rig.screen.setAttribute(0x5A);
        for (int row : {0, 1}) rig.screen.writeText(0, row, 79, row, std::string(80, '.'));
        rig.screen.setAttribute(0x3E);
        DataForm form(rig.screen, rig.keyboard, rig.table, c.fg, c.bg);
        form.addField("COUNT", "C", 0, 0);       // field area columns 2 to 6, shows "0"
        form.addField("TAVSETPATH", "P", 0, 1);  // columns 2 to 46, blanks
        EXPECT_EQ(form.run(), keyEsc) << what;
        EXPECT_EQ(rig.attributeAt(0, 0), 0x3E) << what;  // the label
        EXPECT_EQ(rig.charAt(2, 0), '0') << what;
        EXPECT_EQ(rig.attributeAt(2, 0), c.shown) << what;
        for (int x = 3; x <= 6; ++x) {
            EXPECT_EQ(rig.charAt(x, 0), c.rest) << what << " at " << x;
            EXPECT_EQ(rig.attributeAt(x, 0), c.restAttribute) << what << " at " << x;
        }
        for (int x = 2; x <= 46; ++x) EXPECT_EQ(rig.attributeAt(x, 1), c.shown) << what << " at " << x;
        EXPECT_EQ(rig.charAt(47, 1), '.') << what;
        EXPECT_EQ(rig.attributeAt(47, 1), 0x5A) << what;
        EXPECT_EQ(rig.screen.attribute(), 0x3E) << what;
    }
}

TEST(FormRun, ACheckThatHoldsKeepsTheUserInTheField) {
    TableRig rig;
    DataForm form(rig.screen, rig.keyboard, rig.table, 4, 7);
    FormField& first = form.addField("TAVSETPATH", "P", 0, 0);
    form.addField("COUNT", "C", 0, 1);
    int asked = 0;
    first.entry().setCheck([&](Entry&) { return ++asked < 3; });
    rig.console.pushKeys({keyEnter, keyDown, keyEnter, '7', keyEsc});
    EXPECT_EQ(form.run(), keyEsc);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(rig.console.keysLeft(), 0u);
    EXPECT_EQ(rig.charAt(2, 1), '7');  // the third answer let the user on
}

TEST(FormRun, KeepColumnCarriesThePosition) {
    for (bool keep : {false, true}) {
        TableRig rig;
        DataForm form(rig.screen, rig.keyboard, rig.table, 4, 7);
        form.keepColumn = keep;
        form.addField("COUNT", "C", 0, 0);
        form.addField("TAVSETPATH", "P", 0, 1);
        rig.keyboard.clearOnType = false;
        rig.console.type("123");
        rig.console.pushKeys({keyDown, 'Z'});
        form.run();
        // The count entry stood at position 3 when Down was pressed.
        EXPECT_EQ(rig.charAt(keep ? 5 : 2, 1), 'Z') << "keepColumn " << keep;
    }
}

}  // namespace
