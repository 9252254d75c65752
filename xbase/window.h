#pragma once
// The records of a table being read, in memory. A small table is read whole
// in one read at open; a larger one a window of records at a time, so that
// memory stays small. Either way the records first() to last() (none when
// first() is 0) lie one after the other from the base on.
//
// A window is mapped where the file system can map it (File::map): the
// records are then read where the system's cache holds them, without a
// copy, and the window's pages are let go when the walk leaves it. A file
// cut short under a mapped window shows zeros there, never a fault; the
// table asks lostPages() and the file's size when it leaves the window, and
// fails the read then. Where the file system cannot map, windows are read.
// A small table is read whole: one read is cheaper than mapping it,
// entering its pages and unmapping.
//
// The next window is taken when it is needed, by the thread that counts it:
// the kernel reads the file's pages ahead of a reader that goes through it
// in order, and copying a window on another processor measured slower than
// copying it here, where it is then used from the cache.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "xbase/io.h"

namespace xbase {

class RecordWindow {
public:
    // Reads the first `size` bytes of the file; null when they cannot be
    // read. They stay until release(). They are read into `spare` (of
    // `spareRoom` bytes) where it is large enough, which the window then
    // holds: a walk over many small tables reads them all into one buffer.
    // giveBack hands the buffer a table was read whole into back, and
    // forgets every byte read.
    const std::uint8_t* readWhole(File& file, std::uint64_t size, std::unique_ptr<std::uint8_t[]>& spare,
                                  std::size_t& spareRoom);
    void giveBack(std::unique_ptr<std::uint8_t[]>& spare, std::size_t& spareRoom);
    // The file read whole holds records 1 to `count` from `headerLength` on.
    void holdWhole(std::uint32_t headerLength, std::uint32_t count);
    // From now on records are read `records` at a time, mapped when `map`
    // and the file system can.
    void useWindows(std::size_t records, bool map) {
        windowRecords_ = records;
        map_ = map;
    }

    bool holds(std::uint32_t recNo) const { return recNo >= first_ && recNo <= last_; }
    // The first and the last record held (0: none).
    std::uint32_t first() const { return first_; }
    std::uint32_t last() const { return last_; }
    // Whether the record after recNo is held as well.
    bool holdsNext(std::uint32_t recNo) const { return recNo >= first_ && recNo < last_; }
    const std::uint8_t* record(std::uint32_t recNo, std::size_t recordLength) const {
        return base_ + static_cast<std::size_t>(recNo - first_) * recordLength;
    }

    // Reads the window of records from recNo on, up to `count` (the last
    // record to read), in place of what is held (the file read whole too).
    // False when the file does not give them all.
    bool fill(File& file, std::uint32_t recNo, std::uint32_t count, std::uint32_t headerLength,
              std::size_t recordLength);

    // The file read whole, null when it is read in windows.
    const std::uint8_t* whole() const { return whole_ ? bytes_.get() : nullptr; }
    // Whether the window held is mapped, and whether pages of it were lost
    // since (the file cut short under it): its records then read as zeros
    // from some place on.
    bool mapped() const { return view_ != nullptr; }
    // Whether windows are mapped (until the file system cannot map one).
    bool maps() const { return map_; }
    bool lostPages() const { return view_ != nullptr && view_->lost(); }
    // Forgets every byte read.
    void release();

private:
    std::unique_ptr<std::uint8_t[]> bytes_;  // the whole file, or the window read
    std::size_t room_ = 0;                   // the size of bytes_ where the file is read whole
    std::unique_ptr<FileView> view_;         // the window mapped
    bool whole_ = false;
    bool map_ = false;               // windows are mapped, until the file system cannot
    std::size_t windowRecords_ = 0;  // what a window holds
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
    const std::uint8_t* base_ = nullptr;
};

}  // namespace xbase
