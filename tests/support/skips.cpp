/*
 * Decides whether a missing tool or file may skip a test. mustFail is false outside CI (CI equal
 * to "true"). Under CI it is true unless kAllowedSkips lists the key for "any" platform or for
 * this build's platform, which is fixed at compile time as windows or posix. skipPart uses that
 * answer to either add a nonfatal failure or print a gtest-style SKIPPED line and let the test go
 * on. The remaining helpers look for programs and files and word the skip message.
 */
#include "tests/support/skips.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/process.h"

namespace skips {

namespace {

// The skips CI cannot avoid: what is missing (the first argument of
// TAV_SKIP), where (any, posix or windows) and why a machine that ran
// tools/deps.sh may still lack it.
struct AllowedSkip {
    std::string_view what;
    std::string_view platform;
    std::string_view reason;
};

constexpr AllowedSkip kAllowedSkips[] = {
    {"dbf-corpus", "any",
     "the sample tables written by other programs are kept outside the repository (../shared/dbf-corpus); a "
     "clean checkout has none"},
    {"sanitizer-descriptors", "any",
     "under a descriptor limit the sanitizers' runtime cannot check pointers (it needs a pipe of its own); "
     "the release build runs the test"},
    {"root", "any",
     "a row that needs root (making a device) cannot run as another user; CI runs as root, where it never "
     "skips"},
};

#if defined(_WIN32)
constexpr std::string_view kPlatform = "windows";
#else
constexpr std::string_view kPlatform = "posix";
#endif

bool underCi() {
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts; CI unset, empty or "1" leaves skips as skips.
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace

bool mustFail(std::string_view what) {
    if (!underCi()) return false;
    for (const AllowedSkip& allowed : kAllowedSkips)
        if (allowed.what == what && (allowed.platform == "any" || allowed.platform == kPlatform)) return false;
    return true;
}

void skipPart(std::string_view what, const std::string& text) {
    if (mustFail(what))
        ADD_FAILURE() << "a part skipped under CI, where it may not be (tests/support/skips.cpp lists the skips CI "
                         "allows): "
                      << text;
    else
        std::printf("[  SKIPPED ] part of the test: %s\n", text.c_str());
}

// True when findProgram finds the name on PATH or, for a name with a slash, as a regular file.
bool haveProgram(const std::string& name) { return !fixtures::findProgram(name).empty(); }

bool haveFile(const std::string& path) { return std::filesystem::exists(path); }

std::string notInstalled(const std::string& name) { return name + " is not installed (tools/deps.sh installs it)"; }

std::string notInstalled(const std::string& path, const std::string& package) {
    return path + " is missing (tools/deps.sh installs " + package + ")";
}

}  // namespace skips
