/*
 * Reads, edits and creates dBase- and FoxPro-style tables and their memo files. A Session opens or
 * creates Table objects, owns them and closes them. Opening parses the header into Field objects
 * with a case-insensitive hashed name index. Records then come either from one mapping of the
 * whole file or from a window of consecutive records read together. The first change copies the
 * table to a ".tmp" file, and every later write goes there. Closing renames that copy, and a newly
 * created memo file, over the real names only if every step succeeded; discarding removes them.
 * Memo text is loaded per field on demand and appended to the memo store when its record is
 * flushed.
 */
#include "xbase/engine.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "xbase/bytes.h"
#include "xbase/memo.h"

namespace xbase {

namespace {

// Header layout (all versions): version, last update (YY-1900, MM, DD),
// record count, header length, record length; field descriptors of 32 bytes
// from offset 32 up to a 0x0D byte.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::uint8_t kTerminator = 0x0D;
constexpr std::uint8_t kEndOfFile = 0x1A;
// This is the size of the name area in a descriptor. Names read from a header stop at the first
// zero within it, and names written by create use at most 10 bytes, so the 11th byte stays zero.
constexpr std::size_t kMaxNameLength = 11;

// These are the codes Session::fail stores alongside its message text.
enum ErrorCode { kNoError = 0, kOpenFailed = 1, kNotATable = 2, kCreateFailed = 3, kBadDefinition = 4 };

bool isVisualFox(std::uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

// Any first byte not listed here makes parseHeader reject the file as not a table.
bool knownVersion(std::uint8_t version) {
    switch (version) {
    case 0x03:  // dBase III, FoxBase, FoxPro without memo (an FPT may still be beside it)
    case 0x83:  // dBase III with DBT memo
    case 0x8B:  // dBase IV with DBT memo
    case 0xF5:  // FoxPro 2.x with FPT memo
    case 0xFB:  // FoxBase
    case 0x30:  // Visual FoxPro
    case 0x31:  // Visual FoxPro with autoincrement
    case 0x32:  // Visual FoxPro with varchar/varbinary
        return true;
    default:
        return false;
    }
}

// Types whose bytes are binary values: their blank is zeros, not blanks.
bool binaryType(char type, bool visualFox, std::size_t length) {
    // Decides the filler for each field in blank_: zeros for these types, blanks for all others.
    switch (type) {
    case 'I':
    case 'Y':
    case 'B':
    case 'T':
    case '0':
    case '+':
    case '@':
    case 'O':
        return true;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
        return visualFox && length == 4;  // block numbers stored as integers
    default:
        return false;
    }
}

// Returns the position of the last dot only when it lies after the last slash or backslash.
// "dir.x/TABLE" gives its size, 11 (no extension), and "a/b.dbf" gives 3.
std::size_t extensionAt(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? dot : name.size();
}

bool hasExtension(std::string_view name) { return extensionAt(name) != name.size(); }

// Replaces any existing extension rather than appending to it: "a/B.dbf" with ".DBT" becomes
// "a/B.DBT".
std::string withExtension(std::string_view name, const char* extension) {
    return std::string(name.substr(0, extensionAt(name))) + extension;
}

// Writes only bytes 1 to 3 of the header. tm_year counts years since 1900 and is clamped to fit a
// byte, so the year 2024 is stored as 124.
void stampDate(std::uint8_t* header) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    header[1] = static_cast<std::uint8_t>(std::clamp(local.tm_year, 0, 255));
    header[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
    header[3] = static_cast<std::uint8_t>(local.tm_mday);
}

// Each byte is upper-cased before it is mixed in (xor, then multiply), so names differing only in
// letter case hash alike, as the case-insensitive lookup requires.
std::uint32_t hashName(const char* name, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<std::uint8_t>(upperAscii(name[i]))) * 16777619u;
    return h;
}

}  // namespace

// ---------------------------------------------------------------- fields

void FieldDefList::add(std::string_view name, char type, int length, int decimals) {
    // Trailing blanks are dropped, then at most 10 characters are kept, upper-cased:
    // "customer_name " becomes "CUSTOMER_N". Longer names are cut without complaint.
    FieldDef def;
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == ' ') --end;
    for (std::size_t i = 0; i < end && def.name.size() < 10; ++i) def.name += upperAscii(name[i]);
    def.type = upperAscii(type);
    def.length = length;
    def.decimals = decimals;
    entries_.push_back(std::move(def));
}

