#include "table/outputfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/text.h"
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

// The endings of the files of an xBase table: the table, its memo files, its
// indexes.
constexpr std::array<std::string_view, 5> kTableExtensions = {".DBF", ".DBT", ".FPT", ".CDX", ".SMT"};

// The last component of a path.
std::string_view lastName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Why a name is never a report's, or empty: a table's file or one of the
// engine's work files beside a table (its lock, its temporaries).
std::string refusedName(const std::string& target) {
    const std::string_view name = lastName(target);
    for (const std::string_view extension : kTableExtensions) {
        if (name.size() < extension.size()) continue;
        const std::string_view tail = name.substr(name.size() - extension.size());
        if (std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) { return upperAscii(a) == b; }))
            return "Has the name of a table's file (.DBF, .DBT, .FPT, .CDX, .SMT), which a report never replaces";
    }
    if (xbase::isWorkFileName(name)) return "Is a table's lock or temporary file, which a report never replaces";
    return {};
}

}  // namespace

OutputFile::OutputFile(std::string target, xbase::FileSystem& fs) : fs_(fs), target_(std::move(target)) {
    // Everything that is not a report is refused now, not after the run.
    if (const std::string refused = refusedName(target_); !refused.empty()) throw fileError(target_, refused);
    bool existing = false;
    xbase::FileIdentity identity;
    std::string why;
    errno = 0;
    if (!fs_.mayReplace(target_, existing, identity, why)) throw fileError(target_, why.empty() ? lastReason() : why);
    errno = 0;
    file_ = fs_.createTemporary(target_, temporary_);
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

void OutputFile::place(const std::vector<xbase::FileIdentity>& read) {
    if (file_ == nullptr) throw fileError(target_, std::strerror(EBADF));
    errno = 0;
    bool done = file_->seal(target_, xbase::Owner::Process);
    std::string reason = done ? std::string() : lastReason();
    errno = 0;
    const bool closed = file_->close();
    file_.reset();
    if (done && !closed) {
        done = false;
        reason = lastReason();
    }
    if (done) {
        // What is there now may have changed during the run.
        bool existing = false;
        xbase::FileIdentity identity;
        std::string why;
        errno = 0;
        if (!fs_.mayReplace(target_, existing, identity, why)) {
            done = false;
            reason = why.empty() ? lastReason() : why;
        } else if (existing && std::find(read.begin(), read.end(), identity) != read.end()) {
            done = false;
            reason = "Is a file this run read, which its report never replaces";
        }
    }
    errno = 0;
    if (done && !fs_.rename(temporary_, target_)) {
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
    (void)fs_.remove(temporary_);
    temporary_.clear();
}

void removeUnplacedFiles() noexcept { xbase::removeWorkFilesOnStop(); }
