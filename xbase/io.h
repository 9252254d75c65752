#pragma once
// File access of the engine. Everything the engine does to the file system
// goes through these two interfaces, so tests can put a fake or a
// fault-injecting layer underneath. A call that fails leaves the system's
// reason in errno, as a system call does; one that fails for no reason of
// the system's (a short read at the end of a file) leaves errno as it was.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

// Which file a name or an open file leads to: the same pair, the same file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Whose a file written in place of another becomes: the model's owner where
// the process may give files away (a store of a table another user owns
// keeps it theirs), or the process's own.
enum class Owner { Model, Process };

// Bytes of a file seen in memory, read-only, where the file system can
// map them; released when destroyed. Another program may cut the file short
// while it is seen so: the pages past its new end are then seen as zeros,
// never as a fault, and lost() says that it happened.
class FileView {
public:
    virtual ~FileView() = default;
    // The first byte asked for.
    virtual const std::uint8_t* data() const = 0;
    // Whether any page of the view was lost since it was made (the file cut
    // short under it, or a page that could not be read).
    virtual bool lost() const = 0;
};

class File {
public:
    virtual ~File() = default;
    // Size of the file in bytes as it is now; false on failure.
    virtual bool size(std::uint64_t& out) = 0;
    // Reads exactly n bytes at offset; false on failure or short read.
    virtual bool read(std::uint64_t offset, void* buffer, std::size_t n) = 0;
    // The n bytes at offset, mapped into memory; null where the file system
    // cannot map them (the caller reads them then). A file opened for
    // reading only; the bytes must lie within the file as it is now.
    virtual std::unique_ptr<FileView> map(std::uint64_t offset, std::size_t n) {
        (void)offset, (void)n;
        return nullptr;
    }
    // Writes exactly n bytes at offset; false on failure or short write.
    virtual bool write(std::uint64_t offset, const void* buffer, std::size_t n) = 0;
    // Makes a file written in place of another ready to replace it: gives it
    // the permission bits of the regular file at `model` (never set-user-ID,
    // set-group-ID or sticky; a symbolic link there is not followed and
    // counts as no model), or those of a new file when there is none, and,
    // with Owner::Model and where the process may, the model's owner; and
    // makes its bytes durable. False on failure.
    virtual bool seal(const std::string& model, Owner owner) = 0;
    // Which file this is; false when the file system cannot tell.
    virtual bool identity(FileIdentity& out) {
        (void)out;
        return false;
    }
    // Flushes and releases the file; false when that fails. After close (or
    // a failed close) the file is released and no other call may be made;
    // a temporary (FileSystem::createTemporary) stays marked as in use
    // until the object is destroyed.
    virtual bool close() = 0;
};

// Held while one writer puts its files in place; released when destroyed.
class FileLock {
public:
    virtual ~FileLock() = default;
};

enum class OpenMode { Read, ReadWrite };
enum class Placed { Done, Taken, Failed };
enum class EntryKind { None, File, Directory, Other };

// One state of a directory's entries: its identity and its change times
// (nanoseconds since the epoch). Making, removing or renaming an entry
// changes them.
struct DirectoryStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;
    std::int64_t modified = 0;
    friend bool operator==(const DirectoryStamp&, const DirectoryStamp&) = default;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens a regular file; null on failure, with the reason in the
    // system's words in `why` ("No such file or directory", "Is a
    // directory", "Not a regular file").
    std::unique_ptr<File> open(const std::string& path, OpenMode mode, std::string& why) {
        return openFile(path, mode, why);
    }
    std::unique_ptr<File> open(const std::string& path, OpenMode mode) {
        std::string why;
        return openFile(path, mode, why);
    }
    virtual std::unique_ptr<File> openFile(const std::string& path, OpenMode mode, std::string& why) = 0;
    virtual EntryKind kind(const std::string& path) = 0;
    // Names in a directory ("." and ".." left out); false on failure.
    virtual bool list(const std::string& directory, std::vector<std::string>& names) = 0;
    // The same, one name at a time, for a directory whose names need not be
    // held all at once. False on failure, and then the names given so far
    // are no listing.
    virtual bool listEach(const std::string& directory, const std::function<void(std::string_view)>& each) {
        std::vector<std::string> names;
        if (!list(directory, names)) return false;
        for (const std::string& name : names) each(name);
        return true;
    }

