// The engine's name rule. Names arrive DOS-style ("CTL\PROFILES\MAIN.DBF");
// host data copied from DOS machines is often all upper or all lower case.
// Every '\' becomes '/', and a path that does not exist as written is matched
// one component at a time ignoring letter case: an exact match first, else
// the single entry that matches ignoring case.

#include <algorithm>

#include "xbase/bytes.h"
#include "xbase/engine.h"

namespace xbase {

namespace {

bool equalIgnoringCase(const std::string& a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

}  // namespace

std::string Session::resolve(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || fs_.kind(path) != EntryKind::None) return path;

    std::string result;
    std::size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    std::vector<std::string> names;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string_view part(path.data() + pos, slash - pos);
        const bool last = slash == path.size();
        if (!part.empty()) {
            std::string candidate = result + std::string(part);
            if (part != "." && part != ".." && fs_.kind(candidate) == EntryKind::None) {
                const std::string directory = result.empty() ? "." : result;
                const std::string* match = nullptr;
                int matches = 0;
                if (fs_.list(directory, names)) {
                    for (const std::string& entry : names)
                        if (equalIgnoringCase(entry, part)) {
                            match = &entry;
                            ++matches;
                        }
                }
                // Not there, or ambiguous: the rest stays as written, below the
                // directories found so far (a new file goes there).
                if (matches != 1) return result + path.substr(pos);
                candidate = result + *match;
            }
            result = std::move(candidate);
        }
        if (last) break;
        if (!result.empty() && result.back() != '/') result += '/';
        pos = slash + 1;
    }
    return result;
}

bool Session::exists(std::string_view name) {
    return fs_.kind(resolve(name)) != EntryKind::None;
}

bool Session::makeDirectory(std::string_view name) {
    const std::string path = resolve(name);
    if (fs_.kind(path) != EntryKind::None) return false;
    return fs_.makeDirectory(path);
}

}  // namespace xbase
