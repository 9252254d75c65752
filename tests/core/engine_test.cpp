// The engine on tables built byte by byte: damaged headers, truncated files,
// the name rule, memo files, writing and the exact bytes of a created table.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <tuple>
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

void put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(Engine, RefusesWhatIsNoTableItCanRead) {
    const Bytes good = entries().bytes();  // a header of 129 bytes, three records of 17, 181 bytes in all
    const std::string noTable = "Not a table this program can read";
    struct Case {
        const char* what;
        Bytes bytes;
        std::string reason;  // what the header's numbers say is wrong
    };
    std::vector<Case> cases;
    cases.push_back({"empty file", {}, noTable});
    cases.push_back({"shorter than a header", Bytes(good.begin(), good.begin() + 31), noTable});
    {
        Bytes b = good;
        b.resize(good.size() - 3 * 17 - 1 - 20);  // cut into the field list
        cases.push_back({"shorter than its header", b, "the header declares 129 bytes; the file holds 109"});
    }
    {
        Bytes b = good;
        put16(b, 8, static_cast<unsigned>(good.size() + 100));
        cases.push_back({"header length past the end", b, "the header declares 281 bytes; the file holds 181"});
    }
    {
        Bytes b = good;
        b[32 + 3 * 32] = 'X';
        cases.push_back({"no terminator", b, "the field descriptors do not end within the header's 129 bytes"});
    }
    {
        Bytes b = good;
        put16(b, 10, 0);
        cases.push_back({"record length 0", b, "the header gives records of 0 bytes"});
    }
    {
        Bytes b = good;
        put16(b, 10, 10);
        cases.push_back({"record shorter than its fields", b, "field DATE reaches byte 11 of a record of 10 bytes"});
    }
    {
        Bytes b = good;
        b[32 + 2 * 32 + 16] = 200;  // SIZE would reach past the record
        cases.push_back({"field outside the record", b, "field SIZE reaches byte 211 of a record of 17 bytes"});
    }
    {
        Bytes b = good;
        put16(b, 8, 20);
        cases.push_back(
            {"header length below 33", b, "the header declares 20 bytes; a table's header takes at least 33"});
    }
    for (const uint8_t version : std::initializer_list<uint8_t>{0x00, 0x02, 0x04, 0x8C, 0xE6, 0xFF}) {
        Bytes b = good;
        b[0] = version;
        cases.push_back({"unknown version", b, noTable});
    }
    cases.push_back({"text file", Bytes(200, 'a'), noTable});

    TempDir dir;
    // Read whole, and a header at a time as a large table is.
    for (const std::uint64_t whole : {std::uint64_t{1} << 20, std::uint64_t{0}}) {
        xbase::Session session;
        session.setReadSizes({whole, 64});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (whole == 0 ? ", in windows" : ", whole"));
            const std::string path = dir.write("T.DBF", c.bytes);
            const OpenFailure failure = openFailure(session, path);
            EXPECT_EQ(failure.text, path + " is not a table this program can read.");
            EXPECT_EQ(failure.reason, c.reason);
        }
        EXPECT_EQ(session.openTables(), 0u);
    }
    xbase::Session session;
    std::filesystem::create_directory(dir.path() / "D.DBF");
    EXPECT_EQ(openFailure(session, dir.str() + "/D.DBF").text, dir.str() + "/D.DBF cannot be opened.");
    EXPECT_EQ(openFailure(session, dir.str() + "/MISSING.DBF").text, dir.str() + "/MISSING.DBF cannot be opened.");
    EXPECT_EQ(session.openTables(), 0u);
    dir.write("OK.DBF", good);
    ASSERT_NE(session.open(dir.str() + "/OK.DBF"), nullptr);
    EXPECT_EQ(session.openTables(), 1u);
}

