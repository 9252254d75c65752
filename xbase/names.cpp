#include "xbase/names.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/paths.h"
#include "base/text.h"

namespace xbase {

namespace {

std::uint64_t hashIgnoringCase(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 1099511628211ull;
    return h ^ (h >> 29);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

// How a name's letters are cased, for an index that keeps only hashes: bit
// i set when its i-th letter (counting letters only) is lower case, for the
// first fifteen; bit 15 set when every letter after those is.
constexpr int kCasedLetters = 15;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::uint16_t letterCaseOf(std::string_view name) {
    unsigned bits = 0;
    int letter = 0;
    bool restLower = true;
    for (const char c : name) {
        if (!isAsciiLetter(c)) continue;
        const bool lower = c >= 'a';
        if (letter < kCasedLetters)
            bits |= (lower ? 1u : 0u) << letter;
        else
            restLower = restLower && lower;
        ++letter;
    }
    if (letter > kCasedLetters && restLower) bits |= 1u << kCasedLetters;
    return static_cast<std::uint16_t>(bits);
}

// A listing is kept only when its directory's change times are older than
// this: a change made later, even within the coarsest timestamp step of a
// file system (two seconds on FAT), then gives another stamp.
constexpr std::int64_t kSettledNs = 3'000'000'000;
// Bounds of what is kept, so that memory does not grow with the host: a few
// MiB hold the names of some 100,000 tables whole, or the hashes of some
// 750,000. A directory larger than that alone is read again at each look-up
// into it.
constexpr std::size_t kMaxListings = 64;
// Directories kept for respelled, at most; all are forgotten at once then.
constexpr std::size_t kMaxRespellings = 4096;
constexpr std::size_t kMaxListedBytes = 3u << 20;

}  // namespace

void appendTableFileName(std::string& out, std::string_view name) {
    constexpr std::string_view kExtension = ".DBF";
    const bool dotted = name.find('.') != std::string_view::npos;
    out.reserve(out.size() + name.size() + (dotted ? 0 : kExtension.size()));
    out.append(name);
    if (!dotted) out.append(kExtension);
}

std::string tableFileName(std::string_view name) {
    std::string file;
    appendTableFileName(file, name);
    return file;
}

std::string withExtension(std::string_view name, std::string_view extension) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    const std::size_t end =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? dot : name.size();
    return std::string(name.substr(0, end)) + std::string(extension);
}

void NameIndex::clear(std::size_t maxBytes) {
    maxBytes_ = maxBytes;
    hashesOnly_ = false;
    chars_.clear();
    starts_.assign(1, 0);
    slots_.clear();
    hashes_.clear();
}

void NameIndex::add(std::string_view name) {
    if (starts_.empty()) starts_.push_back(0);
    if (hashesOnly_) {
        const auto hash = static_cast<std::uint32_t>(hashIgnoringCase(name));
        hashes_.push_back(
            {static_cast<std::uint16_t>(hash >> 16), static_cast<std::uint16_t>(hash), letterCaseOf(name)});
        return;
    }
    // What the names would take whole once sealed: their characters, where
    // each starts, and a table at most two thirds full of powers of two.
    const std::size_t count = starts_.size();
    const std::size_t whole = chars_.size() + name.size() + count * 4 + count * 12;
    // Offsets are 32 bits wide: a listing past that is kept as hashes too.
    if (whole > maxBytes_ || chars_.size() + name.size() > UINT32_MAX) {
        keepHashesOnly();
        add(name);
        return;
    }
    chars_ += name;
    starts_.push_back(static_cast<std::uint32_t>(chars_.size()));
}

void NameIndex::keepHashesOnly() {
    hashes_.clear();
    hashes_.reserve(starts_.size() - 1);
    for (std::uint32_t i = 0; i + 1 < starts_.size(); ++i) {
        const auto hash = static_cast<std::uint32_t>(hashIgnoringCase(at(i)));
        hashes_.push_back(
            {static_cast<std::uint16_t>(hash >> 16), static_cast<std::uint16_t>(hash), letterCaseOf(at(i))});
    }
    std::string().swap(chars_);
    std::vector<std::uint32_t>().swap(starts_);
    starts_.push_back(0);
    hashesOnly_ = true;
}

void NameIndex::seal() {
    if (starts_.empty()) starts_.push_back(0);
    slots_.clear();
    if (hashesOnly_) {
        std::sort(hashes_.begin(), hashes_.end(), [](Hashed a, Hashed b) { return a.hash() < b.hash(); });
        hashes_.shrink_to_fit();
        return;
    }
    const std::size_t count = starts_.size() - 1;
    std::size_t size = 16;
    while (size < count + count / 2) size *= 2;  // at most two thirds full
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view name = at(i);
        for (std::size_t slot = static_cast<std::size_t>(hashIgnoringCase(name)) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t& entry = slots_[slot];
            if (entry == 0) {
                entry = i + 1;
                break;
            }
            if (equalIgnoringCase(at((entry & ~kSeveral) - 1), name)) {
                entry |= kSeveral;
                break;
            }
        }
    }
}

