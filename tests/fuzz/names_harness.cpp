/*
 * Checks that xbase::NameResolver, given a name with backslashes and any letter case, answers with
 * a path that differs from the written one only in letter case, and that whatever it calls missing
 * is not on disk. fuzzNames splits the input into at most 16 lines: make turns every line but the
 * last into files or directories inside a fresh Scratch directory, and the last line is the name
 * resolved. Each answer is compared with sameIgnoringCase, one component at a time. A failure is
 * thrown by check as std::logic_error. The Scratch directory is removed whether fuzzNames returns
 * or throws.
 */
#include "tests/fuzz/names_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "xbase/io.h"
#include "xbase/names.h"

namespace {

// The message holds the path found and the path asked, so a crash report shows both.
void check(bool condition, const char* what, std::string_view found = {}, std::string_view asked = {}) {
    if (!condition)
        throw std::logic_error(std::string(what) + ": " + std::string(found) + " for " + std::string(asked));
}

// The components of a path that name something: empty ones and "." left
// out, as the system reads them; a leading '/' kept as one.
std::vector<std::string_view> components(std::string_view path) {
    // For example, "/a//./b/" gives "/", "a" and "b"; ".." is kept, because only empty parts and
    // "." are dropped.
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) parts.push_back("/");
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // When no slash is left, the rest is the last part and the loop ends.
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (!part.empty() && part != ".") parts.push_back(part);
    }
    return parts;
}

// The same path ignoring letter case (and the spellings of one path).
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // A different number of components fails at once. Otherwise each pair is compared byte by byte
    // through upperAscii, so "A//b/" matches "a/B" but not "/a/B".
    const auto x = components(a), y = components(b);
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](std::string_view p, std::string_view q) {
        return p.size() == q.size() &&
               std::equal(p.begin(), p.end(), q.begin(), [](char c, char d) { return upperAscii(c) == upperAscii(d); });
    });
}

// A fresh directory, removed with all it holds.
class Scratch {
public:
    // TMPDIR is used when it is set and not empty, and /tmp otherwise. mkdtemp fills in the XXXXXX
    // in place, so the pattern becomes the created path.
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavstat-names-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
        path_ = pattern;
    }
    ~Scratch() {
        // The error_code overload does not throw, which a destructor needs, and a failed removal
        // is ignored.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Makes an entry below the root: its directories first. Components that
// are empty, "." or ".." and names too long are left out.
void make(const std::string& root, std::string_view line) {
    // A trailing slash makes the last component a directory as well.
    const bool directory = !line.empty() && line.back() == '/';
    std::string path = root;
    std::size_t made = 0;
    while (!line.empty()) {
        const std::size_t slash = line.find('/');
        const std::string_view part = line.substr(0, slash);
        line.remove_prefix(slash == std::string_view::npos ? line.size() : slash + 1);
        // Skipped parts are simply not added to the path, so "a/../b" makes "a/b". Only kept parts
        // are counted, so at most four levels are made.
        if (part.empty() || part == "." || part == ".." || part.size() > 64 || ++made > 4) continue;
        path += "/";
        path += part;
        if (line.empty() && !directory) {
            // O_NOFOLLOW refuses a symbolic link at the last component. Without O_EXCL an existing
            // entry is left as it is, and any failure just means that entry is not made.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        } else {
            ::mkdir(path.c_str(), 0700);
        }
    }
}

}  // namespace

int fuzzNames(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // A NUL byte would end the C path early, so such inputs are skipped, as are inputs over 1024
    // bytes.
    if (input.find('\0') != std::string_view::npos || size > 1024) return 0;
    std::vector<std::string_view> lines;
    // Lines after the sixteenth are dropped, so the sixteenth then becomes the name.
    while (!input.empty() && lines.size() < 16) {
        const std::size_t end = input.find('\n');
        lines.push_back(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    if (lines.empty()) return 0;
    const Scratch scratch;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) make(scratch.path(), lines[i]);

    std::string name = scratch.path() + "/";
    name += lines.back();
    std::string asWritten = name;
    // The expected path, with DOS separators turned to slashes; case is ignored when it is
    // compared.
    std::replace(asWritten.begin(), asWritten.end(), '\\', '/');

    const auto systemFs = xbase::newSystemFileSystem();

    xbase::FileSystem& fs = *systemFs;
    xbase::NameResolver resolver(fs);
    for (int round = 0; round < 2; ++round) {  // the second from a kept listing
        const std::string resolved = resolver.resolve(name);
        check(sameIgnoringCase(resolved, asWritten), "the resolved name is another path", resolved, asWritten);
        const std::string missing = resolver.resolveMissing(name);
        check(sameIgnoringCase(missing, asWritten), "the name resolved as missing is another path", missing, asWritten);
        std::string looked;
        const bool there = resolver.lookUp(name, looked);
        check(sameIgnoringCase(looked, asWritten), "the looked-up name is another path", looked, asWritten);
        // A found entry needs no more checking. A name reported missing must really be absent,
        // with kind None.
        if (there) continue;
        check(fs.kind(looked) == xbase::EntryKind::None, "an entry that is there is taken for missing");
    }
    return 0;
}
