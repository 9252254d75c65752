#pragma once
// File systems for tests and the fuzzer, behind the engine's file interface:
// one held in memory, and one that wraps another and fails a chosen
// operation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "xbase/io.h"

namespace testfs {

using Bytes = std::vector<std::uint8_t>;

// A tree of directories and files in memory. Paths are taken apart at '/';
// empty and "." components are dropped, so "a//b", "./a/b" and "a/b" are the
// same file. An absolute path and the relative one are different trees only
// in their leading '/'. The top of either tree always exists. An open or a
// temporary that cannot be made leaves errno as the system's would (ENOENT,
// EISDIR, EEXIST).
class MemoryFileSystem final : public xbase::FileSystem {
public:
    // A write that would make a file larger than maxFileSize fails, as on a
    // full disk; so a header that points far away cannot eat the memory.
    explicit MemoryFileSystem(std::uint64_t maxFileSize = 64u << 20);
    ~MemoryFileSystem() override;

    std::unique_ptr<xbase::File> openFile(const std::string& path, xbase::OpenMode mode, std::string& why) override;
    xbase::EntryKind kind(const std::string& path) override;
    bool list(const std::string& directory, std::vector<std::string>& names) override;
    bool makeDirectory(const std::string& path) override;
    // Temporaries are numbered in the order they are made.
    std::unique_ptr<xbase::File> createTemporary(const std::string& target, std::string& path) override;
    // One process: nothing to wait for.
    std::unique_ptr<xbase::FileLock> lock(const std::string& target, const std::function<void()>& waiting,
                                          std::string& why) override;
    bool rename(const std::string& from, const std::string& to) override;
    xbase::Placed renameNew(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;

    // Writes a file, making its parent directories.
    void put(const std::string& path, const Bytes& bytes);
    void put(const std::string& path, const std::string& text);
    // The file's bytes; throws std::runtime_error when there is no such file.
    Bytes contents(const std::string& path) const;
    bool hasFile(const std::string& path) const;
    // Every file path, in order.
    std::vector<std::string> files() const;

    // Files opened and not yet closed or destroyed.
    std::size_t openFiles() const { return open_; }
    // Files destroyed without a call of close: their close result was lost.
    std::size_t droppedFiles() const { return dropped_; }

private:
    class MemoryFile;
    friend class MemoryFile;
    using Data = std::shared_ptr<Bytes>;

    static std::string normalise(const std::string& path);
    static std::string parentOf(const std::string& path);
    bool isDirectory(const std::string& path) const;

    std::map<std::string, Data> files_;
    std::set<std::string> directories_;
    std::uint64_t maxFileSize_;
    std::size_t open_ = 0;
    std::size_t dropped_ = 0;
    std::size_t temporaries_ = 0;
};

// Operations a fault can be put on. Size queries count as reads, making a
// temporary file and taking a lock as opens, sealing a file as a write, a
// rename that replaces nothing as a rename.
// The look-ups of names come apart: a failed kind query answers that the
// entry is there but cannot be looked at (as for a permission or I/O error),
// a failed stamp that the directory cannot be told. A listing is opened
// (List) and then read, one read per entry and one that finds its end
// (ListRead); a listing that fails at a read keeps the names read before it,
// as a real one read into the same vector would, and answers false.
enum class Op { Open, Read, Write, Close, Rename, Remove, MakeDirectory, Kind, List, ListRead, Stamp };
constexpr Op kAllOps[] = {Op::Open, Op::Read, Op::Write, Op::Close, Op::Rename, Op::Remove, Op::MakeDirectory};
constexpr Op kLookUpOps[] = {Op::Kind, Op::List, Op::ListRead, Op::Stamp};
constexpr std::size_t kOpCount = std::size(kAllOps) + std::size(kLookUpOps);
const char* opName(Op op);

// Passes every operation to the file system below and counts them by kind.
// Armed with a kind and a number n, it fails the n-th operation of that kind
// (counting from 1), and with `persistent` every later one of that kind too.
// A failed open opens nothing below; a failed close still releases the file
// below, as close promises. A failed operation leaves the system's reason
// for it in errno, as a system call does: ENOSPC for a write (and the
// making durable of a file written), EIO for every other, a look-up's too.
class FaultyFileSystem final : public xbase::FileSystem {
public:
    explicit FaultyFileSystem(xbase::FileSystem& below) : below_(below) {}

    // Zeroes the counts; n 0 counts without failing anything.
    void arm(Op op, std::size_t n, bool persistent);

    std::size_t count(Op op) const { return counts_[static_cast<std::size_t>(op)]; }
    // How many operations were made to fail.
    std::size_t failures() const { return failures_; }
    // Files opened through this layer and not yet closed or destroyed.
    std::size_t openFiles() const { return open_; }

    std::unique_ptr<xbase::File> openFile(const std::string& path, xbase::OpenMode mode, std::string& why) override;
    xbase::EntryKind kind(const std::string& path) override {
        return fails(Op::Kind) ? xbase::EntryKind::Other : below_.kind(path);
    }
    bool list(const std::string& directory, std::vector<std::string>& names) override;
    bool stamp(const std::string& directory, xbase::DirectoryStamp& out, std::int64_t& now) override {
        return !fails(Op::Stamp) && below_.stamp(directory, out, now);
    }
    bool makeDirectory(const std::string& path) override;
    std::unique_ptr<xbase::File> createTemporary(const std::string& target, std::string& path) override;
    std::unique_ptr<xbase::FileLock> lock(const std::string& target, const std::function<void()>& waiting,
                                          std::string& why) override;
    void removeAbandoned(const std::string& target) override { below_.removeAbandoned(target); }
    bool mayWrite(const std::string& path, std::string& why) override { return below_.mayWrite(path, why); }
    bool mayReplace(const std::string& path, bool& existing, xbase::FileIdentity& identity, std::string& why) override {
        return below_.mayReplace(path, existing, identity, why);
    }
    bool rename(const std::string& from, const std::string& to) override;
    xbase::Placed renameNew(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;

private:
    class FaultyFile;
    friend class FaultyFile;
    // Counts one operation of the kind; true when it is to fail.
    bool fails(Op op);

    xbase::FileSystem& below_;
    std::size_t counts_[kOpCount] = {};
    Op op_ = Op::Open;
    std::size_t n_ = 0;
    bool persistent_ = false;
    std::size_t failures_ = 0;
    std::size_t open_ = 0;
};

}  // namespace testfs
