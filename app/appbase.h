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

    // Makes the directory of the program file current. Both '/' and '\'
    // separate directories; a path without a separator changes nothing (the
    // program was found on the PATH, and the current directory is its home).
    // Failures are ignored.
    void startInDirectory(std::string_view programPath);

    // Makes the program's home current: the directory `home` names (the
    // value of TAVSTAT_HOME) when it is given and not empty, else the
    // directory of the program file as startInDirectory finds it. A home that
    // is no existing directory, or that cannot be entered, throws
    // MessageError; nothing is changed then.
    void startInHome(const char* home, std::string_view programPath);

    DataBase& settings() { return settingsTable; }

protected:
    DataBase settingsTable;

private:
    std::optional<std::string> startDirectory_;
};
