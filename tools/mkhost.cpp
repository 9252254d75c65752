// tavstat-mkhost: writes a sample host below a directory, with profile, area
// and directory tables in the host's layout, for trying and checking reports.
//
// The tables are written here byte by byte, without the program's own xBase
// engine, so that a sample host is also an independent check on that engine.
// Everything follows from the seed: the same arguments give the same bytes.

#include "base/errors.h"
#include "base/system.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Printed for --help and appended to every usage error.
constexpr const char* usageText =
    "usage: tavstat-mkhost <dir> [--seed N] [--areas A] [--dirs D] [--entries E] "
    "[--profile NAME] [--summary]\n"
    "       tavstat-mkhost --help";

// ---------------------------------------------------------------------------
// Random numbers: splitmix64, one independent stream per table.

class SplitMix64 {
public:
    // The whole generator is this one 64-bit word, so equal seeds give equal sequences.
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

    // Each call adds a fixed odd constant to the state, so the state runs through all 2^64 values
    // before it repeats. The sum is then mixed with two multiply-xorshift rounds; the mixing never
    // feeds back into the state.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A number in [0, n); n > 0. The slight bias of the modulo does not matter here.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

    // True with a chance of about 1 in n; n = 1 is always true.
    bool oneIn(std::uint32_t n) { return below(n) == 0; }

private:
    std::uint64_t state_;
};

// One output of a generator seeded with v, used as a 64-bit hash of v.
std::uint64_t mix(std::uint64_t v) { return SplitMix64(v).next(); }

// The stream of one table (or of the run-wide choices, kind 0).
SplitMix64 streamFor(std::uint64_t seed, std::uint64_t kind, std::uint64_t area, std::uint64_t dir) {
    // The kind goes above bit 48 and the area above bit 24, with the directory in the low bits.
    // Areas and directories are at most 999, so these never overlap. A table's stream therefore
    // depends only on the seed and its own key. Changing --entries, for instance, leaves every
    // area table the same.
    return SplitMix64(mix(seed ^ mix((kind << 48) ^ (area << 24) ^ dir)));
}

// ---------------------------------------------------------------------------
// Table images.

enum class Dialect { DBase3, VisualFoxPro };

struct FieldDef {
    const char* name;
    char type;
    std::uint8_t length;
    std::uint8_t decimals;
};

// A field list with the offset of every field in the record (the deletion
// flag is byte 0, so the first field starts at 1).
class Layout {
public:
    // Offsets start at 1, and the record length is 1 plus all field lengths. The profile layout
    // gives offsets 1, 41 and 49 and length 52.
    explicit Layout(std::vector<FieldDef> fields) : fields_(std::move(fields)) {
        std::uint32_t at = 1;
        for (const FieldDef& f : fields_) {
            offsets_.push_back(at);
            at += f.length;
        }
        recordLength_ = at;
    }

    const std::vector<FieldDef>& fields() const { return fields_; }
    std::uint32_t recordLength() const { return recordLength_; }

    // A linear search by exact name. A missing name is a bug in this tool, reported as an internal
    // error.
    std::uint32_t offsetOf(std::string_view name) const {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (name == fields_[i].name) return offsets_[i];
        throw MessageError("internal: no field " + std::string(name) + " in layout");
    }

    std::uint32_t offsetAt(std::size_t i) const { return offsets_[i]; }

private:
    std::vector<FieldDef> fields_;
    std::vector<std::uint32_t> offsets_;
    std::uint32_t recordLength_ = 0;
};

struct Ymd {
    int year;
    int month;
    int day;
};

// Little-endian: low byte first. Bits above 16 are dropped.
void putLe16(char* p, std::uint32_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
}

void putLe32(char* p, std::uint32_t v) {
    putLe16(p, v & 0xFFFF);
    putLe16(p + 2, v >> 16);
}

