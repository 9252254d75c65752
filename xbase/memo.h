#pragma once
// Memo files: dBase III DBT (512-byte blocks, text ends at 0x1A), dBase IV
// DBT (block size in the header, each memo led by an 8-byte block header) and
// FoxPro FPT (big-endian header with its block size, each memo led by its type
// and length). New memo texts are always appended at the end of the file,
// and never to the file itself: the first one copies it to a temporary file
// beside it, which the table's writer puts in its place (xbase/writer.cpp).
//
// A table reads and writes its memos through a store: the memo file's, or,
// for a table without a usable memo file, a missing store that fails every
// memo read and write with the message that the memo file cannot be opened.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "xbase/io.h"

namespace xbase {

enum class MemoKind { DBase3, DBase4, FoxPro };

namespace memolayout {
// The header, at the start of the file.
constexpr std::size_t kNextFree = 0;            // 32 bits: the block after the last memo (FPT: big-endian)
constexpr std::size_t kFoxBlockSize = 6;        // 16 bits, big-endian
constexpr std::size_t kDBase4BlockSize = 20;    // 16 bits, little-endian; 0 in some files
constexpr std::size_t kHeaderRead = 32;         // the part of the header read at open
constexpr std::size_t kNewHeaderSize = 512;     // what a new file's header takes
constexpr std::uint32_t kDBaseBlockSize = 512;  // dBase III's, and dBase IV's when its header gives none
constexpr std::uint32_t kNewFoxBlockSize = 64;  // the block size of a new FPT file
// The 8 bytes before each memo of dBase IV (when it starts with the
// signature; else the text is dBase III style) and of FoxPro.
constexpr std::size_t kBlockHeaderSize = 8;
constexpr std::uint8_t kDBase4Signature[] = {0xFF, 0xFF, 0x08, 0x00};
constexpr std::size_t kFoxMemoType = 0;    // 32 bits, big-endian
constexpr std::uint32_t kFoxTextMemo = 1;  // the type of a text memo
// 32 bits: the length of the text; dBase IV's (little-endian) counts the
// block header too, FoxPro's (big-endian) does not.
constexpr std::size_t kMemoLength = 4;
// The end of a dBase III text, written twice.
constexpr std::uint8_t kEndOfText = 0x1A;
}  // namespace memolayout

class MemoStore {
public:
    virtual ~MemoStore() = default;

    // The memo file's store; when the file cannot be opened or its header
    // makes no sense, a missing store (whose failures give the memo file's
    // path and the system's reason, where it gave one). `name` is the memo file's name as
    // messages give it.
    static std::unique_ptr<MemoStore> open(FileSystem& fs, const std::string& path, MemoKind kind,
                                           const std::string& name);
    // Writes an empty memo file that is to become `path`; null on failure.
    static std::unique_ptr<MemoStore> create(FileSystem& fs, const std::string& path, MemoKind kind,
                                             const std::string& name);
    // The store of a table whose memo file named `name` is not there or not
    // read by this engine.
    static std::unique_ptr<MemoStore> missing(const std::string& name);

    // The memo file opened to read, where there is one.
    virtual File* openedFile() { return nullptr; }
    // The text of the memo at `block` (not 0); throws Error when it cannot
    // be read, with the memo file's path and the system's reason.
    virtual void read(std::uint32_t block, std::string& out) = 0;
    // Throws Error when no memo text can be written to the store.
    virtual void checkWritable() const = 0;
    // Appends a memo and returns its block number; throws Error on failure,
    // with the memo file's path and the system's reason.
    virtual std::uint32_t append(const std::string& text) = 0;
    // Releases the file; a written one is first made ready to replace the
    // memo file (File::seal). False on failure.
    virtual bool close() = 0;
    // Closes, and removes what was written.
    virtual void discard() = 0;

    // The memo file, and the temporary file that holds what was written to
    // it (empty while nothing was).
    virtual const std::string& path() const = 0;
    virtual const std::string& written() const = 0;
    // Once the temporary is in the memo file's place.
    virtual void forgetWritten() = 0;
};

}  // namespace xbase
