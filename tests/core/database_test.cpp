// The table handle: name completion, opening and closing, field look-up and
// every message it raises.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/errors.h"
#include "table/database.h"
#include "tests/support/fixtures.h"

namespace {

using fixtures::Dbf;
using fixtures::TempDir;

using fixtures::dataErrorText;

// A two-field table of 18-byte records; the shorter record texts read back padded with blanks, as
// 'First dir ' shows.
Dbf areaTable() {
    Dbf t;
    t.fields = {{"DIRFILE", 'C', 8}, {"DIRDESC", 'C', 10}};
    t.records = {"FILES001First dir", "FILES002Second"};
    return t;
}

// A space ends the name, so 'A B' becomes 'A.DBF' and 'CTL\X.DBF OLD' keeps only the table. In
// these cases .DBF is added just where the kept part holds no dot; '..\DATA\X' already has one.
TEST(DataBase, CompletesNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"AREAS\\ABC", "AREAS\\ABC.DBF"},
        {"X.Y", "X.Y"},
        {"A B", "A.DBF"},
        {"", ".DBF"},
        {"CTL\\X.DBF OLD", "CTL\\X.DBF"},
        {"..\\DATA\\X", "..\\DATA\\X"},
        {"DIRFILES\\ \\ABC", "DIRFILES\\.DBF"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(DataBase::completeName(path), name) << path;
}

TEST(DataBase, OpensLooksUpAndCloses) {
    TempDir dir;
    EngineSession session;
    dir.write("AREAS/MAIN.DBF", areaTable().bytes());
    // The name uses backslashes although the file was written with slashes; it still opens, and
    // fileName() keeps the separators as given.
    DataBase table(dir.str() + "\\AREAS\\MAIN", session);
    EXPECT_EQ(table.fileName(), dir.str() + "\\AREAS\\MAIN.DBF");
    // No field can be looked up before open().
    EXPECT_EQ(dataErrorText([&] { table.field("DIRFILE"); }), "Attempt to access invalid database.");
    table.open();
    EXPECT_EQ(table.recNo(), 1u);
    // Look-up ignores case, and the value reports the field's stored name.
    const DataField& first = table.field("dirfile");
    EXPECT_EQ(first.text(), "FILES001");
    EXPECT_EQ(first.name(), "DIRFILE");
    const DataField& second = table.field("DIRDESC");
    EXPECT_EQ(second.text(), "First dir ");
    EXPECT_EQ(first.text(), "FILES001");  // each value keeps its own field
    // The name is quoted as given, trailing blank included, before the colon.
    EXPECT_EQ(dataErrorText([&] { table.field("NOSUCH "); }), "NOSUCH : Invalid Field.");
    // The helper gives '(no DataError)' when nothing is thrown, so the failed look-up just before
    // it left the handle usable.
    EXPECT_EQ(dataErrorText([&] { table.field("DIRFILE"); }), "(no DataError)");
    table.skip(1);
    EXPECT_EQ(table.recNo(), 2u);
    table.open();  // an open handle rewinds
    EXPECT_EQ(table.recNo(), 1u);
    // Skipping past both records leaves the handle at end of file.
    table.skip(5);
    EXPECT_TRUE(table.eof());
    table.close();
    // A second close() throws nothing.
    EXPECT_NO_THROW(table.close());
    EXPECT_FALSE(table.isOpen());
    EXPECT_EQ(session.engine().openTables(), 0u);
}

TEST(DataBase, FieldsAreLookedUpAgainInAReopenedTable) {
    TempDir dir;
    EngineSession session;
    // The first layout: SIZE holds '  100' and DATE '19950101', in one 13-byte record.
    Dbf before;
    before.fields = {{"SIZE", 'N', 5}, {"DATE", 'D', 8}};
    before.records = {"  10019950101"};
    dir.write("D.DBF", before.bytes());
    DataBase table(dir.str() + "/D", session);
    table.open();
    EXPECT_EQ(table.field("SIZE").asLong(), 100);
    EXPECT_EQ(table.field("SIZE").asLong(), 100);
    EXPECT_EQ(table.field("size").asLong(), 100);
    table.close();

    // The same file name, now with another layout: the names that were
    // found before lead to the new fields.
    Dbf after;
    // SIZE moves from the first field to the third and widens from 5 to 7, so the values read must
    // come from the new layout: '   4242' at width 7.
    after.fields = {{"DATE", 'D', 8}, {"FLAG", 'L', 1}, {"SIZE", 'N', 7}};
    after.records = {"19970101T   4242"};
    dir.write("D.DBF", after.bytes());
    table.open();
    EXPECT_EQ(table.field("SIZE").asLong(), 4242);
    EXPECT_EQ(table.field("SIZE").len(), 7u);
    EXPECT_EQ(table.field("size").asLong(), 4242);
    EXPECT_TRUE(table.field("FLAG").isTrue());
    // The second identical request fails the same way.
    EXPECT_EQ(dataErrorText([&] { table.field("ENTRYTYPE"); }), "ENTRYTYPE: Invalid Field.");
    EXPECT_EQ(dataErrorText([&] { table.field("ENTRYTYPE"); }), "ENTRYTYPE: Invalid Field.");
    table.close();
    // After close(), even a name found earlier is refused.
    EXPECT_EQ(dataErrorText([&] { table.field("SIZE"); }), "Attempt to access invalid database.");
}

TEST(DataBase, FailuresLeaveTheSessionUsable) {
    TempDir dir;
    EngineSession session;
    dir.write("A.DBF", areaTable().bytes());
    DataBase a(dir.str() + "/A", session);
    // This table does not exist; its failed open must leave the table that a opened undisturbed.
    DataBase gone(dir.str() + "\\AREAS\\GONE", session);
    a.open();
    EXPECT_EQ(dataErrorText([&] { gone.open(); }), dir.str() + "\\AREAS\\GONE.DBF cannot be opened.");
    EXPECT_FALSE(gone.isOpen());
    EXPECT_EQ(dataErrorText([&] { a.field("ENTRYTYPE"); }), "ENTRYTYPE: Invalid Field.");
    EXPECT_NO_THROW(a.close());
    // A name that already ends in .DBF opens the same file.
    DataBase again(dir.str() + "/A.DBF", session);
    EXPECT_NO_THROW(again.open());
    again.close();

    // The message names the table as it was given, with the separators of
    // the machine's own paths.
    const std::string bad = dir.write("BAD.DBF", std::string("not a table at all, but long enough to have a header"));
    DataBase damaged(bad, session);
    // Text that is no table fails with the same message, naming the path exactly as it was
    // written.
    EXPECT_EQ(dataErrorText([&] { damaged.open(); }), bad + " cannot be opened.");
}

// The message names the table as composed; the reason, for the lines that
// name its full path, is the engine's.
TEST(DataBase, OpenFailuresKeepTheReason) {
    TempDir dir;
    EngineSession session;
    dir.write("BAD.DBF", std::string("not a table at all, but long enough to have a header"));
    dir.write("A.DBF", areaTable().bytes());
    struct Case {
        std::string name;
        std::string readName;  // for openBelow; empty: open
        std::string reason;
    };
    // Each reason follows from how the open failed: a missing file, bytes that are not a table, or
    // a read name that climbs out of the table's directory through '..'.
    const Case cases[] = {
        {"GONE", "", "No such file or directory"},
        {"BAD", "", "Not a table this program can read"},
        {"A", "../A", "The name leads out of the directory it is read for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBase table(dir.str() + "/" + c.name, session);
        try {
            if (c.readName.empty())
                table.open();
            else
                table.openBelow(c.readName);
            ADD_FAILURE() << "opened";
        } catch (const DataError& e) {
            // The message names the composed table, name plus .DBF, even for openBelow, where
            // another name was read.
            EXPECT_EQ(e.text(), dir.str() + "/" + c.name + ".DBF cannot be opened.");
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    // None of the failed opens leaves a table open in the engine.
    EXPECT_EQ(session.engine().openTables(), 0u);
}

TEST(DataBase, CreatesFromDefinitions) {
    TempDir dir;
    EngineSession session;
    DataBase table(dir.str() + "/CTL/_GSET.DBF", session);
    // With no fields added there is nothing to create.
    EXPECT_EQ(dataErrorText([&] { table.create(); }), "No database structure has been created.");
    for (const fixtures::FieldSpec& field : settingsfile::fields())
        table.addField(field.name, field.type, field.length, field.decimals);
    // No directory CTL yet: creating fails, and the definitions stay.
    EXPECT_EQ(dataErrorText([&] { table.create(); }), dir.str() + "/CTL/_GSET.DBF cannot be created.");
    // Once the directory exists, the kept definitions create the table, which is then open and
    // empty.
    std::filesystem::create_directory(dir.path() / "CTL");
    ASSERT_NO_THROW(table.create());
    EXPECT_TRUE(table.isOpen());
    EXPECT_TRUE(table.eof());
    table.appendBlank();
    table.field("REVISION").assignNumber(1.0);
    table.field("TAVSETPATH").assign("C:\\HOST\\");
    table.close();
    // Closing uses up the definitions, so a second create() needs them added again.
    EXPECT_EQ(dataErrorText([&] { table.create(); }), "No database structure has been created.");

    table.open();
    EXPECT_EQ(table.field("REVISION").asDouble(), 1.0);
    std::string path;
    // Strip::both removes the blanks of the stored width from both ends.
    table.field("TAVSETPATH").toString(path, Strip::both);
    EXPECT_EQ(path, "C:\\HOST\\");
    table.close();
}

}  // namespace
