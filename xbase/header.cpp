#include "xbase/header.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "xbase/bytes.h"

namespace xbase {

namespace {

constexpr MemoFile kDbt3{".DBT", MemoKind::DBase3, true};
constexpr MemoFile kDbt4{".DBT", MemoKind::DBase4, true};
constexpr MemoFile kFpt{".FPT", MemoKind::FoxPro, true};
// Clipper's SIX driver keeps memos in SMT files, a format not read here.
constexpr MemoFile kSmt{".SMT", MemoKind::DBase3, false};

// The version bytes of the tables this engine reads, all with the header
// layout above (dBase 7's longer field descriptors, for one, are not). dBase writes DBT files, FoxPro FPT files; a few
// FoxPro tables carry the dBase III version byte, so the other kind is looked for too.
constexpr std::array kVersions = {
    Version{0x03, false, {kDbt3, kFpt}},  // dBase III, FoxBase, FoxPro without memo (an FPT may still be beside it)
    Version{0x83, false, {kDbt3, kFpt}},  // dBase III with DBT memo
    Version{0x8B, false, {kDbt4, kFpt}},  // dBase IV with DBT memo
    Version{0x43, false, {kDbt4, {}}},    // dBase IV SQL table
    Version{0x63, false, {kDbt4, {}}},    // dBase IV SQL system table
    Version{0x8E, false, {kDbt4, {}}},    // dBase IV SQL table with DBT memo
    Version{0xCB, false, {kDbt4, {}}},    // dBase IV SQL table with DBT memo
    Version{0xE5, false, {kSmt, {}}},     // Clipper SIX driver with SMT memo
    Version{0xF5, false, {kFpt, kDbt3}},  // FoxPro 2.x with FPT memo
    Version{0xFB, false, {kFpt, kDbt3}},  // FoxBase
    Version{0x30, true, {kFpt, kDbt3}},   // Visual FoxPro
    Version{0x31, true, {kFpt, kDbt3}},   // Visual FoxPro with autoincrement
    Version{0x32, true, {kFpt, kDbt3}},   // Visual FoxPro with varchar/varbinary
};

// Field names are at most this long.
constexpr std::size_t kMaxNameLength = 10;

// The version bytes of the tables this engine makes.
// Language-driver bytes and their code pages; bytes naming a code page the
// program does not convert (Macintosh, Kamenicky, Mazovia) are left out.
constexpr auto kLanguageDrivers = std::to_array<std::pair<std::uint8_t, int>>({
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x08, 865},  {0x09, 437},  {0x0A, 850},  {0x0B, 437},  {0x0D, 437},
    {0x0E, 850},  {0x0F, 437},  {0x10, 850},  {0x11, 437},  {0x12, 850},  {0x13, 932},  {0x14, 850},  {0x15, 437},
    {0x16, 850},  {0x17, 865},  {0x18, 437},  {0x19, 437},  {0x1A, 850},  {0x1B, 437},  {0x1C, 863},  {0x1D, 850},
    {0x1F, 852},  {0x22, 852},  {0x23, 852},  {0x24, 860},  {0x25, 850},  {0x26, 866},  {0x37, 850},  {0x40, 852},
    {0x4D, 936},  {0x4E, 949},  {0x4F, 950},  {0x50, 874},  {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x64, 852},
    {0x65, 866},  {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x6C, 863},  {0x78, 950},  {0x79, 949},
    {0x7A, 936},  {0x7B, 932},  {0x7C, 874},  {0x7D, 1255}, {0x7E, 1256}, {0x86, 737},  {0x87, 852},  {0x88, 857},
    {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
});

constexpr std::uint8_t kDBase3 = 0x03;
constexpr std::uint8_t kDBase3WithMemo = 0x83;

}  // namespace

const Version* findVersion(std::uint8_t byte) {
    for (const Version& version : kVersions)
        if (version.byte == byte) return &version;
    return nullptr;
}

int codePageOfLanguageDriver(std::uint8_t languageDriver) {
    // Asked for every table a report opens: one look in a table of all 256
    // bytes, made from the list once.
    static constexpr auto kByByte = [] {
        std::array<int, 256> byByte{};
        for (const auto& [id, codePage] : kLanguageDrivers) byByte[id] = codePage;
        return byByte;
    }();
    return kByByte[languageDriver];
}

std::uint32_t declaredHeaderLength(const std::uint8_t* fixed) { return le16(fixed + layout::kHeaderLength); }

namespace {

// The number of field descriptors before the terminator, which must lie
// inside the header; nothing when it does not.
std::optional<std::size_t> descriptorCount(const std::uint8_t* h, std::size_t headerLength) {
    using namespace layout;
    for (std::size_t pos = kFixedSize;; pos += kDescriptorSize) {
        if (pos >= headerLength) return std::nullopt;
        if (h[pos] == kTerminator) return (pos - kFixedSize) / kDescriptorSize;
        if (pos + kDescriptorSize > headerLength) return std::nullopt;
    }
}

const std::uint8_t* descriptor(const std::uint8_t* h, std::size_t i) {
    return h + layout::kFixedSize + i * layout::kDescriptorSize;
}

// The name, type, width and decimals of the descriptor at `d`.
void readDescriptor(const std::uint8_t* d, FieldLayout& field) {
    using namespace layout;
    std::size_t n = 0;
    while (n < kFieldNameSize && d[kFieldName + n] != 0) ++n;
    while (n > 0 && d[kFieldName + n - 1] == ' ') --n;  // some writers pad names with blanks
    field.name.assign(reinterpret_cast<const char*>(d + kFieldName), n);
    field.type = upperAscii(static_cast<char>(d[kFieldType]));
    field.length = d[kFieldLength];
    field.decimals = d[kFieldDecimals];
}

// Places the fields one after another behind the deletion flag; the end of
// the last one.
std::size_t placeInOrder(std::vector<FieldLayout>& fields) {
    std::size_t next = 1;
    for (FieldLayout& field : fields) {
        field.offset = next;
        next += field.length;
    }
    return next;
}

// Character fields wider than 255 (as Clipper and FoxPro write them) keep the
// high byte of their length where the decimals go. They are read so only when
// that makes the fields fill the record exactly; the end of the last field,
// `next` when nothing changed.
std::size_t widenCharacterFields(std::vector<FieldLayout>& fields, std::size_t recordLength, std::size_t next) {
    std::size_t wide = 1;
    bool anyWide = false;
    for (const FieldLayout& field : fields) {
        const bool isWide = field.type == 'C' && field.decimals != 0;
        anyWide = anyWide || isWide;
        wide += field.length + (isWide ? 256u * static_cast<unsigned>(field.decimals) : 0u);
    }
    if (!anyWide || wide != recordLength) return next;
    for (FieldLayout& field : fields) {
        if (field.type == 'C' && field.decimals != 0) {
            field.length += 256u * static_cast<unsigned>(field.decimals);
            field.decimals = 0;
        }
    }
    return placeInOrder(fields);
}

}  // namespace

std::string headerLengthProblem(std::uint32_t headerLength, std::uint64_t fileSize) {
    using namespace layout;
    if (headerLength < kFixedSize + 1)
        return "the header declares " + std::to_string(headerLength) + " bytes; a table's header takes at least " +
               std::to_string(kFixedSize + 1);
    if (headerLength > fileSize)
        return "the header declares " + std::to_string(headerLength) + " bytes; the file holds " +
               std::to_string(fileSize);
    return {};
}

std::uint32_t recordsPresent(std::uint64_t fileSize, std::uint32_t headerLength, std::size_t recordLength,
                             std::uint32_t counted) {
    if (fileSize <= headerLength || recordLength == 0) return 0;
    const std::uint64_t present = (fileSize - headerLength) / recordLength;
    return present < counted ? static_cast<std::uint32_t>(present) : counted;
}

std::string shortfallProblem(std::uint32_t counted, std::size_t recordLength, std::uint32_t present) {
    return "the header counts " + std::to_string(counted) + (counted == 1 ? " record of " : " records of ") +
           std::to_string(recordLength) + " bytes; the file holds " + std::to_string(present);
}

bool readFixedPart(const std::uint8_t* h, std::uint64_t fileSize, TableHeader& out, std::string& problem) {
    using namespace layout;
    out.version = findVersion(h[kVersion]);
    if (out.version == nullptr) return false;
    out.hasIndex = (h[kFlags] & 0x01) != 0;
    out.languageDriver = h[kLanguageDriver];
    out.recordCount = le32(h + kRecordCount);
    out.headerLength = le16(h + kHeaderLength);
    out.recordLength = le16(h + kRecordLength);
    if (out.headerLength < kFixedSize + 1 || out.headerLength > fileSize) {
        problem = headerLengthProblem(out.headerLength, fileSize);
        return false;
    }
    if (out.recordLength == 0) {
        problem = "the header gives records of 0 bytes";
        return false;
    }
    out.presentCount = recordsPresent(fileSize, out.headerLength, out.recordLength, out.recordCount);
    return true;
}

bool sameFieldLayout(const std::uint8_t* h, const std::uint8_t* other) {
    using namespace layout;
    const std::uint32_t length = le16(h + kHeaderLength);
    return h[kVersion] == other[kVersion] &&
           std::equal(h + kHeaderLength, h + kRecordLength + 2, other + kHeaderLength) && length >= kFixedSize &&
           std::equal(h + kFixedSize, h + length, other + kFixedSize);
}

bool readHeader(const std::uint8_t* h, std::uint64_t fileSize, TableHeader& out, std::string& problem) {
    using namespace layout;
    if (!readFixedPart(h, fileSize, out, problem)) return false;
    const std::optional<std::size_t> count = descriptorCount(h, out.headerLength);
    if (!count) {
        problem = "the field descriptors do not end within the header's " + std::to_string(out.headerLength) + " bytes";
        return false;
    }

    std::vector<FieldLayout>& fields = out.fields;
    fields.assign(*count, FieldLayout{});
    // Visual FoxPro stores each field's place in the record; some writers
    // leave it 0, and then the fields simply follow one another.
    bool displacementsUsable = out.version->visualFox;
    for (std::size_t i = 0; i < *count; ++i) {
        readDescriptor(descriptor(h, i), fields[i]);
        const std::uint32_t displacement = le32(descriptor(h, i) + kFieldDisplacement);
        if (displacement == 0 || displacement + fields[i].length > out.recordLength) displacementsUsable = false;
    }
    std::size_t next = placeInOrder(fields);
    if (next != out.recordLength && !displacementsUsable) next = widenCharacterFields(fields, out.recordLength, next);
    if (displacementsUsable)
        for (std::size_t i = 0; i < *count; ++i) fields[i].offset = le32(descriptor(h, i) + kFieldDisplacement);
    for (const FieldLayout& field : fields) {
        if (field.offset + field.length > out.recordLength) {
            problem = "field " + field.name + " reaches byte " + std::to_string(field.offset + field.length) +
                      " of a record of " + std::to_string(out.recordLength) + " bytes";
            return false;
        }
    }
    if (next > out.recordLength) {
        problem = "the fields take records of " + std::to_string(next) + " bytes; the header gives " +
                  std::to_string(out.recordLength);
        return false;
    }
    return true;
}

std::vector<std::uint8_t> blankRecord(const TableHeader& header) {
    std::vector<std::uint8_t> blank(header.recordLength, ' ');
    for (const FieldLayout& field : header.fields)
        if (blankIsZeros(fieldType(field.type), header.version->visualFox, field.length))
            std::fill_n(blank.begin() + static_cast<std::ptrdiff_t>(field.offset), field.length, std::uint8_t{0});
    return blank;
}

void stampHeader(std::uint8_t* head, std::uint8_t version, std::uint32_t recordCount) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    head[layout::kVersion] = version;
    head[layout::kUpdated] = static_cast<std::uint8_t>(std::clamp(local.tm_year, 0, 255));
    head[layout::kUpdated + 1] = static_cast<std::uint8_t>(local.tm_mon + 1);
    head[layout::kUpdated + 2] = static_cast<std::uint8_t>(local.tm_mday);
    putLe32(head + layout::kRecordCount, recordCount);
}

