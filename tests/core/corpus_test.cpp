// Every table of the shared sample corpus, read by the engine and compared
// field by field with an independent reader (python3-dbfread).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/errors.h"
#include "table/database.h"
#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"
#include "xbase/engine.h"

namespace {

const char* kPython = "/usr/bin/python3";

bool readerAvailable() {
    return std::filesystem::exists(kPython) && fixtures::run({kPython, "-c", "import dbfread"}).status == 0;
}

std::string hex(const char* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t')) parts.push_back(part);
    if (!line.empty() && line.back() == '\t') parts.emplace_back();
    return parts;
}

std::vector<std::string> corpusTables() {
    std::vector<std::string> tables;
    const std::string dir = fixtures::corpusDirectory();
    if (dir.empty()) return tables;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(toupper(c));
        if (ext == ".DBF") tables.push_back(entry.path().string());
    }
    std::sort(tables.begin(), tables.end());
    return tables;
}

// dBase II and dBase 7 tables are refused; everything else must open.
bool refused(const std::string& path) {
    const auto bytes = fixtures::readFile(path);
    return !bytes.empty() && (bytes[0] == 0x02 || bytes[0] == 0x8C);
}

// The engine's record numbers in the reader's order: live ones first, then
// deleted. The reader passes over records whose flag is neither blank nor '*'
// (mazovia.dbf has 0x00); the engine visits them like the others.
std::vector<unsigned long> readerOrder(xbase::Table& engine) {
    std::vector<unsigned long> order;
    for (const char flag : {' ', '*'}) {
        for (engine.first(); !engine.eof(); engine.skip(1))
            if (engine.recordData()[0] == flag) order.push_back(engine.recNo());
    }
    return order;
}

// A field's description, name, type, width and decimals, against the
// reader's FIELD line.
void compareField(const xbase::Field& field, const std::vector<std::string>& parts) {
    EXPECT_EQ(hex(field.name().data(), field.name().size()), parts[1]);
    EXPECT_EQ(std::string(1, field.type()), parts[2] == "F" ? "N" : parts[2]);
    EXPECT_EQ(std::to_string(field.length()), parts[3]);
    EXPECT_EQ(std::to_string(field.decimals()), parts[4]);
}

// A memo's text against the reader's, given in hex.
void compareMemo(xbase::Field* field, int version, const std::string& typed) {
    MemoField memo(field);
    try {
        const std::string text(memo.data(), memo.len());
        if (version == 0x8B) {
            // dBase IV counts the 8-byte block header in a memo's length;
            // the reference reader reads that many bytes of text, then cuts
            // at 0x1F, so it shows what follows the text in the block. Ours
            // is the start.
            EXPECT_EQ(typed.substr(0, 2 * text.size()), hex(text.data(), text.size()));
            EXPECT_LE(typed.size(), 2 * text.size() + 16);
        } else {
            EXPECT_EQ(hex(text.data(), text.size()), typed);
        }
    } catch (const DataError& e) {
        // The reader was told to ignore a missing memo file.
        EXPECT_EQ(typed, "");
        EXPECT_NE(e.text().find(" cannot be opened."), std::string::npos) << e.text();
    }
}

// A value of the current record, its stored bytes and its typed reading,
// against the reader's VAL line ("-": no typed reading to compare).
void compareValue(xbase::Field* field, int version, const std::string& stored, const std::string& typed) {
    DataField value(field);
    EXPECT_EQ(hex(value.data(), value.len()), stored);
    if (typed == "-") return;
    switch (value.type()) {
    case 'N':
        EXPECT_EQ(value.asDouble(), typed == "None" ? 0.0 : std::strtod(typed.c_str(), nullptr));
        break;
    case 'D': {
        CalDate date;
        value.toDate(date);
        if (typed == "None") {
            EXPECT_FALSE(date.valid());
        } else {
            char iso[16];
            std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", date.year(), date.month(), date.day());
            EXPECT_EQ(iso, typed);
        }
        break;
    }
    case 'L':
        EXPECT_EQ(value.isTrue(), typed == "True");
        break;
    case 'M':
        compareMemo(field, version, typed);
        break;
    default:
        break;
    }
}

