#pragma once
// The header of a table file: a fixed part of 32 bytes, then a descriptor of
// 32 bytes for every field up to a 0x0D byte. Its layout is held here as
// data; a header is read into named values and checked whole when a table is
// opened, and made here for a new table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/fielddef.h"
#include "xbase/fieldtype.h"
#include "xbase/io.h"
#include "xbase/memo.h"

namespace xbase {

namespace layout {
// The fixed part.
constexpr std::size_t kVersion = 0;
constexpr std::size_t kUpdated = 1;        // year - 1900, month, day
constexpr std::size_t kRecordCount = 4;    // 32 bits
constexpr std::size_t kHeaderLength = 8;   // 16 bits: the first record's offset
constexpr std::size_t kRecordLength = 10;  // 16 bits, the deletion flag included
constexpr std::size_t kFlags = 28;         // bit 0: a production index
constexpr std::size_t kLanguageDriver = 29;
constexpr std::size_t kFixedSize = 32;
// What is rewritten when a table changes: version, date and record count.
constexpr std::size_t kStampSize = 8;
// A field descriptor.
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kFieldName = 0;  // up to 11 bytes, ended by a zero byte
constexpr std::size_t kFieldNameSize = 11;
constexpr std::size_t kFieldType = 11;
constexpr std::size_t kFieldDisplacement = 12;  // 32 bits, Visual FoxPro: the field's place in the record
constexpr std::size_t kFieldLength = 16;
constexpr std::size_t kFieldDecimals = 17;
// Single bytes.
constexpr std::uint8_t kTerminator = 0x0D;
constexpr std::uint8_t kEndOfFile = 0x1A;
}  // namespace layout

// Where a writer keeps memo texts: a file beside the table with this
// extension, in a format this engine reads or not (then the table is read as
// one without a memo file).
struct MemoFile {
    const char* extension = nullptr;  // null: none
    MemoKind kind = MemoKind::DBase3;
    bool readable = false;
};

// What the version byte tells of a table whose header this engine reads.
struct Version {
    std::uint8_t byte = 0;
    bool visualFox = false;  // binary memo block numbers, field displacements
    MemoFile memo[2];        // looked for in this order
};

// The version of that byte; null when the header layout is not one this
// engine reads.
const Version* findVersion(std::uint8_t byte);

// The code page a table's language-driver byte (header offset 29) names, as
// dBase, FoxPro and Visual FoxPro number them; 0 when it names none that the
// program reads texts in (0 itself means the table does not say).
int codePageOfLanguageDriver(std::uint8_t languageDriver);

// A field as its descriptor gives it, with its place in the record.
struct FieldLayout {
    std::string name;  // as stored, trailing blanks left out
    char type = 'C';   // upper case
    std::size_t length = 0;
    int decimals = 0;
    std::size_t offset = 0;
};

struct TableHeader {
    const Version* version = nullptr;
    bool hasIndex = false;
    std::uint8_t languageDriver = 0;  // the code page of the texts; 0: not set
    std::uint32_t headerLength = 0;
    std::size_t recordLength = 0;
    // The records the header counts.
    std::uint32_t recordCount = 0;
    // The complete records the file holds, at most those the header counts.
    std::uint32_t presentCount = 0;
    std::vector<FieldLayout> fields;
};

// The header length the fixed part at `fixed` declares.
std::uint32_t declaredHeaderLength(const std::uint8_t* fixed);

// Reads the header at `h`, the first bytes of a file of `fileSize` bytes (the
// whole header length it declares is there), and checks it. False when it is
// not a table this engine reads; `problem` then says why in numbers where
// its sizes or its fields cannot describe the file, and is left as it is where
// the file is no table at all. Every size and offset comes from the header.
bool readHeader(const std::uint8_t* h, std::uint64_t fileSize, TableHeader& out, std::string& problem);
// The part of readHeader that reads and checks the values of the fixed part
// (the version, the flags, the counts and lengths) against the file's size;
// the fields are left as they are.
bool readFixedPart(const std::uint8_t* h, std::uint64_t fileSize, TableHeader& out, std::string& problem);
// Whether the header at `h` (its whole declared length there) describes the
// same fields as `other`, a header readHeader took: the same version, header
// and record lengths and field descriptors. Its fields are then those of
// `other`, checked already; only readFixedPart is left to do.
bool sameFieldLayout(const std::uint8_t* h, const std::uint8_t* other);

// Why a header declaring `headerLength` bytes cannot be the header of a file
// of `fileSize` bytes; empty when it can.
std::string headerLengthProblem(std::uint32_t headerLength, std::uint64_t fileSize);

// The complete records of `recordLength` bytes a file of `fileSize` bytes
// holds behind a header of `headerLength`, at most `counted`.
std::uint32_t recordsPresent(std::uint64_t fileSize, std::uint32_t headerLength, std::size_t recordLength,
                             std::uint32_t counted);

// What is wrong with a file that holds fewer records than its header counts,
// in numbers: "the header counts 5 records of 39 bytes; the file holds 4".
std::string shortfallProblem(std::uint32_t counted, std::size_t recordLength, std::uint32_t present);

// The record of a table of that header with every field blank.
std::vector<std::uint8_t> blankRecord(const TableHeader& header);

// Writes the version, today's date and the record count, the first
// kStampSize bytes of a header, at `head`.
void stampHeader(std::uint8_t* head, std::uint8_t version, std::uint32_t recordCount);

// The header (with the end-of-file byte after it) of a new, empty dBase III
// table with those fields; with a memo field the version announces a DBT
// file. On a definition no such table can hold, `problem` says why (to follow
// the table's name) and the result is empty.
std::vector<std::uint8_t> newHeader(const std::vector<FieldDef>& definitions, bool& memo, std::string& problem);

}  // namespace xbase