// A file that ends before the records its header counts fails at the first
// record missing, as a read that comes up short does, with the numbers as its
// reason; the records before it are visited. A table the program mends by
// writing it has the records present. A file that grows while it is read
// gives the records it has grown by up to the header's count, never more.
TEST(Engine, AFileShorterThanItsHeaderFailsAtItsFirstMissingRecord) {
    auto withCount = [](std::int64_t counted, std::size_t cut, bool endMarker) {
        Dbf t = entries();  // three records of 17 bytes
        t.recordCountOverride = counted;
        t.endMarker = endMarker;
        Bytes b = t.bytes();
        b.resize(b.size() - cut);
        return b;
    };
    Bytes wide = entries().bytes();
    put16(wide, 10, 65535);
    wide.resize(wide.size() - 1);
    const Bytes all = withCount(3, 0, false);
    struct Case {
        const char* what;
        Bytes bytes;
        xbase::Records records;
        Bytes grown;  // what the file holds once the first record is read; empty: unchanged
        int visited;
        std::string reason;  // of the failure at the record after them; empty: none
    };
    const std::string cut = "the header counts 1000 records of 17 bytes; the file holds 2";
    const Case cases[] = {
        {"last record cut short", withCount(1000, 5, false), xbase::Records::asCounted, {}, 2, cut},
        {"every count",
         withCount(4294967295, 0, true),
         xbase::Records::asCounted,
         {},
         3,
         "the header counts 4294967295 records of 17 bytes; the file holds 3"},
        {"records too long for the file",
         wide,
         xbase::Records::asCounted,
         {},
         0,
         "the header counts 3 records of 65535 bytes; the file holds 0"},
        {"the records present", withCount(1000, 5, false), xbase::Records::present, {}, 2, ""},
        {"grown to its count", withCount(3, 17, false), xbase::Records::asCounted, all, 3, ""},
        {"grown past its count", withCount(2, 17, false), xbase::Records::asCounted, all, 2, ""},
        // Read in windows only: a file read whole at open has its records.
        {"cut while read", all, xbase::Records::asCounted, withCount(3, 17, false), 2,
         "the header counts 3 records of 17 bytes; the file holds 2"},
    };
    TempDir dir;
    // Read whole, and two records at a time, mapped and read.
    const xbase::Session::ReadSizes ways[] = {{std::uint64_t{1} << 20, 34, true}, {0, 34, true}, {0, 34, false}};
    for (const xbase::Session::ReadSizes& way : ways) {
        const std::uint64_t whole = way.wholeBytes;
        xbase::Session session;
        session.setReadSizes(way);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (whole != 0       ? ", whole"
                                                : way.mapWindows ? ", in mapped windows"
                                                                 : ", in windows read"));
            if (whole != 0 && !c.grown.empty() && c.grown.size() < c.bytes.size()) continue;
            const std::string path = dir.write("T.DBF", c.bytes);
            xbase::Table* table = nullptr;
            try {
                table = session.open(path, c.records);
            } catch (const xbase::Error& e) {
                EXPECT_EQ(c.visited, 0);
                EXPECT_EQ(std::string(e.what()), path + " cannot be read.");
                EXPECT_EQ(e.reason(), c.reason);
                continue;
            }
            if (!c.grown.empty()) dir.write("T.DBF", c.grown);
            int visited = 0;
            std::string reason = "(none)";
            try {
                for (; !table->eof(); table->skip(1)) ++visited;
            } catch (const xbase::Error& e) {
                EXPECT_EQ(std::string(e.what()), path + " cannot be read.");
                reason = e.reason();
                // The record that failed reads as blanks.
                EXPECT_EQ(std::string(table->field("DATE")->data(), 8), "        ");
            }
            EXPECT_EQ(visited, c.visited);
            EXPECT_EQ(reason, c.reason.empty() ? "(none)" : c.reason);
            session.close(table);
        }
    }

    Dbf empty = entries();
    empty.records.clear();
    xbase::Session session;
    xbase::Table* none = session.open(dir.write("E.DBF", empty.bytes()));
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->eof());
}

TEST(Engine, NavigatesInRecordOrderIncludingDeleted) {
    TempDir dir;
    xbase::Session session;
    Dbf t = entries();
    t.deleted = {false, true, false};
    xbase::Table* table = session.open(dir.write("T.DBF", t.bytes()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->recNo(), 1u);
    table->skip(1);
    EXPECT_TRUE(table->deleted());
    EXPECT_EQ(std::string(table->field("entrytype ")->data(), 2), "10");
    table->skip(-5);
    EXPECT_EQ(table->recNo(), 1u);
    table->skip(10);
    EXPECT_TRUE(table->eof());
    table->first();
    EXPECT_EQ(table->recNo(), 1u);
    EXPECT_EQ(table->field("NOSUCH"), nullptr);
    EXPECT_EQ(table->field("SIZE")->offset(), 11u);
    EXPECT_EQ(table->field(3), table->field("size"));
    EXPECT_EQ(table->field(4), nullptr);
}

TEST(Engine, FindsFieldsByNameIgnoringTheCaseOfAsciiLettersOnly) {
    TempDir dir;
    xbase::Session session;
    Dbf t;
    // Names beside the letters in ASCII ('@' '[' '`' '{'), and a byte above it.
    t.fields = {{"A@", 'C', 1}, {"A`", 'C', 1},    {"Z[", 'C', 1},
                {"Z{", 'C', 1}, {"\xE1X", 'C', 1}, {"LONGESTNAME", 'C', 1}};
    t.records = {"123456"};
    xbase::Table* table = session.open(dir.write("N.DBF", t.bytes()));
    using namespace std::string_view_literals;
    const std::pair<std::string_view, int> cases[] = {
        {"a@", 1},
        {"A`", 2},
        {"a`", 2},
        {"z[", 3},
        {"z{", 4},
        {"\xE1x", 5},
        {"\xC1X", 0},
        {"longestname", 6},
        {"LONGESTNAME  ", 6},
        {"LONGESTNAMEX", 0},
        {"A", 0},
        {"A@\0"sv, 0},
        {"", 0},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(table->field(name), number == 0 ? nullptr : table->field(number)) << name;
}

TEST(Engine, VisualFoxProFieldsComeFromTheirDescriptors) {
    TempDir dir;
    xbase::Session session;
    Dbf t;
    t.version = 0x30;
    t.visualFox = true;
    t.fields = {{"ENTRYTYPE", 'C', 2}, {"SIZE", 'I', 4}, {"_NullFlags", '0', 1}};
    t.records = {std::string("01") + std::string("\x2A\x00\x00\x00", 4) + std::string(1, '\0')};
    Bytes b = t.bytes();
    // Swap the places of the two fields in the record through displacements.
    b[32 + 12] = 5, b[32 + 32 + 12] = 1;
    const std::string swapped(
        "\x2A\x00\x00\x00"
        "01",
        6);
    std::copy(swapped.begin(), swapped.end(), b.begin() + static_cast<long>(t.headerLength()) + 1);
    xbase::Table* table = session.open(dir.write("V.DBF", b));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(table->field("ENTRYTYPE")->data(), 2), "01");
    EXPECT_EQ(table->field("SIZE")->data()[0], '\x2A');
    EXPECT_EQ(table->field("_NULLFLAGS")->type(), '0');

    // Displacements left 0 by the writer: the fields follow one another.
    Dbf f;
    f.version = 0x30;
    f.fields = {{"A", 'C', 2}, {"B", 'F', 5, 1}};
    f.records = {"xy  1.5"};
    Bytes zero = f.bytes();
    zero.insert(zero.begin() + static_cast<long>(f.headerLength()), 263, 0);
    put16(zero, 8, static_cast<unsigned>(f.headerLength() + 263));
    xbase::Table* plain = session.open(dir.write("Z.DBF", zero));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain->field("B")->data(), 5), "  1.5");
    EXPECT_EQ(plain->field("B")->type(), 'N');
    EXPECT_EQ(plain->field("B")->storedType(), 'F');
}

