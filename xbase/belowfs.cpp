// A file system below a directory, by joining paths: what FileSystem::below
// gives for any file system that does not look paths up itself.

#include <cerrno>
#include <cstring>

#include "base/paths.h"
#include "xbase/io.h"

namespace xbase {
namespace {

// A file whose model for sealing is named below the directory too.
class FileBelow final : public File {
public:
    // Wraps a file opened through the view below a directory. Every call except seal goes straight
    // to the wrapped file; the directory is kept only so that seal can resolve its model name
    // there too.
    FileBelow(std::unique_ptr<File> file, std::string directory)
        : file_(std::move(file)), directory_(std::move(directory)) {}
    bool size(std::uint64_t& out) override { return file_->size(out); }
    bool read(std::uint64_t offset, void* buffer, std::size_t n) override { return file_->read(offset, buffer, n); }
    bool write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        return file_->write(offset, buffer, n);
    }
    // The model name is joined onto the same directory as the file's own path, so a relative model
    // names a file inside the subtree rather than one relative to the underlying file system.
    bool seal(const std::string& model, Owner owner) override {
        return file_->seal(joinPath(directory_, model), owner);
    }
    bool identity(FileIdentity& out) override { return file_->identity(out); }
    bool close() override { return file_->close(); }

private:
    std::unique_ptr<File> file_;
    std::string directory_;
};

// Maps every path argument through at() before handing it to fs_, and wraps every File it gets
// back. fs_ is a reference, so the underlying file system must outlive this view.
class FileSystemBelow final : public FileSystem {
public:
    FileSystemBelow(FileSystem& fs, std::string directory) : fs_(fs), directory_(std::move(directory)) {}

    std::unique_ptr<File> openFile(const std::string& path, OpenMode mode, std::string& why) override {
        return wrap(fs_.openFile(at(path), mode, why));
    }
    EntryKind kind(const std::string& path) override { return fs_.kind(at(path)); }
    bool list(const std::string& directory, std::vector<std::string>& names) override {
        return fs_.list(at(directory), names);
    }
    bool listEach(const std::string& directory, const std::function<void(std::string_view)>& each) override {
        return fs_.listEach(at(directory), each);
    }
    bool stamp(const std::string& directory, DirectoryStamp& out, std::int64_t& now) override {
        return fs_.stamp(at(directory), out, now);
    }
    EntryKind kindStamped(const std::string& path, DirectoryStamp& out, std::int64_t& now, bool& stamped) override {
        return fs_.kindStamped(at(path), out, now, stamped);
    }
    bool makeDirectory(const std::string& path) override { return fs_.makeDirectory(at(path)); }
    // Only the target is joined; the path written back is whatever fs_ reports, still in the
    // underlying file system's terms.
    std::unique_ptr<File> createTemporary(const std::string& target, std::string& path) override {
        return wrap(fs_.createTemporary(at(target), path));
    }
    // A lock is not a File, so it is passed back unwrapped.
    std::unique_ptr<FileLock> lock(const std::string& target, const std::function<void()>& waiting,
                                   std::string& why) override {
        return fs_.lock(at(target), waiting, why);
    }
    void removeAbandoned(const std::string& target) override { fs_.removeAbandoned(at(target)); }
    bool mayWrite(const std::string& path, std::string& why) override { return fs_.mayWrite(at(path), why); }
    bool mayReplace(const std::string& path, bool& existing, FileIdentity& identity, std::string& why) override {
        return fs_.mayReplace(at(path), existing, identity, why);
    }
    bool rename(const std::string& from, const std::string& to) override { return fs_.rename(at(from), at(to)); }
    Placed renameNew(const std::string& from, const std::string& to) override {
        return fs_.renameNew(at(from), at(to));
    }
    bool remove(const std::string& path) override { return fs_.remove(at(path)); }

private:
    // An empty path stands for the directory itself: "" becomes joinPath(directory_, "."), so
    // listing "" lists the directory.
    std::string at(const std::string& path) const { return joinPath(directory_, path.empty() ? "." : path); }
    std::unique_ptr<File> wrap(std::unique_ptr<File> file) const {
        // A null result from a failed open or create is passed through as null, so callers still
        // test for failure and read the reason fs_ left in why.
        if (!file) return file;
        return std::make_unique<FileBelow>(std::move(file), directory_);
    }

    FileSystem& fs_;
    std::string directory_;
};

}  // namespace

// Gives the fallback answer when a file system cannot compare identities. identity and existing
// are reset first so that they hold defined values on every return path, including the failing
// ones.
bool FileSystem::mayReplace(const std::string& path, bool& existing, FileIdentity& identity, std::string& why) {
    // What a file system without links or identities can tell.
    identity = {};
    existing = false;
    switch (kind(path)) {
    case EntryKind::None:
        return true;
    case EntryKind::File:
        existing = true;
        // An existing regular file may be replaced exactly when it may be written, and why carries
        // the reason if it may not.
        return mayWrite(path, why);
    case EntryKind::Directory:
        why = std::strerror(EISDIR);
        return false;
    case EntryKind::Other:
        break;
    }
    // EntryKind::Other, and any value outside the four cases, leaves the switch and lands here.
    why = "Not a regular file";
    return false;
}

// The returned view refers to *this rather than owning it, and it keeps its own copy of the
// directory string.
std::unique_ptr<FileSystem> FileSystem::below(const std::string& directory) {
    return std::make_unique<FileSystemBelow>(*this, directory);
}

}  // namespace xbase
