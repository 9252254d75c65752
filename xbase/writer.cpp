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

#include "xbase/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "xbase/bytes.h"
#include "xbase/memo.h"
#include "xbase/names.h"
#include "xbase/tablestate.h"

namespace xbase {

namespace {

// The first `length` bytes of the table, as read, into another file.
bool copyRead(TableState& table, File& copy, std::uint64_t length) {
    // A table held whole in memory is within the address space.
    if (const std::uint8_t* whole = table.window.whole()) return copy.write(0, whole, static_cast<std::size_t>(length));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, 64 * 1024)));
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - at));
        if (!table.file->read(at, chunk.data(), n) || !copy.write(at, chunk.data(), n)) return false;
        at += n;
    }
    return true;
}

// Where record `recNo` lies in the file; the one after the last is where
// the records end.
std::uint64_t recordOffset(const TableState& table, std::uint64_t recNo) {
    return table.headerLength + (recNo - 1) * table.table.recordLength();
}

// Refuses to replace a table this process may not write: renaming a copy
// over it would need only the directory's permission, and would take the
// table from its owner. Throws Error.
void refuseUnwritable(TableState& table) {
    std::string why;
    if (!table.fs.mayWrite(table.path, why)) throw Error(table.name + " cannot be written.", why);
}

}  // namespace

TableWriter::TableWriter(TableState& table, std::string path, bool replace)
    : table_(table), path_(std::move(path)), replace_(replace) {}

std::unique_ptr<TableWriter> TableWriter::copying(TableState& table) {
    if (table.hasIndex)
        throw Error(table.name +
                    " has a production index, which is not kept up to date here; the table is not written.");
    Table& t = table.table;
    // Only a table whose records are all there is copied.
    if (table.present < t.recCount_)
        throw Error(table.name + " cannot be written.",
                    shortfallProblem(table.counted, t.recordLength_, table.present));
    refuseUnwritable(table);
    std::string temporary;
    errno = 0;
    auto copy = table.fs.createTemporary(table.path, temporary);
    if (!copy) {
        const std::string reason = systemReason();
        throw Error(table.name + " cannot be written.", reason);
    }
    const std::uint64_t used = recordOffset(table, std::uint64_t{t.recCount_} + 1);
    const std::uint8_t end = layout::kEndOfFile;
    errno = 0;
    if (!copyRead(table, *copy, used) || !copy->write(used, &end, 1)) {
        const std::string reason = systemReason();
        copy->close();
        table.fs.remove(temporary);
        throw Error(table.name + " cannot be written.", reason);
    }
    auto writer = std::make_unique<TableWriter>(table, std::move(temporary), true);
    const bool inFile = t.record_ != table.blank.data();
    if (inFile) writer->buffer_.assign(t.record_, t.record_ + t.recordLength_);
    table.window.release();
    table.file->close();  // the original, opened for reading
    table.file = std::move(copy);
    table.plainRead = false;
    table.holdNothing();
    t.record_ = inFile ? writer->buffer_.data() : table.blank.data();
    return writer;
}

void TableWriter::startNew() {
    table_.plainRead = false;
    table_.holdNothing();
    table_.table.recNo_ = 1;
    table_.loadRecord();
}

void TableWriter::loadRecord() {
    Table& t = table_.table;
    buffer_.resize(t.recordLength_);
    errno = 0;
    if (!table_.file->read(recordOffset(table_, t.recNo_), buffer_.data(), t.recordLength_))
        table_.failReading(systemReason());
    t.record_ = buffer_.data();
}

void TableWriter::markChanged() {
    Table& t = table_.table;
    if (t.record_ != buffer_.data()) buffer_.assign(t.record_, t.record_ + t.recordLength_);
    t.record_ = buffer_.data();
    changed_ = true;
}

void TableWriter::writeMemoBlocks() {
    for (const auto& memo : table_.memos) {
        TableState::MemoSlot& slot = *memo;
        if (!slot.changed || !slot.field->isMemo()) continue;
        const std::uint32_t block = table_.memoStore().append(slot.text);
        const std::size_t length = slot.field->length();
        std::uint8_t* p = buffer_.data() + slot.field->offset();
        if (table_.version->visualFox && length == 4) {
            putLe32(p, block);
        } else {
            const std::string digits = std::to_string(block);
            std::memset(p, ' ', length);
            if (digits.size() <= length) std::memcpy(p + length - digits.size(), digits.data(), digits.size());
        }
        slot.changed = false;
    }
}