// Builds the bytes of one table in a buffer that is reused from table to
// table, so that writing thousands of tables allocates only while the largest
// one so far grows.
class TableImage {
public:
    // The header is 32 bytes, plus 32 per field, plus the terminator, plus 263 backlink bytes for
    // Visual FoxPro. Three fields give 129 bytes, or 392 for Visual FoxPro. The buffer is filled
    // with blanks, so every record starts blank with a blank deletion flag, and one extra byte
    // holds the end mark.
    void begin(Dialect dialect, const Layout& layout, std::uint32_t records, Ymd updated) {
        const std::size_t fieldCount = layout.fields().size();
        const std::size_t backlink = dialect == Dialect::VisualFoxPro ? 263 : 0;
        headerLength_ = static_cast<std::uint32_t>(32 + 32 * fieldCount + 1 + backlink);
        recordLength_ = layout.recordLength();
        const std::size_t total = headerLength_ + static_cast<std::size_t>(records) * recordLength_ + 1;
        if (headerLength_ > 0xFFFF || recordLength_ > 0xFFFF) throw MessageError("internal: table layout too large");

        bytes_.assign(total, ' ');
        char* h = bytes_.data();
        std::memset(h, 0, headerLength_);
        // The version byte: 0x03 for a dBase III table without memo, 0x30 for Visual FoxPro.
        h[0] = static_cast<char>(dialect == Dialect::VisualFoxPro ? 0x30 : 0x03);
        // The year is stored as an offset from 1900 in one byte, followed by the month and day.
        h[1] = static_cast<char>(updated.year - 1900);
        h[2] = static_cast<char>(updated.month);
        h[3] = static_cast<char>(updated.day);
        // Record count at 4, header length at 8, record length at 10, as the dBase header lays
        // them out.
        putLe32(h + 4, records);
        putLe16(h + 8, headerLength_);
        putLe16(h + 10, recordLength_);
        if (dialect == Dialect::VisualFoxPro) h[29] = 0x01;  // code page mark: 437, the host's code page

        // Field descriptors of 32 bytes follow the 32-byte header: name at 0, type at 11, offset
        // at 12 (Visual FoxPro only), length at 16, decimals at 17.
        char* d = h + 32;
        for (std::size_t i = 0; i < fieldCount; ++i, d += 32) {
            const FieldDef& f = layout.fields()[i];
            std::memcpy(d, f.name, std::strlen(f.name));  // at most 10 characters, rest stays 0
            d[11] = f.type;
            if (dialect == Dialect::VisualFoxPro) putLe32(d + 12, layout.offsetAt(i));
            d[16] = static_cast<char>(f.length);
            d[17] = static_cast<char>(f.decimals);
        }
        *d = 0x0D;  // the backlink area after it stays zero
        // The end-of-file mark after the last record.
        bytes_[total - 1] = 0x1A;
    }

    // Record i, blank-filled and not deleted.
    char* record(std::uint32_t i) {
        // The pointer is only valid until the next begin, which refills the buffer and may
        // reallocate it.
        return bytes_.data() + headerLength_ + static_cast<std::size_t>(i) * recordLength_;
    }

    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
    std::uint32_t headerLength_ = 0;
    std::uint32_t recordLength_ = 0;
};

// ---------------------------------------------------------------------------
// Field contents.

