#include "report/stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

ReportStream::~ReportStream() { flush(); }

bool ReportStream::writeOut(bool whole) {
    if (!writes()) return !failed();
    std::size_t kept = 0;
    std::string shown;
    if (terminal_) {
        if (!whole) kept = unfinishedTail(buffer_, *terminal_);
        appendForTerminal(shown, std::string_view(buffer_).substr(0, buffer_.size() - kept), *terminal_, true);
    }
    const std::string_view bytes = terminal_ ? std::string_view(shown) : std::string_view(buffer_);
    if (put_ != nullptr) {
        if (error_ == 0 && !bytes.empty()) error_ = put_(bytes);
        buffer_.erase(0, buffer_.size() - kept);
        return !failed();
    }
    std::size_t done = 0;
    while (error_ == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.erase(0, buffer_.size() - kept);
    return !failed();
}

bool ReportStream::readerGone() const { return error_ == EPIPE; }

std::string ReportStream::errorText() const { return error_ == 0 ? std::string() : std::strerror(error_); }
