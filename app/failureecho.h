#pragma once
// The failures of a report's walk on standard error, beside the report's own
// message lines, so that a scheduler mails them: "tavstat: ", the table's full
// path and the system's reason where there is one.

#include <exception>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "report/walkers.h"

// The one form of every line the program writes on standard error:
// "tavstat: ", the text and the line end.
std::string errorLine(std::string_view text);

// "tavstat: <path>: <reason>", the form of a line that concerns a file.
std::string failureLine(std::string_view path, std::string_view reason);

// The line for a failure that ends a run: the file's full path and the
// system's reason for a FileError, the message otherwise.
std::string failureLine(const std::exception& failure);

// What a failure line says of a failure: the reason a table could not be
// opened ("No such file or directory", "Permission denied", "Is a
// directory", "Not a table this program can read"), else the message.
const std::string& failureReason(const MessageError& failure);

// Whether a failure's reason is the machine's rather than the host's: the
// process ran out of descriptors or memory (EMFILE, ENFILE, ENOMEM, ENOBUFS)
// or the storage answered EIO. Such a table is not missing or damaged, and
// a report without it is no report of the host.
bool machineFailure(const MessageError& failure);

// The table's path on the file system as the engine found it (an open
// table) or finds it, below the session's directory.
std::string tableFullPath(const DataBase& table);

// The full path of the file a failure of the table concerns: the other file
// the engine named (its memo file), else the table's.
std::string failurePath(const DataBase& table, const MessageError& failure);

// What standard error says when a home that names no host lacks a table.
std::string noBaseDirectoryHint();

// What standard error says after a failure of the program's home (finding or
// entering it, its settings table): the two ways round it.
std::string homeHint();

// Writes one line whole to the descriptor (nothing for -1). Where the
// descriptor is a terminal, every control before the line's last character
// (a line end inside a name too) is shown, not obeyed.
void writeLine(int fd, std::string_view line);

// Whether the user's locale (LC_CTYPE from the environment) reads text as
// UTF-8 (on Windows, whose console is written in Unicode, always).
bool localeIsUtf8();

class FailureEcho : public FailureWatch {
public:
    // `fd`: where the lines go, -1 for nowhere. `echoMessages`: whether each
    // failure gets its line (not when standard error is the report's own
    // file). `top`: the level of the table the command line named.
    // `baseStored`: whether the settings name the host's base directory.
    FailureEcho(int fd, bool echoMessages, WalkLevel top, bool baseStored)
        : fd_(fd), echoMessages_(echoMessages), top_(top), baseStored_(baseStored) {}

    void failed(WalkLevel level, const DataBase& table, const MessageError& failure) override;
    // Written where failures are (not when standard error is the report's
    // own file, whose bytes stay the report's).
    void noticed(const DataBase& table, const std::string& what) override;

    // Whether the table the command line named failed: the report is not
    // whole.
    bool topLevelFailed() const { return topLevelFailed_; }
    // Whether a table failed for a reason of the machine's (machineFailure):
    // the report does not tell the host as it is.
    bool machineFailed() const { return machineFailed_; }

private:
    void write(const std::string& text) const;

    int fd_;
    bool echoMessages_;
    WalkLevel top_;
    bool baseStored_;
    bool topLevelFailed_ = false;
    bool machineFailed_ = false;
};