// This goes through writableRecord, so the first use on a record marks it changed and may copy the
// whole table to its temporary file.
char* Field::writableData() { return table_->writableRecord() + offset_; }

bool Field::isMemo() const {
    // 'B' is a binary memo in dBase (10 digits) but a double in Visual FoxPro.
    return type_ == 'M' || type_ == 'G' || type_ == 'P' || (type_ == 'B' && length_ == 10);
}

// ---------------------------------------------------------------- table

Table::Table(Session& session, std::string name, std::string path)
    : session_(session), name_(std::move(name)), path_(std::move(path)) {}

// Tables are closed by Session, not by this destructor.
Table::~Table() = default;

// Chooses how records will be served. A small file is mapped whole, and its window covers every
// record. A larger one has only its header read, and records are then fetched in windows.
bool Table::readHeader() {
    if (!file_->size(fileSize_) || fileSize_ < kHeaderSize) return false;
    if (fileSize_ <= session_.readSizes_.wholeBytes) {
        // Read in one go: cheaper than reading the header first and the
        // records after, as a walk does for thousands of small tables.
        map_ = file_->map(fileSize_);
        if (map_ == nullptr || !parseHeader(map_)) return false;
        // With a window of 1..recCount_, loadRecord never calls fillWindow for a mapped table.
        windowFirst_ = 1;
        windowLast_ = recCount_;
        windowBase_ = map_ + headerLength_;
        return true;
    }
    // The fixed 32 bytes are read first to learn the header length, and then the whole header is
    // read.
    std::uint8_t fixed[kHeaderSize];
    if (!file_->read(0, fixed, sizeof fixed)) return false;
    const std::uint32_t length = le16(fixed + 8);
    // The header must have room for at least the terminator and must fit inside the file.
    if (length < kHeaderSize + 1 || length > fileSize_) return false;
    std::vector<std::uint8_t> header(length);
    if (!file_->read(0, header.data(), header.size()) || !parseHeader(header.data())) return false;
    // The window holds at least one record even when windowBytes is smaller than a record. For
    // example, 65536 bytes with 100-byte records gives 655 records.
    windowRecords_ = std::max<std::size_t>(1, session_.readSizes_.windowBytes / recordLength_);
    return true;
}

