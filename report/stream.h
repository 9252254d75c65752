#pragma once
// The report stream: buffered output to a file descriptor (standard output
// for the program), or to memory. A failed write is remembered and stops
// further writing; the caller asks at the end.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "report/codepage.h"

class ReportStream {
public:
    ReportStream() = default;  // collects the report in memory
    explicit ReportStream(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
    ~ReportStream();
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    void write(std::string_view text) {
        if (writes() && buffer_.size() + text.size() >= kBufferSize) {
            writeThrough(text);
            return;
        }
        buffer_.append(text);
    }
    void line(std::string_view text) {
        buffer_.append(text);
        buffer_ += '\n';
        if (writes() && buffer_.size() >= kBufferSize) writeOut(false);
    }
    // From now on the bytes go to `put` in place of the descriptor: it
    // writes them all and gives 0, or the system's error number of the
    // failure. An empty function goes back to the descriptor.
    void sendTo(std::function<int(std::string_view)> put) { put_ = std::move(put); }
    // How the text report ends its lines in this stream: "\n" unless set
    // (the program sets the system's, textReportLineEnd). The other formats
    // end their lines alike everywhere.
    void setTextLineEnd(std::string_view end) { textLineEnd_ = end; }
    std::string_view textLineEnd() const { return textLineEnd_; }
    // The descriptor is a terminal that reads its bytes so: from now on no
    // control character but the line ends reaches it as itself.
    void guardTerminal(TerminalCharset charset) { terminal_ = charset; }
    std::optional<TerminalCharset> terminal() const { return terminal_; }
    // Writes what is buffered; false when any write of the report failed.
    bool flush() { return writeOut(true); }
    bool failed() const { return error_ != 0; }
    // The reason of the first failed write.
    std::string errorText() const;
    // Whether writing failed because the reader of a pipe went away.
    bool readerGone() const;
    // Everything written so far (memory streams only).
    const std::string& text() const { return buffer_; }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;
    bool writes() const { return fd_ >= 0 || put_ != nullptr; }
    // Writes the buffer, or all of it but what the text written next may
    // complete for a terminal (`unfinishedTail`): a character or a line end
    // cut in two would be shown as two wrong ones.
    bool writeOut(bool whole);
    // Writes what is buffered and `text`, which fills the buffer: without
    // copying it to the buffer first where it is as long as the buffer, and
    // never letting the buffer grow beyond its size (on a terminal, where
    // the bytes are shown as they must be, through the buffer as it comes).
    void writeThrough(std::string_view text);
    // Writes `bytes` to where the stream goes, unless a write failed before;
    // a failure is remembered.
    void send(std::string_view bytes);

    int fd_ = -1;
    std::function<int(std::string_view)> put_;
    int error_ = 0;
    std::optional<TerminalCharset> terminal_;
    std::string_view textLineEnd_ = "\n";
    std::string buffer_;
};
