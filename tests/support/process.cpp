#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace fixtures {

namespace {

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// A file descriptor, closed when it goes away.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(systemError("cannot make a pipe", errno));
    return {Fd(fds[0]), Fd(fds[1])};
}

Fd openFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(systemError("cannot open " + path, errno));
    return Fd(fd);
}

// A started child: killed with its process group and reaped if the run is
// left before it ended.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill();
            wait(true);
        }
    }
    // True once the child has ended; its wait status is then in `status`.
    bool wait(bool block) {
        if (pid_ <= 0) return true;
        int raw = 0;
        pid_t got;
        do got = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
        while (got < 0 && errno == EINTR);
        if (got == 0) return false;
        pid_ = -1;
        status = got < 0 ? -1 : raw;
        return true;
    }
    void kill() const {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    int status = 0;

private:
    pid_t pid_;
};

// SIGPIPE ignored while it lives, as it was before afterwards.
class IgnoredBrokenPipes {
public:
    IgnoredBrokenPipes() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoredBrokenPipes() { ::sigaction(SIGPIPE, &previous_, nullptr); }
    IgnoredBrokenPipes(const IgnoredBrokenPipes&) = delete;
    IgnoredBrokenPipes& operator=(const IgnoredBrokenPipes&) = delete;

private:
    struct sigaction previous_ {};
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what there is; false at end of file.
bool drain(Fd& fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        fd.reset();
        return false;
    }
}

std::vector<std::string> environmentFor(const Command& command) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& name : command.unsetEnvironment) variables.erase(name);
    for (const auto& [name, value] : command.setEnvironment) variables[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
    return out;
}

std::string describe(const std::vector<std::string>& argv) {
    std::ostringstream text;
    for (std::size_t i = 0; i < argv.size(); ++i) text << (i ? " " : "") << '[' << argv[i] << ']';
    return text.str();
}

// The bytes of an ELF file's header that tell the machine it is for (class,
// byte order, machine); empty for anything else.
std::string machineOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char header[20] = {};
    if (!file.read(header, sizeof header) || std::memcmp(header,
                                                         "\x7F"
                                                         "ELF",
                                                         4) != 0)
        return {};
    return std::string(header + 4, 2) + std::string(header + 18, 2);
}

// Whether the program is one of this build's machine that only runs under
// the emulator named by TAV_TEST_EMULATOR (a cross build's tests run under
// qemu-user, and the machine runs no program of another machine by itself);
// the machine's own programs (python3, tmux) start as they are.
bool needsEmulator(const std::string& program) {
    const char* emulator = std::getenv("TAV_TEST_EMULATOR");
    if (emulator == nullptr || *emulator == '\0') return false;
    static const std::string own = machineOf("/proc/self/exe");
    return !own.empty() && machineOf(program) == own;
}

// A script beside the program that starts it through the emulator, with
// argv[0] as the script was started, so that the tests' shells start the
// program too (placed by a link, as the program itself is). Made whole
// under another name and renamed, as tests running at once make it too.
std::string emulated(const std::string& executable) {
    const std::string script = executable + "-emulated";
    const std::string temporary = script + "." + std::to_string(::getpid());
    std::ofstream(temporary) << "#!/bin/sh\nexec '" << std::getenv("TAV_TEST_EMULATOR") << "' -0 \"$0\" '" << executable
                             << "' \"$@\"\n";
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
    std::filesystem::rename(temporary, script);
    return script;
}

