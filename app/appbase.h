#pragma once
// Base of the program's application object: the settings table handle, and
// the program's home made current for the run, with the start directory given
// back at the end.

#include <optional>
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
    // null when unset.
    struct HomeSearch {
        const char* tavstatHome = nullptr;  // TAVSTAT_HOME
        const char* configHome = nullptr;   // XDG_CONFIG_HOME
        const char* userHome = nullptr;     // HOME
        const char* searchPath = nullptr;   // PATH, where a program named without a directory was found
    };

    // Makes the program's home current, the first of: the directory
    // TAVSTAT_HOME names, when set and not empty; the directory of the program
    // file when it holds a CTL directory (a host, or an install of its own)
    // and is no system directory of programs; the user's configuration
    // directory for the program ($XDG_CONFIG_HOME/tavstat, else
    // $HOME/.config/tavstat, each only when absolute), made with mode 0700
    // when missing. A home that is
    // no existing directory, cannot be made or cannot be entered throws
    // MessageError; the current directory is not changed then.
    void startInHome(std::string_view programPath, const HomeSearch& search);

    // Makes the host's directory `base` current for a run that names it
    // (--base): no home is looked for and no settings table read or made.
    // A path of any length is entered a directory at a time when the system
    // refuses it whole. Throws FileError (the full path and the reason); the
    // current directory is not changed then.
    void startInBase(const std::string& base);
    // Whether the run's host was named by `startInBase`.
    bool baseNamed() const { return baseNamed_; }

    DataBase& settingsHandle() { return settingsTable; }

protected:
    DataBase settingsTable;

private:
    std::optional<std::string> startDirectory_;
    bool baseNamed_ = false;
};