// Left-aligned text; the rest of the field keeps its padding.
void putText(char* field, std::size_t width, std::string_view text) {
    // Longer text is cut at the width. Shorter text leaves whatever padding the field held, which
    // is blanks or, if zeroed first, zeros.
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

// Right-aligned decimal number, blanks on the left (the field is blank already).
void putNumber(char* field, std::size_t width, std::uint64_t value) {
    // Digits go in from the right, so 345 in width 6 gives three blanks then 345. A zero still
    // writes one "0". Too many digits for the width throws.
    std::size_t at = width;
    do {
        if (at == 0) throw MessageError("internal: number " + std::to_string(value) + " too wide");
        field[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
}

// Exactly the given number of digits, padded with zeros; 7 in 2 digits gives 07.
void putDigits(char* p, int digits, int value) {
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
Ymd civilFromDays(std::int64_t z) {
    // Day 0 traces as follows: z = 719468, era 4, doe 135080, yoe 369, doy 306, mp 10. That gives
    // d = 1, m = 1 and y = 369 + 1600 + 1.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return {y, m, d};
}

constexpr std::int64_t firstEntryDay = 7305;  // 1990-01-01
constexpr std::int64_t lastEntryDay = 20818;  // 2026-12-31

// Eight digits, year then month then day, as a dBase date field holds them.
void putDate(char* field, Ymd date) {
    putDigits(field, 4, date.year);
    putDigits(field + 4, 2, date.month);
    putDigits(field + 6, 2, date.day);
}

// The index of a character here is also its index in bucketName_ and bucketMade_.
constexpr std::string_view alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

constexpr std::array<std::string_view, 10> extensions = {"ZIP", "ARJ", "LZH", "TXT", "EXE",
                                                         "GIF", "ARC", "ZOO", "DOC", "RAR"};

// Words of descriptions, some with code page 437 letters.
constexpr std::array<std::string_view, 32> words = {"Games",
                                                    "Utilities",
                                                    "Graphics",
                                                    "Music",
                                                    "Text",
                                                    "Files",
                                                    "Archive",
                                                    "Shareware",
                                                    "Demos",
                                                    "Sources",
                                                    "Pascal",
                                                    "Modem",
                                                    "Door",
                                                    "Mail",
                                                    "Editors",
                                                    "Fonts",
                                                    "Misc",
                                                    "New",
                                                    "Uploads",
                                                    "Old",
                                                    "Windows",
                                                    "OS/2",
                                                    "Tools",
                                                    "Network",
                                                    "B\x81"
                                                    "cher",
                                                    "Caf\x82",
                                                    "Gr\x94\xE1"
                                                    "e",
                                                    "M\x84rz",
                                                    "Science",
                                                    "Ham Radio",
                                                    "Virus Scan",
                                                    "Sound"};

// A description of up to 40 characters: a prefix, then words while they fit.
std::size_t makeDescription(SplitMix64& rng, std::string_view prefix, char* out, std::size_t width) {
    // The prefix is cut to the width, and 1 to 5 words are drawn. The first word that no longer
    // fits ends the loop, and later words are not tried. The result is the number of bytes used.
    // "Area 12:" followed by "Games" uses 14 bytes.
    std::size_t n = std::min(prefix.size(), width);
    std::memcpy(out, prefix.data(), n);
    const std::uint32_t wanted = 1 + rng.below(5);
    for (std::uint32_t w = 0; w < wanted; ++w) {
        const std::string_view word = words[rng.below(words.size())];
        if (n + 1 + word.size() > width) break;
        out[n++] = ' ';
        std::memcpy(out + n, word.data(), word.size());
        n += word.size();
    }
    return n;
}

// ---------------------------------------------------------------------------
// Files.

class OutputFile {
public:
    // A negative descriptor means the file could not be created, and this is reported with its
    // path.
    explicit OutputFile(const fs::path& path) : path_(path) {
        fd_ = createFile(path.string());
        if (fd_ < 0) fail("cannot be created");
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // If close() was never reached, for example because a write threw, the descriptor is closed
    // here and any error is ignored.
    ~OutputFile() {
        if (fd_ >= 0) (void)closeFile(fd_);
    }

    void write(const char* data, std::size_t size) {
        // writeAll returns an error number instead of setting errno. It is copied into errno so
        // that fail can word it.
        if (const int error = writeAll(fd_, std::string_view(data, size)); error != 0) {
            errno = error;
            fail("cannot be written");
        }
    }

    void close() {
        // fd_ is cleared before closing, so the destructor will not close the descriptor a second
        // time even when this close fails and throws.
        const int fd = fd_;
        fd_ = -1;
        if (const int error = closeFile(fd); error != 0) {
            errno = error;
            fail("cannot be written");
        }
    }

private:
    [[noreturn]] void fail(const char* what) {
        throw MessageError(path_.string() + " " + what + ": " + std::strerror(errno));
    }

    fs::path path_;
    int fd_ = -1;
};

void writeTable(const fs::path& path, const TableImage& image) {
    OutputFile file(path);
    file.write(image.bytes().data(), image.bytes().size());
    file.close();
}

void makeDirectory(const fs::path& path) {
    std::error_code ec;
    // Missing parents are created, and an existing directory is not an error.
    fs::create_directories(path, ec);
    if (ec) throw MessageError(path.string() + " cannot be created: " + ec.message());
}

// Only ASCII letters change; code page 437 bytes stay as they are.
std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The name of a table file as it is stored on disk: mostly upper case as on
// DOS, sometimes all lower case, sometimes only the extension in lower case.
std::string diskTableName(SplitMix64& rng, const std::string& name, std::uint32_t lowerOneIn) {
    // A second draw happens only when the first fails. With lowerOneIn 5, about 1 in 5 names are
    // all lower case, 4 in 25 have only the extension in lower case, and the rest are upper case.
    if (rng.oneIn(lowerOneIn)) return lowerCase(name + ".DBF");
    if (rng.oneIn(lowerOneIn)) return name + ".dbf";
    return name + ".DBF";
}

// ---------------------------------------------------------------------------
// The host.

struct Options {
    // These are the defaults when an option is not given. The profile name must be a valid table
    // stem of at most 8 characters.
    fs::path dir;
    std::uint64_t seed = 1;
    std::uint32_t areas = 3;
    std::uint32_t dirs = 4;
    std::uint32_t entries = 25;
    std::string profile = "MAIN";
    bool summary = false;
    bool help = false;
};

struct Totals {
    // All rows written, deleted rows included.
    std::uint64_t entries = 0;
    // Rows whose entry type ends in '1'; size sums only their sizes.
    std::uint64_t counted = 0;
    std::uint64_t size = 0;
};

// One record per area, written to the profile table.
const Layout profileLayout({{"AREADESC", 'C', 40, 0}, {"FILEAREA", 'C', 8, 0}, {"ACCESS", 'N', 3, 0}});

// Both area layouts hold the same named fields in different orders, and the second adds FREEDL.
// Fields are therefore always found by name.
const std::array<Layout, 2> areaLayouts = {
    Layout({{"DIRFILE", 'C', 8, 0}, {"DIRDESC", 'C', 40, 0}}),
    Layout({{"DIRDESC", 'C', 40, 0}, {"DIRFILE", 'C', 8, 0}, {"FREEDL", 'L', 1, 0}}),
};

// The directory layouts differ only in field order.
const std::array<Layout, 2> directoryLayouts = {
    Layout({{"FILENAME", 'C', 12, 0},
            {"ENTRYTYPE", 'C', 2, 0},
            {"DATE", 'D', 8, 0},
            {"SIZE", 'N', 10, 0},
            {"DLCOUNT", 'N', 6, 0}}),
    Layout({{"ENTRYTYPE", 'C', 2, 0},
            {"FILENAME", 'C', 12, 0},
            {"SIZE", 'N', 10, 0},
            {"DATE", 'D', 8, 0},
            {"DLCOUNT", 'N', 6, 0}}),
};

// Offsets of the fields of one directory layout, looked up once.
struct DirectoryOffsets {
    // Each lookup throws if a layout lacks the field, so both layouts must contain all five.
    explicit DirectoryOffsets(const Layout& l)
        : fileName(l.offsetOf("FILENAME")),
          entryType(l.offsetOf("ENTRYTYPE")),
          date(l.offsetOf("DATE")),
          size(l.offsetOf("SIZE")),
          dlCount(l.offsetOf("DLCOUNT")) {}
    std::uint32_t fileName, entryType, date, size, dlCount;
};

// Entry types: most are counted ("01"), a few counted with another first
// character, the rest are other kinds of rows that the report passes over.
struct EntryType {
    // A relative weight; the nine weights below add up to 1000.
    std::uint32_t weight;
    char text[2];
};
// Out of 1000, 850 weights (800 + 30 + 20) end in '1', so about 85% of rows are counted.
constexpr std::array<EntryType, 9> entryTypes = {{
    {800, {'0', '1'}},
    {30, {' ', '1'}},
    {20, {'1', '1'}},
    {60, {'0', '0'}},
    {40, {'0', '2'}},
    {25, {'1', '0'}},
    {10, {'1', ' '}},
    {10, {' ', ' '}},
    {5, {'0', '3'}},
}};

// r falls in [0, 1000). The walk subtracts weights until r fits: r = 815 skips "01" (800) and
// lands on " 1" with 15 left. The final return is reached only if the weights add to 0.
const EntryType& pickEntryType(SplitMix64& rng) {
    std::uint32_t total = 0;
    for (const EntryType& t : entryTypes) total += t.weight;
    std::uint32_t r = rng.below(total);
    for (const EntryType& t : entryTypes) {
        if (r < t.weight) return t;
        r -= t.weight;
    }
    return entryTypes[0];
}

// About one table in three is written as Visual FoxPro.
Dialect pickDialect(SplitMix64& rng) { return rng.below(3) == 0 ? Dialect::VisualFoxPro : Dialect::DBase3; }

// Zero-padded to at least the given width. ("AREA", 7, 4) gives AREA0007; a longer number is kept
// whole.
std::string numbered(const char* prefix, std::uint32_t n, int digits) {
    std::string s(prefix);
    std::string num = std::to_string(n);
    s.append(static_cast<std::size_t>(digits) - std::min(num.size(), static_cast<std::size_t>(digits)), '0');
    return s + num;
}

class HostWriter {
public:
    // The constructor draws from run_ in a fixed order. Moving a draw would change every later
    // choice for the same seed.
    explicit HostWriter(const Options& options) : opt_(options), run_(streamFor(options.seed, 0, 0, 0)) {
        // The range is 0 to 8999 days past day 10957, so year - 1900 still fits in the header's
        // byte.
        const Ymd d = civilFromDays(10957 + run_.below(9000));  // from 2000 on
        updated_ = d;
        // Directory names on disk: each in upper or lower case, chosen once
        // for the whole host so that no name exists in two letter cases.
        ctlName_ = run_.oneIn(4) ? "ctl" : "CTL";
        profilesName_ = run_.oneIn(4) ? "profiles" : "PROFILES";
        areasName_ = run_.oneIn(4) ? "areas" : "AREAS";
        dirfilesName_ = run_.oneIn(3) ? "dirfiles" : "DIRFILES";
        for (std::size_t i = 0; i < alnum.size(); ++i) {
            const char c = alnum[i];
            // Each letter bucket is lower-cased with a chance of 1 in 3; digits stay as they are.
            bucketName_[i] = (c >= 'A' && c <= 'Z' && run_.oneIn(3)) ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }

    // Order: the root is checked and the top directories made, then the profile, then each area
    // table followed by that area's directory tables. The totals add up over every directory
    // table.
    Totals write() {
        prepareRoot();
        const fs::path profiles = opt_.dir / ctlName_ / profilesName_;
        makeDirectory(profiles);
        makeDirectory(opt_.dir / areasName_);
        makeDirectory(opt_.dir / dirfilesName_);

        writeProfile(profiles / (opt_.profile + ".DBF"));
        for (std::uint32_t a = 1; a <= opt_.areas; ++a) writeArea(a);
        return totals_;
    }

private:
    // An existing non-empty directory, or one whose contents cannot be read, is refused. A missing
    // one is created.
    void prepareRoot() {
        std::error_code ec;
        const fs::file_status st = fs::status(opt_.dir, ec);
        if (fs::exists(st)) {
            if (!fs::is_directory(st)) throw MessageError(opt_.dir.string() + " is not a directory.");
            if (!fs::is_empty(opt_.dir, ec) || ec)
                throw MessageError(opt_.dir.string() + " is not empty; give a new or empty directory.");
        }
        makeDirectory(opt_.dir);
    }

    // Area 3 gives AREA0003, which exactly fills the 8-character FILEAREA field.
    static std::string areaName(std::uint32_t a) { return numbered("AREA", a, 4); }

    // The profile's file name is always upper case with .DBF, unlike the other tables.
    void writeProfile(const fs::path& path) {
        SplitMix64 rng = streamFor(opt_.seed, 1, 0, 0);
        const Dialect dialect = pickDialect(rng);
        image_.begin(dialect, profileLayout, opt_.areas, updated_);
        const std::uint32_t descAt = profileLayout.offsetOf("AREADESC");
        const std::uint32_t areaAt = profileLayout.offsetOf("FILEAREA");
        const std::uint32_t accessAt = profileLayout.offsetOf("ACCESS");
        for (std::uint32_t a = 1; a <= opt_.areas; ++a) {
            char* r = image_.record(a - 1);
            // The description is built in a local buffer without a terminator; its length comes
            // from makeDescription.
            char desc[40];
            const std::string prefix = "Area " + std::to_string(a) + ":";
            putText(r + descAt, 40, {desc, makeDescription(rng, prefix, desc, 40)});
            // The area name is mostly stored as on disk, sometimes in lower case.
            std::string name = areaName(a);
            // About 1 in 6 stored area names are lower case, while the file on disk keeps the case
            // diskTableName picks.
            if (rng.oneIn(6)) name = lowerCase(name);
            putText(r + areaAt, 8, name);
            // The access level is 0 to 250 in steps of 10, so it always fits the 3-digit field.
            putNumber(r + accessAt, 3, 10 * rng.below(26));
        }
        writeTable(path, image_);
    }

    // "D", three digits of area, three of directory and one bucket character make 8 characters.
    // Area 2, directory 15 and bucket K give D002015K. The last character later chooses the bucket
    // directory.
    std::string directoryName(SplitMix64& rng, std::uint32_t a, std::uint32_t d) {
        // D, area number, directory number, then the bucket character.
        return numbered("D", a, 3) + numbered("", d, 3) + alnum[rng.below(alnum.size())];
    }

    // The names are drawn before the image is begun because writeDirectory needs them after this
    // table is written.
    void writeArea(std::uint32_t a) {
        SplitMix64 rng = streamFor(opt_.seed, 2, a, 0);
        const Dialect dialect = pickDialect(rng);
        const Layout& layout = areaLayouts[rng.below(2)];
        const bool zeroPadded = rng.oneIn(4);  // some writers pad texts with zero bytes

        std::vector<std::string> names;
        names.reserve(opt_.dirs);
        for (std::uint32_t d = 1; d <= opt_.dirs; ++d) names.push_back(directoryName(rng, a, d));

        image_.begin(dialect, layout, opt_.dirs, updated_);
        const std::uint32_t fileAt = layout.offsetOf("DIRFILE");
        const std::uint32_t descAt = layout.offsetOf("DIRDESC");
        for (std::uint32_t d = 1; d <= opt_.dirs; ++d) {
            char* r = image_.record(d - 1);
            // About 1 in 25 directory rows are marked deleted.
            if (rng.oneIn(25)) r[0] = '*';
            std::string stored = names[d - 1];
            // About 1 in 10 rows store the name in lower case, a different case from the file on
            // disk.
            if (rng.oneIn(10)) stored = lowerCase(stored);
            putText(r + fileAt, 8, stored);
            char desc[40];
            const std::size_t n = makeDescription(rng, "Dir " + std::to_string(d) + ":", desc, 40);
            // Zeroing the whole field first leaves zero bytes, not blanks, after the description.
            if (zeroPadded) std::memset(r + descAt, 0, 40);
            putText(r + descAt, 40, {desc, n});
            // FREEDL exists only in the second layout. It gets one of T, F, N or ?.
            if (layout.fields().size() > 2) r[layout.offsetOf("FREEDL")] = "TFN?"[rng.below(4)];
        }
        // The area table must be written before the loop below, because each writeDirectory begins
        // the shared image_ again.
        writeTable(opt_.dir / areasName_ / diskTableName(rng, areaName(a), 5), image_);

        for (std::uint32_t d = 1; d <= opt_.dirs; ++d) writeDirectory(a, d, names[d - 1]);
    }

    fs::path bucketDirectory(char bucket) {
        // The bucket always comes from alnum, through directoryName, so the index is in range.
        const std::size_t i = alnum.find(bucket);
        fs::path p = opt_.dir / dirfilesName_ / std::string(1, bucketName_[i]);
        // Each bucket directory is created once per run; bucketMade_ records which ones exist.
        if (!bucketMade_[i]) {
            makeDirectory(p);
            bucketMade_[i] = true;
        }
        return p;
    }

    void writeDirectory(std::uint32_t a, std::uint32_t d, const std::string& name) {
        // Each directory table has its own stream, keyed by area and directory, so its contents do
        // not depend on any other table.
        SplitMix64 rng = streamFor(opt_.seed, 3, a, d);
        const Dialect dialect = pickDialect(rng);
        const std::size_t layoutIndex = rng.below(2);
        const DirectoryOffsets at(directoryLayouts[layoutIndex]);
        image_.begin(dialect, directoryLayouts[layoutIndex], opt_.entries, updated_);

        for (std::uint32_t i = 0; i < opt_.entries; ++i) {
            char* r = image_.record(i);
            if (rng.oneIn(40)) r[0] = '*';  // deleted rows are still walked and counted

            char* fn = r + at.fileName;
            // A stem of 1 to 8 characters, a dot and a 3-letter extension make at most 12
            // characters, the FILENAME width.
            const std::uint32_t stem = 1 + rng.below(8);
            for (std::uint32_t k = 0; k < stem; ++k) fn[k] = alnum[rng.below(alnum.size())];
            fn[stem] = '.';
            std::memcpy(fn + stem + 1, extensions[rng.below(extensions.size())].data(), 3);

            const EntryType& type = pickEntryType(rng);
            r[at.entryType] = type.text[0];
            r[at.entryType + 1] = type.text[1];

            // About 1 in 30 rows keep a blank date.
            if (!rng.oneIn(30))
                putDate(r + at.date, civilFromDays(firstEntryDay + rng.below(static_cast<std::uint32_t>(
                                                                       lastEntryDay - firstEntryDay + 1))));

            // About 1 in 50 rows keep a blank size, which adds 0 to the totals. About 1 in 20 of
            // the rest get 100000 to 400000. Otherwise a limit is drawn and the size is 1 to that
            // limit; limit 1000 gives 1 to 1000.
            std::uint64_t size = 0;
            if (!rng.oneIn(50)) {
                if (rng.oneIn(20)) {
                    size = 100000 + rng.below(300001);
                } else {
                    static constexpr std::uint32_t limits[] = {10, 100, 1000, 10000, 100000};
                    size = rng.below(limits[rng.below(5)]) + 1;
                }
                putNumber(r + at.size, 10, size);
            }
            // A download count of 0 to 9999 fits the 6-digit field; about 1 in 20 rows leave it
            // blank.
            if (!rng.oneIn(20)) putNumber(r + at.dlCount, 6, rng.below(10000));

            ++totals_.entries;
            if (type.text[1] == '1') {
                ++totals_.counted;
                totals_.size += size;
            }
        }
        // Character 7 of the name selects the bucket directory. About 1 in 8 file names change
        // case.
        writeTable(bucketDirectory(name[7]) / diskTableName(rng, name, 8), image_);
    }

    // This is only a reference, so the Options must outlive the writer, as they do in main.
    const Options& opt_;
    SplitMix64 run_;
    Ymd updated_{};
    std::string ctlName_, profilesName_, areasName_, dirfilesName_;
    std::array<char, alnum.size()> bucketName_{};
    std::array<bool, alnum.size()> bucketMade_{};
    // One buffer shared by every table; each table is written out before the next begin.
    TableImage image_;
    Totals totals_;
};

// ---------------------------------------------------------------------------
// Command line.

// A mistake on the command line: the usage, and status 2.
class UsageError : public MessageError {
public:
    using MessageError::MessageError;
};

// from_chars takes no sign or leading blanks, and the whole text must be consumed. "12x" stops
// early, an empty value is rejected, and anything above max is too. Any of these is a usage error.
template <typename T>
T parseNumber(std::string_view option, std::string_view text, T max) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > max)
        throw UsageError(std::string(option) + ": invalid number '" + std::string(text) + "' (0 to " +
                         std::to_string(max) + ").\n" + usageText);
    return value;
}

// Options may come in any order. The first argument that is not an option is the directory, and a
// second one is an error. --help returns at once, without checking the rest or requiring a
// directory.
Options parseArguments(int argc, char** argv) {
    Options opt;
    bool haveDir = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as this option's value and advances i past it; at the end of the
        // list it is a usage error.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value.\n" + usageText);
            return argv[++i];
        };
        // Areas and directories stay at most 999 so that they fit the three-digit parts of
        // generated names.
        if (arg == "--seed")
            opt.seed = parseNumber<std::uint64_t>(arg, value(), UINT64_MAX);
        else if (arg == "--areas")
            opt.areas = parseNumber<std::uint32_t>(arg, value(), 999);
        else if (arg == "--dirs")
            opt.dirs = parseNumber<std::uint32_t>(arg, value(), 999);
        else if (arg == "--entries")
            opt.entries = parseNumber<std::uint32_t>(arg, value(), 10'000'000);
        else if (arg == "--profile") {
            // The name is upper-cased as it is checked. The error quotes the argument as given.
            std::string name(value());
            for (char& c : name) {
                c = upperAscii(c);
                const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
                if (!ok)
                    throw UsageError("--profile: '" + std::string(argv[i]) +
                                     "' is no table name (letters, digits, _ and - only).");
            }
            // At most 8 characters, the length of a DOS file stem.
            if (name.empty() || name.size() > 8)
                throw UsageError("--profile: '" + name + "' must have 1 to 8 characters.");
            opt.profile = name;
        } else if (arg == "--summary") {
            opt.summary = true;
        } else if (arg == "--help" || arg == "-h") {
            opt.help = true;
            return opt;
        } else if (arg.starts_with("-") || haveDir)
            throw UsageError("unknown argument '" + std::string(arg) + "'.\n" + usageText);
        else {
            opt.dir = std::string(arg);
            haveDir = true;
        }
    }
    if (!haveDir) throw UsageError(std::string("no directory given.\n") + usageText);
    return opt;
}

}  // namespace

// Status 0 on success, 2 for a usage error, 1 for any other failure.
int main(int argc, char** argv) {
    try {
        const Options options = parseArguments(argc, argv);
        if (options.help) {
            std::cout << usageText << '\n';
            // Output is flushed and checked, so a failed write to standard output is reported and
            // not lost.
            std::cout.flush();
            if (!std::cout) throw MessageError("standard output cannot be written.");
            return 0;
        }
        const Totals totals = HostWriter(options).write();
        if (options.summary) {
            std::cout << "entries " << totals.entries << " counted " << totals.counted << " size " << totals.size
                      << '\n';
            std::cout.flush();
            if (!std::cout) throw MessageError("standard output cannot be written.");
        }
        return 0;
    } catch (const UsageError& e) {
        // UsageError is caught before the general handler so that it alone gets status 2.
        std::cerr << "tavstat-mkhost: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tavstat-mkhost: " << e.what() << '\n';
        return 1;
    }
}
