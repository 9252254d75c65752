// Writing a table. A table is changed on a copy: the first change copies the
// records read into a temporary file beside it, every change after goes to
// that copy, and closing it complete renames the copy over the table, so a
// failure half-way never leaves a damaged table behind. A table being made is
// written the same way from its start. Each temporary is a new file that only
// this writer made (FileSystem::createTemporary), and writers of one table
// put their files in place one at a time, under the table's lock: the memo
// file first, which only grows, so that the table before it still finds its
// texts there, and the table last. The one current record is written
// back when the position moves or the table is closed; the header's date and
// record count are rewritten on close.

#include <algorithm>
#include <cstring>
#include <string>

#include "xbase/bytes.h"
#include "xbase/engine.h"
#include "xbase/memo.h"

namespace xbase {

void Table::startNew(const std::string& writePath) {
    write_.path = writePath;
    write_.writable = true;
    write_.dirtyHeader = true;
    plainRead_ = false;
    recNo_ = 1;
    loadRecord();
}

// The first `length` bytes of the table, as read, into another file.
bool Table::copyTo(File& copy, std::uint64_t length) {
    if (const std::uint8_t* whole = window_.whole()) return copy.write(0, whole, length);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, 64 * 1024)));
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at));
        if (!file_->read(at, chunk.data(), n) || !copy.write(at, chunk.data(), n)) return false;
        at += n;
    }
    return true;
}

void Table::makeWritable() {
    if (write_.writable) return;
    if (hasIndex_)
        throw Error(name_ + " has a production index, which is not kept up to date here; the table is not written.");
    std::string temporary;
    auto copy = session_.fs_.createTemporary(path_, temporary);
    if (!copy) throw Error(name_ + " cannot be written.");
    const std::uint64_t used = headerLength_ + static_cast<std::uint64_t>(recCount_) * recordLength_;
    const std::uint8_t end = layout::kEndOfFile;
    if (!copyTo(*copy, used) || !copy->write(used, &end, 1)) {
        copy->close();
        session_.fs_.remove(temporary);
        throw Error(name_ + " cannot be written.");
    }
    const bool inFile = record_ != blank_.data();
    if (inFile) write_.buffer.assign(record_, record_ + recordLength_);
    window_.release();
    file_->close();  // the original, opened for reading
    file_ = std::move(copy);
    write_.path = temporary;
    write_.writable = true;
    write_.dirtyHeader = true;
    plainRead_ = false;
    record_ = inFile ? write_.buffer.data() : blank_.data();
}

void Table::markChanged() {
    if (eof()) throw Error(name_ + ": there is no current record to change.");
    if (write_.changed) return;
    makeWritable();
    if (record_ != write_.buffer.data()) write_.buffer.assign(record_, record_ + recordLength_);
    record_ = write_.buffer.data();
    write_.changed = true;
}

char* Table::writableRecord() {
    markChanged();
    return reinterpret_cast<char*>(write_.buffer.data());
}

void Table::flush() {
    if (!write_.changed) return;
    for (Field* field : memoFields_) {
        if (!field->memoChanged_) continue;
        const std::uint32_t block = memo_->append(field->memo_);
        std::uint8_t* p = write_.buffer.data() + field->offset_;
        if (version_->visualFox && field->length_ == 4) {
            putLe32(p, block);
        } else {
            std::string digits = std::to_string(block);
            std::memset(p, ' ', field->length_);
            if (digits.size() <= field->length_)
                std::memcpy(p + field->length_ - digits.size(), digits.data(), digits.size());
        }
        field->memoChanged_ = false;
    }
    const std::uint64_t offset = headerLength_ + static_cast<std::uint64_t>(recNo_ - 1) * recordLength_;
    if (!file_->write(offset, write_.buffer.data(), recordLength_)) throw Error(name_ + " cannot be written.");
    write_.changed = false;
    write_.dirtyHeader = true;
}

void Table::appendBlank() {
    flush();
    makeWritable();
    const std::uint64_t offset = headerLength_ + static_cast<std::uint64_t>(recCount_) * recordLength_;
    std::vector<std::uint8_t> bytes(blank_);
    bytes.push_back(layout::kEndOfFile);
    if (recCount_ == 0xFFFFFFFFu || !file_->write(offset, bytes.data(), bytes.size()))
        throw Error(name_ + " cannot be written.");
    ++recCount_;
    if (!writeHeader()) throw Error(name_ + " cannot be written.");
    recNo_ = recCount_;
    loadRecord();
}

bool Table::writeHeader() {
    std::uint8_t head[layout::kStampSize];
    stampHeader(head, version_->byte, recCount_);
    return file_->write(0, head, sizeof head);
}

Closed Table::closeFile() {
    Closed result = Closed::done;
    try {
        flush();
    } catch (const Error&) {
        result = Closed::failed;
    }
    if (write_.writable && write_.dirtyHeader && !writeHeader()) result = Closed::failed;
    if (memo_ && !memo_->close()) result = Closed::failed;
    if (file_ && write_.writable && result == Closed::done && !file_->seal(path_)) result = Closed::failed;
    window_.release();
    if (file_ && !file_->close()) result = Closed::failed;
    file_.reset();
    if (!write_.path.empty()) {
        if (result == Closed::done) result = placeFiles();
        if (result != Closed::done) {
            session_.fs_.remove(write_.path);
            if (memo_) memo_->discard();
        }
        write_.path.clear();
    }
    memo_.reset();
    return result;
}

Closed Table::placeFiles() {
    FileSystem& fs = session_.fs_;
    const std::unique_ptr<FileLock> lock = fs.lock(path_);
    if (!lock) return Closed::failed;
    const bool memoWritten = !memo_->written().empty();
    if (memoWritten) {
        if (write_.replace) {
            if (!fs.rename(memo_->written(), memo_->path())) return Closed::failed;
        } else {
            switch (fs.renameNew(memo_->written(), memo_->path())) {
            case Placed::Done:
                break;
            case Placed::Taken:
                return Closed::nameTaken;
            case Placed::Failed:
                return Closed::failed;
            }
        }
        memo_->forgetWritten();
    }
    if (write_.replace) return fs.rename(write_.path, path_) ? Closed::done : Closed::failed;
    const Placed placed = fs.renameNew(write_.path, path_);
    if (placed == Placed::Done) return Closed::done;
    // The memo file placed just now belongs to no table.
    if (memoWritten) fs.remove(memo_->path());
    return placed == Placed::Taken ? Closed::nameTaken : Closed::failed;
}

void Table::discardFile() {
    write_.changed = false;
    if (memo_) memo_->discard();
    memo_.reset();
    window_.release();
    if (file_) file_->close();
    file_.reset();
    if (!write_.path.empty()) session_.fs_.remove(write_.path);
    write_.path.clear();
}

}  // namespace xbase
