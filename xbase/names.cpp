#include "xbase/names.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace xbase {

namespace {

// Orders names ignoring case; names equal ignoring case are equivalent.
struct LessIgnoringCase {
    bool operator()(std::string_view a, std::string_view b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(upperAscii(x)) < static_cast<unsigned char>(upperAscii(y));
        });
    }
};

// A listing is kept only when its directory's change times are older than
// this: a change made later, even within the coarsest timestamp step of a
// file system (two seconds on FAT), then gives another stamp.
constexpr std::int64_t kSettledNs = 3'000'000'000;
// Bounds of what is kept, so that memory does not grow with the host.
constexpr std::size_t kMaxListings = 64;
constexpr std::size_t kMaxListedNames = 16384;

}  // namespace

std::string tableFileName(std::string_view name) {
    std::string file(name);
    if (file.find('.') == std::string::npos) file += ".DBF";
    return file;
}

std::string withExtension(std::string_view name, std::string_view extension) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    const std::size_t end =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? dot : name.size();
    return std::string(name.substr(0, end)) + std::string(extension);
}

const NameResolver::Listing* NameResolver::listing(const std::string& directory) {
    DirectoryStamp stamp;
    std::int64_t now = 0;
    const bool stamped = fs_.stamp(directory, stamp, now);
    return listing(directory, stamped ? &stamp : nullptr, now);
}

const NameResolver::Listing* NameResolver::listing(const std::string& directory, const DirectoryStamp* taken,
                                                   std::int64_t now) {
    const bool stamped = taken != nullptr;
    const DirectoryStamp stamp = stamped ? *taken : DirectoryStamp{};
    auto kept = listings_.end();
    if (stamped) {
        kept = std::find_if(listings_.begin(), listings_.end(),
                            [&](const Listing& l) { return l.directory == directory; });
        if (kept != listings_.end() && kept->stamp == stamp) {
            kept->lastUse = ++listingClock_;
            return &*kept;
        }
    }
    if (kept != listings_.end()) {  // out of date
        listedNames_ -= kept->names.size();
        listings_.erase(kept);
    }
    fresh_.names.clear();
    if (!fs_.list(directory, fresh_.names)) return nullptr;
    std::sort(fresh_.names.begin(), fresh_.names.end(), LessIgnoringCase());
    const bool settled = stamped && stamp.changed < now - kSettledNs && stamp.modified < now - kSettledNs;
    if (!settled || fresh_.names.size() > kMaxListedNames) return &fresh_;
    while (!listings_.empty() &&
           (listings_.size() >= kMaxListings || listedNames_ + fresh_.names.size() > kMaxListedNames)) {
        auto oldest = std::min_element(listings_.begin(), listings_.end(),
                                       [](const Listing& a, const Listing& b) { return a.lastUse < b.lastUse; });
        listedNames_ -= oldest->names.size();
        listings_.erase(oldest);
    }
    listedNames_ += fresh_.names.size();
    listings_.push_back(Listing{directory, stamp, std::move(fresh_.names), ++listingClock_});
    fresh_.names = {};
    return &listings_.back();
}

std::string NameResolver::resolve(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || fs_.kind(path) != EntryKind::None) return path;
    return match(std::move(path));
}

std::string NameResolver::resolveMissing(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) return path;
    return match(std::move(path));
}

std::string NameResolver::match(std::string path) {
    // Usually only the last name differs in case: when the directory above
    // it exists as written, the walk below would keep every name before it
    // as written too, so that directory's listing alone decides.
    if (const std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        const std::string_view part(path.data() + slash + 1, path.size() - slash - 1);
        if (!part.empty() && part != "." && part != "..") {
            // The directory's stamp, taken to know whether a kept listing is
            // current, also tells that the directory is there. (A file
            // system that keeps no stamps always takes the walk.)
            const std::string directory = path.substr(0, slash);
            DirectoryStamp stamp;
            std::int64_t now = 0;
            if (fs_.stamp(directory, stamp, now)) {
                const Listing* listed = listing(directory, &stamp, now);
                if (listed == nullptr) {
                    lookUpFailed_ = true;
                    return path;
                }
                const auto [from, to] =
                    std::equal_range(listed->names.begin(), listed->names.end(), part, LessIgnoringCase());
                return to - from == 1 ? directory + '/' + *from : path;
            }
        }
    }

    std::string result;
    std::size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string_view part(path.data() + pos, slash - pos);
        const bool last = slash == path.size();
        if (!part.empty()) {
            std::string candidate = result + std::string(part);
            const EntryKind kind = part == "." || part == ".." ? EntryKind::Directory : fs_.kind(candidate);
            if (kind == EntryKind::Other) lookUpFailed_ = true;
            if (kind == EntryKind::None) {
                // The directory named as the shortcut above names it, so
                // both find the same kept listing.
                std::string directory = result.empty() ? "." : result;
                if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
                const Listing* listed = listing(directory);
                // Not there, or ambiguous: the rest stays as written, below the
                // directories found so far (a new file goes there).
                if (listed == nullptr) {
                    // Nothing is below a file; a directory that cannot be
                    // listed leaves the name undecided.
                    if (fs_.kind(directory) != EntryKind::File) lookUpFailed_ = true;
                    return result + path.substr(pos);
                }
                const auto [from, to] =
                    std::equal_range(listed->names.begin(), listed->names.end(), part, LessIgnoringCase());
                if (to - from != 1) return result + path.substr(pos);
                candidate = result + *from;
            }
            result = std::move(candidate);
        }
        if (last) break;
        if (!result.empty() && result.back() != '/') result += '/';
        pos = slash + 1;
    }
    return result;
}

bool NameResolver::lookUp(std::string_view name, std::string& path) {
    path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Each answer is taken once: an entry that could not be looked at in one
    // question and is not found in the next is not missing.
    if (fs_.kind(path) != EntryKind::None) return true;
    if (path.empty()) return false;
    lookUpFailed_ = false;
    path = match(std::move(path));
    return lookUpFailed_ || fs_.kind(path) != EntryKind::None;
}

}  // namespace xbase
