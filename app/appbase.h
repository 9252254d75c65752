#pragma once
// Base of the program's application object: the settings table handle, and
// the program's home, resolved once to an absolute path that every table's
// path is joined onto (the engine session's directory); the process's current
// directory is never changed.

#include <string>
#include <string_view>

#include "table/database.h"

class ApplicationBase {
public:
    explicit ApplicationBase(EngineSession& session);
    virtual ~ApplicationBase();
    ApplicationBase(const ApplicationBase&) = delete;
    ApplicationBase& operator=(const ApplicationBase&) = delete;

    // What the home is looked for with: the environment's variables, each
    // null when unset, and the directory the run started in.
    struct HomeSearch {
        const char* tavstatHome = nullptr;  // TAVSTAT_HOME
        const char* configHome = nullptr;   // XDG_CONFIG_HOME
        const char* userHome = nullptr;     // HOME
        const char* searchPath = nullptr;   // PATH, where a program named without a directory was found
        // Where a relative path of these is, as standard error names it
        // (empty: it is named as it is).
        std::string workingDirectory = {};
        // Whether a missing configuration directory is made; a run that
        // only reads (--list) makes none, and has no home then.
        bool makeHome = true;
    };

    // Takes the program's home for the run, the first of: the directory
    // TAVSTAT_HOME names, when set and not empty; the directory of the program
    // file when it holds a CTL directory (a host, or an install of its own)
    // and is no system directory of programs; the user's configuration
    // directory for the program ($XDG_CONFIG_HOME/tavstat, else
    // $HOME/.config/tavstat, each only when absolute), made with mode 0700
    // when missing. The home, resolved to an absolute path without symbolic
    // links, becomes the engine session's directory. A home that is no
    // existing directory, cannot be made or cannot be searched throws
    // MessageError; nothing changes then. Without `makeHome`, a missing
    // configuration directory is not made and becomes `missingHome`.
    void startInHome(std::string_view programPath, const HomeSearch& search);
    // The home that was not made (it does not exist), else empty: the
    // session then has no directory, and no table is looked for.
    const std::string& missingHome() const { return missingHome_; }

    // Takes the host's directory `base` for a run that names it (--base): no
    // home is looked for and no settings table read or made. A relative
    // base lies in `workingDirectory`, the directory the run started in; a
    // path longer than the system takes whole is looked up a directory at a
    // time. Throws FileError (the full path and the reason); nothing changes
    // then.
    void startInBase(const std::string& base, const std::string& workingDirectory = {});
    // Whether the run's host was named by `startInBase`.
    bool baseNamed() const { return baseNamed_; }

    DataBase& settingsHandle() { return settingsTable; }

protected:
    DataBase settingsTable;

private:
    // Makes `directory` the engine session's, resolved; `named` is what the
    // failure's message calls it. Throws FileError.
    void takeDirectory(const std::string& directory, const std::string& named, const std::string& workingDirectory);

    bool baseNamed_ = false;
    std::string missingHome_;
};
