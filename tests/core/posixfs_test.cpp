// The POSIX file backend: the descriptors of the files it opens.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "xbase/io.h"

namespace {

// Started with standard input, output and error closed, as a daemon may
// start the program, no file the backend keeps open takes one of their
// numbers: a table on descriptor 1 would receive the text meant for
// standard output. Run in a child process, which closes them; its exit
// status tells what went wrong.
TEST(PosixFileSystem, KeepsFilesOffTheStandardDescriptors) {
    fixtures::TempDir dir;
    const std::string existing = dir.write("T.DBF", std::string("table bytes"));
    const std::string created = dir.str() + "/NEW.DBF";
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
        xbase::FileSystem& fs = xbase::systemFileSystem();
        std::vector<std::unique_ptr<xbase::File>> files;
        files.push_back(fs.open(existing, xbase::OpenMode::Read));
        files.push_back(fs.open(existing, xbase::OpenMode::ReadWrite));
        files.push_back(fs.open(created, xbase::OpenMode::CreateTruncate));
        int status = 0;
        for (const auto& file : files)
            if (!file) status |= 1;
        if (standardTaken()) status |= 2;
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

}  // namespace
