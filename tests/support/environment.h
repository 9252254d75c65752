#pragma once
// A variable of the test's own environment set (or taken out) for the length
// of a scope, and put back as it was when the scope ends: setenv and unsetenv
// on POSIX, _putenv_s on Windows.

#include <optional>
#include <string>

namespace fixtures {

class ScopedVariable {
public:
    // Sets `name` to `value`; none: takes `name` out of the environment.
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace fixtures
