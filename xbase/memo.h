#pragma once
// Memo files: dBase III DBT (512-byte blocks, text ends at 0x1A), dBase IV
// DBT (block size in the header, each memo led by an 8-byte block header) and
// FoxPro FPT (big-endian header with its block size, each memo led by its type
// and length). New memo texts are always appended at the end of the file,
// and never to the file itself: the first one copies it to a temporary file
// beside it, which the table's writer puts in its place (xbase/writer.cpp).

#include <cstdint>
#include <memory>
#include <string>

#include "xbase/io.h"

namespace xbase {

enum class MemoKind { DBase3, DBase4, FoxPro };

class MemoStore {
public:
    // Null when the file cannot be opened or its header makes no sense.
    static std::unique_ptr<MemoStore> open(FileSystem& fs, const std::string& path, MemoKind kind);
    // Writes an empty memo file that is to become `path`; null on failure.
    static std::unique_ptr<MemoStore> create(FileSystem& fs, const std::string& path, MemoKind kind);

    // Text of the memo at `block`; false when it cannot be read.
    bool read(std::uint32_t block, std::string& out);
    // Appends a memo; returns its block number, 0 on failure.
    std::uint32_t append(const std::string& text);
    // Releases the file; a written one is first made ready to replace the
    // memo file (File::seal). False on failure.
    bool close();
    // Closes, and removes what was written.
    void discard();

    // The memo file, and the temporary file that holds what was written to
    // it (empty while nothing was).
    const std::string& path() const { return path_; }
    const std::string& written() const { return temporary_; }
    // Once the temporary is in the memo file's place.
    void forgetWritten() { temporary_.clear(); }

    MemoKind kind() const { return kind_; }
    std::uint32_t blockSize() const { return blockSize_; }

private:
    MemoStore(FileSystem& fs, std::string path, MemoKind kind) : fs_(fs), path_(std::move(path)), kind_(kind) {}
    bool readHeader();
    bool makeWritable();

    FileSystem& fs_;
    std::string path_;
    std::string temporary_;
    MemoKind kind_;
    std::unique_ptr<File> file_;
    bool writable_ = false;
    std::uint64_t size_ = 0;
    std::uint32_t blockSize_ = 512;
    std::uint32_t nextFree_ = 1;
};

}  // namespace xbase