void NameIndex::assign(std::vector<std::string>& names) {
    clear();
    for (const std::string& name : names) add(name);
    names.clear();
    seal();
}

NameIndex::Found NameIndex::find(std::string_view name) const {
    if (hashesOnly_) {
        const auto hash = static_cast<std::uint32_t>(hashIgnoringCase(name));
        const auto from =
            std::partition_point(hashes_.begin(), hashes_.end(), [&](Hashed h) { return h.hash() < hash; });
        const auto to = std::partition_point(from, hashes_.end(), [&](Hashed h) { return h.hash() == hash; });
        const int count = static_cast<int>(std::min<std::ptrdiff_t>(to - from, 2));
        return Found{count, {}, count == 1 ? from->letterCase : std::uint16_t{0}};
    }
    if (slots_.empty()) return {};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(hashIgnoringCase(name)) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = slots_[slot];
        if (entry == 0) return {};
        const std::string_view held = at((entry & ~kSeveral) - 1);
        if (equalIgnoringCase(held, name)) return (entry & kSeveral) != 0 ? Found{2, {}} : Found{1, held};
    }
}

std::size_t NameIndex::bytes() const {
    return chars_.capacity() + (starts_.capacity() + slots_.capacity()) * sizeof(std::uint32_t) +
           hashes_.capacity() * sizeof(Hashed);
}

std::string NameIndex::spelledAs(std::string_view name, const Found& found) {
    std::string spelt(name);
    int letter = 0;
    for (char& c : spelt) {
        if (!isAsciiLetter(c)) continue;
        const int bit = letter < kCasedLetters ? letter : kCasedLetters;
        c = ((found.letterCase >> bit) & 1u) != 0 ? lowerAscii(c) : upperAscii(c);
        ++letter;
    }
    return spelt;
}

namespace {

constexpr std::string_view kTemporaryMark = ".tavtmp-";
constexpr std::string_view kLockMark = ".tavlock";
// A name longer than most file systems allow is cut to this before a mark is
// added: the work file stays unique by its mark and its unique part.
constexpr std::size_t kMaxWorkStem = 200;

// `target`'s directory part (with its '/') and the hidden stem for its work
// files.
std::string workStem(std::string_view target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(target.substr(0, start)) + '.' + std::string(target.substr(start, kMaxWorkStem));
}

}  // namespace

std::string temporaryFileName(std::string_view target, std::string_view unique) {
    return workStem(target) + std::string(kTemporaryMark) + std::string(unique);
}

std::string lockFileName(std::string_view target) { return workStem(target) + std::string(kLockMark); }

