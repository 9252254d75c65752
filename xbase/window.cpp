/*
 * Keeps a table's records in memory, either the whole file in one buffer or a window of records.
 * readWhole borrows the session's spare buffer when it fits, and giveBack returns it to the
 * session when it is larger. fill drops a whole read, then maps the window or reads it into a
 * buffer it keeps.
 */
#include "xbase/window.h"

#include <algorithm>
#include <cstdint>

namespace xbase {

const std::uint8_t* RecordWindow::readWhole(File& file, std::uint64_t size, std::unique_ptr<std::uint8_t[]>& spare,
                                            std::size_t& spareRoom) {
    release();
    if (size == 0 || size > SIZE_MAX) return nullptr;
    const auto n = static_cast<std::size_t>(size);
    // The spare is moved in and spareRoom zeroed, so it has one owner; room_ keeps its full size
    // for giveBack.
    if (spare && spareRoom >= n) {
        bytes_ = std::move(spare);
        room_ = spareRoom;
        spareRoom = 0;
    } else {
        // Not zeroed first: every byte is read over.
        bytes_.reset(new std::uint8_t[n]);
        room_ = n;
    }
    if (!file.read(0, bytes_.get(), n)) {
        bytes_.reset();
        room_ = 0;
        return nullptr;
    }
    whole_ = true;
    return bytes_.get();
}

void RecordWindow::giveBack(std::unique_ptr<std::uint8_t[]>& spare, std::size_t& spareRoom) {
    if (whole_ && bytes_ && room_ > spareRoom) {
        spare = std::move(bytes_);
        spareRoom = room_;
    }
    release();
}

void RecordWindow::holdWhole(std::uint32_t headerLength, std::uint32_t count) {
    first_ = 1;
    last_ = count;
    base_ = bytes_.get() + headerLength;
}

bool RecordWindow::fill(File& file, std::uint32_t recNo, std::uint32_t count, std::uint32_t headerLength,
                        std::size_t recordLength) {
    first_ = last_ = 0;
    base_ = nullptr;
    view_.reset();
    // For example, with 100 records a window, count 250 and recNo 201, 50 records (201 to 250) are
    // read; recNo must not exceed count.
    const std::size_t n = std::min<std::size_t>(windowRecords_, count - recNo + 1);
    if (whole_) release();
    const std::uint64_t offset = headerLength + static_cast<std::uint64_t>(recNo - 1) * recordLength;
    if (map_) {
        view_ = file.map(offset, n * recordLength);
        if (view_) {
            first_ = recNo;
            last_ = static_cast<std::uint32_t>(recNo + n - 1);
            base_ = view_->data();
            return true;
        }
        map_ = false;  // read from now on
    }
    // Made once, at a full window's size, and reused for every later window.
    if (!bytes_) bytes_.reset(new std::uint8_t[windowRecords_ * recordLength]);
    // On failure first_ stays 0, so nothing is held.
    if (!file.read(offset, bytes_.get(), n * recordLength)) return false;
    first_ = recNo;
    last_ = static_cast<std::uint32_t>(recNo + n - 1);
    base_ = bytes_.get();
    return true;
}

void RecordWindow::release() {
    view_.reset();
    bytes_.reset();
    room_ = 0;
    whole_ = false;
    first_ = last_ = 0;
    base_ = nullptr;
}

}  // namespace xbase
