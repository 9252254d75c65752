// A table being read: its fields, navigation over its records and the memo
// texts of the current record.

#include <algorithm>
#include <cstring>
#include <thread>

#include "base/text.h"
#include "xbase/bytes.h"
#include "xbase/engine.h"
#include "xbase/memo.h"

namespace xbase {

namespace {

std::uint32_t hashName(const char* name, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<std::uint8_t>(upperAscii(name[i]))) * 16777619u;
    return h;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

}  // namespace

// ---------------------------------------------------------------- fields

char* Field::writableData() { return table_->writableRecord() + offset_; }

bool Field::isMemo() const { return holdsMemo(fieldType(type_), length_); }

// ---------------------------------------------------------------- table

Table::Table(Session& session, std::string name, std::string path, std::unique_ptr<File> file)
    : session_(session), name_(std::move(name)), path_(std::move(path)), file_(std::move(file)) {}

Table::~Table() = default;

bool Table::load(std::uint64_t wholeBytes, std::size_t windowBytes, bool readAhead) {
    std::uint64_t fileSize = 0;
    if (!file_->size(fileSize) || fileSize < layout::kFixedSize) return false;
    TableHeader header;
    if (fileSize <= wholeBytes) {
        // Read in one go: cheaper than reading the header first and the
        // records after, as a walk does for thousands of small tables.
        const std::uint8_t* bytes = window_.readWhole(*file_, fileSize);
        if (bytes == nullptr || !readHeader(bytes, fileSize, header)) return false;
        useHeader(header);
        window_.holdWhole(headerLength_, recCount_);
        return true;
    }
    std::uint8_t fixed[layout::kFixedSize];
    if (!file_->read(0, fixed, sizeof fixed)) return false;
    const std::uint32_t length = declaredHeaderLength(fixed);
    if (length < layout::kFixedSize + 1 || length > fileSize) return false;
    std::vector<std::uint8_t> bytes(length);
    if (!file_->read(0, bytes.data(), bytes.size()) || !readHeader(bytes.data(), fileSize, header)) return false;
    useHeader(header);
    // The next window is read on a second processor where there is one.
    window_.useWindows(std::max<std::size_t>(1, windowBytes / recordLength_),
                       readAhead && file_->readsConcurrently() && std::thread::hardware_concurrency() > 1);
    return true;
}

void Table::useHeader(const TableHeader& header) {
    version_ = header.version;
    hasIndex_ = header.hasIndex;
    languageDriver_ = header.languageDriver;
    headerLength_ = header.headerLength;
    recordLength_ = header.recordLength;
    recCount_ = header.recordCount;
    fields_.reserve(header.fields.size());
    for (const FieldLayout& layout : header.fields) {
        auto field = std::make_unique<Field>();
        field->table_ = this;
        field->name_ = layout.name;
        field->type_ = layout.type;
        field->length_ = layout.length;
        field->decimals_ = layout.decimals;
        field->offset_ = layout.offset;
        field->number_ = static_cast<int>(fields_.size() + 1);
        fields_.push_back(std::move(field));
    }
    buildIndex();
    for (const auto& field : fields_)
        if (field->isMemo()) memoFields_.push_back(field.get());
    plainRead_ = memoFields_.empty();
    blank_ = blankRecord(header);
}

void Table::buildIndex() {
    std::size_t size = 8;
    while (size < fields_.size() * 2) size *= 2;
    slots_.assign(size, -1);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string& name = fields_[i]->name_;
        std::size_t slot = hashName(name.data(), name.size()) & (size - 1);
        bool duplicate = false;
        while (slots_[slot] >= 0) {
            if (sameIgnoringCase(fields_[static_cast<std::size_t>(slots_[slot])]->name_, name)) {
                duplicate = true;  // the first field of a name wins
                break;
            }
            slot = (slot + 1) & (size - 1);
        }
        if (!duplicate) slots_[slot] = static_cast<std::int16_t>(i);
    }
}

Field* Table::field(std::string_view name) {
    std::size_t n = name.size();
    while (n > 0 && name[n - 1] == ' ') --n;
    if (n > layout::kFieldNameSize || slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hashName(name.data(), n) & mask;; slot = (slot + 1) & mask) {
        const std::int16_t index = slots_[slot];
        if (index < 0) return nullptr;
        Field* field = fields_[static_cast<std::size_t>(index)].get();
        if (sameIgnoringCase(field->name_, name.substr(0, n))) return field;
    }
}

Field* Table::field(int number) {
    if (number < 1 || number > fieldCount()) return nullptr;
    return fields_[static_cast<std::size_t>(number - 1)].get();
}

void Table::first() { goTo(1); }

void Table::skipAny(long n) {
    const long long target = static_cast<long long>(recNo()) + n;
    goTo(static_cast<std::uint32_t>(std::clamp<long long>(target, 1, static_cast<long long>(recCount_) + 1)));
}

void Table::goTo(std::uint32_t recNo) {
    flush();
    recNo_ = recNo;
    loadRecord();
}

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
    if (!write_.writable) {
        if (!window_.holds(recNo_) && !window_.fill(*file_, recNo_, recCount_, headerLength_, recordLength_)) {
            record_ = blank_.data();
            throw Error(name_ + " cannot be read.");
        }
        record_ = window_.record(recNo_, recordLength_);
        return;
    }
    const std::uint64_t offset = headerLength_ + static_cast<std::uint64_t>(recNo_ - 1) * recordLength_;
    write_.buffer.resize(recordLength_);
    if (!file_->read(offset, write_.buffer.data(), recordLength_)) {
        record_ = blank_.data();
        throw Error(name_ + " cannot be read.");
    }
    record_ = write_.buffer.data();
}

// ---------------------------------------------------------------- memo texts

void Table::openMemo() {
    if (memoFields_.empty()) {
        memo_ = MemoStore::missing(std::string());
        return;
    }
    // The memo file lies beside the table, its name in any letter case.
    for (const MemoFile& memo : version_->memo) {
        if (memo.extension == nullptr) break;
        const std::string path = session_.resolve(withExtension(path_, memo.extension));
        if (session_.fs_.kind(path) != EntryKind::File) continue;
        const std::string name = withExtension(name_, memo.extension);
        memo_ = memo.readable ? MemoStore::open(session_.fs_, path, memo.kind, name) : MemoStore::missing(name);
        return;
    }
    memo_ = MemoStore::missing(withExtension(name_, version_->memo[0].extension));
}

const std::string& Table::memoText(Field& field) {
    if (field.memoLoaded_) return field.memo_;
    field.memo_.clear();
    if (!eof()) {
        const char* p = field.data();
        std::uint32_t block = 0;
        if (version_->visualFox && field.length_ == 4) {
            block = le32(reinterpret_cast<const std::uint8_t*>(p));
        } else {
            const std::string_view digits(p, field.length_);
            std::size_t i = digits.find_first_not_of(' ');
            // A number past the last block of any file names no memo.
            if (i != std::string_view::npos) block = leadingDigits<std::uint32_t>(digits, i, UINT32_MAX);
        }
        if (block != 0) memo_->read(block, field.memo_);
    }
    field.memoLoaded_ = true;
    return field.memo_;
}

char* Table::memoBuffer(Field& field) {
    memoText(field);
    return field.memo_.data();
}

void Table::setMemoLength(Field& field, std::size_t n) {
    memoText(field);
    markMemoChanged(field);
    field.memo_.resize(n, ' ');
}

void Table::markMemoChanged(Field& field) {
    markChanged();
    memo_->checkWritable();
    field.memoLoaded_ = true;
    field.memoChanged_ = true;
}

}  // namespace xbase
