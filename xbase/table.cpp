// A table being read: its fields, navigation over its records and the memo
// texts of the current record.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "xbase/bytes.h"
#include "xbase/engine.h"
#include "xbase/memo.h"
#include "xbase/names.h"
#include "xbase/tablestate.h"

namespace xbase {

namespace {

// A field name of at most kFieldNameSize characters in upper case, padded
// with zeros, with its length in the last byte: two names are equal
// ignoring case exactly when their keys are.
std::array<std::uint64_t, 2> nameKey(const char* name, std::size_t n) {
    static_assert(layout::kFieldNameSize < 16);
    std::uint8_t bytes[16] = {};
    std::memcpy(bytes, name, n);
    bytes[15] = static_cast<std::uint8_t>(n);
    std::array<std::uint64_t, 2> key;
    std::memcpy(key.data(), bytes, sizeof bytes);
    // 'a' to 'z' less 0x20 in each byte: a byte from 0x61 on has its high
    // bit set by adding 0x1F, one past 0x7A by adding 0x05; no sum carries
    // into the next byte, and a byte of 0x80 or more is left as it is.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (std::uint64_t& word : key) {
        const std::uint64_t low = word & ~kHigh;
        const std::uint64_t lower = (low + 0x1F1F1F1F1F1F1F1Full) & ~(low + 0x0505050505050505ull) & ~word & kHigh;
        word -= lower >> 2;
    }
    return key;
}

bool sameKey(const std::array<std::uint64_t, 2>& a, const std::array<std::uint64_t, 2>& b) {
    return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
}

std::size_t hashKey(const std::array<std::uint64_t, 2>& key) {
    const std::uint64_t mixed = (key[0] ^ (key[1] * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(mixed >> 32);
}

}  // namespace

// ---------------------------------------------------------------- fields

char* Field::writableData() { return table_->writableRecord() + offset_; }

// ---------------------------------------------------------------- state

TableState::TableState(Table& owner, Session& owningSession, std::string composed, std::string found,
                       std::unique_ptr<File> opened)
    : table(owner),
      session(owningSession),
      fs(owningSession.fileSystem()),
      name(std::move(composed)),
      path(std::move(found)),
      file(std::move(opened)) {}

bool TableState::load(const Session::ReadSizes& sizes, Records records, std::string& problem, bool& unread) {
    unread = false;
    const auto readFailed = [&] {
        unread = true;
        problem = systemReason();
        return false;
    };
    std::uint64_t fileSize = 0;
    errno = 0;
    if (!file->size(fileSize)) return readFailed();
    if (fileSize < layout::kFixedSize) return false;
    if (fileSize <= sizes.wholeBytes) {
        // Read in one go: cheaper than reading the header first and the
        // records after, as a walk does for thousands of small tables.
        errno = 0;
        const std::uint8_t* bytes =
            window.readWhole(*file, fileSize, session.spares_->buffer, session.spares_->bufferRoom);
        if (bytes == nullptr) return readFailed();
        std::uint64_t kept = 0;
        const TableHeader* header = takeHeader(bytes, fileSize, problem, kept);
        if (header == nullptr) return false;
        useHeader(*header, records, kept);
        window.holdWhole(headerLength, present);
    } else {
        std::uint8_t fixed[layout::kFixedSize];
        errno = 0;
        if (!file->read(0, fixed, sizeof fixed)) return readFailed();
        if (findVersion(fixed[layout::kVersion]) == nullptr) return false;
        const std::uint32_t length = declaredHeaderLength(fixed);
        if (length < layout::kFixedSize + 1 || length > fileSize) {
            problem = headerLengthProblem(length, fileSize);
            return false;
        }
        std::vector<std::uint8_t> bytes(length);
        errno = 0;
        if (!file->read(0, bytes.data(), bytes.size())) return readFailed();
        std::uint64_t kept = 0;
        const TableHeader* header = takeHeader(bytes.data(), fileSize, problem, kept);
        if (header == nullptr) return false;
        useHeader(*header, records, kept);
    }
    // A window at a time from the first record on, or past the records of
    // a file read whole when it has grown since.
    window.useWindows(std::max<std::size_t>(1, sizes.windowBytes / table.recordLength_), sizes.mapWindows);
    holdWindow();
    return true;
}

const TableHeader* TableState::takeHeader(const std::uint8_t* h, std::uint64_t fileSize, std::string& problem,
                                          std::uint64_t& kept) {
    SessionSpares& spares = *session.spares_;
    kept = 0;
    TableHeader fixed;
    if (!readFixedPart(h, fileSize, fixed, problem)) return nullptr;
    SessionSpares::Layout* oldest = &spares.layouts[0];
    for (SessionSpares::Layout& layout : spares.layouts) {
        if (!layout.headerBytes.empty() && sameFieldLayout(h, layout.headerBytes.data())) {
            fixed.fields = std::move(layout.header.fields);
            layout.header = std::move(fixed);
            layout.used = ++spares.uses;
            kept = layout.id;
            return &layout.header;
        }
        if (layout.used < oldest->used) oldest = &layout;
    }
    // A layout not kept: it takes the place of the one taken longest ago.
    SessionSpares::Layout& layout = *oldest;
    layout = SessionSpares::Layout();
    if (!readHeader(h, fileSize, layout.header, problem)) return nullptr;
    layout.headerBytes.assign(h, h + layout.header.headerLength);
    layout.id = ++spares.lastId;
    layout.used = ++spares.uses;
    kept = layout.id;
    return &layout.header;
}

void TableState::giveBack() {
    SessionSpares::Layout* layout = session.spares_->find(layoutId);
    if (layout == nullptr || writer || !layout->fields.empty()) return;
    layout->fields = std::move(fields);
    layout->slots = std::move(slots);
    layout->blank = std::move(blank);
    fields.clear();
    slots.clear();
    blank.clear();
    layoutId = 0;
}

void TableState::useHeader(const TableHeader& header, Records records, std::uint64_t kept) {
    version = header.version;
    hasIndex = header.hasIndex;
    languageDriver = header.languageDriver;
    headerLength = header.headerLength;
    counted = header.recordCount;
    present = header.presentCount;
    table.recordLength_ = header.recordLength;
    table.recCount_ = records == Records::asCounted ? header.recordCount : header.presentCount;
    if (SessionSpares::Layout* layout = session.spares_->find(kept);
        layout != nullptr && !layout->fields.empty() && fields.empty()) {
        // Made from the same header by a table closed since, with no memo
        // field: only whose they are changes.
        fields = std::move(layout->fields);
        slots = std::move(layout->slots);
        blank = std::move(layout->blank);
        layout->fields.clear();
        for (const std::unique_ptr<Field>& field : fields) field->table_ = &table;
        plainRead = true;
        layoutId = kept;
        return;
    }
    fields.reserve(header.fields.size());
    bool anyMemo = false;
    for (const FieldLayout& layout : header.fields) {
        const FieldType& type = fieldType(layout.type);
        auto field = std::make_unique<Field>();
        field->table_ = &table;
        field->name_ = layout.name;
        field->type_ = layout.type;
        field->readsAs_ = type.readsAs;
        field->memo_ = holdsMemo(type, layout.length);
        field->length_ = layout.length;
        field->decimals_ = layout.decimals;
        field->offset_ = layout.offset;
        field->number_ = static_cast<int>(fields.size() + 1);
        if (field->memo_) memos.push_back(std::make_unique<MemoSlot>(field.get()));
        anyMemo = anyMemo || field->memo_;
        fields.push_back(std::move(field));
    }
    buildIndex();
    plainRead = !anyMemo;
    blank = blankRecord(header);
    layoutId = anyMemo ? 0 : kept;
}

void TableState::buildIndex() {
    std::size_t size = 8;
    while (size < fields.size() * 2) size *= 2;
    slots.assign(size, -1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        Field& field = *fields[i];
        field.key_ = nameKey(field.name_.data(), std::min(field.name_.size(), layout::kFieldNameSize));
        std::size_t slot = hashKey(field.key_) & (size - 1);
        bool duplicate = false;
        while (slots[slot] >= 0) {
            if (sameKey(fields[static_cast<std::size_t>(slots[slot])]->key_, field.key_)) {
                duplicate = true;  // the first field of a name wins
                break;
            }
            slot = (slot + 1) & (size - 1);
        }
        if (!duplicate) slots[slot] = static_cast<std::int16_t>(i);
    }
}

void TableState::holdNothing() {
    table.heldFirst_ = 0;
    table.heldLast_ = 0;
}

void TableState::holdWindow() {
    if (!plainRead) return holdNothing();
    table.heldFirst_ = window.first();
    table.heldLast_ = window.last();
}

void TableState::goTo(std::uint32_t recNo) {
    if (writer) writer->flush();
    table.recNo_ = recNo;
    loadRecord();
}

void TableState::loadRecord() {
    for (const auto& slot : memos) {
        slot->text.clear();
        slot->loaded = false;
        slot->changed = false;
    }
    if (table.eof()) {
        leaveWindow();
        table.record_ = blank.data();
        return;
    }
    if (writer) return writer->loadRecord();
    const std::uint32_t recNo = table.recNo_;
    if (!window.holds(recNo)) readWindow(recNo);
    holdWindow();
    table.record_ = window.record(recNo, table.recordLength_);
}

bool TableState::measure(std::uint32_t& records) {
    std::uint64_t size = 0;
    if (!file->size(size)) return false;
    records = recordsPresent(size, headerLength, table.recordLength_, table.recCount_);
    return true;
}

void TableState::leaveWindow() {
    if (!window.mapped()) return;
    std::uint32_t now = 0;
    errno = 0;
    if (!measure(now)) failReading(systemReason());
    checkLeft(now);
}

void TableState::checkLeft(std::uint32_t now) {
    // The records of a mapped window were read where the file is: they were
    // the file's only if it still holds them all, and no page of them was
    // lost (the file cut short, and grown again or not).
    const std::uint32_t last = window.last();
    const bool lost = window.lostPages();
    window.release();
    holdWindow();
    present = now;
    if (now < last) failReading(shortfallProblem(counted, table.recordLength_, present));
    if (lost) failReading(std::strerror(EIO));
}

void TableState::readWindow(std::uint32_t recNo) {
    if (window.maps()) {
        // A window is mapped only over records the file holds now: those
        // gone since it was last measured are missed as ever, never read as
        // the zeros a mapping shows past the end.
        std::uint32_t now = 0;
        errno = 0;
        if (!measure(now)) failReading(systemReason());
        if (window.mapped())
            checkLeft(now);
        else
            present = now;
    }
    // A record past those the file held when it was measured: a writer may
    // have appended it since (some count a record before they write it).
    errno = 0;
    if (recNo > present && !measure(present)) failReading(systemReason());
    if (recNo > present) failReading(shortfallProblem(counted, table.recordLength_, present));
    errno = 0;
    if (window.fill(*file, recNo, present, headerLength, table.recordLength_)) return;
    // A read that failed fails with the system's reason, unless the file was
    // cut short while it is read: the records still there are read then,
    // and the first one gone fails as a missing one does.
    const std::string reason = systemReason();
    std::uint32_t now = 0;
    if (!measure(now)) failReading(systemReason());
    if (now >= present) failReading(reason);
    present = now;
    if (recNo > present) failReading(shortfallProblem(counted, table.recordLength_, present));
    errno = 0;
    if (!window.fill(*file, recNo, present, headerLength, table.recordLength_)) failReading(systemReason());
}

void TableState::failReading(std::string reason) {
    table.record_ = blank.data();
    holdWindow();
    throw Error(name + " cannot be read.", std::move(reason));
}

TableWriter& TableState::writable() {
    if (!writer) writer = TableWriter::copying(*this);
    return *writer;
}

Closed TableState::close() {
    holdNothing();
    if (writer) return writer->close();
    errno = 0;
    bool closed = !memo || memo->close();
    std::string reason = closed ? std::string() : systemReason();
    window.giveBack(session.spares_->buffer, session.spares_->bufferRoom);
    errno = 0;
    if (file && !file->close() && closed) {
        closed = false;
        reason = systemReason();
    }
    file.reset();
    if (!closed) throw Error(name + " cannot be closed.", reason);
    return Closed::done;
}

void TableState::discard() {
    holdNothing();
    if (memo) memo->discard();
    window.release();
    if (file) file->close();
    file.reset();
    if (writer) writer->discard();
}

// ---------------------------------------------------------------- table

Table::Table(Session& session, std::string name, std::string path, std::unique_ptr<File> file)
    : state_(std::make_unique<TableState>(*this, session, std::move(name), std::move(path), std::move(file))) {}

Table::~Table() = default;

Field* Table::field(std::string_view name) {
    const std::vector<std::int16_t>& slots = state_->slots;
    std::size_t n = name.size();
    while (n > 0 && name[n - 1] == ' ') --n;
    if (n > layout::kFieldNameSize || slots.empty()) return nullptr;
    const std::array<std::uint64_t, 2> key = nameKey(name.data(), n);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
        const std::int16_t index = slots[slot];
        if (index < 0) return nullptr;
        Field* field = state_->fields[static_cast<std::size_t>(index)].get();
        if (sameKey(field->key_, key)) return field;
    }
}

Field* Table::field(int number) {
    if (number < 1 || number > fieldCount()) return nullptr;
    return state_->fields[static_cast<std::size_t>(number - 1)].get();
}

int Table::fieldCount() const { return static_cast<int>(state_->fields.size()); }

std::uint8_t Table::version() const { return state_->version->byte; }
bool Table::hasProductionIndex() const { return state_->hasIndex; }
int Table::codePage() const { return codePageOfLanguageDriver(state_->languageDriver); }
const std::string& Table::name() const { return state_->name; }
const std::string& Table::path() const { return state_->path; }

void Table::first() { state_->goTo(1); }

void Table::skipAny(long n) {
    const long long target = static_cast<long long>(recNo()) + n;
    state_->goTo(static_cast<std::uint32_t>(std::clamp<long long>(target, 1, static_cast<long long>(recCount_) + 1)));
}

void Table::goToHeld(std::uint32_t recNo) {
    if (recNo == 0 || recNo < heldFirst_ || recNo > heldLast_)
        throw Error(state_->name + ": record " + std::to_string(recNo) + " is not held.");
    record_ = state_->window.record(recNo, recordLength_);
    recNo_ = recNo;
}

// ---------------------------------------------------------------- writing

bool Table::recordChanged() const { return state_->writer && state_->writer->changed(); }

void Table::markChanged() {
    if (eof()) throw Error(state_->name + ": there is no current record to change.");
    if (recordChanged()) return;
    state_->writable().markChanged();
}

char* Table::writableRecord() {
    markChanged();
    return state_->writer->record();
}

void Table::appendBlank() { state_->writable().appendBlank(); }

// ---------------------------------------------------------------- memo texts

TableState::MemoSlot& TableState::memoOf(Field& field) {
    for (const auto& slot : memos)
        if (slot->field == &field) return *slot;
    memos.push_back(std::make_unique<MemoSlot>(&field));
    return *memos.back();
}

MemoStore& TableState::memoStore() {
    if (!memo) memo = MemoStore::missing(std::string());
    return *memo;
}

void TableState::openMemo() {
    if (std::none_of(fields.begin(), fields.end(), [](const auto& field) { return field->memo_; })) return;
    // The memo file lies beside the table, its name in any letter case.
    for (const MemoFile& memoFile : version->memo) {
        if (memoFile.extension == nullptr) break;
        const std::string found = session.resolve(withExtension(path, memoFile.extension));
        if (fs.kind(found) != EntryKind::File) continue;
        const std::string memoName = withExtension(name, memoFile.extension);
        memo = memoFile.readable ? MemoStore::open(fs, found, memoFile.kind, memoName) : MemoStore::missing(memoName);
        if (File* read = memo->openedFile()) session.noteRead(*read);
        return;
    }
    memo = MemoStore::missing(withExtension(name, version->memo[0].extension));
}

const std::string& Table::memoText(Field& field) {
    TableState::MemoSlot& slot = state_->memoOf(field);
    if (slot.loaded) return slot.text;
    slot.text.clear();
    if (!eof()) {
        const char* p = field.data();
        std::uint32_t block = 0;
        if (state_->version->visualFox && field.length() == 4) {
            block = le32(reinterpret_cast<const std::uint8_t*>(p));
        } else {
            const std::string_view digits(p, field.length());
            std::size_t i = digits.find_first_not_of(' ');
            // A number past the last block of any file names no memo.
            if (i != std::string_view::npos) block = leadingDigits<std::uint32_t>(digits, i, UINT32_MAX);
        }
        if (block != 0) state_->memoStore().read(block, slot.text);
    }
    slot.loaded = true;
    return slot.text;
}

char* Table::memoBuffer(Field& field) {
    memoText(field);
    return state_->memoOf(field).text.data();
}

void Table::setMemoLength(Field& field, std::size_t n) {
    memoText(field);
    markMemoChanged(field);
    state_->memoOf(field).text.resize(n, ' ');
}

void Table::markMemoChanged(Field& field) {
    markChanged();
    state_->memoStore().checkWritable();
    TableState::MemoSlot& slot = state_->memoOf(field);
    slot.loaded = true;
    slot.changed = true;
}

}  // namespace xbase