bool isWorkFileName(std::string_view path) {
    // The last name starts after the last separator (a loop: find_last_of
    // searches the whole set once for every character).
    std::size_t start = path.size();
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
    const std::string_view name = path.substr(start);
    if (name.empty() || name[0] != '.') return false;
    auto same = [](char a, char b) { return upperAscii(a) == upperAscii(b); };
    const bool temporary =
        std::search(name.begin(), name.end(), kTemporaryMark.begin(), kTemporaryMark.end(), same) != name.end();
    const bool lock = name.size() > kLockMark.size() &&
                      std::equal(kLockMark.begin(), kLockMark.end(), name.end() - kLockMark.size(), same);
    return temporary || lock;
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
        listedBytes_ -= kept->names.bytes();
        listings_.erase(kept);
    }
    fresh_.names.clear(kMaxListedBytes);
    // A writer's temporary or lock file is never taken for a table.
    errno = 0;
    const bool listed = fs_.listEach(directory, [this](std::string_view name) {
        if (!isWorkFileName(name)) fresh_.names.add(name);
    });
    if (!listed) {
        listError_ = errno;
        return nullptr;
    }
    fresh_.names.seal();
    const bool settled = stamped && stamp.changed < now - kSettledNs && stamp.modified < now - kSettledNs;
    const std::size_t bytes = fresh_.names.bytes();
    if (!settled || bytes > kMaxListedBytes) return &fresh_;
    while (!listings_.empty() && (listings_.size() >= kMaxListings || listedBytes_ + bytes > kMaxListedBytes)) {
        auto oldest = std::min_element(listings_.begin(), listings_.end(),
                                       [](const Listing& a, const Listing& b) { return a.lastUse < b.lastUse; });
        listedBytes_ -= oldest->names.bytes();
        listings_.erase(oldest);
    }
    listedBytes_ += bytes;
    listings_.push_back(Listing{directory, stamp, std::move(fresh_.names), ++listingClock_});
    fresh_.names = {};
    return &listings_.back();
}

EntryKind NameResolver::kindOf(const std::string& path) {
    errno = 0;
    const EntryKind kind = fs_.kind(path);
    // (Something that is neither a file nor a directory sets no errno.)
    if (kind == EntryKind::Other && errno != 0) failed(errno);
    return kind;
}

EntryKind NameResolver::kindOf(const std::string& path, Stamped& stamped) {
    errno = 0;
    DirectoryStamp stamp;
    std::int64_t now = 0;
    bool taken = false;
    const EntryKind kind = fs_.kindStamped(path, stamp, now, taken);
    if (kind == EntryKind::Other && errno != 0) failed(errno);
    if (taken) {
        stamped.directory = path;
        stamped.stamp = stamp;
        stamped.now = now;
    }
    return kind;
}

std::string NameResolver::resolve(std::string_view name) {
    startLookUp();
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || kindOf(path) != EntryKind::None) return path;
    return match(std::move(path));
}

std::string NameResolver::resolveMissing(std::string_view name) {
    startLookUp();
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) return path;
    return match(std::move(path));
}

std::string NameResolver::match(std::string path) {
    std::string missing;
    if (matchInDirectory(path, missing)) return path;
    return matchEachComponent(path, missing);
}

bool NameResolver::matchInDirectory(std::string& path, std::string& missing) {
    // Usually only the last name differs in case: when the directory above
    // it exists as written, the walk below would keep every name before it
    // as written too, so that directory's listing alone decides.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash < pathRootLength(path)) return false;
    const std::string_view part(path.data() + slash + 1, path.size() - slash - 1);
    if (part.empty() || part == "." || part == "..") return false;
    // The directory's stamp, taken to know whether a kept listing is
    // current, also tells that the directory is there. (A file system that
    // keeps no stamps always takes the walk.) A directory certainly not
    // there is not looked at again on the walk.
    const std::string directory = path.substr(0, slash);
    DirectoryStamp stamp;
    std::int64_t now = 0;
    bool stamped = false;
    const EntryKind kind = fs_.kindStamped(directory, stamp, now, stamped);
    if (kind == EntryKind::None) missing = directory;
    if (!stamped) return false;
    const Listing* listed = listing(directory, &stamp, now);
    if (listed == nullptr) {
        failed(listError_);
        return true;
    }
    const std::string found = spelling(directory, listed->names, part);
    if (!found.empty()) path = directory + '/' + found;
    return true;
}