// Checks the header at h (of a file of fileSize_ bytes) and builds the field
// list from it. Every size and offset comes from the header itself.
bool Table::parseHeader(const std::uint8_t* h) {
    version_ = h[0];
    if (!knownVersion(version_)) return false;
    visualFox_ = isVisualFox(version_);
    // Bit 0 of byte 28 flags a production index; makeWritable refuses to write such a table.
    hasIndex_ = (h[28] & 0x01) != 0;
    languageDriver_ = h[29];
    recCount_ = le32(h + 4);
    headerLength_ = le16(h + 8);
    recordLength_ = le16(h + 10);
    if (headerLength_ < kHeaderSize + 1 || headerLength_ > fileSize_ || recordLength_ == 0) return false;

    // Field descriptors up to the terminator, which must lie inside the header.
    std::size_t pos = kHeaderSize;
    // At each step the terminator, or a whole descriptor, must lie inside the header. With a
    // header length of 97, descriptors sit at 32 and 64, and position 96 must hold the terminator;
    // otherwise pos reaches 128 and the header is rejected.
    for (;; pos += kDescriptorSize) {
        if (pos >= headerLength_) return false;
        if (h[pos] == kTerminator) break;
        if (pos + kDescriptorSize > headerLength_) return false;
    }
    const std::size_t count = (pos - kHeaderSize) / kDescriptorSize;

    fields_.reserve(count);
    // Offsets start at 1 because byte 0 of each record is the deletion flag.
    std::size_t next = 1;  // after the deletion flag
    // Stored displacements are trusted only for Visual FoxPro, and only if none is zero and none
    // runs past the record.
    bool displacementsUsable = visualFox_;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* d = h + kHeaderSize + i * kDescriptorSize;
        auto field = std::make_unique<Field>();
        field->table_ = this;
        std::size_t n = 0;
        while (n < kMaxNameLength && d[n] != 0) ++n;
        while (n > 0 && d[n - 1] == ' ') --n;  // some writers pad names with blanks
        // The name is kept as stored, with no case change; lookups compare letters
        // case-insensitively.
        field->name_.assign(reinterpret_cast<const char*>(d), n);
        field->type_ = upperAscii(static_cast<char>(d[11]));
        // The length is a single byte here (at most 255) and may be widened below.
        field->length_ = d[16];
        field->decimals_ = d[17];
        field->number_ = static_cast<int>(i + 1);
        field->offset_ = next;
        next += field->length_;
        // Visual FoxPro stores each field's place in the record; some writers
        // leave it 0, and then the fields simply follow one another.
        const std::uint32_t displacement = le32(d + 12);
        if (displacement == 0 || displacement + field->length_ > recordLength_) displacementsUsable = false;
        fields_.push_back(std::move(field));
    }
    // Character fields wider than 255 (as Clipper and FoxPro write them)
    // keep the high byte of their length where the decimals go. Read so
    // only when that makes the fields fill the record exactly and the
    // plain reading does not.
    if (next != recordLength_ && !displacementsUsable) {
        // Example: a record of length 301 holding one C field whose bytes are 44 and 1. The plain
        // sum is 1 + 44 = 45, which is not 301. The wide reading gives 1 + 44 + 256 = 301, so the
        // field becomes 300 long with 0 decimals.
        std::size_t wide = 1;
        bool anyWide = false;
        for (const auto& field : fields_) {
            const bool isWide = field->type_ == 'C' && field->decimals_ != 0;
            anyWide = anyWide || isWide;
            wide += field->length_ + (isWide ? 256u * static_cast<unsigned>(field->decimals_) : 0u);
        }
        if (anyWide && wide == recordLength_) {
            next = 1;
            for (const auto& field : fields_) {
                if (field->type_ == 'C' && field->decimals_ != 0) {
                    field->length_ += 256u * static_cast<unsigned>(field->decimals_);
                    field->decimals_ = 0;
                }
                field->offset_ = next;
                next += field->length_;
            }
        }
    }
    // Stored displacements replace the sequential offsets; next keeps the sequential sum for the
    // check below.
    if (displacementsUsable)
        for (std::size_t i = 0; i < count; ++i) fields_[i]->offset_ = le32(h + kHeaderSize + i * kDescriptorSize + 12);
    // Every field must end inside the record, whichever way its offset was found.
    for (const auto& field : fields_)
        if (field->offset_ + field->length_ > recordLength_) return false;
    if (next > recordLength_) return false;

    // Only complete records present in the file are visited, whatever the
    // header counts.
    const std::uint64_t present = (fileSize_ - headerLength_) / recordLength_;
    if (present < recCount_) recCount_ = static_cast<std::uint32_t>(present);

    // The index is built only now, after the fields are final.
    buildIndex();
    for (const auto& field : fields_)
        if (field->isMemo()) memoFields_.push_back(field.get());
    // blank_ is the record served past the end and the bytes written by appendBlank.
    blank_.assign(recordLength_, ' ');
    for (const auto& field : fields_)
        if (binaryType(field->type_, visualFox_, field->length_))
            std::memset(blank_.data() + field->offset_, 0, field->length_);
    return true;
}

// Open addressing with linear probing. The table size is a power of two, at least 8 and at least
// twice the field count, so a probe always reaches an empty slot (-1); for example, 5 fields give
// 16 slots. Slots hold field indexes as int16.
void Table::buildIndex() {
    std::size_t size = 8;
    while (size < fields_.size() * 2) size *= 2;
    slots_.assign(size, -1);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string& name = fields_[i]->name_;
        std::size_t slot = hashName(name.data(), name.size()) & (size - 1);
        bool duplicate = false;
        while (slots_[slot] >= 0) {
            const std::string& other = fields_[static_cast<std::size_t>(slots_[slot])]->name_;
            if (other.size() == name.size() && std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
                    return upperAscii(a) == upperAscii(b);
                })) {
                duplicate = true;  // the first field of a name wins
                break;
            }
            slot = (slot + 1) & (size - 1);
        }
        if (!duplicate) slots_[slot] = static_cast<std::int16_t>(i);
    }
}

