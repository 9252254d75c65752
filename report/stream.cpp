#include "report/stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

ReportStream::~ReportStream() { flush(); }

bool ReportStream::flush() {
    if (!writes()) return !failed();
    std::string shown;
    if (terminal_) appendForTerminal(shown, buffer_, *terminal_, true);
    const std::string& bytes = terminal_ ? shown : buffer_;
    if (put_ != nullptr) {
        if (error_ == 0 && !bytes.empty()) error_ = put_(bytes);
        buffer_.clear();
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
    buffer_.clear();
    return !failed();
}

bool ReportStream::readerGone() const { return error_ == EPIPE; }

std::string ReportStream::errorText() const { return error_ == 0 ? std::string() : std::strerror(error_); }
