/*
 * Creates per-test scratch directories and reads files back. The constructor adds six random
 * letters or digits to a prefix built from the running test's name. It lets create_directory
 * decide whether the name is free, drawing again up to 100 times. The destructor gives the owner
 * full permissions through the tree, then removes it. write makes parent directories and replaces
 * a file's contents. readFile, readText and snapshot read back bytes, text, and each regular
 * file's bytes with its modification time, so two snapshots can be compared.
 */
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fixtures {

namespace {

// The running test's name, made safe for a file name.
std::string testName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test, current_test_info is null and the name falls back to "test".
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
    // No dots: the code under test takes a dot in a path for an extension.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    // Cut to 80 characters: ChildProcess-ReportsAKillingSignal stays whole, longer names lose
    // their end, and the random suffix keeps directories apart.
    return name.substr(0, 80);
}

}  // namespace

TempDir::TempDir() {
    // A name not taken yet, as mkdtemp draws it: making the directory decides.
    static std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory returns false without an error when the name already exists, which leads to
    // another draw. A real error, such as an unwritable base, throws at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string unique(6, ' ');
        // The modulo picks one of the 62 characters. The generator is static, seeded once and
        // shared by every TempDir in the process.
        for (char& c : unique) c = letters[static_cast<std::size_t>(random() % letters.size())];
        const std::filesystem::path candidate = base / ("tavstat-" + testName() + "-" + unique);
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            // owner_all replaces the mode the umask left, so only the owner can read, write or
            // enter the directory.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            path_ = candidate;
            return;
        }
        if (error) throw std::runtime_error("cannot make a temporary directory " + candidate.string());
    }
    throw std::runtime_error("cannot make a temporary directory below " + base.string());
}

TempDir::~TempDir() {
    // Tests take permissions away to make writes fail; they are given back
    // first so everything can go.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    // Errors go into ec rather than being thrown, so the destructor never throws; the loop stops
    // at the first error and remove_all is still tried. Symlinked directories are skipped, so
    // nothing outside the tree has its permissions changed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const Bytes& bytes) const {
    const std::filesystem::path file = path_ / relative;
    // Parent directories are made on demand, so a path like "CTL/PROFILES/x.DBF" needs no setup;
    // trunc replaces any earlier content.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

std::string TempDir::write(const std::string& relative, const std::string& text) const {
    return write(relative, Bytes(text.begin(), text.end()));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Reads every byte as stored; binary mode keeps CR LF pairs unchanged on Windows.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

Snapshot snapshot(const std::string& directory) {
    Snapshot s;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        // Symlinks are left out even when they point to a regular file, as are directories and
        // special files.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(entry.path(), error);
        if (error) throw std::runtime_error("cannot look at " + entry.path().string());
        // Keyed by full path. The value pairs the contents with the modification time in
        // nanoseconds from the file clock's epoch, so a rewrite with identical bytes still differs
        // when its time changed.
        s.files[entry.path().string()] = {
            readFile(entry.path().string()),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count())};
    }
    return s;
}

}  // namespace fixtures
