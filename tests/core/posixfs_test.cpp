// The POSIX file backend: the descriptors of the files it opens, what it
// opens at all, the temporaries it makes and the lock writers take.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "xbase/io.h"
#include "xbase/names.h"

namespace {

// Started with standard input, output and error closed, as a daemon may
// start the program, no file the backend keeps open takes one of their
// numbers: a table on descriptor 1 would receive the text meant for
// standard output. Run in a child process, which closes them; its exit
// status tells what went wrong.
TEST(PosixFileSystem, KeepsFilesOffTheStandardDescriptors) {
    fixtures::TempDir dir;
    const std::string existing = dir.write("T.DBF", std::string("table bytes"));
    const std::string created = dir.str() + "/NEW.DBF";  // made under a temporary name
    const std::string listed = dir.str();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int fd = 0; fd < 3; ++fd) close(fd);
        auto standardTaken = [] {
            for (int fd = 0; fd < 3; ++fd)
                if (fcntl(fd, F_GETFD) != -1) return true;
            return false;
        };
        const auto systemFs = xbase::newSystemFileSystem();
        xbase::FileSystem& fs = *systemFs;
        std::vector<std::unique_ptr<xbase::File>> files;
        files.push_back(fs.open(existing, xbase::OpenMode::Read));
        files.push_back(fs.open(existing, xbase::OpenMode::ReadWrite));
        std::string temporary;
        files.push_back(fs.createTemporary(created, temporary));
        int status = 0;
        for (const auto& file : files)
            if (!file) status |= 1;
        std::string why;
        auto lock = fs.lock(created, {}, why);
        if (!lock) status |= 1;
        if (standardTaken()) status |= 2;
        lock.reset();
        for (const auto& file : files)
            if (file) {
                if (!file->close()) status |= 4;
            }
        std::vector<std::string> names;
        if (!fs.list(listed, names) || names.size() != 2) status |= 8;
        // A failed open leaves nothing behind on those numbers either.
        if (fs.open(dir.str() + "/MISSING.DBF", xbase::OpenMode::Read) || fs.open(listed, xbase::OpenMode::Read))
            status |= 16;
        if (standardTaken()) status |= 32;
        _exit(status);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: not opened, 2: a standard number taken, 4: not closed, 8: not listed, "
                                      "16: opened what is no file, 32: a number taken after a failure";
}

// Only regular files are opened. A FIFO, a socket or a directory, by its
// name or through a link, is not even opened for a look: opening a device
// can act on it (a serial line raises its modem signals), and the watch on
// the FIFO and the directory sees no open.
TEST(PosixFileSystem, OpensOnlyRegularFiles) {
    fixtures::TempDir dir;
    const std::string fifo = dir.str() + "/FIFO.DBF";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string directory = dir.str() + "/DIR.DBF";
    std::filesystem::create_directory(directory);
    const std::string socketPath = dir.str() + "/SOCK.DBF";
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string regular = dir.write("T.DBF", std::string("table bytes"));
    std::filesystem::create_symlink(fifo, dir.str() + "/LINKFIFO.DBF");
    std::filesystem::create_symlink(regular, dir.str() + "/LINK.DBF");

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    ASSERT_GE(inotify_add_watch(watch, directory.c_str(), IN_OPEN), 0);
    const auto systemFs = xbase::newSystemFileSystem();
    xbase::FileSystem& fs = *systemFs;
    const std::pair<std::string, bool> cases[] = {
        {fifo, false},       {directory, false},
        {socketPath, false}, {dir.str() + "/LINKFIFO.DBF", false},
        {regular, true},     {dir.str() + "/LINK.DBF", true},
    };
    for (const auto& [path, opens] : cases)
        for (const xbase::OpenMode mode : {xbase::OpenMode::Read, xbase::OpenMode::ReadWrite}) {
            SCOPED_TRACE(path);
            auto file = fs.open(path, mode);
            EXPECT_EQ(file != nullptr, opens);
            if (file) {
                EXPECT_TRUE(file->close());
            }
        }
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof events), -1) << "a FIFO or a directory was opened";
    close(watch);
    close(sock);
}