// Trailing blanks in the name are ignored, and a name longer than 11 bytes finds nothing. Probing
// stops at the first empty slot, which the table's size guarantees exists.
Field* Table::field(std::string_view name) {
    std::size_t n = name.size();
    while (n > 0 && name[n - 1] == ' ') --n;
    if (n > kMaxNameLength || slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hashName(name.data(), n) & mask;; slot = (slot + 1) & mask) {
        const std::int16_t index = slots_[slot];
        if (index < 0) return nullptr;
        Field* field = fields_[static_cast<std::size_t>(index)].get();
        const std::string& stored = field->name_;
        if (stored.size() == n && std::equal(stored.begin(), stored.end(), name.begin(),
                                             [](char a, char b) { return upperAscii(a) == upperAscii(b); }))
            return field;
    }
}

// Field numbers are 1-based, as set in parseHeader.
Field* Table::field(int number) {
    if (number < 1 || number > fieldCount()) return nullptr;
    return fields_[static_cast<std::size_t>(number - 1)].get();
}

void Table::first() { goTo(1); }

// The target is clamped to 1..recCount_ + 1, where recCount_ + 1 is the position one past the last
// record. For example, from record 3, skipping -10 lands on 1.
void Table::skipAny(long n) {
    const long long target = static_cast<long long>(recNo()) + n;
    goTo(static_cast<std::uint32_t>(std::clamp<long long>(target, 1, static_cast<long long>(recCount_) + 1)));
}

void Table::goTo(std::uint32_t recNo) {
    // flush writes at recNo_, so pending changes must go out before recNo_ moves.
    flush();
    recNo_ = recNo;
    loadRecord();
}

// Clears every memo field's cached text for the new record. Past the end it serves blank_; for a
// read-only table it serves a slice of the window; once the table is writable it reads the record
// into buffer_.
void Table::loadRecord() {
    for (Field* field : memoFields_) {
        field->memo_.clear();
        field->memoLoaded_ = false;
        field->memoChanged_ = false;
    }
    if (eof()) {
        record_ = blank_.data();
        return;
    }
    if (!writable_) {
        if (recNo_ < windowFirst_ || recNo_ > windowLast_) fillWindow();
        record_ = windowBase_ + static_cast<std::size_t>(recNo_ - windowFirst_) * recordLength_;
        return;
    }
    const std::uint64_t offset = headerLength_ + static_cast<std::uint64_t>(recNo_ - 1) * recordLength_;
    buffer_.resize(recordLength_);
    // record_ is pointed at blank_ before throwing, so it never points into a buffer that failed
    // to fill.
    if (!file_->read(offset, buffer_.data(), recordLength_)) {
        record_ = blank_.data();
        throw Error(name_ + " cannot be read.");
    }
    record_ = buffer_.data();
}

// The window starts at the current record and holds at most the records that remain. With
// 655-record windows and 1000 records, loading record 900 reads 101 records. The buffer is
// allocated once at full size and reused.
void Table::fillWindow() {
    // The range is cleared first, so a failed read does not leave a stale range that loadRecord
    // would trust.
    dropWindow();
    const std::size_t count = std::min<std::size_t>(windowRecords_, recCount_ - recNo_ + 1);
    if (!window_) window_.reset(new std::uint8_t[windowRecords_ * recordLength_]);
    const std::uint64_t offset = headerLength_ + static_cast<std::uint64_t>(recNo_ - 1) * recordLength_;
    if (!file_->read(offset, window_.get(), count * recordLength_)) {
        record_ = blank_.data();
        throw Error(name_ + " cannot be read.");
    }
    windowFirst_ = recNo_;
    windowLast_ = static_cast<std::uint32_t>(recNo_ + count - 1);
    windowBase_ = window_.get();
}

void Table::dropWindow() {
    windowFirst_ = windowLast_ = 0;
    windowBase_ = nullptr;
}

// The first `length` bytes of the table, as read, into another file.
bool Table::copyTo(File& copy, std::uint64_t length) {
    // A mapped table is copied straight from its mapping; otherwise the bytes are read and written
    // in chunks of at most 64 KiB.
    if (map_ != nullptr) return copy.write(0, map_, length);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, 64 * 1024)));
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at));
        if (!file_->read(at, chunk.data(), n) || !copy.write(at, chunk.data(), n)) return false;
        at += n;
    }
    return true;
}