// Reads the table with the reference reader and compares every record and
// field with what the engine and the field values make of it.
void compareWithReader(const std::string& path, EngineSession& session) {
    const std::string script = std::string(TAV_SOURCE_DIR) + "/tests/core/dbfread_dump.py";
    const std::string dump = fixtures::run({kPython, script, path}).out;
    ASSERT_FALSE(dump.empty());

    // The engine's table, read through the field values.
    xbase::Table* opened = session.engine().open(path);
    ASSERT_NE(opened, nullptr);
    xbase::Table& engine = *opened;
    const std::vector<unsigned long> order = readerOrder(engine);

    std::istringstream lines(dump);
    std::string line;
    int fieldNumber = 0;
    int valueNumber = 0;
    size_t recordIndex = 0;
    while (std::getline(lines, line)) {
        const auto parts = split(line);
        if (parts[0] == "FIELD") {
            const xbase::Field* field = engine.field(++fieldNumber);
            ASSERT_NE(field, nullptr);
            compareField(*field, parts);
        } else if (parts[0] == "REC") {
            ASSERT_LT(recordIndex, order.size());
            engine.first();
            engine.skip(static_cast<long>(order[recordIndex++]) - 1);
            EXPECT_EQ(engine.deleted(), parts[1] == "1");
            valueNumber = 0;
        } else if (parts[0] == "VAL") {
            ASSERT_EQ(parts.size(), 4u) << line;
            xbase::Field* field = engine.field(++valueNumber);
            ASSERT_NE(field, nullptr);
            SCOPED_TRACE("record " + std::to_string(engine.recNo()) + " field " + field->name());
            compareValue(field, engine.version(), parts[2], parts[3]);
        }
    }
    EXPECT_EQ(recordIndex, order.size());
    EXPECT_EQ(session.engine().close(opened), xbase::Closed::done);
}

TEST(Corpus, EveryTableOpensOrIsRefusedCleanly) {
    const auto tables = corpusTables();
    if (tables.empty()) TAV_SKIP("dbf-corpus", "the sample table folder ../shared/dbf-corpus is absent");
    EngineSession session;
    for (const auto& path : tables) {
        SCOPED_TRACE(path);
        DataBase table(path, session);
        if (refused(path)) {
            try {
                table.open();
                ADD_FAILURE() << "opened a table that should be refused";
            } catch (const DataError& e) {
                EXPECT_EQ(e.text(), path + " cannot be opened.");
            }
            continue;
        }
        ASSERT_NO_THROW(table.open());
        unsigned long records = 0;
        while (!table.eof()) {
            ++records;
            table.skip(1);
        }
        EXPECT_EQ(records, table.recCount());
        table.close();
    }
    EXPECT_EQ(session.engine().openTables(), 0u);
}

TEST(Corpus, FieldsReadAsAnIndependentReaderReadsThem) {
    const auto tables = corpusTables();
    if (tables.empty()) TAV_SKIP("dbf-corpus", "the sample table folder ../shared/dbf-corpus is absent");
    if (!readerAvailable()) TAV_SKIP("dbfread", "python3-dbfread is not installed (tools/deps.sh installs it)");
    EngineSession session;
    for (const auto& path : tables) {
        if (refused(path)) continue;
        SCOPED_TRACE(path);
        compareWithReader(path, session);
    }
}

TEST(Corpus, CreatedTablesReadAsTheReaderReadsThem) {
    if (!readerAvailable()) TAV_SKIP("dbfread", "python3-dbfread is not installed (tools/deps.sh installs it)");
    fixtures::TempDir dir;
    EngineSession session;
    DataBase table(dir.str() + "/MADE", session);
    table.addField("NAME", 'C', 10, 0);
    table.addField("AMOUNT", 'N', 8, 2);
    table.addField("DAY", 'D', 8, 0);
    table.addField("FLAG", 'L', 1, 0);
    table.create();
    for (int i = 0; i < 3; ++i) {
        table.appendBlank();
        if (i == 2) break;  // the last record stays blank
        table.field("NAME").assign(i == 0 ? "first" : "second one");
        table.field("AMOUNT").assignNumber(i == 0 ? 12.5 : -3.25);
        table.field("DAY").assign(i == 0 ? "01/31/95" : "19991231");
        table.field("FLAG").assign(i == 0 ? "T" : "N");
    }
    table.close();
    compareWithReader(dir.str() + "/MADE.DBF", session);
}

}  // namespace
