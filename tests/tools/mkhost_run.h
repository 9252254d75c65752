#pragma once
// Runs the sample host generator of this build (TAV_MKHOST_EXE) as the tests
// of the generator run it.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace mkhost {

// Runs the generator; an argument "@" stands for `host`.
inline fixtures::Outcome runTool(std::vector<std::string> args, const std::filesystem::path& host = {}) {
    std::replace(args.begin(), args.end(), std::string("@"), host.string());
    args.insert(args.begin(), TAV_MKHOST_EXE);
    return fixtures::run(args);
}

}  // namespace mkhost