// The copy holds the header and every counted record, followed by an end-of-file byte. The
// original is then closed, which ends its mapping and window. The current record is therefore
// copied into buffer_ first, because record_ may point into them.
void Table::makeWritable() {
    if (writable_) return;
    if (hasIndex_)
        throw Error(name_ + " has a production index, which is not kept up to date here; the table is not written.");
    // Work on a copy that replaces the table when it is closed complete, so a
    // failure half-way never leaves a damaged table behind.
    const std::string temporary = path_ + ".tmp";
    auto copy = session_.fs_.open(temporary, OpenMode::CreateTruncate);
    if (!copy) throw Error(name_ + " cannot be written.");
    const std::uint64_t used = headerLength_ + static_cast<std::uint64_t>(recCount_) * recordLength_;
    const std::uint8_t end = kEndOfFile;
    if (!copyTo(*copy, used) || !copy->write(used, &end, 1)) {
        copy->close();
        session_.fs_.remove(temporary);
        throw Error(name_ + " cannot be written.");
    }
    // record_ equal to blank_ means no record is loaded from the file, so it stays on blank_.
    const bool inFile = record_ != blank_.data();
    if (inFile) buffer_.assign(record_, record_ + recordLength_);
    file_->close();  // the read-only original and the bytes read of it
    map_ = nullptr;
    dropWindow();
    window_.reset();
    file_ = std::move(copy);
    writePath_ = temporary;
    writable_ = true;
    dirtyHeader_ = true;
    record_ = inFile ? buffer_.data() : blank_.data();
}

// Only the first change to a record does any work. The record's bytes move into buffer_, because
// the window or mapping they came from is not written back.
void Table::markChanged() {
    if (eof()) throw Error(name_ + ": there is no current record to change.");
    if (changed_) return;
    makeWritable();
    if (record_ != buffer_.data()) buffer_.assign(record_, record_ + recordLength_);
    record_ = buffer_.data();
    changed_ = true;
}

char* Table::writableRecord() {
    markChanged();
    return reinterpret_cast<char*>(buffer_.data());
}

// Each changed memo is appended as a new block, and the block number is written into the record. A
// 4-byte Visual FoxPro field gets it little-endian; other fields get it as right-aligned digits in
// blanks, so block 42 in a 10-wide field becomes eight blanks followed by "42". A block of 0 from
// append means failure.
void Table::flush() {
    if (!changed_) return;
    for (Field* field : memoFields_) {
        if (!field->memoChanged_) continue;
        if (!memo_) throw Error(memoName_ + " cannot be opened.");
        const std::uint32_t block = memo_->append(field->memo_);
        if (block == 0) throw Error(memoName_ + " cannot be written.");
        std::uint8_t* p = buffer_.data() + field->offset_;
        if (visualFox_ && field->length_ == 4) {
            putLe32(p, block);
        } else {
            std::string digits = std::to_string(block);
            std::memset(p, ' ', field->length_);
            if (digits.size() <= field->length_)
                std::memcpy(p + field->length_ - digits.size(), digits.data(), digits.size());
        }
        field->memoChanged_ = false;
    }
    // The record is written back in place, at the position given by recNo_.
    const std::uint64_t offset = headerLength_ + static_cast<std::uint64_t>(recNo_ - 1) * recordLength_;
    if (!file_->write(offset, buffer_.data(), recordLength_)) throw Error(name_ + " cannot be written.");
    changed_ = false;
    dirtyHeader_ = true;
}

// Writes a blank record with a fresh end-of-file byte after the last record, then rewrites the
// header at once so the stored count matches. The new record becomes the current one.
void Table::appendBlank() {
    flush();
    makeWritable();
    const std::uint64_t offset = headerLength_ + static_cast<std::uint64_t>(recCount_) * recordLength_;
    std::vector<std::uint8_t> bytes(blank_);
    bytes.push_back(kEndOfFile);
    if (recCount_ == 0xFFFFFFFFu || !file_->write(offset, bytes.data(), bytes.size()))
        throw Error(name_ + " cannot be written.");
    ++recCount_;
    if (!writeHeader()) throw Error(name_ + " cannot be written.");
    recNo_ = recCount_;
    loadRecord();
}

