#pragma once
// Names of tables and the files beside them. Names arrive DOS-style
// ("CTL\PROFILES\MAIN.DBF"); host data copied from DOS machines is often all
// upper or all lower case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/io.h"

namespace xbase {

// The file name of a table: ".DBF" is added when the name holds no dot at
// all (a dot in a directory name counts too).
std::string tableFileName(std::string_view name);

// The name with its last component's extension (if any) replaced by
// `extension`, such as ".DBT" for a table's memo file.
std::string withExtension(std::string_view name, std::string_view extension);

// The names of one directory, found ignoring letter case in a time that does
// not grow with their number: stored one after the other, and found through
// an open-addressing table keyed on the hash of their upper-cased form. Past
// a bound on its memory the index keeps only that hash of each name, sorted,
// with how the name's letters are cased: a look-up then tells how many names
// may match, and how the one would be spelt were it the name asked for (a
// name of the same hash is not).
class NameIndex {
public:
    // Starts over with no names, to be kept whole within `maxBytes`.
    void clear(std::size_t maxBytes = SIZE_MAX);
    void add(std::string_view name);
    // Makes the names added since clear ready for look-ups.
    void seal();
    // Takes the names (emptied) in place of those held, whole.
    void assign(std::vector<std::string>& names);

    struct Found {
        // The names equal to the one asked for ignoring letter case: 0, 1,
        // or 2 for two or more. An index of hashes may count a name that
        // only has the same hash, never fewer than there are.
        int count = 0;
        // The one name, when count is 1 and the names are kept whole.
        std::string_view name;
        // How the one name's letters are cased, when count is 1 and only
        // hashes are kept (spelledAs reads it).
        std::uint16_t letterCase = 0;
    };
    Found find(std::string_view name) const;
    // The one name equal to `name` ignoring letter case; empty when there is
    // none or more than one, or when only hashes are kept.
    std::string_view unique(std::string_view name) const {
        const Found found = find(name);
        return found.count == 1 ? found.name : std::string_view();
    }
    bool hashesOnly() const { return hashesOnly_; }
    // `name` with its letters cased as the one name `found` counted, when
    // only hashes are kept: that name's spelling, if it is the name asked
    // for and has at most fifteen letters or all past those in one case.
    static std::string spelledAs(std::string_view name, const Found& found);
    // The memory the index holds.
    std::size_t bytes() const;

private:
    std::string_view at(std::uint32_t i) const {
        return std::string_view(chars_).substr(starts_[i], starts_[i + 1] - starts_[i]);
    }
    // Turns the names held so far into their hashes.
    void keepHashesOnly();

    std::size_t maxBytes_ = SIZE_MAX;
    bool hashesOnly_ = false;
    std::string chars_;                  // every name, one after the other
    std::vector<std::uint32_t> starts_;  // where each begins, and the end
    std::vector<std::uint32_t> slots_;   // 0 empty, else 1 + the name's number
    // When only hashes are kept, sorted by hash: six bytes a name.
    struct Hashed {
        std::uint16_t high, low;  // the hash
        std::uint16_t letterCase;
        std::uint32_t hash() const { return std::uint32_t{high} << 16 | low; }
    };
    std::vector<Hashed> hashes_;
    // Flag of a slot whose name has others equal to it ignoring case.
    static constexpr std::uint32_t kSeveral = 0x80000000u;
};

// The files a writer makes beside a table `target` (a path): a temporary
// that becomes the table, its name made unique by `unique`, and the lock
// writers of the table take in turn. Both are hidden (a leading dot) and end
// in a mark no table name has; isWorkFileName tells them by their last
// component, and the name rule never matches one.
std::string temporaryFileName(std::string_view target, std::string_view unique);
std::string lockFileName(std::string_view target);
bool isWorkFileName(std::string_view path);

// The name rule: every '\' becomes '/', and a path that does not exist as
// written is matched one component at a time ignoring letter case: an exact
// match first, else the single entry that matches ignoring case.
class NameResolver {
public:
    explicit NameResolver(FileSystem& fs) : fs_(fs) {}