void FieldDefList::add(std::string_view name, char type, int length, int decimals) {
    FieldDef def;
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == ' ') --end;
    for (std::size_t i = 0; i < end && def.name.size() < kMaxNameLength; ++i) def.name += upperAscii(name[i]);
    def.type = upperAscii(type);
    def.length = length;
    def.decimals = decimals;
    entries_.push_back(std::move(def));
}

namespace {

// The shape of a new table: each field's width and the record's length.
struct NewLayout {
    std::vector<int> lengths;
    std::size_t recordLength = 1;  // the deletion flag
    bool memo = false;
};

// The width of each definition in a new dBase III table; on one no such
// table can hold, what is wrong with it (to follow the table's name).
std::optional<NewLayout> layOut(const std::vector<FieldDef>& defs, std::string& problem) {
    NewLayout out;
    for (const FieldDef& def : defs) {
        const FieldType& type = fieldType(def.type);
        if (type.created == Created::refused) {
            problem = ": field " + def.name + " has a type a dBase III table cannot hold.";
            return std::nullopt;
        }
        const int length = type.created == Created::fixed ? type.createdWidth : def.length;
        if (holdsMemo(type, static_cast<std::size_t>(length))) out.memo = true;
        if (length < 1 || length > 254 || def.decimals < 0 || (def.decimals > 0 && def.decimals >= length)) {
            problem = ": field " + def.name + " has an impossible width.";
            return std::nullopt;
        }
        out.lengths.push_back(length);
        out.recordLength += static_cast<std::size_t>(length);
    }
    return out;
}

// The descriptor of a field of that width at `d` (zeroed).
void putDescriptor(std::uint8_t* d, const FieldDef& def, int length) {
    using namespace layout;
    std::copy_n(def.name.begin(), std::min(def.name.size(), kMaxNameLength), d + kFieldName);
    d[kFieldType] = static_cast<std::uint8_t>(def.type);
    d[kFieldLength] = static_cast<std::uint8_t>(length);
    d[kFieldDecimals] = static_cast<std::uint8_t>(fieldType(def.type).created == Created::asAsked ? def.decimals : 0);
}

}  // namespace

std::vector<std::uint8_t> newHeader(const std::vector<FieldDef>& defs, bool& memo, std::string& problem) {
    using namespace layout;
    memo = false;
    const std::optional<NewLayout> shape = layOut(defs, problem);
    if (!shape) return {};
    const std::size_t headerLength = kFixedSize + defs.size() * kDescriptorSize + 1;
    if (shape->recordLength > 0xFFFF || headerLength > 0xFFFF) {
        problem = ": too many fields.";
        return {};
    }
    memo = shape->memo;
    std::vector<std::uint8_t> header(headerLength + 1, 0);
    stampHeader(header.data(), memo ? kDBase3WithMemo : kDBase3, 0);
    putLe16(header.data() + kHeaderLength, static_cast<std::uint32_t>(headerLength));
    putLe16(header.data() + kRecordLength, static_cast<std::uint32_t>(shape->recordLength));
    for (std::size_t i = 0; i < defs.size(); ++i)
        putDescriptor(header.data() + kFixedSize + i * kDescriptorSize, defs[i], shape->lengths[i]);
    header[headerLength - 1] = kTerminator;
    header[headerLength] = kEndOfFile;
    return header;
}

}  // namespace xbase
