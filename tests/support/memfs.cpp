/*
 * Implements two test file systems behind the xbase interface. MemoryFileSystem keeps each file as
 * a shared byte vector in a map keyed by normalised path, and keeps directories in a set. Every
 * MemoryFile opened on a path shares that vector, so its writes show in the map at once, and a
 * rename only moves the map entry. FaultyFileSystem wraps another file system and sends each
 * operation through fails(). fails() counts it by kind and decides, from the armed kind and
 * number, whether to fail it; opened files are wrapped in FaultyFile so their reads, writes and
 * closes pass through the same counter. Each layer keeps its own count of open files, updated by
 * its file objects.
 */
#include "tests/support/memfs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "xbase/names.h"

namespace testfs {

// ---------------------------------------------------------------- memory

class MemoryFileSystem::MemoryFile final : public xbase::File {
public:
    // The file counts itself open when made; close or destruction takes the count back down.
    MemoryFile(MemoryFileSystem& fs, Data data, bool writable) : fs_(fs), data_(std::move(data)), writable_(writable) {
        ++fs_.open_;
    }
    ~MemoryFile() override {
        // A file destroyed while still holding its data was never closed, so it counts as dropped
        // and is no longer open.
        if (data_) {
            ++fs_.dropped_;
            --fs_.open_;
        }
    }

    bool size(std::uint64_t& out) override {
        if (!data_) return false;
        out = data_->size();
        return true;
    }

    bool read(std::uint64_t offset, void* buffer, std::size_t n) override {
        // A read past the end fails instead of returning less: offset 10 with n 5 on a 12-byte
        // file fails. Comparing n with size - offset keeps the sum from overflowing.
        if (!data_ || offset > data_->size() || n > data_->size() - offset) return false;
        if (n > 0) std::memcpy(buffer, data_->data() + offset, n);
        return true;
    }

    bool write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        // Refused for a file opened for reading, or when the end would pass maxFileSize. The
        // subtraction form keeps offset + n from overflowing.
        if (!data_ || !writable_ || offset > fs_.maxFileSize_ || n > fs_.maxFileSize_ - offset) return false;
        // Writing past the end grows the file and zero-fills any gap. Two bytes written at offset
        // 5 of a 3-byte file give 7 bytes, with bytes 3 and 4 zero.
        if (offset + n > data_->size()) data_->resize(static_cast<std::size_t>(offset + n), 0);
        if (n > 0) std::memcpy(data_->data() + offset, buffer, n);
        return true;
    }

    // Only reports whether the file is open and writable; the model and owner are not used.
    bool seal(const std::string&, xbase::Owner) override { return data_ != nullptr && writable_; }

    bool close() override {
        if (!data_) return false;
        // Dropping the shared reference closes only this handle; the bytes stay in the map. A
        // second close fails.
        data_.reset();
        --fs_.open_;
        return true;
    }

private:
    MemoryFileSystem& fs_;
    Data data_;  // null once closed
    bool writable_;
};

// The relative top "" and the absolute top "/" exist from the start. Nothing removes directories,
// so both stay.
MemoryFileSystem::MemoryFileSystem(std::uint64_t maxFileSize) : directories_{"", "/"}, maxFileSize_(maxFileSize) {}

MemoryFileSystem::~MemoryFileSystem() = default;