// Every field of every record, as "NAME=bytes" lines, with the count.
std::string everyField(xbase::Table& table) {
    std::string out = "records " + std::to_string(table.recCount()) + "\n";
    for (table.first(); !table.eof(); table.skip(1)) {
        for (int i = 1; i <= table.fieldCount(); ++i) {
            const xbase::Field& field = *table.field(i);
            EXPECT_EQ(&field.table(), &table) << field.name();
            EXPECT_EQ(table.field(field.name()), &field) << field.name();
            out += field.name() + "=" + std::string(field.data(), field.length()) + " ";
        }
        out += "\n";
    }
    return out;
}

// The same, from the table's bytes alone: the fields follow one another.
std::string everyFieldOf(const Dbf& t) {
    std::string out = "records " + std::to_string(t.records.size()) + "\n";
    for (const std::string& record : t.records) {
        const std::string text = fixtures::pad(record, t.recordLength() - 1);
        std::size_t at = 0;
        for (const fixtures::FieldSpec& field : t.fields) {
            out += field.name + "=" + text.substr(at, field.length) + " ";
            at += field.length;
        }
        out += "\n";
    }
    return out;
}

TEST(Engine, TablesReadOneAfterAnotherShareOnlyTheLayoutTheyHaveInCommon) {
    TempDir dir;
    Dbf base = entries();
    Dbf longer = base;  // the same fields, more records
    longer.records = {"0120250101 99999", "0120250102     1", "1120250103    12", "01              "};
    Dbf wider = base;  // SIZE one place wider
    wider.fields[2].length = 7;
    wider.records = {"0119950101   1000", "1019941231     25"};
    Dbf renamed = base;  // SIZE named otherwise
    renamed.fields[2].name = "BYTES";
    Dbf decimals = base;  // SIZE with a decimal place
    decimals.fields[2].decimals = 1;
    Dbf reordered;  // the same widths, other fields in other places
    reordered.fields = {{"SIZE", 'N', 6}, {"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}};
    reordered.records = {"   100011995010", "    25102024123"};
    Dbf visual = base;  // Visual FoxPro, its fields placed by displacement
    visual.version = 0x30;
    visual.visualFox = true;
    const std::vector<std::pair<std::string, const Dbf*>> tables = {
        {"BASE", &base},       {"LONGER", &longer},     {"WIDER", &wider},       {"BASE2", &base},
        {"RENAMED", &renamed}, {"DECIMALS", &decimals}, {"REORDER", &reordered}, {"VISUAL", &visual},
        {"LONGER2", &longer},  {"WIDER2", &wider},      {"BASE3", &base}};
    // One after another, and again while another of the same layout is
    // open: each reads its own fields and records, whatever came before.
    for (const bool overlapping : {false, true}) {
        SCOPED_TRACE(overlapping ? "overlapping" : "one at a time");
        xbase::Session session;
        xbase::Table* held = nullptr;
        for (const auto& [name, t] : tables) {
            SCOPED_TRACE(name);
            xbase::Table* table = session.open(dir.write(name + ".DBF", t->bytes()));
            EXPECT_EQ(everyField(*table), everyFieldOf(*t));
            if (overlapping && held != nullptr) {
                EXPECT_EQ(session.close(held), xbase::Closed::done);
                held = nullptr;
            }
            if (overlapping && held == nullptr) {
                held = table;
            } else {
                EXPECT_EQ(session.close(table), xbase::Closed::done);
            }
        }
        if (held != nullptr) {
            EXPECT_EQ(session.close(held), xbase::Closed::done);
        }
    }
    // The same descriptors under another version byte are other fields: a
    // dBase III table places its fields one after another whatever the
    // descriptors' displacements say, a Visual FoxPro table by them.
    Dbf swapped;
    swapped.version = 0x30;
    swapped.visualFox = true;
    swapped.fields = {{"ENTRYTYPE", 'C', 2}, {"SIZE", 'C', 4}};
    swapped.records = {"01ABCD", "10WXYZ"};
    Bytes fox = swapped.bytes();
    fox[32 + 12] = 5, fox[32 + 32 + 12] = 1;  // SIZE first in the record, then ENTRYTYPE
    Bytes dbase3 = fox;
    dbase3[0] = 0x03;
    xbase::Session session;
    for (const auto& [name, bytes, type, size] : {std::tuple{"FOX.DBF", fox, "CD", "01AB"},
                                                  {"DB3.DBF", dbase3, "01", "ABCD"},
                                                  {"FOX2.DBF", fox, "CD", "01AB"}}) {
        SCOPED_TRACE(name);
        xbase::Table* table = session.open(dir.write(name, bytes));
        EXPECT_EQ(std::string(table->field("ENTRYTYPE")->data(), 2), type);
        EXPECT_EQ(std::string(table->field("SIZE")->data(), 4), size);
        EXPECT_EQ(session.close(table), xbase::Closed::done);
    }
}

TEST(Engine, CharacterFieldsWiderThan255KeepTheirHighByteInTheDecimals) {
    TempDir dir;
    xbase::Session session;
    Dbf t;
    t.wideCharacters = true;
    t.fields = {{"NOTE", 'C', 44, 1}, {"SIZE", 'N', 5}};  // 44 + 256 = 300 characters
    t.records = {std::string(299, 'a') + "z" + "   42"};
    xbase::Table* table = session.open(dir.write("W.DBF", t.bytes()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->field("NOTE")->length(), 300u);
    EXPECT_EQ(table->field("NOTE")->decimals(), 0);
    EXPECT_EQ(table->field("NOTE")->data()[299], 'z');
    EXPECT_EQ(std::string(table->field("SIZE")->data(), 5), "   42");

    // Decimals on a character field that the record has no room for are
    // only decimals.
    Dbf odd;
    odd.fields = {{"NAME", 'C', 4, 2}, {"SIZE", 'N', 3}};
    odd.records = {"abcd 42"};
    xbase::Table* plain = session.open(dir.write("O.DBF", odd.bytes()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->field("NAME")->length(), 4u);
    EXPECT_EQ(std::string(plain->field("SIZE")->data(), 3), " 42");
}

// A large table that another program cuts short while it is read: the
// records no longer there cannot be read, which is a failure, not a crash.
// Windows does not let a file be shortened while a view of it is mapped:
// there only a table read in windows is cut short.
#if defined(_WIN32)
constexpr bool kMappedWindowsCutShort[] = {false};
#else
constexpr bool kMappedWindowsCutShort[] = {false, true};
#endif

TEST(Engine, ATableCutShortWhileReadFailsItsReads) {
    TempDir dir;
    Dbf t;
    t.fields = {{"ENTRYTYPE", 'C', 2}, {"SIZE", 'N', 30}};
    for (int i = 0; i < 20000; ++i) t.records.push_back("01" + fixtures::pad(std::to_string(i), 30));
    // Read, the window held is a copy; mapped, the records of the window
    // held past the cut read as zeros until the walk leaves it. Windows of
    // 256 KiB: the table takes three, so the cut is met at the next one.
    for (const bool map : kMappedWindowsCutShort) {
        SCOPED_TRACE(map ? "mapped" : "read");
        xbase::Session session;
        session.setReadSizes({.windowBytes = 256 * 1024, .mapWindows = map});
        const std::string path = dir.write("BIG.DBF", t.bytes());
        xbase::Table* table = session.open(path);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->recCount(), 20000u);
        std::filesystem::resize_file(path, t.headerLength() + 10 * t.recordLength());
        std::uint32_t read = 0, zeros = 0;
        try {
            for (; !table->eof(); table->skip(1)) {
                const std::string size(table->field("SIZE")->data(), 30);
                if (map && (zeros > 0 || read >= 10) && size == std::string(30, '\0'))
                    ++zeros;
                else
                    ASSERT_EQ(size, fixtures::pad(std::to_string(read), 30));
                ++read;
            }
            FAIL() << "every record was read";
        } catch (const xbase::Error& e) {
            EXPECT_EQ(std::string(e.what()), path + " cannot be read.");
            EXPECT_EQ(e.reason(), "the header counts 20000 records of 33 bytes; the file holds 10");
        }
        EXPECT_GE(read, 10u);
        EXPECT_LT(read, 20000u);
        EXPECT_EQ(zeros, map ? read - 10 : 0u);
        EXPECT_EQ(session.close(table), xbase::Closed::done);
    }
    // One window over the whole table, mapped: the cut is met when the walk
    // leaves it at the end, after every record past the cut read as zeros.
    for (const bool map : kMappedWindowsCutShort) {
        if (!map) continue;
        xbase::Session session;
        session.setReadSizes({.windowBytes = 2048 * 1024, .mapWindows = true});
        const std::string path = dir.write("BIG.DBF", t.bytes());
        xbase::Table* table = session.open(path);
        std::filesystem::resize_file(path, t.headerLength() + 10 * t.recordLength());
        std::uint32_t read = 0;
        try {
            for (; !table->eof(); table->skip(1)) ++read;
            FAIL() << "every record was read";
        } catch (const xbase::Error& e) {
            EXPECT_EQ(e.reason(), "the header counts 20000 records of 33 bytes; the file holds 10");
        }
        EXPECT_EQ(read, 20000u);
        EXPECT_EQ(session.close(table), xbase::Closed::done);
    }
}

TEST(Engine, CompletesTableNamesWithoutAnyDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"AREAS\\ABC", "AREAS\\ABC.DBF"},
        {"X.Y", "X.Y"},
        {"", ".DBF"},
        {"..\\DATA\\X", "..\\DATA\\X"},  // a dot in a directory name counts
        {"/srv/bbs.d/AREAS/A", "/srv/bbs.d/AREAS/A"},
        {"/srv/bbs/AREAS/A", "/srv/bbs/AREAS/A.DBF"},
        {"CTL/_GSET.DBF", "CTL/_GSET.DBF"},
        {"a.", "a."},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(xbase::tableFileName(name), file) << name;

    // The memo file's name replaces only the last component's extension.
    const std::pair<const char*, const char*> memos[] = {
        {"A.DBF", "A.DBT"}, {"A", "A.DBT"}, {"x.d/A", "x.d/A.DBT"}, {"x.d\\A.dbf", "x.d\\A.DBT"}};
    for (const auto& [name, memo] : memos) EXPECT_EQ(xbase::withExtension(name, ".DBT"), memo) << name;

    // Opening completes the name so: no second ".DBF" behind a dotted directory.
    TempDir dir;
    xbase::Session session;
    dir.write("d.x/T", entries().bytes());
    xbase::Table* table = session.open(dir.str() + "/d.x/T");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->name(), dir.str() + "/d.x/T");
}

TEST(Engine, FindsTheOneNameEqualIgnoringCase) {
    // Letter case is ASCII's only: the Latin-1 A and a with diaeresis stay two names.
    std::vector<std::string> names = {"one.dbf", "TWO.DBF", "Three.Dbf", "x.DBF", "X.dbf", "\xC4.DBF", "\xE4.dbf"};
    xbase::NameIndex index;
    index.assign(names);
    const std::pair<const char*, const char*> cases[] = {
        {"ONE.DBF", "one.dbf"},
        {"one.dbf", "one.dbf"},
        {"two.dbf", "TWO.DBF"},
        {"tHREE.dBF", "Three.Dbf"},
        {"x.dbf", ""},
        {"X.DBF", ""},
        {"four.dbf", ""},
        {"one.db", ""},
        {"one.dbf ", ""},
        {"\xE4.DBF", "\xE4.dbf"},
        {"\xC4.dbf", "\xC4.DBF"},
        {"", ""},
    };
    for (const auto& [asked, found] : cases) EXPECT_EQ(index.unique(asked), found) << asked;

    // Thousands of names, each found, none guessed from a near one.
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i) many.push_back("d" + std::to_string(i) + ".dbf");
    xbase::NameIndex large;
    large.assign(many);
    for (int i = 0; i < 5000; i += 7) {
        const std::string name = "D" + std::to_string(i) + ".DBF";
        EXPECT_EQ(large.unique(name), "d" + std::to_string(i) + ".dbf") << name;
    }
    EXPECT_EQ(large.unique("D5000.DBF"), "");
}