// Rewrites only the first 8 bytes: version, date and record count. The header and record lengths
// are left as they are.
bool Table::writeHeader() {
    std::uint8_t head[8];
    head[0] = version_;
    stampDate(head);
    putLe32(head + 4, recCount_);
    return file_->write(0, head, sizeof head);
}

// Each failure sets the result to 1, but the remaining steps still run, so every handle is closed.
// The temporary file replaces the table only when nothing failed; otherwise it is removed and the
// original is left untouched. A new memo file (memoCommitPath_ is set only by create) follows the
// same rule.
int Table::closeFile() {
    int result = 0;
    try {
        flush();
    } catch (const Error&) {
        result = 1;
    }
    if (writable_ && dirtyHeader_ && !writeHeader()) result = 1;
    if (memo_ && !memo_->close()) result = 1;
    memo_.reset();
    if (file_ && !file_->close()) result = 1;
    file_.reset();
    map_ = nullptr;
    dropWindow();
    if (!writePath_.empty()) {
        if (result == 0 && !session_.fs_.rename(writePath_, path_)) result = 1;
        if (result != 0) session_.fs_.remove(writePath_);
        if (!memoCommitPath_.empty()) {
            if (result == 0 && !session_.fs_.rename(memoWritePath_, memoCommitPath_)) result = 1;
            if (result != 0) session_.fs_.remove(memoWritePath_);
        }
    }
    return result;
}

// Drops any pending change and closes both files without writing the header, then removes the
// temporary files, so the original is never touched.
void Table::discardFile() {
    changed_ = false;
    if (memo_) memo_->close();
    memo_.reset();
    if (file_) file_->close();
    file_.reset();
    map_ = nullptr;
    dropWindow();
    if (!writePath_.empty()) session_.fs_.remove(writePath_);
    if (!memoCommitPath_.empty()) session_.fs_.remove(memoWritePath_);
}

std::string Table::memoName(const char* extension) const { return withExtension(name_, extension); }

void Table::openMemo() {
    if (memoFields_.empty()) return;
    // dBase writes DBT files, FoxPro FPT files; a few FoxPro tables carry the
    // dBase III version byte, so the other kind is looked for too. The memo
    // file lies beside the table, its name in any letter case.
    const bool fox = visualFox_ || version_ == 0xF5 || version_ == 0xFB;
    // The kind matching the version is tried first, and the first file found wins. If neither
    // exists, memo_ stays null and memoName_ keeps the first name, for error messages raised
    // later.
    const char* first = fox ? ".FPT" : ".DBT";
    const char* second = fox ? ".DBT" : ".FPT";
    memoName_ = memoName(first);
    for (const char* extension : {first, second}) {
        const std::string path = session_.resolve(withExtension(path_, extension));
        if (session_.fs_.kind(path) != EntryKind::File) continue;
        MemoKind kind = MemoKind::FoxPro;
        // A DBT file is dBase IV for version 0x8B and dBase III otherwise.
        if (std::string_view(extension) == ".DBT") kind = version_ == 0x8B ? MemoKind::DBase4 : MemoKind::DBase3;
        memoName_ = memoName(extension);
        memo_ = MemoStore::open(session_.fs_, path, kind);
        return;
    }
}

// Cached until the next loadRecord. The block number comes from the record bytes, and block 0 (or
// an empty field) gives empty text without touching the memo store.
const std::string& Table::memoText(Field& field) {
    if (field.memoLoaded_) return field.memo_;
    field.memo_.clear();
    if (!eof()) {
        const char* p = field.data();
        std::uint32_t block = 0;
        if (visualFox_ && field.length_ == 4) {
            block = le32(reinterpret_cast<const std::uint8_t*>(p));
        } else {
            std::size_t i = 0;
            while (i < field.length_ && p[i] == ' ') ++i;
            for (; i < field.length_ && p[i] >= '0' && p[i] <= '9'; ++i) {
                // 429496728 * 10 + 9 = 4294967289 still fits in 32 bits; one more step could
                // overflow.
                if (block > 429496728u) break;  // no such block in any file
                block = block * 10 + static_cast<std::uint32_t>(p[i] - '0');
            }
        }
        if (block != 0) {
            if (!memo_) throw Error(memoName_ + " cannot be opened.");
            if (!memo_->read(block, field.memo_)) {
                field.memo_.clear();
                throw Error(memoName_ + " cannot be read.");
            }
        }
    }
    field.memoLoaded_ = true;
    return field.memo_;
}

