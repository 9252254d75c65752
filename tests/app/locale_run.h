#pragma once
// Runs a command line in a locale, on a terminal (through script(1)) or with
// its output captured, started in /.

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace localerun {

inline fixtures::Outcome runInLocale(const std::string& line, const std::string& locale, bool terminal) {
    fixtures::Command command;
    command.argv = terminal ? std::vector<std::string>{"script", "-qec", line, "/dev/null"} : fixtures::words(line);
    command.setEnvironment = {{"LC_ALL", locale}};
    command.workingDirectory = "/";
    return fixtures::run(command);
}

}  // namespace localerun