protected:
    // `list` for a file system whose listEach reads the directory itself.
    bool listThroughEach(const std::string& directory, std::vector<std::string>& names) {
        names.clear();
        const bool complete = listEach(directory, [&](std::string_view name) { names.emplace_back(name); });
        if (!complete) names.clear();
        return complete;
    }

public:
    // The stamp of a directory and the time now on the clock its change
    // times come from. False when the file system cannot tell; a listing is
    // then never taken for still current.
    virtual bool stamp(const std::string& directory, DirectoryStamp& out, std::int64_t& now) {
        (void)directory, (void)out, (void)now;
        return false;
    }
    // The kind of the entry at `path` and, when it is a directory whose
    // stamp the file system can tell, that stamp (`stamped` says so): one
    // question where a back end can answer both at once.
    virtual EntryKind kindStamped(const std::string& path, DirectoryStamp& out, std::int64_t& now, bool& stamped) {
        const EntryKind found = kind(path);
        const int error = errno;
        stamped = found == EntryKind::Directory && stamp(path, out, now);
        errno = error;
        return found;
    }
    virtual bool makeDirectory(const std::string& path) = 0;
    // A new, empty file for writing beside `target`, under a name that no
    // other writer has and no table name matches (temporaryFileName); `path`
    // receives it. Never an existing file, never through a symbolic link.
    // While the file is open, removeAbandoned leaves it alone. Null on
    // failure.
    virtual std::unique_ptr<File> createTemporary(const std::string& target, std::string& path) = 0;
    // Waits for and takes the lock that writers of `target` hold while they
    // put their files in place (lockFileName). `waiting` is called again and
    // again while another writer holds it; what it throws ends the wait.
    // Null on failure, with the reason in the system's words in `why`.
    virtual std::unique_ptr<FileLock> lock(const std::string& target, const std::function<void()>& waiting,
                                           std::string& why) = 0;
    // Removes the temporaries of `target` (temporaryFileName) that no open
    // File holds any more: left by writers that were ended before they put
    // them in place. Only for a writer that holds the lock of `target`.
    virtual void removeAbandoned(const std::string& target) { (void)target; }
    // Whether this process may write the existing file `path`: false with
    // the reason in `why` when it may not.
    virtual bool mayWrite(const std::string& path, std::string& why) {
        (void)path, (void)why;
        return true;
    }
    // Whether a file written beside `path` may take its place: nothing is
    // there (`existing` false), or a regular file, its name no symbolic link,
    // that this process may write (`existing` true, `identity` which file it
    // is). False, with the reason in `why`, for anything else: a link, a
    // directory, a device, a FIFO, a socket, a file the process may not
    // write, or a name that cannot be looked at.
    virtual bool mayReplace(const std::string& path, bool& existing, FileIdentity& identity, std::string& why);
    // Replaces `to` atomically, and makes the change durable.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // The same where nothing is under the name `to`: Taken, and nothing
    // changed, when something is.
    virtual Placed renameNew(const std::string& from, const std::string& to) = 0;
    virtual bool remove(const std::string& path) = 0;

    // The same file system with every relative path taken below `directory`
    // (absolute paths stay as they are), for a program that works in a
    // directory without making it the current one; this one must outlive
    // it. Null, with the system's error number in errno, when the directory
    // cannot be searched. This default joins the paths as strings and looks
    // at nothing; the system's file system looks them up from a descriptor
    // of the directory, so that one below a path longer than the system
    // takes whole is reached too.
    virtual std::unique_ptr<FileSystem> below(const std::string& directory);
};

// The system's file system, for the current directory. Its owner is the
// engine session `main` makes (xbase::Session's own one); a test makes its
// own.
std::unique_ptr<FileSystem> newSystemFileSystem();

// Removes every temporary and every lock file that the system's file system
// made in this process and has not yet put in place or removed: for a
// process that a stop signal ends. Makes only calls that a signal handler may
// make, and may be called from one.
void removeWorkFilesOnStop() noexcept;

}  // namespace xbase