// The pointer is into the cached text and stays valid only until that text is resized or another
// record is loaded.
char* Table::memoBuffer(Field& field) {
    memoText(field);
    return field.memo_.data();
}

// The existing text is loaded first, so resizing keeps its beginning; any added bytes are blanks.
void Table::setMemoLength(Field& field, std::size_t n) {
    memoText(field);
    markMemoChanged(field);
    field.memo_.resize(n, ' ');
}

// The record is marked changed first, which may copy the table, and only then is the memo store
// required.
void Table::markMemoChanged(Field& field) {
    markChanged();
    if (!memo_) throw Error(memoName_ + " cannot be opened.");
    field.memoLoaded_ = true;
    field.memoChanged_ = true;
}

// ---------------------------------------------------------------- session

Session::Session(FileSystem& fs) : fs_(fs) {}

// Every table still open is closed, committing its changes; the results are not reported.
Session::~Session() {
    for (auto& table : tables_) table->closeFile();
}

void Session::fail(int code, std::string text) {
    errorCode_ = code;
    errorText_ = std::move(text);
}

// Clears the error state, adds ".DBF" when the name has no extension, and tries the name as
// written (with backslashes made slashes) before asking resolveMissing for a case-insensitive
// match.
Table* Session::open(std::string_view name) {
    errorCode_ = kNoError;
    errorText_.clear();
    std::string composed(name);
    if (!hasExtension(composed)) composed += ".DBF";
    // The name as written first: matching names ignoring case costs
    // directory look-ups that a name written as stored does not need.
    std::string path = composed;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::unique_ptr<File> file = fs_.open(path, OpenMode::Read);
    if (!file) {
        std::string found = resolveMissing(composed);
        if (found != path) {
            path = std::move(found);
            file = fs_.open(path, OpenMode::Read);
        }
    }
    std::unique_ptr<Table> table(new Table(*this, composed, path));
    table->file_ = std::move(file);
    if (!table->file_) {
        fail(kOpenFailed, composed + " cannot be opened.");
        return nullptr;
    }
    if (!table->readHeader()) {
        table->file_->close();
        fail(kNotATable, composed + " is not a table this program can read.");
        return nullptr;
    }
    // A missing memo file does not fail the open; the error surfaces only when memo text is read
    // or written.
    table->openMemo();
    try {
        table->first();  // reads the first records of a table read in windows
    } catch (const Error& e) {
        table->discardFile();
        fail(kOpenFailed, e.what());
        return nullptr;
    }
    tables_.push_back(std::move(table));
    return tables_.back().get();
}