// One settled directory "big" of files that exist only as names, counting
// its listings and the entries looked at.
class ManyNames final : public xbase::FileSystem {
public:
    explicit ManyNames(std::vector<std::string> names) : names_(names.begin(), names.end()) {}
    std::unique_ptr<xbase::File> openFile(const std::string&, xbase::OpenMode, std::string&) override {
        return nullptr;
    }
    xbase::EntryKind kind(const std::string& path) override {
        ++looks;
        if (path == "big") return xbase::EntryKind::Directory;
        const bool held = path.rfind("big/", 0) == 0 && names_.count(path.substr(4)) != 0;
        return held ? xbase::EntryKind::File : xbase::EntryKind::None;
    }
    bool list(const std::string& directory, std::vector<std::string>& names) override {
        ++listings;
        names.assign(names_.begin(), names_.end());
        return directory == "big";
    }
    bool stamp(const std::string& directory, xbase::DirectoryStamp& out, std::int64_t& now) override {
        out = xbase::DirectoryStamp{};
        now = 60'000'000'000;
        return directory == "big";
    }
    bool makeDirectory(const std::string&) override { return false; }
    std::unique_ptr<xbase::File> createTemporary(const std::string&, std::string&) override { return nullptr; }
    std::unique_ptr<xbase::FileLock> lock(const std::string&, const std::function<void()>&, std::string&) override {
        return nullptr;
    }
    bool rename(const std::string&, const std::string&) override { return false; }
    xbase::Placed renameNew(const std::string&, const std::string&) override { return xbase::Placed::Failed; }
    bool remove(const std::string&) override { return false; }

