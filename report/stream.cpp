/*
 * Sends the buffered report to the descriptor or the put function, guarding a terminal's bytes,
 * and keeps the first write error so that later sends do nothing.
 */
#include "report/stream.h"

#include <cerrno>
#include <cstring>

#include "base/system.h"

ReportStream::~ReportStream() { flush(); }

bool ReportStream::writeOut(bool whole) {
    if (!writes()) return !failed();
    std::size_t kept = 0;
    std::string shown;
    if (terminal_) {
        // Bytes the next write may complete stay in the buffer, and the erase below leaves them.
        if (!whole) kept = unfinishedTail(buffer_, *terminal_);
        appendForTerminal(shown, std::string_view(buffer_).substr(0, buffer_.size() - kept), *terminal_, true);
    }
    send(terminal_ ? std::string_view(shown) : std::string_view(buffer_));
    buffer_.erase(0, buffer_.size() - kept);
    return !failed();
}

void ReportStream::send(std::string_view bytes) {
    if (error_ == 0 && !bytes.empty()) error_ = put_ != nullptr ? put_(bytes) : writeAll(fd_, bytes);
}

void ReportStream::writeThrough(std::string_view text) {
    if (terminal_) {
        buffer_.append(text);
        writeOut(false);
        return;
    }
    writeOut(true);
    // Off a terminal, a short text is buffered after the flush; a long one bypasses the buffer.
    if (text.size() < kBufferSize) {
        buffer_.append(text);
    } else {
        send(text);
    }
}

bool ReportStream::readerGone() const { return isReaderGone(error_); }

std::string ReportStream::errorText() const { return error_ == 0 ? std::string() : std::strerror(error_); }
