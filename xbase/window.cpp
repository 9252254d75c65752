#include "xbase/window.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace xbase {

ReadAhead::ReadAhead() : thread_([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReadAhead::start(File& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t n) {
    {
        std::lock_guard lock(mutex_);
        file_ = &file;
        offset_ = offset;
        buffer_ = buffer;
        size_ = n;
        asked_ = true;
        done_ = false;
    }
    started_ = true;
    changed_.notify_all();
}

bool ReadAhead::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    started_ = false;
    return result_;
}

void ReadAhead::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return asked_ || stop_; });
        if (stop_ && !asked_) return;
        asked_ = false;
        File* file = file_;
        const std::uint64_t offset = offset_;
        std::uint8_t* buffer = buffer_;
        const std::size_t n = size_;
        lock.unlock();
        const bool result = file->read(offset, buffer, n);
        lock.lock();
        result_ = result;
        done_ = true;
        changed_.notify_all();
    }
}

const std::uint8_t* RecordWindow::readWhole(File& file, std::uint64_t size) {
    release();
    if (size == 0 || size > SIZE_MAX) return nullptr;
    // Not zeroed first: every byte is read over.
    bytes_.reset(new std::uint8_t[static_cast<std::size_t>(size)]);
    if (!file.read(0, bytes_.get(), static_cast<std::size_t>(size))) {
        bytes_.reset();
        return nullptr;
    }
    whole_ = true;
    return bytes_.get();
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
    const std::size_t n = std::min<std::size_t>(windowRecords_, count - recNo + 1);
    if (!bytes_) bytes_.reset(new std::uint8_t[windowRecords_ * recordLength]);
    bool read = false;
    if (ahead_ && ahead_->started()) {
        const bool ahead = ahead_->finish();
        // The window read ahead is the one asked for when the walk goes on
        // in record order; its failure is this read's, at this place.
        if (aheadFirst_ == recNo && aheadCount_ == n) {
            std::swap(bytes_, spare_);
            if (!ahead) return false;
            read = true;
        }
    }
    const std::uint64_t offset = headerLength + static_cast<std::uint64_t>(recNo - 1) * recordLength;
    if (!read && !file.read(offset, bytes_.get(), n * recordLength)) return false;
    first_ = recNo;
    last_ = static_cast<std::uint32_t>(recNo + n - 1);
    base_ = bytes_.get();
    if (readAhead_ && last_ < count) {
        try {
            if (!ahead_) ahead_ = std::make_unique<ReadAhead>();
            if (!spare_) spare_.reset(new std::uint8_t[windowRecords_ * recordLength]);
        } catch (const std::system_error&) {
            readAhead_ = false;  // no thread to be had: every window read when needed
            return true;
        }
        aheadFirst_ = last_ + 1;
        aheadCount_ = std::min<std::size_t>(windowRecords_, count - last_);
        ahead_->start(file, offset + n * recordLength, spare_.get(), aheadCount_ * recordLength);
    }
    return true;
}

void RecordWindow::release() {
    ahead_.reset();
    spare_.reset();
    bytes_.reset();
    whole_ = false;
    first_ = last_ = 0;
    base_ = nullptr;
}

}  // namespace xbase
