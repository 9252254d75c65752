#include "tests/support/environment.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace fixtures {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    // An empty value takes the variable out on Windows; no variable there
    // holds an empty text.
    const int failed = _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    const int failed = value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
#endif
    if (failed != 0) throw std::runtime_error("cannot set the environment variable " + name);
}

}  // namespace

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* before = std::getenv(name_.c_str())) saved_ = before;
    put(name_, value);
}

ScopedVariable::~ScopedVariable() {
    try {
        put(name_, saved_);
    } catch (const std::exception&) {
        // Nothing more can be done for a variable that cannot be put back.
    }
}

}  // namespace fixtures
