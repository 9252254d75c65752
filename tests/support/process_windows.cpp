// Running a program as a child process on Windows (the tests of the Windows
// build, under Wine): CreateProcessW with the arguments quoted as the C
// run-time reads them, standard output and error read on threads of their
// own, the environment given whole.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/wintext.h"
#include "tests/support/process.h"

namespace fixtures {

namespace {

// Runs a Command as a Windows child process and collects an Outcome. run makes inheritable pipes
// for standard output and error (or opens the output file) and a pipe or NUL for standard input.
// It builds the command line by quoting each argument with quoted and the environment with
// environmentBlock, then calls CreateProcessW. The parent then closes its copies of the child's
// ends, reads both streams on threads with drain, writes any input, and waits up to the timeout,
// terminating an overrunning child and adding a test failure. Handle owns each HANDLE and closes
// it when it leaves scope, so a throw partway releases what was opened.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    // Treats both nullptr and INVALID_HANDLE_VALUE (what CreateFileW returns on failure) as empty.
    // After closing it stores nullptr, so a second reset or the destructor does nothing.
    void reset() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }
    // Gives the address of the stored handle so a Win32 call can fill it in; a handle held before
    // is not closed first.
    HANDLE* out() { return &h_; }

private:
    HANDLE h_ = nullptr;
};

// One argument as CommandLineToArgvW and the C run-time read it back.
std::wstring quoted(const std::wstring& argument) {
    // An argument with no blank, tab, newline, vertical tab or quote goes as it is. An empty one
    // is still quoted, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') ++i, ++backslashes;
        if (i == argument.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out += argument[i];
    }
    return out + L"\"";
}

// Starts from the parent's environment, drops the unsetEnvironment names, then applies
// setEnvironment, so a name in both ends up set. The map keeps one value per name, in sorted
// order. The result is name=value strings, each ended by a NUL, plus one more NUL ending the
// block, as CREATE_UNICODE_ENVIRONMENT reads it.
std::wstring environmentBlock(const Command& command) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            // Searching from index 1 keeps entries whose name begins with '=' (such as Windows'
            // per-drive current directories) whole, instead of splitting them at their first
            // character.
            const auto equals = text.find(L'=', 1);
            if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& name : command.unsetEnvironment) variables.erase(wideFromUtf8(name));
    for (const auto& [name, value] : command.setEnvironment) variables[wideFromUtf8(name)] = wideFromUtf8(value);
    std::wstring out;
    for (const auto& [name, value] : variables) out += name + L"=" + value + L'\0';
    out += L'\0';
    return out;
}

// Brackets each argument so empty ones and ones with blanks stay visible in messages: {"sh", ""}
// gives "[sh] []".
std::string describe(const std::vector<std::string>& argv) {
    std::ostringstream text;
    for (std::size_t i = 0; i < argv.size(); ++i) text << (i ? " " : "") << '[' << argv[i] << ']';
    return text.str();
}

// Reads until ReadFile fails or returns zero bytes, which happens once every write end of the pipe
// is closed: the child's, and the parent's copy closed in run after the start.
void drain(HANDLE from, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) into.append(buffer, got);
}

}  // namespace

std::string startable(const std::string& executable) { return executable; }

Command programIn(const std::filesystem::path& directory, const std::string& executable,
                  const std::vector<std::string>& args) {
    // Windows finds the program's folder through the program file, so the
    // program is copied beside the host, as an operator places it.
    const std::filesystem::path program = directory / "tavstat.exe";
    // The copy is made once per directory; a later call reuses the file already there.
    if (!std::filesystem::exists(program)) std::filesystem::copy_file(executable, program);
    bool hasControl = false;
    // Names are compared in upper case, so an existing ctl or Ctl counts and no second folder is
    // made beside it.
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        hasControl = hasControl || name == "CTL";
    }
    if (!hasControl) std::filesystem::create_directory(directory / "CTL");
    Command command;
    command.argv = {program.string()};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    // The child starts from the root of the directory's drive, so its working directory is not the
    // folder the program sits in.
    command.workingDirectory = directory.root_path();
    // Were the home looked for elsewhere, it would not be made in the user's
    // own folder.
    command.setEnvironment["LOCALAPPDATA"] = (directory / "no-such-folder").string();
    // With TAVSTAT_HOME removed, the child cannot take a home from the test's own environment.
    command.unsetEnvironment = {"TAVSTAT_HOME"};
    return command;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // Splits on any run of whitespace; an empty or blank text gives an empty vector.
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

