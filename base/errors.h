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
class DataError : public MessageError {
public:
    using MessageError::MessageError;
};
