/*
 * Builds xBase table files byte by byte for tests, and writes small host trees from them. A Dbf
 * holds field specs and record texts. bytes() sizes the image from headerLength() and
 * recordLength(), then lays out the header, the field descriptors, the 0x0D mark, each record
 * behind its deletion flag and, optionally, the end mark. The host helpers fill Dbf values with
 * profile, area and directory fields, and the write functions store their bytes in a TempDir under
 * fixed paths. settingsfile builds the one-record settings table and reads its path field back
 * from a file's bytes.
 */
#include "tests/support/fixtures.h"

#include <cstdlib>
#include <filesystem>

#include "base/errors.h"

namespace fixtures {

// Only DataError is caught; any other exception propagates. An action that returns normally yields
// the marker text instead.
std::string dataErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const DataError& e) {
        return e.text();
    }
    return "(no DataError)";
}

std::size_t Dbf::recordLength() const {
    // Starts at 1 for the deletion flag byte. Fields C(8) and N(4) give 1 + 8 + 4 = 13; with
    // wideCharacters, a C(10) field with decimals 1 adds 10 + 256 = 266.
    std::size_t n = 1;
    for (const auto& f : fields) n += f.length + (wideCharacters && f.type == 'C' ? 256u * f.decimals : 0u);
    return n;
}

// 32 bytes of main header, 32 per descriptor, one terminator, plus 263 for Visual FoxPro. Two
// fields give 32 + 64 + 1 = 97, the same as settingsfile::kRecordAt.
std::size_t Dbf::headerLength() const { return 32 + 32 * fields.size() + 1 + (visualFox ? 263 : 0); }

Bytes Dbf::bytes() const {
    // The header region starts zero-filled, so every byte not set below stays 0.
    Bytes out(headerLength(), 0);
    out[0] = version;
    out[1] = 124, out[2] = 6, out[3] = 15;  // 2024-06-15
    // A non-negative override is written instead of the real count, so the header can disagree
    // with the records that follow. Negative values keep the real size.
    const std::uint32_t count = recordCountOverride >= 0 ? static_cast<std::uint32_t>(recordCountOverride)
                                                         : static_cast<std::uint32_t>(records.size());
    // Little-endian over bytes 4 to 7: a count of 300 gives 0x2C, 0x01, 0, 0.
    for (unsigned i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    out[8] = static_cast<std::uint8_t>(headerLength()), out[9] = static_cast<std::uint8_t>(headerLength() >> 8);
    out[10] = static_cast<std::uint8_t>(recordLength()), out[11] = static_cast<std::uint8_t>(recordLength() >> 8);
    out[28] = flags;
    out[29] = languageDriver;
    // Displacements inside a record start at 1, after the deletion flag. Only Visual FoxPro
    // descriptors carry them.
    std::size_t offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint8_t* d = out.data() + 32 + 32 * i;
        // Names are cut at 11 characters; shorter ones keep the zero fill after them.
        for (std::size_t c = 0; c < fields[i].name.size() && c < 11; ++c)
            d[c] = static_cast<std::uint8_t>(fields[i].name[c]);
        d[11] = static_cast<std::uint8_t>(fields[i].type);
        if (visualFox)
            for (int b = 0; b < 4; ++b) d[12 + b] = static_cast<std::uint8_t>(offset >> (8 * b));
        d[16] = fields[i].length;
        d[17] = fields[i].decimals;
        offset += fields[i].length;
    }
    // The descriptor terminator follows the last descriptor directly, before any Visual FoxPro
    // area.
    out[32 + 32 * fields.size()] = 0x0D;
    for (std::size_t r = 0; r < records.size(); ++r) {
        // Rows beyond the end of deleted count as live.
        out.push_back(r < deleted.size() && deleted[r] ? '*' : ' ');
        // Each text is padded or cut to the record length minus the flag byte, so a short text
        // never shifts later records.
        std::string text = pad(records[r], recordLength() - 1);
        out.insert(out.end(), text.begin(), text.end());
    }
    // Without the end marker, the file stops right after the last record.
    if (endMarker) out.push_back(0x1A);
    return out;
}

