#pragma once
// The engine's failures.

#include <stdexcept>
#include <string>

namespace xbase {

// A failure of an engine operation: the whole message, naming the table or
// memo file as the caller composed its name, and, where the system gave one,
// its reason in the system's words ("No such file or directory"); where the
// reason concerns another file than the table (its lock file, its memo
// file), that file's path as the engine used it.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text, std::string reason = {}, std::string otherFile = {})
        : std::runtime_error(text), reason_(std::move(reason)), otherFile_(std::move(otherFile)) {}
    const std::string& reason() const noexcept { return reason_; }
    const std::string& otherFile() const noexcept { return otherFile_; }

private:
    std::string reason_;
    std::string otherFile_;
};

}  // namespace xbase
