#pragma once
// Test fixtures: xBase files and small host trees written byte by byte,
// independent of the engine under test.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tempdir.h"

namespace fixtures {

// The text of the DataError the action throws, or "(no DataError)".
std::string dataErrorText(const std::function<void()>& action);

struct FieldSpec {
    std::string name;
    char type;
    std::uint8_t length;
    std::uint8_t decimals = 0;
};

// A table as its bytes: header, descriptors, 0x0D, records, 0x1A. Records
// are given as their text without the deletion flag, which `deleted` sets.
struct Dbf {
    std::uint8_t version = 0x03;
    std::vector<FieldSpec> fields;
    std::vector<std::string> records;
    std::vector<bool> deleted;
    std::uint8_t flags = 0;           // header byte 28
    std::uint8_t languageDriver = 0;  // header byte 29: the code page of its texts
    bool visualFox = false;           // 263-byte backlink, displacements
    bool wideCharacters = false;      // a 'C' field's decimals are its length's high byte
    bool endMarker = true;
    std::int64_t recordCountOverride = -1;  // header's record count, when not the real one

    Bytes bytes() const;
    std::size_t recordLength() const;
    std::size_t headerLength() const;
};

// Turns CCYYMMDD etc. into fixed-width record text: pads or cuts to width.
std::string pad(const std::string& text, std::size_t width);

// Directory holding the shared sample tables, or empty when it is absent.
std::string corpusDirectory();

}  // namespace fixtures

// The program's settings table (CTL/_GSET.DBF) as it lays it out, named
// here once for every test: REVISION N(6,3), then TAVSETPATH C(45), in one
// record.
namespace settingsfile {

inline constexpr std::uint8_t kRevisionWidth = 6;
inline constexpr std::uint8_t kPathWidth = 45;
// Where the record starts in the file (header and two field descriptors
// and their end mark), and where its fields start in it (after the
// deletion flag).
inline constexpr std::size_t kRecordAt = 32 + 2 * 32 + 1;
inline constexpr std::size_t kRevisionAt = kRecordAt + 1;
inline constexpr std::size_t kPathAt = kRevisionAt + kRevisionWidth;
// The whole file: the record and the end mark.
inline constexpr std::size_t kFileSize = kPathAt + kPathWidth + 1;

// The two fields as the program makes them.
std::vector<fixtures::FieldSpec> fields();

// A settings table holding `path` (padded or cut to kPathWidth) and
// `revision` (its kRevisionWidth characters), as the program would write it.
fixtures::Dbf table(const std::string& path = "", const std::string& revision = " 1.000");

// The TAVSETPATH bytes of a settings table's file (kPathWidth of them).
std::string storedPath(const fixtures::Bytes& file);

}  // namespace settingsfile

// A host's tables with the fields the report reads: profile, area and
// directory tables.
namespace host {

struct Entry {
    std::string type;  // ENTRYTYPE, 2 characters
    std::string date;  // DATE, CCYYMMDD or blanks
    std::string size;  // SIZE, right-aligned in 10
    bool deleted = false;
};

fixtures::Dbf profile(const std::vector<std::pair<std::string, std::string>>& rows);  // AREADESC, FILEAREA
fixtures::Dbf area(const std::vector<std::pair<std::string, std::string>>& rows);     // DIRFILE, DIRDESC
fixtures::Dbf directory(const std::vector<Entry>& entries);

// The hosts the report tests share, written into `dir`: the usual one
// (profile MAIN, an area with two directories, an area whose table is
// missing) and one whose tables fail at every level.
void writeUsualHost(const fixtures::TempDir& dir);
void writeFailingHost(const fixtures::TempDir& dir);

}  // namespace host