// Cuts first, then pads with spaces: pad("AB", 4) is "AB  " and pad("ABCDEF", 4) is "ABCD".
std::string pad(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string corpusDirectory() {
    // Beside the project, or where TAV_DBF_CORPUS names it.
    std::vector<std::string> candidates = {TAV_SOURCE_DIR "/../shared/dbf-corpus"};
    // The named directory is tried before the one beside the source tree. The first that exists
    // wins and is made canonical; if none exists, the result is an empty string.
    if (const char* named = std::getenv("TAV_DBF_CORPUS")) candidates.insert(candidates.begin(), named);
    for (const auto& candidate : candidates)
        if (std::filesystem::is_directory(candidate)) return std::filesystem::canonical(candidate).string();
    return {};
}

}  // namespace fixtures

namespace host {

fixtures::Dbf profile(const std::vector<std::pair<std::string, std::string>>& rows) {
    fixtures::Dbf t;
    t.fields = {{"AREADESC", 'C', 12}, {"FILEAREA", 'C', 8}};
    // Each record is 12 + 8 = 20 characters, matching the two field lengths.
    for (const auto& [desc, area] : rows) t.records.push_back(fixtures::pad(desc, 12) + fixtures::pad(area, 8));
    return t;
}

fixtures::Dbf area(const std::vector<std::pair<std::string, std::string>>& rows) {
    fixtures::Dbf t;
    t.fields = {{"DIRFILE", 'C', 8}, {"DIRDESC", 'C', 8}};
    for (const auto& [dir, desc] : rows) t.records.push_back(fixtures::pad(dir, 8) + fixtures::pad(desc, 8));
    return t;
}

fixtures::Dbf directory(const std::vector<Entry>& entries) {
    fixtures::Dbf t;
    t.fields = {{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'N', 10}};
    for (const auto& e : entries) {
        // SIZE is right-aligned in 10 by leading spaces, so "25" becomes eight spaces then "25". A
        // longer text keeps only its first 10 characters.
        t.records.push_back(fixtures::pad(e.type, 2) + fixtures::pad(e.date, 8) +
                            std::string(10 - std::min<std::size_t>(10, e.size.size()), ' ') + e.size.substr(0, 10));
        // Filled in step with records, so each entry's flag lines up with its row.
        t.deleted.push_back(e.deleted);
    }
    return t;
}

// The usual host: profile MAIN with two areas, the second one missing.
void writeUsualHost(const fixtures::TempDir& dir) {
    // Each table is written as its whole byte image, under a path relative to dir.
    auto write = [&](const std::string& path, const fixtures::Dbf& table) { dir.write(path, table.bytes()); };
    // The second row names area GONE, and no area table is written for it.
    write("CTL/PROFILES/MAIN.DBF", profile({{"First area", "AREA1"}, {"Second", "GONE"}}));
    // The two directories of AREA1 get their tables under DIRFILES/1 and DIRFILES/h below.
    write("AREAS/AREA1.DBF", area({{"FILES001", "Uploads"}, {"ABCDEFGH", "Games"}}));
    write("DIRFILES/1/FILES001.DBF", directory({
                                         {"01", "19950101", "100"},
                                         {"10", "19941231", "25"},       // not counted
                                         {"01", "", "25.9"},             // decimals dropped, no date
                                         {" 1", "19941231", ""},         // blank size
                                         {"01", "20000101", "5", true},  // deleted rows count too
                                     }));
    // Stored in lower case, as copied from some DOS machines.
    write("DIRFILES/h/abcdefgh.dbf", directory({{"01", "19950102", "3000000000"}, {"01", "19941231", "1"}}));
}

// Profile MAIN whose tables fail at every level.
void writeFailingHost(const fixtures::TempDir& dir) {
    auto write = [&](const std::string& path, const fixtures::Dbf& table) { dir.write(path, table.bytes()); };
    write("CTL/PROFILES/MAIN.DBF", profile({{"Nodesc", "NODESC"}, {"Bad dirs", "BADDIRS"}}));
    // An area table without DIRDESC: its first directory is walked, then the
    // area ends without a total, but its counts reach the grand total.
    fixtures::Dbf nodesc;
    nodesc.fields = {{"DIRFILE", 'C', 8}};
    // Only FILES001 gets a directory table below; FILES002 has none.
    nodesc.records = {"FILES001", "FILES002"};
    write("AREAS/NODESC.DBF", nodesc);
    write("DIRFILES/1/FILES001.DBF", directory({{"01", "19950101", "7"}}));
    // Directories: one without DATE, one named too short, one with a narrow
    // ENTRYTYPE, one with a character DATE, one with a logical SIZE.
    write("AREAS/BADDIRS.DBF", area({{"NODATE01", "nodate"},
                                     {"ABC", "short"},
                                     {"NARROW01", "narrow"},
                                     {"CHRDATE1", "chrdate"},
                                     {"LOGICAL1", "logical"}}));
    fixtures::Dbf nodate;
    nodate.fields = {{"ENTRYTYPE", 'C', 2}, {"SIZE", 'N', 4}};
    // Each record is ENTRYTYPE followed by SIZE right-aligned in 4: "01" then "   3".
    nodate.records = {"01   3", "01   4"};
    write("DIRFILES/1/NODATE01.DBF", nodate);
    fixtures::Dbf narrow;
    narrow.fields = {{"ENTRYTYPE", 'C', 1}, {"DATE", 'D', 8}, {"SIZE", 'N', 4}};
    // A single record of 1 + 8 + 4 = 13 characters.
    narrow.records = {"119950101   9"};
    write("DIRFILES/1/NARROW01.DBF", narrow);
    fixtures::Dbf chrdate;
    chrdate.fields = {{"ENTRYTYPE", 'C', 2}, {"DATE", 'C', 8}, {"SIZE", 'N', 4}};
    chrdate.records = {"0119950101   2"};
    write("DIRFILES/1/CHRDATE1.DBF", chrdate);
    fixtures::Dbf logical;
    logical.fields = {{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'L', 1}};
    // The SIZE bytes are Y, T, N, an unset '?' and a lower-case y.
    logical.records = {"0119950101Y", "0119950101T", "0119950101N", "0119950101?", "0119950101y"};
    write("DIRFILES/1/LOGICAL1.DBF", logical);
}

}  // namespace host

namespace settingsfile {

std::vector<fixtures::FieldSpec> fields() {
    // The order of the two fields fixes kPathAt: 97 + 1 + 6 = 104.
    return {{"REVISION", 'N', kRevisionWidth, 3}, {"TAVSETPATH", 'C', kPathWidth}};
}

fixtures::Dbf table(const std::string& path, const std::string& revision) {
    fixtures::Dbf t;
    t.fields = fields();
    // The single record is the revision padded to 6 followed by the path padded to 45, 51
    // characters in all.
    t.records = {fixtures::pad(revision, kRevisionWidth) + fixtures::pad(path, kPathWidth)};
    return t;
}

std::string storedPath(const fixtures::Bytes& file) {
    // A file shorter than kPathAt + kPathWidth (149 bytes) yields a description such as "(a file
    // of 40 bytes)". Otherwise the result is the 45 path bytes, trailing spaces included.
    if (file.size() < kPathAt + kPathWidth) return "(a file of " + std::to_string(file.size()) + " bytes)";
    return std::string(file.begin() + kPathAt, file.begin() + kPathAt + kPathWidth);
}

}  // namespace settingsfile
