#pragma once
// Failure exceptions of the program. Every failure that stops an operation is
// thrown as one of these, carrying its complete message text.

#include <exception>
#include <string>

class MessageError : public std::exception {
public:
    explicit MessageError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// Failures of the table layer and of everything that reads or writes tables.
// Beside the message, the reason in the system's words where there is one
// ("No such file or directory"): for the lines that name a file's full path,
// while the message keeps the name as the program composed it. Where the
// reason concerns another file than the one the message names (a table's
// lock file), that file's path as the engine used it.
class DataError : public MessageError {
public:
    explicit DataError(std::string text, std::string reason = {}, std::string otherFile = {})
        : MessageError(std::move(text)), reason_(std::move(reason)), otherFile_(std::move(otherFile)) {}
    const std::string& reason() const noexcept { return reason_; }
    const std::string& otherFile() const noexcept { return otherFile_; }

private:
    std::string reason_;
    std::string otherFile_;
};

// A failure that concerns one file whose full path is known: the message as
// the program shows it, and for the line on standard error the path and the
// system's reason.
class FileError : public DataError {
public:
    FileError(std::string text, std::string path, std::string reason)
        : DataError(std::move(text), std::move(reason)), path_(std::move(path)) {}
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};