    int listings = 0;
    int looks = 0;

private:
    std::set<std::string> names_;
};

TEST(Engine, FindsNamesInADirectoryTooLargeToKeepWhole) {
    // More names than the listing cache keeps whole: it keeps their hashes
    // with how their letters are cased, and a name in any case style is
    // found without reading the directory again; only a name that the cased
    // hash cannot spell, or that several names match, gets a listing.
    std::vector<std::string> names = {"Mixed.Dbf",
                                      "dup.dbf",
                                      "DUP.DBF",
                                      ".T1.DBF.tavlock",
                                      "Upper.DBF",
                                      "ABCDEFGHIJKLMNOPQRS.dbf",
                                      "abcdefghijklmnopqrst.dbf",
                                      "UP.DBF"};
    for (int i = 0; i < 200000; ++i) {
        const std::string stem = "T" + std::to_string(i);
        const std::string styles[] = {stem + ".dbf", stem + ".DBF"};
        names.push_back(styles[i % 2]);
        names.push_back("m" + std::to_string(i) + ".DBF");
    }
    ManyNames fs(names);
    xbase::Session session(fs);
    for (int i = 0; i < 200000; i += 4999) {
        const std::string stem = "T" + std::to_string(i);
        EXPECT_EQ(session.resolve("big\\" + stem + ".DBF"), "big/" + stem + (i % 2 == 0 ? ".dbf" : ".DBF"));
        EXPECT_EQ(session.resolve("big\\M" + std::to_string(i) + ".dbf"), "big/m" + std::to_string(i) + ".DBF");
    }
    EXPECT_EQ(fs.listings, 1);

    const struct {
        const char* asked;
        const char* found;
        int listings;  // of the directory, for this look-up
    } cases[] = {
        {"big/up.dbf", "big/UP.DBF", 0},
        {"big/MIXED.DBF", "big/Mixed.Dbf", 0},
        {"big/upper.dbf", "big/Upper.DBF", 0},
        {"big/ABCDEFGHIJKLMNOPQRST.DBF", "big/abcdefghijklmnopqrst.dbf", 0},  // one case past fifteen letters
        {"big/ABSENT.DBF", "big/ABSENT.DBF", 0},
        {"big/abcdefghijklmnopqrs.dbf", "big/ABCDEFGHIJKLMNOPQRS.dbf", 1},  // two cases past fifteen letters
        {"big/Dup.Dbf", "big/Dup.Dbf", 1},                                  // two names match: none is guessed
        {"big/.t1.dbf.TAVLOCK", "big/.t1.dbf.TAVLOCK", 0},                  // a work file is never a table
    };
    for (const auto& c : cases) {
        const int before = fs.listings;
        EXPECT_EQ(session.resolve(c.asked), c.found) << c.asked;
        EXPECT_EQ(fs.listings, before + c.listings) << c.asked;
    }
}

