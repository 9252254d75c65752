/*
 * Chooses the directory the run works in and makes it the engine session's directory; the settings
 * table is bound to that same session. startInHome tries TAVSTAT_HOME first, then the program's
 * own directory, then the user's settings home. It stops at the first that applies. Both it and
 * startInBase resolve the directory through useDirectory, and any failure becomes a FileError.
 * startInHome can also leave the session without a directory and record the home as missing.
 */
#include "app/appbase.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/failureecho.h"
#include "app/home.h"
#include "base/errors.h"
#include "base/paths.h"
#include "base/text.h"

ApplicationBase::ApplicationBase(EngineSession& session) : settingsTable("CTL\\_GSET.DBF", session) {}

ApplicationBase::~ApplicationBase() = default;

namespace {

// Makes `directory` the session's, resolved to an absolute path without
// symbolic links, "." or ".." as the system finds it (a path too long for
// that is taken as written, below `workingDirectory` when relative): 0, or
// the system's error number.
int useDirectory(EngineSession& session, const std::string& directory, const std::string& workingDirectory) {
    std::string resolved;
    if (const int error = resolveDirectory(directory, resolved); error == ENAMETOOLONG) {
        resolved = joinPath(workingDirectory, directory);
    } else if (error != 0) {
        return error;
    }
    // errno must be read right after setDirectory fails; any call in between could overwrite it.
    return session.engine().setDirectory(resolved) ? 0 : errno;
}

}  // namespace

void ApplicationBase::takeDirectory(const std::string& directory, const std::string& named,
                                    const std::string& workingDirectory) {
    const int error = useDirectory(settingsTable.session(), directory, workingDirectory);
    if (error == 0) return;
    const std::string reason = std::strerror(error);
    // The message names the directory as `named` gives it, while the second argument carries the
    // full path joined onto the working directory.
    throw FileError(named + " cannot be entered: " + reason + ".", joinPath(workingDirectory, directory),
                    reason + " (the home cannot be entered)");
}

void ApplicationBase::startInHome(std::string_view programPath, const HomeSearch& search) {
    // A set but empty TAVSTAT_HOME counts as unset and falls through to the program directory.
    if (search.tavstatHome != nullptr && *search.tavstatHome != '\0') {
        const std::string home = search.tavstatHome;
        const std::string named = "TAVSTAT_HOME=" + home;
        // This check runs before takeDirectory, so a file or missing path gets a message that
        // names TAVSTAT_HOME.
        if (!isDirectory(home)) {
            const int error = notDirectoryError(home);
            throw FileError(named + " is not an existing directory.", joinPath(search.workingDirectory, home),
                            std::string(std::strerror(error)) + " (TAVSTAT_HOME)");
        }
        takeDirectory(home, named, search.workingDirectory);
        return;
    }
    const std::string programHome = programDirectory(programPath, search.searchPath);
    if (!programHome.empty() && holdsControlDirectory(programHome) && !isSystemProgramDirectory(programHome)) {
        takeDirectory(programHome, programHome, search.workingDirectory);
        return;
    }
    const std::string home = userSettingsHome(search);
    // This branch returns without throwing, and the session keeps no directory.
    if (!search.makeHome && !isDirectory(home)) {
        missingHome_ = home;
        return;
    }
    makeSettingsHome(home);
    takeDirectory(home, home, search.workingDirectory);
}

void ApplicationBase::startInBase(const std::string& base, const std::string& workingDirectory) {
    if (const int error = useDirectory(settingsTable.session(), base, workingDirectory); error != 0) {
        const std::string path = joinPath(workingDirectory, base);
        throw FileError(path + ": " + std::strerror(error), path, std::strerror(error));
    }
    // This flag is set only after the directory was taken, so a throw leaves it false.
    baseNamed_ = true;
}