std::string NameResolver::matchEachComponent(const std::string& path, const std::string& missing) {
    // The root (POSIX's "/"; a drive or a share on Windows) as written.
    std::size_t pos = pathRootLength(path);
    std::string result = path.substr(0, pos);
    // The stamp of the directory last looked at, taken with its kind, for
    // the listing of the name below it.
    Stamped stamped;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string_view part(path.data() + pos, slash - pos);
        const bool last = slash == path.size();
        if (!part.empty()) {
            std::string candidate = result + std::string(part);
            EntryKind kind = EntryKind::Directory;
            if (candidate == missing)
                kind = EntryKind::None;
            else if (part != "." && part != "..")
                kind = kindOf(candidate, stamped);
            if (kind == EntryKind::Other) failed(0);
            if (kind == EntryKind::None) {
                // The directory named as matchInDirectory names it, so both
                // find the same kept listing.
                std::string directory = result.empty() ? "." : result;
                if (directory.size() > pathRootLength(directory) && directory.back() == '/') directory.pop_back();
                const Listing* listed = directory == stamped.directory ? listing(directory, &stamped.stamp, stamped.now)
                                                                       : listing(directory);
                // Not there, or ambiguous: the rest stays as written, below the
                // directories found so far (a new file goes there).
                if (listed == nullptr) {
                    // Nothing is below a file; a directory that cannot be
                    // listed leaves the name undecided.
                    const int error = listError_;
                    if (fs_.kind(directory) != EntryKind::File) failed(error);
                    return result + path.substr(pos);
                }
                const std::string found = spelling(directory, listed->names, part);
                if (found.empty()) return result + path.substr(pos);
                // A directory that holds the last name, below a parent there
                // as written: the next name in it may be tried spelt so.
                if (!last && found != part && path.find('/', slash + 1) == std::string::npos &&
                    path.compare(0, pos, result) == 0) {
                    if (respellings_.size() >= kMaxRespellings) respellings_.clear();
                    respellings_[path.substr(0, slash)] = Respelling{result, directory, std::string(part)};
                }
                candidate = result + found;
            }
            result = std::move(candidate);
        }
        if (last) break;
        if (!result.empty() && result.back() != '/') result += '/';
        pos = slash + 1;
    }
    return result;
}

std::string NameResolver::respelled(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || respellings_.empty()) return {};
    const auto known = respellings_.find(path.substr(0, slash));
    if (known == respellings_.end()) return {};
    const Respelling& respelling = known->second;
    DirectoryStamp stamp;
    std::int64_t now = 0;
    if (!fs_.stamp(respelling.directory, stamp, now)) return {};
    // Only a listing kept (so settled) and read at this very stamp decides.
    const auto kept = std::find_if(listings_.begin(), listings_.end(), [&](const Listing& l) {
        return l.directory == respelling.directory && l.stamp == stamp;
    });
    if (kept == listings_.end()) return {};
    kept->lastUse = ++listingClock_;
    const std::string found = spelling(respelling.directory, kept->names, respelling.part);
    if (found.empty() || found == respelling.part) return {};
    return respelling.prefix + found + path.substr(slash);
}

std::string NameResolver::spelling(const std::string& directory, const NameIndex& names, std::string_view part) {
    const NameIndex::Found found = names.find(part);
    if (found.count == 0) return {};
    if (!names.hashesOnly()) return found.count == 1 ? std::string(found.name) : std::string();
    if (found.count == 1) {
        // At most one name has the upper-cased form asked for: spelt as that
        // name's letters are cased, it is there when it is the name asked
        // for (a name that only shares its hash is not), whatever the case
        // style of the host; only a name the index cannot spell is looked
        // for by reading the directory.
        const std::string guess = NameIndex::spelledAs(part, found);
        if (fs_.kind(directory + '/' + guess) != EntryKind::None) return guess;
    }
    return spellingListed(directory, part);
}

std::string NameResolver::spellingListed(const std::string& directory, std::string_view part) {
    std::string found;
    int count = 0;
    errno = 0;
    const bool listed = fs_.listEach(directory, [&](std::string_view name) {
        if (count < 2 && equalIgnoringCase(name, part) && !isWorkFileName(name)) {
            if (++count == 1) found = name;
        }
    });
    if (!listed) {
        failed(errno);
        return {};
    }
    return count == 1 ? found : std::string();
}

bool NameResolver::lookUp(std::string_view name, std::string& path) {
    path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    startLookUp();
    // Each answer is taken once: an entry that could not be looked at in one
    // question and is not found in the next is not missing.
    if (kindOf(path) != EntryKind::None) return true;
    if (path.empty()) return false;
    path = match(std::move(path));
    return lookUpFailed_ || kindOf(path) != EntryKind::None;
}

}  // namespace xbase