// Only dBase III types are accepted. D, L and M have fixed widths, while C, N and F keep their
// given width, which must be 1 to 254. Decimals must be smaller than the width, so N with width 5
// and 5 decimals is refused.
Table* Session::create(std::string_view name, const FieldDefList& definitions) {
    errorCode_ = kNoError;
    errorText_.clear();
    std::string composed(name);
    if (!hasExtension(composed)) composed += ".DBF";

    const auto& defs = definitions.entries();
    std::size_t recordLength = 1;
    bool memo = false;
    for (const FieldDef& def : defs) {
        int length = def.length;
        switch (def.type) {
        case 'D':
            length = 8;
            break;
        case 'L':
            length = 1;
            break;
        case 'M':
            length = 10;
            memo = true;
            break;
        case 'C':
        case 'N':
        case 'F':
            break;
        default:
            fail(kBadDefinition, composed + ": field " + def.name + " has a type a dBase III table cannot hold.");
            return nullptr;
        }
        if (length < 1 || length > 254 || def.decimals < 0 || (def.decimals > 0 && def.decimals >= length)) {
            fail(kBadDefinition, composed + ": field " + def.name + " has an impossible width.");
            return nullptr;
        }
        recordLength += static_cast<std::size_t>(length);
    }
    // The header is 32 bytes, plus 32 per field, plus the terminator; 3 fields give 129.
    const std::size_t headerLength = kHeaderSize + defs.size() * kDescriptorSize + 1;
    if (recordLength > 0xFFFF || headerLength > 0xFFFF) {
        fail(kBadDefinition, composed + ": too many fields.");
        return nullptr;
    }

    // The one extra byte holds the end-of-file marker, which directly follows a header with no
    // records.
    std::vector<std::uint8_t> header(headerLength + 1, 0);
    header[0] = memo ? 0x83 : 0x03;
    stampDate(header.data());
    putLe16(header.data() + 8, static_cast<std::uint32_t>(headerLength));
    putLe16(header.data() + 10, static_cast<std::uint32_t>(recordLength));
    for (std::size_t i = 0; i < defs.size(); ++i) {
        std::uint8_t* d = header.data() + kHeaderSize + i * kDescriptorSize;
        const FieldDef& def = defs[i];
        // At most 10 name bytes are copied; the 11th stays zero and ends the name when it is read
        // back.
        std::memcpy(d, def.name.data(), std::min<std::size_t>(def.name.size(), 10));
        d[11] = static_cast<std::uint8_t>(def.type);
        d[16] = static_cast<std::uint8_t>(def.type == 'D'   ? 8
                                          : def.type == 'L' ? 1
                                          : def.type == 'M' ? 10
                                                            : def.length);
        d[17] = static_cast<std::uint8_t>(def.type == 'N' || def.type == 'F' ? def.decimals : 0);
    }
    header[headerLength - 1] = kTerminator;
    header[headerLength] = kEndOfFile;

    // The table is written under a temporary name and takes the place of any
    // existing file of its name only when it is closed complete.
    const std::string path = resolve(composed);
    const std::string temporary = path + ".tmp";
    auto file = fs_.open(temporary, OpenMode::CreateTruncate);
    if (!file) {
        fail(kCreateFailed, composed + " cannot be created.");
        return nullptr;
    }
    if (!file->write(0, header.data(), header.size())) {
        file->close();
        fs_.remove(temporary);
        fail(kCreateFailed, composed + " cannot be created.");
        return nullptr;
    }

    std::unique_ptr<Table> table(new Table(*this, composed, path));
    table->file_ = std::move(file);
    table->writePath_ = temporary;
    table->writable_ = true;
    table->dirtyHeader_ = true;
    // fileSize_ must be set before parseHeader, which checks the header length against it.
    table->fileSize_ = header.size();
    table->parseHeader(header.data());
    // The memo file is also created under a ".tmp" name and renamed into place only by a
    // successful close.
    if (memo) {
        table->memoName_ = table->memoName(".DBT");
        table->memoCommitPath_ = resolve(withExtension(path, ".DBT"));
        table->memoWritePath_ = table->memoCommitPath_ + ".tmp";
        table->memo_ = MemoStore::create(fs_, table->memoWritePath_, MemoKind::DBase3);
        if (!table->memo_) {
            table->file_->close();
            fs_.remove(temporary);
            fs_.remove(table->memoWritePath_);
            fail(kCreateFailed, composed + " cannot be created.");
            return nullptr;
        }
    }
    // With no records yet, record 1 lies past the end, so loadRecord serves blank_.
    table->recNo_ = 1;
    table->loadRecord();
    tables_.push_back(std::move(table));
    return tables_.back().get();
}

// Returns 1 for a table this session does not hold, and otherwise the result of closeFile. The
// table is destroyed either way, so the caller's pointer must not be used afterwards.
int Session::close(Table* table) {
    auto it = std::find_if(tables_.begin(), tables_.end(), [table](const auto& t) { return t.get() == table; });
    if (it == tables_.end()) return 1;
    const int result = (*it)->closeFile();
    tables_.erase(it);
    return result;
}

// Abandons the table and any changes to it; an unknown table is ignored.
void Session::discard(Table* table) {
    auto it = std::find_if(tables_.begin(), tables_.end(), [table](const auto& t) { return t.get() == table; });
    if (it == tables_.end()) return;
    (*it)->discardFile();
    tables_.erase(it);
}

}  // namespace xbase