// What the child is started with, all made before it is started: between
// fork and exec the child only rearranges descriptors.
struct Launch {
    explicit Launch(const Command& command)
        : args(command.argv), environment(environmentFor(command)), directory(command.workingDirectory.string()) {
        if (command.argv.empty()) throw std::invalid_argument("a command needs at least the program");
        std::optional<std::string> searchPath;
        if (const auto set = command.setEnvironment.find("PATH"); set != command.setEnvironment.end())
            searchPath = set->second;
        program = findProgram(command.argv[0], searchPath);
        if (program.empty()) throw std::runtime_error("cannot run " + command.argv[0] + ": no such program");
        if (needsEmulator(program)) {
            // The emulator runs the program, which sees argv[0] as given.
            args.insert(args.begin(), {std::getenv("TAV_TEST_EMULATOR"), "-0", args[0], program});
            args.erase(args.begin() + 4);
            program = args[0];
        }
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    std::vector<std::string> args;         // what `argv` points into
    std::vector<std::string> environment;  // what `envp` points into
    std::string directory;                 // empty: the test's own
    std::string program;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// The child's standard descriptors as the parent makes them, and the pipe
// through which a child that cannot exec says why.
struct ChildPipes {
    explicit ChildPipes(const Command& command) {
        if (command.input)
            in = makePipe();
        else
            in.read = openFile("/dev/null", O_RDONLY);
        if (!command.outputFile.empty())
            outputFile = openFile(command.outputFile.string(), O_WRONLY | O_CREAT | O_TRUNC);
    }
    int childOutput() const { return outputFile.open() ? outputFile.get() : out.write.get(); }
    // The parent's copies of the child's ends, closed once it is started.
    void closeChildEnds() {
        in.read.reset();
        out.write.reset();
        err.write.reset();
        report.write.reset();
        outputFile.reset();
    }

    Pipe out = makePipe(), err = makePipe(), report = makePipe();
    Pipe in;
    Fd outputFile;
};

// The child's side of the fork: its own process group, default signals, the
// standard descriptors, the working directory, then the program. Never
// returns.
[[noreturn]] void becomeProgram(const Launch& launch, const ChildPipes& pipes, const Command& command) {
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The sources are first moved above the standard descriptors, so no
    // dup2 overwrites another's source (the test may run with one closed).
    int failure = 0;
    const int sources[3] = {pipes.in.read.get(), pipes.childOutput(), pipes.err.write.get()};
    int moved[3] = {-1, -1, -1};
    for (int i = 0; i < 3 && failure == 0; ++i)
        if ((moved[i] = ::fcntl(sources[i], F_DUPFD, 3)) < 0) failure = errno;
    for (int i = 0; i < 3 && failure == 0; ++i) {
        if (::dup2(moved[i], i) < 0) failure = errno;
        ::close(moved[i]);
    }
    for (const int fd : command.closedDescriptors)
        if (failure == 0 && fd >= 0 && fd <= 2) ::close(fd);
    if (failure == 0 && !launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) failure = errno;
    if (failure == 0) {
        ::execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
        failure = errno;
    }
    // Tells the parent why, through the pipe that exec would have closed.
    [[maybe_unused]] const ssize_t written = ::write(pipes.report.write.get(), &failure, sizeof failure);
    ::_exit(127);
}

// Throws what the child reported when it could not start the program; the
// report pipe closes without a word when exec succeeded.
void requireStarted(Child& child, Fd& report, const Command& command, const std::string& directory) {
    int failure = 0;
    ssize_t got;
    do got = ::read(report.get(), &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof failure)) return;
    child.wait(true);
    throw std::runtime_error(
        systemError("cannot run " + describe(command.argv) + (directory.empty() ? "" : " in " + directory), failure));
}

// The child's standard input, written as far as the pipe takes it each time.
class InputFeed {
public:
    InputFeed(Fd& pipe, std::string text) : pipe_(pipe), text_(std::move(text)) {
        if (!pipe_.open()) return;
        setNonBlocking(pipe_.get());
        if (text_.empty()) pipe_.reset();
    }
    void write() {
        if (!pipe_.open()) return;
        const ssize_t n = ::write(pipe_.get(), text_.data() + done_, text_.size() - done_);
        if (n > 0) done_ += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || done_ == text_.size())
            pipe_.reset();
    }

private:
    Fd& pipe_;
    std::string text_;
    std::size_t done_ = 0;
};

// Reads what the child wrote so far on both outputs.
void drainOutputs(ChildPipes& pipes, Outcome& outcome) {
    if (pipes.out.read.open()) drain(pipes.out.read, outcome.out);
    if (pipes.err.read.open()) drain(pipes.err.read, outcome.err);
}

