#include "table/outputfile.h"

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "xbase/io.h"

namespace {

// The system's words for the failure of the call just made; a backend that
// set no error number failed in its input or output.
std::string lastReason() { return std::strerror(errno != 0 ? errno : EIO); }

// The failure of the file at `path`: its line on standard error names the
// path and the reason.
FileError fileError(const std::string& path, const std::string& reason) {
    return FileError(path + ": " + reason, path, reason);
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
    // A directory cannot be replaced by a file: said now, not after the run.
    if (xbase::systemFileSystem().kind(target_) == xbase::EntryKind::Directory)
        throw fileError(target_, std::strerror(EISDIR));
    errno = 0;
    file_ = xbase::systemFileSystem().createTemporary(target_, temporary_);
    if (file_ == nullptr) throw fileError(target_, lastReason());
}

OutputFile::~OutputFile() { discard(); }

int OutputFile::append(std::string_view bytes) {
    if (file_ == nullptr) return EBADF;
    errno = 0;
    if (!file_->write(size_, bytes.data(), bytes.size())) return errno != 0 ? errno : EIO;
    size_ += bytes.size();
    return 0;
}

void OutputFile::place() {
    if (file_ == nullptr) throw fileError(target_, std::strerror(EBADF));
    xbase::FileSystem& fs = xbase::systemFileSystem();
    errno = 0;
    bool done = file_->seal(target_);
    std::string reason = done ? std::string() : lastReason();
    errno = 0;
    const bool closed = file_->close();
    file_.reset();
    if (done && !closed) {
        done = false;
        reason = lastReason();
    }
    errno = 0;
    if (done && !fs.rename(temporary_, target_)) {
        done = false;
        reason = lastReason();
    }
    if (!done) {
        discard();
        throw fileError(target_, reason);
    }
    temporary_.clear();
}

void OutputFile::discard() {
    file_.reset();
    if (temporary_.empty()) return;
    (void)xbase::systemFileSystem().remove(temporary_);
    temporary_.clear();
}