void TableWriter::flush() {
    if (!changed_) return;
    writeMemoBlocks();
    const Table& t = table_.table;
    errno = 0;
    if (!table_.file->write(recordOffset(table_, t.recNo_), buffer_.data(), t.recordLength_)) {
        const std::string reason = systemReason();
        throw Error(table_.name + " cannot be written.", reason);
    }
    changed_ = false;
}

void TableWriter::appendBlank() {
    flush();
    Table& t = table_.table;
    std::vector<std::uint8_t> bytes(table_.blank);
    bytes.push_back(layout::kEndOfFile);
    if (t.recCount_ == 0xFFFFFFFFu) throw Error(table_.name + " cannot be written.");
    errno = 0;
    if (!table_.file->write(recordOffset(table_, std::uint64_t{t.recCount_} + 1), bytes.data(), bytes.size())) {
        const std::string reason = systemReason();
        throw Error(table_.name + " cannot be written.", reason);
    }
    ++t.recCount_;
    errno = 0;
    if (!writeHeader()) {
        const std::string reason = systemReason();
        throw Error(table_.name + " cannot be written.", reason);
    }
    t.recNo_ = t.recCount_;
    table_.loadRecord();
}

bool TableWriter::writeHeader() {
    std::uint8_t head[layout::kStampSize];
    stampHeader(head, table_.version->byte, table_.table.recCount_);
    return table_.file->write(0, head, sizeof head);
}

Closed TableWriter::close() {
    // The first step that fails gives the reason; the steps after it still
    // release what they hold.
    bool failed = false;
    std::string reason;
    std::string otherFile;  // the memo file, when writing its texts failed
    const auto step = [&](bool done) {
        if (!done && !failed) reason = systemReason();
        failed = failed || !done;
    };
    try {
        flush();
    } catch (const Error& e) {
        failed = true;
        reason = e.reason();
        otherFile = e.otherFile();
    }
    errno = 0;
    step(writeHeader());
    if (table_.memo) {
        errno = 0;
        step(table_.memo->close());
    }
    if (!failed) {
        errno = 0;
        step(table_.file->seal(table_.path, Owner::Model));
    }
    errno = 0;
    step(table_.file->close());
    if (failed) {
        drop();
        throw Error(table_.name + " cannot be closed.", reason, otherFile);
    }
    // The closed copy is kept until it is in place: while it is, other
    // writers see that it is not abandoned (FileSystem::removeAbandoned).
    Closed result;
    try {
        result = placeFiles();
    } catch (...) {
        drop();
        throw;
    }
    table_.file.reset();
    if (result == Closed::done) {
        ++table_.session.tablesStored_;
        return result;
    }
    drop();
    return result;
}

void TableWriter::drop() {
    table_.file.reset();
    table_.fs.remove(path_);
    if (table_.memo) table_.memo->discard();
}

Closed TableWriter::placeFiles() {
    FileSystem& fs = table_.fs;
    Session& session = table_.session;
    if (session.stopCheck()) session.stopCheck()();
    std::string why;
    const std::unique_ptr<FileLock> lock = fs.lock(table_.path, session.stopCheck(), why);
    if (!lock) throw Error(table_.name + " cannot be closed.", why, lockFileName(table_.path));
    if (replace_) refuseUnwritable(table_);
    fs.removeAbandoned(table_.path);
    // The last moment to give up: from the first rename on, the store is
    // done whatever comes.
    if (session.stopCheck()) session.stopCheck()();
    MemoStore& memo = table_.memoStore();
    const bool memoWritten = !memo.written().empty();
    const auto failed = [&] {
        const std::string reason = systemReason();
        return Error(table_.name + " cannot be closed.", reason);
    };
    if (memoWritten) {
        errno = 0;
        if (replace_) {
            if (!fs.rename(memo.written(), memo.path())) throw failed();
        } else {
            switch (fs.renameNew(memo.written(), memo.path())) {
            case Placed::Done:
                break;
            case Placed::Taken:
                return Closed::nameTaken;
            case Placed::Failed:
                throw failed();
            }
        }
        memo.forgetWritten();
    }
    errno = 0;
    if (replace_) {
        if (!fs.rename(path_, table_.path)) throw failed();
        return Closed::done;
    }
    const Placed placed = fs.renameNew(path_, table_.path);
    if (placed == Placed::Done) return Closed::done;
    const Error failure = failed();
    // The memo file placed just now belongs to no table.
    if (memoWritten) fs.remove(memo.path());
    if (placed == Placed::Taken) return Closed::nameTaken;
    throw failure;
}

void TableWriter::discard() {
    changed_ = false;
    table_.fs.remove(path_);
}

}  // namespace xbase
