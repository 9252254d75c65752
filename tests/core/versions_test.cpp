// Tables of more writers, told apart by their version byte, read through the
// table handle: those with the dBase III layout of header and fields read
// like any other, with their memo file where its format is known; a header
// layout the engine does not know fails to open.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "base/errors.h"
#include "table/database.h"
#include "table/datfield.h"
#include "tests/support/fixtures.h"
#include "xbase/header.h"

namespace {

using fixtures::Bytes;
using fixtures::Dbf;
using fixtures::TempDir;

using fixtures::dataErrorText;

// A dBase IV memo file holding `text` in block 1 (blocks of 512 bytes).
Bytes dbt4(const std::string& text) {
    Bytes b(512, 0);
    b[0] = 2;
    b[21] = 2;  // block size 512, little-endian at 20
    Bytes block = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
    block[4] = static_cast<std::uint8_t>(text.size() + 8);
    block.insert(block.end(), text.begin(), text.end());
    block.resize(512, 0);
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

Dbf entries(std::uint8_t version) {
    Dbf t;
    t.version = version;
    t.fields = {{"ENTRYTYPE", 'C', 2}, {"SIZE", 'N', 6}, {"NOTES", 'M', 10}};
    t.records = {"01   100         1", "11    25          "};
    return t;
}

TEST(Versions, ReadsTheTablesOfMoreWriters) {
    struct Case {
        const char* what;
        std::uint8_t version;
        bool memoFile;            // a DBT file beside the table
        const char* memoMessage;  // reading the memo of record 1: empty when it reads
    };
    const Case cases[] = {
        {"dBase IV SQL table", 0x43, true, ""},
        {"dBase IV SQL system table", 0x63, true, ""},
        {"dBase IV SQL table with memo", 0xCB, true, ""},
        {"dBase IV SQL table with memo (0x8E)", 0x8E, true, ""},
        {"dBase IV SQL table, memo file missing", 0xCB, false, "/T.DBT cannot be opened."},
        // SIX keeps memos in an SMT file, a format not read: the DBT beside
        // it is not taken for it.
        {"Clipper SIX", 0xE5, true, "/T.SMT cannot be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        EngineSession session;
        dir.write("T.DBF", entries(c.version).bytes());
        if (c.memoFile) dir.write("T.DBT", dbt4("a note"));
        DataBase table(dir.str() + "/T", session);
        ASSERT_EQ(dataErrorText([&] { table.open(); }), "(no DataError)");
        long total = 0;
        int files = 0;
        for (; !table.eof(); table.skip(1)) {
            total += table.field("SIZE").asLong();
            files += table.field("ENTRYTYPE").charAt(1) == '1';
        }
        EXPECT_EQ(total, 125);
        EXPECT_EQ(files, 2);
        table.open();
        MemoField notes(table.field("NOTES"));
        const std::string memo = dataErrorText([&] { EXPECT_EQ(notes.text(), "a note"); });
        if (*c.memoMessage == '\0')
            EXPECT_EQ(memo, "(no DataError)");
        else
            EXPECT_EQ(memo, dir.str() + c.memoMessage);
        table.close();
    }
}

TEST(Versions, UnknownHeaderLayoutsAreNotOpened) {
    // dBase 7 (0x04, 0x8C) has 48-byte field descriptors; the others are no
    // table version at all.
    for (const std::uint8_t version : std::initializer_list<std::uint8_t>{0x00, 0x04, 0x8C, 0xE6, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(version));
        TempDir dir;
        EngineSession session;
        dir.write("T.DBF", entries(version).bytes());
        DataBase table(dir.str() + "/T", session);
        EXPECT_EQ(dataErrorText([&] { table.open(); }), dir.str() + "/T.DBF cannot be opened.");
        EXPECT_EQ(session.engine().openTables(), 0u);
    }
}

TEST(Versions, LanguageDriverBytesNameTheirCodePages) {
    const std::pair<int, int> cases[] = {
        {0x01, 437}, {0x02, 850}, {0x03, 1252}, {0x64, 852},  {0x65, 866},  {0x66, 865},  {0x67, 861},
        {0x6A, 737}, {0x6B, 857}, {0xC8, 1250}, {0xC9, 1251}, {0xCB, 1253}, {0xCA, 1254}, {0x26, 866},
        {0x00, 0},   {0x68, 0},   {0x69, 0},    {0xF0, 0},    {0xFF, 0},
    };
    for (const auto& [id, codePage] : cases)
        EXPECT_EQ(xbase::codePageOfLanguageDriver(static_cast<std::uint8_t>(id)), codePage) << id;
}

}  // namespace
