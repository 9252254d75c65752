#pragma once
// The engine's failures.

#include <stdexcept>
#include <string>

namespace xbase {

// A failure of an engine operation: the whole message, naming the table or
// memo file as the caller composed its name, and, where the system gave one,
// its reason in the system's words ("No such file or directory").
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text, std::string reason = {})
        : std::runtime_error(text), reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

}  // namespace xbase