// The permissions a new file gets in this process.
mode_t newFileMode(const fixtures::TempDir& dir) {
    const std::string probe = dir.str() + "/probe";
    const int fd = open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    struct stat st {};
    fstat(fd, &st);
    close(fd);
    unlink(probe.c_str());
    return st.st_mode & 07777;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The model of a sealed file is the name itself: a symbolic link there is no
// model (the file does not take the mode or owner of what it points to), and
// set-user-ID, set-group-ID and sticky are never carried over. As root, a
// model of another user's keeps its owner only where that is asked for.
TEST(PosixFileSystem, ASealedFileTakesOnlyTheModelsPermissionBits) {
    fixtures::TempDir dir;
    const mode_t fresh = newFileMode(dir);
    const std::string program = dir.write("program", std::string("#!/bin/sh\n"));
    ASSERT_EQ(chmod(program.c_str(), 04755), 0);
    std::filesystem::create_symlink(program, dir.path() / "LINK.DBF");
    const std::string setIds = dir.write("SETIDS.DBF", std::string("old"));
    ASSERT_EQ(chmod(setIds.c_str(), 07754), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(setIds.c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::string model;
        xbase::Owner owner;
        mode_t mode;
        uid_t uid;
    };
    const Case cases[] = {
        {dir.str() + "/LINK.DBF", xbase::Owner::Model, fresh, geteuid()},
        {setIds, xbase::Owner::Model, 0754, root ? 65534 : geteuid()},
        {setIds, xbase::Owner::Process, 0754, geteuid()},
    };
    const auto systemFs = xbase::newSystemFileSystem();
    xbase::FileSystem& fs = *systemFs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + (c.owner == xbase::Owner::Model ? ", the model's owner" : ", the process's"));
        std::string path;
        auto file = fs.createTemporary(c.model, path);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->seal(c.model, c.owner));
        EXPECT_TRUE(file->close());
        EXPECT_EQ(modeOf(path), c.mode);
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_TRUE(fs.remove(path));
    }
}

// Each temporary is a new hidden file of its own beside its table, private
// while it is written; sealed, it takes the table's permissions (or a new
// file's); a rename that is not to replace leaves what is there alone.
TEST(PosixFileSystem, TemporariesAreNewFilesOfTheirOwn) {
    fixtures::TempDir dir;
    const mode_t fresh = newFileMode(dir);
    const std::string target = dir.write("T.DBF", std::string("old"));
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    const auto systemFs = xbase::newSystemFileSystem();
    xbase::FileSystem& fs = *systemFs;
    std::string first, second;
    auto a = fs.createTemporary(target, first);
    auto b = fs.createTemporary(target, second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path());
        EXPECT_TRUE(xbase::isWorkFileName(path)) << path;
        EXPECT_EQ(modeOf(path), 0600u);
    }
    ASSERT_TRUE(a->write(0, "new", 3));
    ASSERT_TRUE(a->seal(target, xbase::Owner::Model));
    EXPECT_TRUE(a->close());
    EXPECT_EQ(modeOf(first), 0604u);
    ASSERT_TRUE(b->seal(dir.str() + "/NEW.DBF", xbase::Owner::Model));
    EXPECT_TRUE(b->close());
    EXPECT_EQ(modeOf(second), fresh);

    EXPECT_EQ(fs.renameNew(first, target), xbase::Placed::Taken);
    EXPECT_EQ(fixtures::readFile(target), fixtures::Bytes({'o', 'l', 'd'}));
    EXPECT_TRUE(fs.rename(first, target));
    EXPECT_EQ(fixtures::readFile(target), fixtures::Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(fs.renameNew(second, dir.str() + "/NEW.DBF"), xbase::Placed::Done);
    EXPECT_EQ(fs.renameNew(second, dir.str() + "/OTHER.DBF"), xbase::Placed::Failed) << "moved already";
    std::vector<std::string> names;
    ASSERT_TRUE(fs.list(dir.str(), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NEW.DBF", "T.DBF"}));
}

// Writers of one table take its lock in turn: one that asks while another
// process holds it gets it only after that one let go. A lock file left by a
// writer that was killed is taken as any other; none is left afterwards.
TEST(PosixFileSystem, WritersOfATableTakeItsLockInTurn) {
    fixtures::TempDir dir;
    const std::string target = dir.str() + "/T.DBF";
    const std::string marker = dir.str() + "/released";
    dir.write(std::filesystem::path(xbase::lockFileName(target)).filename().string(), std::string());
    const auto systemFs = xbase::newSystemFileSystem();
    xbase::FileSystem& fs = *systemFs;
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string why;
        auto lock = fs.lock(target, {}, why);
        const char byte = lock ? 'y' : 'n';
        if (write(held[1], &byte, 1) != 1) _exit(2);
        // Long enough for the other writer to be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dir.write("released", std::string("done"));
        _exit(0);  // the lock goes with the process
    }
    close(held[1]);
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    close(held[0]);
    EXPECT_EQ(byte, 'y');
    {
        std::string why;
        auto lock = fs.lock(target, {}, why);
        ASSERT_NE(lock, nullptr) << why;
        EXPECT_TRUE(std::filesystem::exists(marker)) << "taken while the other writer held it";
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    std::vector<std::string> names;
    ASSERT_TRUE(fs.list(dir.str(), names));
    EXPECT_EQ(names, std::vector<std::string>{"released"}) << "a lock file was left";
}

}  // namespace