TEST(Engine, KeepsOnlyHashesOfNamesPastItsBound) {
    xbase::NameIndex index;
    index.clear(64);
    for (const char* name : {"a.dbf", "B.DBF", "b.dbf", "c.dbf", "Dd.dbf"}) index.add(name);
    index.seal();
    EXPECT_TRUE(index.hashesOnly());
    EXPECT_LE(index.bytes(), 64u);
    const std::pair<const char*, int> cases[] = {{"A.DBF", 1}, {"b.DBF", 2}, {"DD.DBF", 1}, {"e.dbf", 0}, {"", 0}};
    for (const auto& [asked, count] : cases) {
        EXPECT_EQ(index.find(asked).count, count) << asked;
        EXPECT_EQ(index.unique(asked), "") << asked;
    }
    // How the one name is spelt, if it is the name asked for.
    EXPECT_EQ(xbase::NameIndex::spelledAs("A.DBF", index.find("A.DBF")), "a.dbf");
    EXPECT_EQ(xbase::NameIndex::spelledAs("dD.DBF", index.find("dD.DBF")), "Dd.dbf");

    // Six bytes a name, however many there are, and a few for the index.
    xbase::NameIndex many;
    many.clear(1024);
    for (int i = 0; i < 100000; ++i) many.add("File" + std::to_string(i) + ".Dbf");
    many.seal();
    EXPECT_LE(many.bytes(), 100000u * 6 + 64);
    EXPECT_EQ(xbase::NameIndex::spelledAs("FILE77.DBF", many.find("FILE77.DBF")), "File77.Dbf");
}

TEST(Engine, CreatesATableOtherReadersRead) {
    TempDir dir;
    xbase::Session session;
    xbase::FieldDefList defs;
    defs.add("revision", 'N', 6, 3);
    defs.add("TAVSETPATH  ", 'C', settingsfile::kPathWidth, 0);
    const std::string path = dir.str() + "/_GSET.DBF";
    xbase::Table* table = session.create(path, defs);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->eof());
    table->appendBlank();
    EXPECT_EQ(table->recNo(), 1u);
    std::memcpy(table->field("REVISION")->writableData(), " 1.000", 6);
    EXPECT_TRUE(table->recordChanged());
    ASSERT_EQ(session.close(table), xbase::Closed::done);

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The settings table, as every other test makes it byte by byte, dated
    // today.
    Bytes expected = settingsfile::table().bytes();
    expected[1] = static_cast<uint8_t>(local.tm_year);
    expected[2] = static_cast<uint8_t>(local.tm_mon + 1);
    expected[3] = static_cast<uint8_t>(local.tm_mday);
    EXPECT_EQ(fixtures::readFile(path), expected);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"_GSET.DBF"}) << "a temporary or lock file was left";
}

TEST(Engine, CreateReplacesAnExistingFileOnlyWhenComplete) {
    TempDir dir;
    xbase::Session session;
    const std::string path = dir.write("S.DBF", entries().bytes());
    xbase::FieldDefList defs;
    defs.add("A", 'C', 3, 0);
    xbase::Table* table = session.create(path, defs);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(fixtures::readFile(path), entries().bytes());  // the old table stays until close
    ASSERT_EQ(session.close(table), xbase::Closed::done);
    EXPECT_EQ(fixtures::readFile(path).size(), 32u + 32 + 1 + 1);

    xbase::FieldDefList bad;
    bad.add("X", 'Q', 3, 0);
    EXPECT_THROW(session.create(dir.str() + "/B.DBF", bad), xbase::Error);
    EXPECT_THROW(session.create(dir.str() + "/NODIR/B.DBF", defs), xbase::Error);
}

// A table too large to be held whole is read a window at a time: every
// record reads the same forwards, backwards and across the windows' edges,
// and a change far into it is written through the copy like any other.
TEST(Engine, LargeTablesReadAndWriteLikeSmallOnes) {
    TempDir dir;
    xbase::Session session;
    Dbf t;
    t.fields = {{"ENTRYTYPE", 'C', 2}, {"SIZE", 'N', 61}};  // 64-byte records
    const int count = 6000;                                 // 384,000 bytes of them
    auto text = [](int i) { return fixtures::pad(std::to_string(i * 7), 61); };
    for (int i = 0; i < count; ++i) t.records.push_back("01" + text(i));
    t.deleted.assign(count, false);
    t.deleted[4321] = true;
    const std::string path = dir.write("BIG.DBF", t.bytes());
    const Bytes original = fixtures::readFile(path);

    xbase::Table* table = session.open(path);
    ASSERT_NE(table, nullptr);
    int i = 0;
    for (; !table->eof(); table->skip(1), ++i) {
        ASSERT_EQ(std::string(table->field("SIZE")->data(), 61), text(i)) << i;
        ASSERT_EQ(table->deleted(), i == 4321) << i;
    }
    EXPECT_EQ(i, count);
    for (table->skip(-1), i = count - 1; i >= 0; table->skip(-1), --i) {
        ASSERT_EQ(table->recNo(), static_cast<std::uint32_t>(i + 1));
        ASSERT_EQ(std::string(table->field("SIZE")->data(), 61), text(i)) << i;
        if (i == 0) break;
    }
    table->skip(5000);
    EXPECT_EQ(std::string(table->field("SIZE")->data(), 61), text(5000));
    std::memcpy(table->field("SIZE")->writableData(), "x", 1);
    table->skip(-4990);
    EXPECT_EQ(std::string(table->field("SIZE")->data(), 61), text(10));
    ASSERT_EQ(session.close(table), xbase::Closed::done);

    Bytes expected = original;
    expected[t.headerLength() + 5000 * t.recordLength() + 3] = 'x';
    const Bytes written = fixtures::readFile(path);
    ASSERT_EQ(written.size(), expected.size());
    std::copy(written.begin() + 1, written.begin() + 4, expected.begin() + 1);  // today's date
    EXPECT_TRUE(written == expected);
}

