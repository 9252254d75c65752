#pragma once
// What `tavstat --help` writes: the program, its switches and options, the
// date forms, where the settings and the host's tables are looked for.

#include <string>

std::string usageText();