std::string MemoryFileSystem::normalise(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // Running while pos <= size also takes the component after the final slash.
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        // ".." cancels the previous named component, but is kept at the start or after another
        // "..": "a/../../b" gives "../b", and "/x/.." gives "/".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        pos = slash + 1;
    }
    // Only a leading '/' survives from the input, and the result never ends in '/' unless it is
    // "/".
    std::string out = !path.empty() && path[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

// Expects a normalised path: "a/b" gives "a", "/a" gives "/", and "a" gives the relative top "".
std::string MemoryFileSystem::parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MemoryFileSystem::isDirectory(const std::string& path) const { return directories_.count(path) != 0; }

std::unique_ptr<xbase::File> MemoryFileSystem::openFile(const std::string& path, xbase::OpenMode mode,
                                                        std::string& why) {
    // Only files open. A missing path reports EISDIR when it names a directory, and ENOENT
    // otherwise, in both why and errno.
    auto it = files_.find(normalise(path));
    if (it == files_.end()) {
        const int error = isDirectory(normalise(path)) ? EISDIR : ENOENT;
        why = std::strerror(error);
        errno = error;
        return nullptr;
    }
    // The handle shares the stored vector; every mode except Read is writable.
    return std::make_unique<MemoryFile>(*this, it->second, mode != xbase::OpenMode::Read);
}

std::unique_ptr<xbase::File> MemoryFileSystem::createTemporary(const std::string& target, std::string& path) {
    // The counter rises even when creation then fails, so a number is never reused.
    path = xbase::temporaryFileName(target, std::to_string(++temporaries_));
    const std::string p = normalise(path);
    // Fails when the name is already a file or directory, or its parent is missing. errno is
    // EEXIST if the parent exists and ENOENT if not.
    if (files_.count(p) != 0 || isDirectory(p) || !isDirectory(parentOf(p))) {
        path.clear();
        errno = isDirectory(parentOf(p)) ? EEXIST : ENOENT;
        return nullptr;
    }
    // The empty file enters the map at once, so listings and kind see it before it is closed.
    auto it = files_.emplace(p, std::make_shared<Bytes>()).first;
    return std::make_unique<MemoryFile>(*this, it->second, true);
}

std::unique_ptr<xbase::FileLock> MemoryFileSystem::lock(const std::string&, const std::function<void()>&,
                                                        std::string&) {
    // Hands out a default FileLock whatever the target; why is left untouched.
    return std::make_unique<xbase::FileLock>();
}

xbase::EntryKind MemoryFileSystem::kind(const std::string& path) {
    const std::string p = normalise(path);
    if (files_.count(p) != 0) return xbase::EntryKind::File;
    if (isDirectory(p)) return xbase::EntryKind::Directory;
    return xbase::EntryKind::None;
}

bool MemoryFileSystem::list(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    const std::string p = normalise(directory);
    if (!isDirectory(p)) {
        // A path that is a file gives ENOTDIR; any other missing path gives ENOENT.
        errno = files_.count(p) != 0 ? ENOTDIR : ENOENT;
        return false;
    }
    auto addChild = [&](const std::string& entry) {
        // Keeps direct children only and cuts each name after the directory and its slash. Listing
        // "a" with file "a/b/c" and directory "a/b" gives just "b". The entry equal to p is
        // skipped because parentOf("/") is "/" itself.
        if (entry != p && parentOf(entry) == p)
            names.push_back(entry.substr(p.empty() || p == "/" ? p.size() : p.size() + 1));
    };
    // Files come first, then directories, each in its container's sorted order.
    for (const auto& [name, data] : files_) addChild(name);
    for (const std::string& name : directories_) addChild(name);
    return true;
}

bool MemoryFileSystem::makeDirectory(const std::string& path) {
    const std::string p = normalise(path);
    // Fails on an existing entry or a missing parent; parents are never made here.
    if (files_.count(p) != 0 || isDirectory(p) || !isDirectory(parentOf(p))) return false;
    directories_.insert(p);
    return true;
}

bool MemoryFileSystem::rename(const std::string& from, const std::string& to) {
    const std::string f = normalise(from), t = normalise(to);
    auto it = files_.find(f);
    // Only files move. The target must not be a directory and its parent must exist; an existing
    // file there is replaced.
    if (it == files_.end() || isDirectory(t) || !isDirectory(parentOf(t))) return false;
    if (f == t) return true;
    // The shared data is taken before the erase, so the bytes outlive the old entry.
    Data data = it->second;
    files_.erase(it);
    files_[t] = std::move(data);  // open files keep the data they had
    return true;
}

xbase::Placed MemoryFileSystem::renameNew(const std::string& from, const std::string& to) {
    const std::string t = normalise(to);
    // Any existing target, file or directory, gives Taken before a rename is tried; a rename
    // failure becomes Failed.
    if (files_.count(t) != 0 || isDirectory(t)) return xbase::Placed::Taken;
    return rename(from, to) ? xbase::Placed::Done : xbase::Placed::Failed;
}

// Only files are removed; handles still open keep their bytes.
bool MemoryFileSystem::remove(const std::string& path) { return files_.erase(normalise(path)) != 0; }

void MemoryFileSystem::put(const std::string& path, const Bytes& bytes) {
    const std::string p = normalise(path);
    // Adds missing parents while walking upward until one exists. Both tops exist, so the walk
    // ends.
    for (std::string parent = parentOf(p); !isDirectory(parent); parent = parentOf(parent)) directories_.insert(parent);
    // A new vector replaces an existing file's entry; handles already open keep the old one.
    files_[p] = std::make_shared<Bytes>(bytes);
}

void MemoryFileSystem::put(const std::string& path, const std::string& text) {
    put(path, Bytes(text.begin(), text.end()));
}

Bytes MemoryFileSystem::contents(const std::string& path) const {
    auto it = files_.find(normalise(path));
    if (it == files_.end()) throw std::runtime_error("no file " + path + " in memory");
    // Returns a copy, so later writes do not change it.
    return *it->second;
}

bool MemoryFileSystem::hasFile(const std::string& path) const { return files_.count(normalise(path)) != 0; }

std::vector<std::string> MemoryFileSystem::files() const {
    std::vector<std::string> out;
    for (const auto& [name, data] : files_) out.push_back(name);
    return out;
}

// ---------------------------------------------------------------- faults

const char* opName(Op op) {
    switch (op) {
    case Op::Open:
        return "open";
    case Op::Read:
        return "read";
    case Op::Write:
        return "write";
    case Op::Close:
        return "close";
    case Op::Rename:
        return "rename";
    case Op::Remove:
        return "remove";
    case Op::MakeDirectory:
        return "makeDirectory";
    case Op::Kind:
        return "kind";
    case Op::List:
        return "list";
    case Op::ListRead:
        return "listRead";
    case Op::Stamp:
        return "stamp";
    }
    // Reached only by a value outside the listed ones.
    return "?";
}

class FaultyFileSystem::FaultyFile final : public xbase::File {
public:
    // This layer counts the wrapper open; the file below keeps its own count.
    FaultyFile(FaultyFileSystem& fs, std::unique_ptr<xbase::File> below) : fs_(fs), below_(std::move(below)) {
        ++fs_.open_;
    }
    ~FaultyFile() override {
        // An unclosed wrapper stops counting as open here, and the file below is destroyed with
        // it.
        if (!closed_) --fs_.open_;
    }

    // Size queries count as reads. A closed file fails before fails() is called, so nothing is
    // counted.
    bool size(std::uint64_t& out) override { return !closed_ && !fs_.fails(Op::Read) && below_->size(out); }
    bool read(std::uint64_t offset, void* buffer, std::size_t n) override {
        return !closed_ && !fs_.fails(Op::Read) && below_->read(offset, buffer, n);
    }
    bool write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        return !closed_ && !fs_.fails(Op::Write) && below_->write(offset, buffer, n);
    }
    bool seal(const std::string& model, xbase::Owner owner) override {
        return !closed_ && !fs_.fails(Op::Write) && below_->seal(model, owner);
    }
    // Goes straight below, neither counted nor blocked by close.
    bool identity(xbase::FileIdentity& out) override { return below_->identity(out); }
    bool close() override {
        if (closed_) return false;
        // The fault is decided first, but the file below is closed either way. Setting EIO
        // afterwards keeps below's close from overwriting it.
        const bool failed = fs_.fails(Op::Close);
        const bool ok = below_->close();
        closed_ = true;
        --fs_.open_;
        if (failed) errno = EIO;
        return ok && !failed;
    }

private:
    FaultyFileSystem& fs_;
    // Kept once closed: a temporary below stays marked as in use until it
    // is destroyed.
    std::unique_ptr<xbase::File> below_;
    bool closed_ = false;
};