    std::string resolve(std::string_view name);
    // The same, for a name the caller has just failed to open as written:
    // the name is not looked at again before matching it.
    std::string resolveMissing(std::string_view name);
    // Resolves the name into `path`; true when something is there under it,
    // and also when the name could not be looked up all the way (a listing
    // on the way that cannot be read, an entry that cannot be looked at):
    // what may exist is never taken for missing, so nothing is made over it.
    bool lookUp(std::string_view name, std::string& path);
    // The system's error number for the look-up that failed in the last
    // resolve, resolveMissing or lookUp (an entry that could not be looked
    // at, a directory that could not be listed): 0 when none failed, or the
    // one that failed gave no reason. A name that is simply not there is no
    // failure.
    int lookUpError() const { return lookUpError_; }

    // A path to try before `path` as written: when the directory that holds
    // its last name was matched before through its parent's listing under
    // another spelling, and that listing is kept and still current (the
    // parent's stamp, taken now, is the one it was read at), `path` with that
    // directory spelt as the listing has it now; else empty. The parent
    // unchanged, the directory as written is still not there, so neither is
    // `path` as written. One question to the file system: the stamp.
    std::string respelled(const std::string& path);

private:
    // A directory's names, found through their upper-cased form. Listings
    // whose directory has not changed for a while are kept and used again
    // while its stamp stays the same, so that opening table after table in
    // one large directory does not read that directory every time.
    struct Listing {
        std::string directory;
        DirectoryStamp stamp;
        NameIndex names;
        std::uint64_t lastUse = 0;
    };
    // The listing of a directory, current as of now; null when the directory
    // cannot be read. Valid until the next call.
    const Listing* listing(const std::string& directory);
    // The same with the directory's stamp already taken (null: none could
    // be) at the time `now`.
    const Listing* listing(const std::string& directory, const DirectoryStamp* stamp, std::int64_t now);
    // Starts a call over with no failed look-up.
    void startLookUp() {
        lookUpFailed_ = false;
        lookUpError_ = 0;
    }
    // A look-up could not be made; `error` is the errno its call left (the
    // first failure's is kept).
    void failed(int error) {
        if (!lookUpFailed_) lookUpError_ = error;
        lookUpFailed_ = true;
    }
    // The kind of the entry; an entry that cannot be looked at is a failed
    // look-up.
    EntryKind kindOf(const std::string& path);
    // A directory's stamp taken at the time `now` (no directory: none).
    struct Stamped {
        std::string directory;
        DirectoryStamp stamp;
        std::int64_t now = 0;
    };
    // The same, keeping in `stamped` the stamp of a directory found (each
    // path is looked at once on a walk, so the last one stamped is current).
    EntryKind kindOf(const std::string& path, Stamped& stamped);
    // Matches a path ('/' separated, not there as written) ignoring case:
    // through the listing of its directory when that is there as written,
    // else one component at a time.
    std::string match(std::string path);
    // `missing` receives a directory on the way found certainly not there,
    // which the walk then takes as missing without looking again.
    bool matchInDirectory(std::string& path, std::string& missing);
    std::string matchEachComponent(const std::string& path, const std::string& missing);
    // How `part` is spelt in `directory`, whose names `names` holds: empty
    // when no name or several match it ignoring case.
    std::string spelling(const std::string& directory, const NameIndex& names, std::string_view part);
    // The same by reading the whole directory.
    std::string spellingListed(const std::string& directory, std::string_view part);

    FileSystem& fs_;
    // Directories matched through their parent's listing, by the path as
    // written up to them (their parent as written, then their own name as
    // written), for respelled.
    struct Respelling {
        std::string prefix;     // the parent's path as written, with its '/'
        std::string directory;  // the parent, as its listing is kept
        std::string part;       // the directory's name as written
    };
    std::unordered_map<std::string, Respelling> respellings_;
    std::vector<Listing> listings_;
    std::size_t listedBytes_ = 0;
    std::uint64_t listingClock_ = 0;
    Listing fresh_;
    // Set by match when an entry on the way could not be looked at or a
    // directory could not be listed, with the system's error number for it.
    bool lookUpFailed_ = false;
    int lookUpError_ = 0;
    // The errno of the listing that listing() could not make.
    int listError_ = 0;
};

}  // namespace xbase
