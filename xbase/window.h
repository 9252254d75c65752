#pragma once
// The records of a table being read, in memory. A small table is read whole
// in one read at open; a larger one a window of records at a time, so that
// memory stays small. Either way the records first() to last() (none when
// first() is 0) lie one after the other from the base on.
//
// Bytes are read, never mapped: a mapping faults when another program cuts
// the file short, while a read that comes up short is a failure the engine
// reports. For the small tables read whole, one read is also cheaper than
// mapping, faulting the pages in and unmapping.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "xbase/io.h"

namespace xbase {

// A thread of its own that reads one stretch of a file at a time while its
// owner goes on: so the next window of records comes from the page cache or
// the disk while the current one is counted, on a second processor.
class ReadAhead {
public:
    ReadAhead();
    ~ReadAhead();  // waits for the read under way
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading n bytes at offset into buffer. None may be under way.
    void start(File& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t n);
    // Whether a read was started and not yet finished.
    bool started() const { return started_; }
    // Waits for the read started last: true when it gave every byte.
    bool finish();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    // The read asked for, guarded by the mutex.
    File* file_ = nullptr;
    std::uint64_t offset_ = 0;
    std::uint8_t* buffer_ = nullptr;
    std::size_t size_ = 0;
    bool asked_ = false;
    bool done_ = false;
    bool result_ = false;
    bool stop_ = false;
    bool started_ = false;  // the owner's side only
    std::thread thread_;    // last: everything it uses is there before it runs
};

class RecordWindow {
public:
    // Reads the first `size` bytes of the file; null when they cannot be
    // read. They stay until release().
    const std::uint8_t* readWhole(File& file, std::uint64_t size);
    // The file read whole holds records 1 to `count` from `headerLength` on.
    void holdWhole(std::uint32_t headerLength, std::uint32_t count);
    // From now on records are read `records` at a time; with `readAhead`,
    // the next window is read while the current one is used (the file must
    // read concurrently).
    void useWindows(std::size_t records, bool readAhead) {
        windowRecords_ = records;
        readAhead_ = readAhead;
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
    // record of the table). False when the file does not give them all.
    bool fill(File& file, std::uint32_t recNo, std::uint32_t count, std::uint32_t headerLength,
              std::size_t recordLength);

    // The file read whole, null when it is read in windows.
    const std::uint8_t* whole() const { return whole_ ? bytes_.get() : nullptr; }
    // Forgets every byte read, once a read ahead is over: before the file
    // is closed.
    void release();

private:
    std::unique_ptr<std::uint8_t[]> bytes_;  // the whole file, or the window
    bool whole_ = false;
    std::size_t windowRecords_ = 0;  // what a window holds
    bool readAhead_ = false;
    // The window read ahead: its first record and how many, into spare_.
    std::unique_ptr<ReadAhead> ahead_;
    std::unique_ptr<std::uint8_t[]> spare_;
    std::uint32_t aheadFirst_ = 0;
    std::size_t aheadCount_ = 0;
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
    const std::uint8_t* base_ = nullptr;
};

}  // namespace xbase