TEST(Engine, RefusesToWriteATableWithAProductionIndex) {
    TempDir dir;
    xbase::Session session;
    Dbf t = entries();
    t.flags = 0x01;
    const std::string path = dir.write("I.DBF", t.bytes());
    xbase::Table* table = session.open(path);
    ASSERT_NE(table, nullptr);  // read without the .CDX
    EXPECT_EQ(std::string(table->field("SIZE")->data(), 6), "   100");
    EXPECT_THROW(table->field("SIZE")->writableData(), xbase::Error);
    EXPECT_THROW(table->appendBlank(), xbase::Error);
    EXPECT_EQ(session.close(table), xbase::Closed::done);
    EXPECT_EQ(fixtures::readFile(path), t.bytes());
}

// Memo files of the other kinds, written byte by byte (dBASE III's in
// core/engine_fixture.h).
Bytes dbt4(const std::string& text, unsigned blockSize) {
    Bytes b(blockSize, 0);
    b[0] = 2;
    put16(b, 20, blockSize);
    Bytes block = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
    put16(block, 4, static_cast<unsigned>(text.size() + 8));
    block.insert(block.end(), text.begin(), text.end());
    block.resize(blockSize, 0);
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

Bytes fpt(const std::string& text, unsigned blockSize) {
    Bytes b(512, 0);
    b[3] = static_cast<uint8_t>(512 / blockSize + 1);
    b[6] = static_cast<uint8_t>(blockSize >> 8), b[7] = static_cast<uint8_t>(blockSize);
    Bytes block = {0, 0, 0, 1, 0, 0, 0, static_cast<uint8_t>(text.size())};
    block.insert(block.end(), text.begin(), text.end());
    block.resize(blockSize, 0);
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

TEST(Engine, ReadsMemosOfEveryKind) {
    struct Case {
        const char* what;
        uint8_t version;
        const char* memoFile;
        Bytes memo;
        std::string pointer;  // the memo field's bytes
    };
    const std::string text = "First line\r\nsecond";
    const Case cases[] = {
        {"dBase III", 0x83, "M.DBT", dbt3(text), "         1"},
        {"dBase IV", 0x8B, "M.dbt", dbt4(text, 1024), "         1"},
        {"FoxPro 2", 0xF5, "m.fpt", fpt(text, 64), "         8"},
        {"FoxPro memo beside a dBase III table", 0x03, "M.FPT", fpt(text, 64), "         8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        xbase::Session session;
        Dbf t;
        t.version = c.version;
        t.fields = {{"NAME", 'C', 3}, {"NOTES", 'M', 10}};
        t.records = {"abc" + c.pointer, "def          "};
        dir.write(c.memoFile, c.memo);
        xbase::Table* table = session.open(dir.write("M.DBF", t.bytes()));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->memoText(*table->field("NOTES")), text);
        table->skip(1);
        EXPECT_EQ(table->memoText(*table->field("NOTES")), "");
    }
}

TEST(Engine, MissingMemoFileStopsOnlyMemoReads) {
    TempDir dir;
    xbase::Session session;
    Dbf t;
    t.version = 0x83;
    t.fields = {{"NAME", 'C', 3}, {"NOTES", 'M', 10}};
    t.records = {"abc         1"};
    xbase::Table* table = session.open(dir.write("Q.DBF", t.bytes()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(table->field("NAME")->data(), 3), "abc");
    try {
        table->memoText(*table->field("NOTES"));
        FAIL() << "no failure";
    } catch (const xbase::Error& e) {
        EXPECT_EQ(std::string(e.what()), (dir.path() / "Q.DBT").string() + " cannot be opened.");
    }
    // Changing a memo text fails alike; the table itself stays as it was.
    try {
        table->setMemoLength(*table->field("NOTES"), 3);
        FAIL() << "no failure";
    } catch (const xbase::Error& e) {
        EXPECT_EQ(std::string(e.what()), (dir.path() / "Q.DBT").string() + " cannot be opened.");
    }
    session.discard(table);
    EXPECT_EQ(fixtures::readFile(dir.str() + "/Q.DBF"), t.bytes());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary was left";
}

TEST(Engine, WritesMemosAndReadsThemBack) {
    for (const uint8_t version : std::initializer_list<uint8_t>{0x83, 0xF5}) {
        SCOPED_TRACE(static_cast<int>(version));
        TempDir dir;
        xbase::Session session;
        Dbf t;
        t.version = version;
        t.fields = {{"NOTES", 'M', 10}};
        t.records = {"         1"};
        dir.write(version == 0x83 ? "W.DBT" : "W.FPT", version == 0x83 ? dbt3("old") : fpt("old", 64));
        if (version == 0xF5) t.records = {"         8"};
        const std::string path = dir.write("W.DBF", t.bytes());
        xbase::Table* table = session.open(path);
        xbase::Field& notes = *table->field("NOTES");
        ASSERT_EQ(table->memoText(notes), "old");
        table->setMemoLength(notes, 9);
        std::memcpy(table->memoBuffer(notes), "new text!", 9);
        ASSERT_EQ(session.close(table), xbase::Closed::done);
        table = session.open(path);
        EXPECT_EQ(table->memoText(*table->field("NOTES")), "new text!");
    }
}

// A changed memo text is stored through a copy of the memo file, put in
// place before the table: whatever operation fails on the way, the table
// left finds its own texts, and nothing is left beside the two files. A
// table whose changes are dropped leaves the memo file as it was, even after
// a move to another record wrote the changed one.
TEST(Engine, ChangedMemosAreStoredBesideTheMemoFileAndBeforeTheTable) {
    const Bytes table = memoTable().bytes(), memo = dbt3("old");
    // The memo text of record 1 as a session without faults reads it.
    auto storedText = [](testfs::MemoryFileSystem& files) {
        xbase::Session session(files);
        xbase::Table* t = session.open("W.DBF");
        if (t == nullptr) return std::string("(no table)");
        std::string text;
        try {
            text = t->memoText(*t->field("NOTES"));
        } catch (const xbase::Error& e) {
            text = e.what();
        }
        session.close(t);
        return text;
    };
    // Changes the memo text of record 1 and stores or drops the change;
    // whether it was stored, and whether changing failed before. Every
    // failure gives the system's reason `reason`, a memo file's its path.
    auto change = [](xbase::FileSystem& files, bool keep, bool& failed, const std::string& reason) {
        failed = false;
        const auto check = [&](const xbase::Error& e) {
            EXPECT_EQ(e.reason(), reason) << e.what();
            if (std::string_view(e.what()).starts_with("W.DBT") || e.otherFile() == "W.DBT") {
                EXPECT_EQ(e.otherFile(), "W.DBT") << e.what();
            }
        };
        xbase::Session session(files);
        xbase::Table* t = nullptr;
        try {
            t = session.open("W.DBF");
        } catch (const xbase::Error& e) {
            check(e);
            return false;
        }
        try {
            setMemo(*t, "new text!");
            t->skip(1);  // writes the record, and with it the memo text
        } catch (const xbase::Error& e) {
            check(e);
            failed = true;
        }
        if (keep) {
            try {
                return session.close(t) == xbase::Closed::done;
            } catch (const xbase::Error& e) {
                check(e);
                return false;
            }
        }
        session.discard(t);
        return false;
    };
    std::size_t counts[std::size(testfs::kAllOps)] = {};
    {
        testfs::MemoryFileSystem files;
        files.put("W.DBF", table);
        files.put("W.DBT", memo);
        testfs::FaultyFileSystem fs(files);
        fs.arm(testfs::Op::Open, 0, false);
        bool failed = false;
        ASSERT_TRUE(change(fs, true, failed, ""));
        for (testfs::Op op : testfs::kAllOps) counts[static_cast<std::size_t>(op)] = fs.count(op);
        EXPECT_EQ(storedText(files), "new text!");
        EXPECT_EQ(files.files(), (std::vector<std::string>{"W.DBF", "W.DBT"}));
    }
    for (testfs::Op op : testfs::kAllOps)
        for (bool persistent : {false, true})
            for (std::size_t n = 0; n <= counts[static_cast<std::size_t>(op)] + 1; ++n)
                for (bool keep : {true, false}) {
                    if (n == 0 && persistent) continue;
                    SCOPED_TRACE(std::string(testfs::opName(op)) + " " + std::to_string(n) +
                                 (persistent ? " on" : " once") + (keep ? ", stored" : ", dropped"));
                    testfs::MemoryFileSystem files;
                    files.put("W.DBF", table);
                    files.put("W.DBT", memo);
                    testfs::FaultyFileSystem fs(files);
                    fs.arm(op, n, persistent);
                    bool failed = false;
                    const bool stored = change(fs, keep, failed, std::strerror(op == testfs::Op::Write ? ENOSPC : EIO));
                    // (Unless removing it was what failed.)
                    if (op != testfs::Op::Remove || fs.failures() == 0) {
                        EXPECT_EQ(files.files(), (std::vector<std::string>{"W.DBF", "W.DBT"}))
                            << "a temporary was left";
                    }
                    const std::string text = storedText(files);
                    if (!stored)
                        EXPECT_EQ(text, "old");
                    else if (!failed)
                        EXPECT_EQ(text, "new text!");
                    else  // the change failed, and the table was stored as it stood then
                        EXPECT_TRUE(text == "old" || text == "new text!") << text;
                    if (!stored) {
                        EXPECT_EQ(files.contents("W.DBF"), table);
                    }
                    if (!keep) {
                        EXPECT_EQ(files.contents("W.DBT"), memo) << "a dropped change reached the memo file";
                    }
                }
}

// A writer's temporary or lock file left by a run that was killed is never
// opened as a table, by its own name or by one in another letter case.
TEST(Engine, WorkFilesAreNeverTakenForTables) {
    TempDir dir;
    for (const char* left : {".T.DBF.tavtmp-Ab12Cd", ".T.DBF.tavlock"}) dir.write(left, entries().bytes());
    xbase::Session session;
    for (const char* name : {".T.DBF.tavtmp-Ab12Cd", ".t.dbf.TAVTMP-AB12CD", ".T.DBF.tavlock", ".T.DBF.TAVLOCK"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openFailure(session, dir.str() + "/" + name).text, dir.str() + "/" + name + " cannot be opened.");
    }
    const std::pair<const char*, bool> names[] = {
        {"._GSET.DBF.tavtmp-x1Y2z3", true},
        {"CTL/._GSET.DBF.tavlock", true},
        {"CTL\\.A.DBF.TAVTMP-1", true},
        {"_GSET.DBF", false},
        {".tavtmp-/X.DBF", false},
        {".profile", false},
        {"X.DBF.tmp", false},
        {".tavlock", false},
    };
    for (const auto& [name, work] : names) EXPECT_EQ(xbase::isWorkFileName(name), work) << name;
    EXPECT_EQ(xbase::temporaryFileName("CTL/_GSET.DBF", "AbC123"), "CTL/._GSET.DBF.tavtmp-AbC123");
    EXPECT_EQ(xbase::lockFileName("_GSET.DBF"), "._GSET.DBF.tavlock");
}

}  // namespace
