#include "app/failureecho.h"

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/system.h"
#include "report/codepage.h"
#include "table/database.h"

std::string tableFullPath(const DataBase& table) {
    xbase::Session& engine = table.session().engine();
    // An open table is where it was found; another is looked for again.
    const std::string found = table.foundPath();
    return engine.fullPath(!found.empty() ? found : engine.resolve(table.fileName()));
}

std::string failurePath(const DataBase& table, const MessageError& failure) {
    const auto* data = dynamic_cast<const DataError*>(&failure);
    if (data == nullptr || data->otherFile().empty()) return tableFullPath(table);
    return table.session().engine().fullPath(data->otherFile());
}

std::string noBaseDirectoryHint() {
    return errorLine(
        "no base directory is stored; store the host's on the configuration screen (tavstat without arguments), "
        "set TAVSTAT_HOME to the host's directory, or name it for one run with --base=DIR.");
}

std::string homeHint() {
    return errorLine(
        "the program's home cannot be used; set TAVSTAT_HOME to a directory this user can write, or name the "
        "host for one run with --base=DIR (no home is used then).");
}

void writeLine(int fd, std::string_view text) {
    // A name read from a table or a directory may hold controls, a line end
    // too: a terminal shows them as pictures or '?', never obeys them.
    std::string shown;
    if (isTerminal(fd)) {
        const bool ended = text.ends_with('\n');
        appendForTerminal(shown, text.substr(0, text.size() - (ended ? 1 : 0)),
                          localeIsUtf8() ? TerminalCharset::utf8 : TerminalCharset::bytes, false);
        if (ended) shown += '\n';
    }
    const std::string_view line = shown.empty() ? text : shown;
    // When standard error itself cannot be written, there is nothing more to
    // say.
    if (fd >= 0) (void)writeAll(fd, line);
}

bool localeIsUtf8() { return terminalIsUtf8(); }

const std::string& failureReason(const MessageError& failure) {
    const auto* data = dynamic_cast<const DataError*>(&failure);
    return data != nullptr && !data->reason().empty() ? data->reason() : failure.text();
}

bool machineFailure(const MessageError& failure) {
    // The reasons are the system's words for the error numbers, made by the
    // same process in the same locale.
    const std::string& reason = failureReason(failure);
    for (const int error : {EMFILE, ENFILE, ENOMEM, ENOBUFS, EIO})
        if (reason == std::strerror(error)) return true;
    return false;
}

std::string errorLine(std::string_view text) { return "tavstat: " + std::string(text) + "\n"; }

std::string failureLine(std::string_view path, std::string_view reason) {
    return errorLine(std::string(path) + ": " + std::string(reason));
}

std::string failureLine(const std::exception& failure) {
    if (const auto* file = dynamic_cast<const FileError*>(&failure); file != nullptr && !file->path().empty())
        return failureLine(file->path(), file->reason().empty() ? file->text() : file->reason());
    return errorLine(failure.what());
}

void FailureEcho::failed(WalkLevel level, const DataBase& table, const MessageError& failure) {
    const std::string path = failurePath(table, failure);
    const std::string& text = failure.text();
    const bool notOpened = text == table.fileName() + " cannot be opened.";
    const std::string& reason = failureReason(failure);
    if (level == top_) topLevelFailed_ = true;
    if (machineFailure(failure)) machineFailed_ = true;
    if (echoMessages_) write(failureLine(path, reason));
    // A missing profile or area of a home that names no host: where the host
    // is to be named.
    if (level == top_ && notOpened && !baseStored_ && reason == std::strerror(ENOENT)) write(noBaseDirectoryHint());
}

void FailureEcho::noticed(const DataBase& table, const std::string& what) {
    if (echoMessages_) write(failureLine(tableFullPath(table), what));
}

void FailureEcho::write(const std::string& line) const { writeLine(fd_, line); }
