#pragma once
// A test that cannot run on this machine says why and is skipped, visibly.
// Under CI (the variable CI is "true") such a skip fails the test instead:
// tools/deps.sh installs every tool the tests use, so a tool missing there
// is a fault of the machine, not a test to leave out. The few skips CI
// cannot avoid are listed, each with its reason and the platforms where it
// holds, in one table (kAllowedSkips, skips.cpp); only those stay skips
// under CI.
//
//   TAV_SKIP(what, text)        skips for `what` (a key of that table, or
//                               the tool's name), saying `text`
//   TAV_REQUIRE_PROGRAM(name)   skips unless `name` is found on PATH
//   TAV_REQUIRE_FILE(path, what)  skips unless `path` exists
//   skips::skipPart(what, text) leaves out a part of a test, by the same rule

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace skips {

// Whether a test that cannot run for `what` fails rather than skips: CI is
// "true" and `what` is not a skip allowed on this platform.
bool mustFail(std::string_view what);

// A part of a test (a row, a step) that cannot run for `what`: says so
// with `text` and goes on; under CI, where mustFail(what), the test fails.
void skipPart(std::string_view what, const std::string& text);

// Whether the program `name` is found on PATH, or the file `path` exists.
bool haveProgram(const std::string& name);
bool haveFile(const std::string& path);

// "NAME is not installed (tools/deps.sh installs it)", or for a file
// "PATH is missing (tools/deps.sh installs PACKAGE)".
std::string notInstalled(const std::string& name);
std::string notInstalled(const std::string& path, const std::string& package);

}  // namespace skips

#define TAV_SKIP(what, text)                                                                                  \
    do {                                                                                                      \
        if (::skips::mustFail(what))                                                                          \
            GTEST_FAIL() << "skipped under CI, where it may not be (tests/support/skips.cpp lists the skips " \
                            "CI allows): "                                                                    \
                         << (text);                                                                           \
        GTEST_SKIP() << "skipped: " << (text);                                                                \
    } while (false)

#define TAV_REQUIRE_PROGRAM(name)                                                     \
    do {                                                                              \
        if (!::skips::haveProgram(name)) TAV_SKIP(name, ::skips::notInstalled(name)); \
    } while (false)

#define TAV_REQUIRE_FILE(path, what)                                                     \
    do {                                                                                 \
        if (!::skips::haveFile(path)) TAV_SKIP(what, ::skips::notInstalled(path, what)); \
    } while (false)