void FaultyFileSystem::arm(Op op, std::size_t n, bool persistent) {
    // Clears every count and the failure total, so n counts from the next operation.
    std::fill(std::begin(counts_), std::end(counts_), 0);
    failures_ = 0;
    op_ = op;
    n_ = n;
    persistent_ = persistent;
}

bool FaultyFileSystem::fails(Op op) {
    // Every call is counted, even unarmed with n 0. Armed for Write at 2 and persistent, the first
    // write passes and the second and all later ones fail; without persistent, only the second
    // fails.
    const std::size_t seen = ++counts_[static_cast<std::size_t>(op)];
    const bool fail = n_ != 0 && op == op_ && (seen == n_ || (persistent_ && seen > n_));
    if (fail) {
        ++failures_;
        errno = op == Op::Write ? ENOSPC : EIO;
    }
    return fail;
}

std::unique_ptr<xbase::File> FaultyFileSystem::openFile(const std::string& path, xbase::OpenMode mode,
                                                        std::string& why) {
    // A failed open sets why from EIO and calls nothing below.
    if (fails(Op::Open)) {
        why = std::strerror(EIO);
        return nullptr;
    }
    auto file = below_.open(path, mode, why);
    if (!file) return nullptr;
    return std::make_unique<FaultyFile>(*this, std::move(file));
}

bool FaultyFileSystem::list(const std::string& directory, std::vector<std::string>& names) {
    if (fails(Op::List) || !below_.list(directory, names)) return false;
    // One ListRead per name plus one for the end, so three names take four reads. Failing the k-th
    // read keeps the first k - 1 names.
    for (std::size_t read = 0; read <= names.size(); ++read) {
        if (fails(Op::ListRead)) {
            names.resize(read);
            return false;
        }
    }
    return true;
}

std::unique_ptr<xbase::File> FaultyFileSystem::createTemporary(const std::string& target, std::string& path) {
    // Cleared first so that a failed open leaves path empty.
    path.clear();
    if (fails(Op::Open)) return nullptr;
    auto file = below_.createTemporary(target, path);
    if (!file) return nullptr;
    return std::make_unique<FaultyFile>(*this, std::move(file));
}

std::unique_ptr<xbase::FileLock> FaultyFileSystem::lock(const std::string& target, const std::function<void()>& waiting,
                                                        std::string& why) {
    // Taking a lock counts as an open.
    if (!fails(Op::Open)) return below_.lock(target, waiting, why);
    why = std::strerror(EIO);
    return nullptr;
}

xbase::Placed FaultyFileSystem::renameNew(const std::string& from, const std::string& to) {
    // A rename fault gives Failed, never Taken, and nothing is called below.
    return fails(Op::Rename) ? xbase::Placed::Failed : below_.renameNew(from, to);
}

bool FaultyFileSystem::makeDirectory(const std::string& path) {
    return !fails(Op::MakeDirectory) && below_.makeDirectory(path);
}

bool FaultyFileSystem::rename(const std::string& from, const std::string& to) {
    return !fails(Op::Rename) && below_.rename(from, to);
}

bool FaultyFileSystem::remove(const std::string& path) { return !fails(Op::Remove) && below_.remove(path); }

}  // namespace testfs
