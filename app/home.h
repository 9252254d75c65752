#pragma once
// What finding the program's home asks of the system (home_posix.cpp,
// home_windows.cpp): the program's own directory, whether a directory holds
// CTL, the user's settings directory, and a directory's absolute path.

#include <string>
#include <string_view>

#include "app/appbase.h"

// The directory of the program file: that of the path as given, or, for a
// name without one, where the system found the program. Empty when unknown.
std::string programDirectory(std::string_view programPath, const char* searchPath);

bool isDirectory(const std::string& path);
// Why `path`, no directory, is none: the system's error number of looking at
// it, or ENOTDIR when it is something else.
int notDirectoryError(const std::string& path);

// Whether the directory holds a directory CTL, in any letter case (a host
// copied from DOS may have it in lower case).
bool holdsControlDirectory(const std::string& directory);

// The system's directories of programs, which hold no one's settings.
bool isSystemProgramDirectory(const std::string& directory);

// The user's own settings directory: on POSIX $XDG_CONFIG_HOME/tavstat or
// ~/.config/tavstat; on Windows %LOCALAPPDATA%\tavstat. Throws when there is
// none.
std::string userSettingsHome(const ApplicationBase::HomeSearch& search);
// Makes that directory (for the user alone) where it is not there, with the
// directory above it; throws when it cannot.
void makeSettingsHome(const std::string& home);

// The absolute path of `directory` without links, "." or "..", as the
// system finds it: 0, or the system's error number (ENAMETOOLONG for a path
// too long to resolve whole).
int resolveDirectory(const std::string& directory, std::string& resolved);