// Waits for whatever comes first: output to read, room for input, or a
// moment passing.
void awaitChild(ChildPipes& pipes, const Command& command) {
    std::vector<pollfd> fds;
    if (pipes.out.read.open()) fds.push_back({pipes.out.read.get(), POLLIN, 0});
    if (pipes.err.read.open()) fds.push_back({pipes.err.read.get(), POLLIN, 0});
    if (pipes.in.write.open()) fds.push_back({pipes.in.write.get(), POLLOUT, 0});
    // Both outputs closed: the child is ending; look again shortly.
    const int wait = fds.empty() ? 5 : 50;
    if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
        throw std::runtime_error(systemError("cannot wait for " + command.argv[0], errno));
}

// Feeds the child its input and collects its outputs until it ends, or
// kills it at the timeout. False when it was killed.
bool exchangeUntilEnd(Child& child, ChildPipes& pipes, const Command& command, Outcome& outcome) {
    // Writing to a child that has closed its standard input must not end
    // the test process: the write fails instead.
    const IgnoredBrokenPipes ignoreBrokenPipes;
    InputFeed input(pipes.in.write, command.input.value_or(""));
    setNonBlocking(pipes.out.read.get());
    setNonBlocking(pipes.err.read.get());
    const auto deadline = std::chrono::steady_clock::now() + command.timeout;
    for (;;) {
        // Once the child has ended, what it wrote is in the pipes; whatever
        // it left running may hold them open, so they are not waited on.
        if (child.wait(false)) {
            drainOutputs(pipes, outcome);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            child.kill();
            child.wait(true);
            drainOutputs(pipes, outcome);
            return false;
        }
        awaitChild(pipes, command);
        drainOutputs(pipes, outcome);
        input.write();
    }
}

}  // namespace

std::string startable(const std::string& executable) {
    return needsEmulator(executable) ? emulated(executable) : executable;
}

Command programIn(const std::filesystem::path& directory, const std::string& executable,
                  const std::vector<std::string>& args) {
    const std::filesystem::path program = directory / "tavstat";
    if (!std::filesystem::exists(std::filesystem::symlink_status(program)))
        std::filesystem::create_symlink(startable(executable), program);
    // A directory CTL makes the program's directory its home. One in another
    // letter case, or something else of that name, is the test's own.
    bool hasControl = false;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        hasControl = hasControl || name == "CTL";
    }
    if (!hasControl) std::filesystem::create_directory(directory / "CTL");
    Command command;
    command.argv = {program.string()};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.workingDirectory = "/";
    // Were the home looked for elsewhere, it would not be made in the user's
    // own configuration directory.
    command.setEnvironment["XDG_CONFIG_HOME"] = "/dev/null/tavstat-tests";
    command.unsetEnvironment = {"TAVSTAT_HOME"};
    return command;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

std::string findProgram(const std::string& name, const std::optional<std::string>& searchPath) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* testPath = std::getenv("PATH");
    std::istringstream directories(searchPath ? *searchPath : testPath != nullptr ? testPath : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
        std::error_code error;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, error))
            return candidate;
    }
    return {};
}

Outcome run(const std::vector<std::string>& argv) {
    Command command;
    command.argv = argv;
    return run(command);
}

Outcome run(const Command& command) {
    const Launch launch(command);
    ChildPipes pipes(command);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(systemError("cannot start " + command.argv[0], errno));
    if (pid == 0) becomeProgram(launch, pipes, command);
    Child child(pid);
    ::setpgid(pid, pid);  // also here, so the group exists before any kill
    pipes.closeChildEnds();
    requireStarted(child, pipes.report.read, command, launch.directory);

    Outcome outcome;
    if (!exchangeUntilEnd(child, pipes, command, outcome)) {
        outcome.timedOut = true;
        ADD_FAILURE() << describe(command.argv) << " did not end within " << command.timeout.count()
                      << " ms and was killed.\nIts standard output so far:\n"
                      << outcome.out << "\nIts standard error so far:\n"
                      << outcome.err;
        return outcome;
    }
    if (child.status >= 0 && WIFEXITED(child.status)) outcome.status = WEXITSTATUS(child.status);
    if (child.status >= 0 && WIFSIGNALED(child.status)) outcome.signal = WTERMSIG(child.status);
    return outcome;
}

}  // namespace fixtures