std::string findProgram(const std::string& name, const std::optional<std::string>& searchPath) {
    if (name.empty()) return {};
    std::error_code error;
    // A name with a slash or backslash is taken as a path, not searched for. It is returned only
    // if it names a regular file.
    if (name.find_first_of("/\\") != std::string::npos)
        return std::filesystem::is_regular_file(name, error) ? name : "";
    const char* testPath = std::getenv("PATH");
    // searchPath, when given, replaces PATH. Entries are split at ';' and an empty entry stands
    // for the current directory.
    std::istringstream directories(searchPath ? *searchPath : testPath != nullptr ? testPath : "");
    std::string directory;
    while (std::getline(directories, directory, ';')) {
        // Each directory is tried with the name as given and then with .exe appended, so "sh" also
        // finds sh.exe.
        for (const char* suffix : {"", ".exe"}) {
            const std::string candidate = (directory.empty() ? std::string(".") : directory) + "\\" + name + suffix;
            if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        }
    }
    return {};
}

Outcome run(const std::vector<std::string>& argv) {
    Command command;
    command.argv = argv;
    return run(command);
}

Outcome run(const Command& command) {
    // Starting with standard descriptors closed is only offered on POSIX, so a request for it is
    // refused up front instead of ignored.
    if (!command.closedDescriptors.empty())
        throw std::runtime_error("a program is started with standard descriptors closed only on POSIX");
    // bInheritHandle TRUE makes each handle created with this structure inheritable. The parent's
    // own ends are then unmarked with SetHandleInformation.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite, inRead, inWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inherit, 0) ||
        !CreatePipe(errRead.out(), errWrite.out(), &inherit, 0))
        throw std::runtime_error("cannot make pipes");
    // The child gets only the write ends of these pipes; the read ends stay with the parent.
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    Handle outputFile;
    if (!command.outputFile.empty()) {
        *outputFile.out() = CreateFileW(command.outputFile.wstring().c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, nullptr);
        if (outputFile.get() == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the output file");
    }
    // Without input, the child reads from NUL and sees end of file at once. With input, the write
    // end is kept from the child, so its reads end when the parent closes that end.
    if (command.input) {
        if (!CreatePipe(inRead.out(), inWrite.out(), &inherit, 0)) throw std::runtime_error("cannot make a pipe");
        SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
    } else {
        *inRead.out() =
            CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = inRead.get();
    // With outputFile set, standard output goes to that file and outcome.out stays empty.
    start.hStdOutput = command.outputFile.empty() ? outWrite.get() : outputFile.get();
    start.hStdError = errWrite.get();
    std::wstring line;
    for (const std::string& argument : command.argv)
        line += (line.empty() ? L"" : L" ") + quoted(wideFromUtf8(argument));
    std::wstring environment = environmentBlock(command);
    const std::wstring directory = command.workingDirectory.empty() ? L"" : command.workingDirectory.wstring();
    PROCESS_INFORMATION child{};
    // With no application name, Windows takes the program from the first word of line. line.data()
    // is passed because CreateProcessW may write into that buffer.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        directory.empty() ? nullptr : directory.c_str(), &start, &child))
        throw std::runtime_error("cannot start " + describe(command.argv) + ": error " +
                                 std::to_string(GetLastError()));
    // Taken into Handles at once, so both are closed however run returns or throws.
    Handle process(child.hProcess), thread(child.hThread);
    // The parent's copies of the child's ends are closed only after the start. Only then do the
    // drains see end of file when the child exits.
    outWrite.reset();
    errWrite.reset();
    inRead.reset();
    Outcome outcome;
    std::thread readOut([&] { drain(outRead.get(), outcome.out); });
    std::thread readErr([&] { drain(errRead.get(), outcome.err); });
    if (command.input) {
        DWORD put = 0;
        // WriteFile of the whole input may wait until the child has read it. That is why both
        // output streams are already being drained on their own threads.
        WriteFile(inWrite.get(), command.input->data(), static_cast<DWORD>(command.input->size()), &put, nullptr);
        // Closing the write end lets the child's reads of standard input end.
        inWrite.reset();
    }
    const DWORD waited = WaitForSingleObject(process.get(), static_cast<DWORD>(command.timeout.count()));
    // Anything but WAIT_OBJECT_0, WAIT_FAILED included, counts as a timeout. The child is
    // terminated with code 1 before the joins, since the reader threads only end once it is gone.
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.get(), 1);
    readOut.join();
    readErr.join();
    if (waited != WAIT_OBJECT_0) {
        outcome.timedOut = true;
        // The failure is nonfatal, so the caller still gets the outcome, with the output so far
        // and timedOut set; status keeps its default.
        ADD_FAILURE() << describe(command.argv) << " did not end within " << command.timeout.count()
                      << " ms and was killed.\nIts standard output so far:\n"
                      << outcome.out << "\nIts standard error so far:\n"
                      << outcome.err;
        return outcome;
    }
    DWORD code = 0;
    // Read only after a finished wait, so the code is the child's real exit code.
    GetExitCodeProcess(process.get(), &code);
    outcome.status = static_cast<int>(code);
    return outcome;
}

}  // namespace fixtures
