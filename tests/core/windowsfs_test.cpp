// The Windows file backend, where Windows asks for what POSIX did not: the
// share modes that let the host software keep its tables open and write or
// replace them while a report reads them, the device names no table may
// have, and the roots of drive and share paths. Built for Windows only.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/paths.h"
#include "base/wintext.h"
#include "tests/support/fixtures.h"
#include "xbase/io.h"

namespace {

// The host software holds its table open for writing, sharing it only for
// reading and writing, as xBase programs do: the report still opens and
// reads it.
TEST(WindowsFileSystem, ReadsATableTheHostHoldsOpenForWriting) {
    fixtures::TempDir dir;
    const std::string path = dir.write("AREAS.DBF", std::string("table bytes"));
    HANDLE host = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    std::string why;
    const auto system = xbase::newSystemFileSystem();
    auto file = system->open(path, xbase::OpenMode::Read, why);
    ASSERT_NE(file, nullptr) << why;
    char bytes[5] = {};
    EXPECT_TRUE(file->read(0, bytes, 5));
    EXPECT_EQ(std::string(bytes, 5), "table");
    // And the host goes on writing it meanwhile.
    DWORD put = 0;
    EXPECT_NE(WriteFile(host, "TABLE", 5, &put, nullptr), 0);
    CloseHandle(host);
}

// A device name is no table and no output file in any folder, with any
// extension, in any letter case: never opened (a serial line would be
// taken from the modem), never made or replaced.
TEST(WindowsFileSystem, RefusesDeviceNames) {
    fixtures::TempDir dir;
    const auto system = xbase::newSystemFileSystem();
    xbase::FileSystem& fs = *system;
    for (const std::string name : {"NUL", "nul.dbf", "CON", "COM1", "com9.txt", "LPT1", "AUX", "PRN", "CONOUT$"}) {
        const std::string path = dir.str() + "/" + name;
        std::string why;
        EXPECT_EQ(fs.open(path, xbase::OpenMode::Read, why), nullptr) << name;
        EXPECT_EQ(why, "Not a regular file") << name;
        EXPECT_EQ(fs.kind(path), xbase::EntryKind::Other) << name;
        std::string temporary;
        EXPECT_EQ(fs.createTemporary(path, temporary), nullptr) << name;
        EXPECT_FALSE(fs.rename(dir.write("T.DBF", std::string("x")), path)) << name;
    }
    // Names that only begin like one are files like any other.
    for (const std::string name : {"CONFIG.DBF", "COM10.DBF", "NULL.DBF"}) {
        const std::string path = dir.write(name, std::string("x"));
        EXPECT_NE(fs.open(path, xbase::OpenMode::Read), nullptr) << name;
    }
}

// A file put in place replaces the old one whole; the temporary is gone.
TEST(WindowsFileSystem, PutsATemporaryInPlaceOfTheTarget) {
    fixtures::TempDir dir;
    const std::string target = dir.write("OUT.TXT", std::string("old"));
    const auto system = xbase::newSystemFileSystem();
    xbase::FileSystem& fs = *system;
    std::string temporary;
    auto file = fs.createTemporary(target, temporary);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->write(0, "new", 3));
    ASSERT_TRUE(file->seal(target, xbase::Owner::Process));
    ASSERT_TRUE(file->close());
    ASSERT_TRUE(fs.rename(temporary, target));
    EXPECT_EQ(fixtures::readText(target), "new");
    EXPECT_EQ(fs.kind(temporary), xbase::EntryKind::None);
}

// The roots of Windows' paths: a drive, a share (server and share name), the
// current drive's root; anything else is relative.
TEST(WindowsPaths, RootLengths) {
    const struct {
        const char* path;
        std::size_t root;
    } cases[] = {
        {"C:/BBS", 3},
        {"c:\\bbs", 3},
        {"C:", 2},
        {"C:bbs", 2},
        {"//server/share/bbs", 15},
        {"\\\\server\\share\\bbs", 15},
        {"//server/share", 14},
        {"/bbs", 1},
        {"bbs/CTL", 0},
        {"CTL\\_GSET.DBF", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pathRootLength(c.path), c.root) << c.path;
    EXPECT_EQ(joinPath("C:/BBS", "D:/OTHER/T.DBF"), "D:/OTHER/T.DBF");
    EXPECT_EQ(joinPath("C:/BBS", "AREAS/T.DBF"), "C:/BBS/AREAS/T.DBF");
}

}  // namespace
