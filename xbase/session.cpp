// The session: opening, creating and closing tables.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/paths.h"
#include "base/text.h"
#include "xbase/engine.h"
#include "xbase/memo.h"
#include "xbase/names.h"
#include "xbase/tablestate.h"

namespace xbase {

std::string systemReason() { return errno != 0 ? std::strerror(errno) : std::string(); }

namespace {

// Why a file that opens is not taken for a table.
constexpr const char* kNotATable = "Not a table this program can read";

}  // namespace

Session::Session() : Session(newSystemFileSystem()) {}

Session::Session(std::unique_ptr<FileSystem> own) : Session(*own) { own_ = std::move(own); }

Session::Session(FileSystem& fs)
    : given_(fs), fs_(&fs), names_(std::make_unique<NameResolver>(fs)), spares_(std::make_unique<SessionSpares>()) {}

Session::~Session() {
    for (auto& table : tables_) {
        try {
            table->state_->close();
        } catch (...) {
            // Nothing is left to report it to; the store is abandoned.
        }
    }
}

void Session::noteRead(File& file) {
    if (!noteFilesRead_) return;
    FileIdentity identity;
    if (!file.identity(identity)) return;
    filesRead_.push_back(identity);
    // A list made unique each time it has doubled: some 16 bytes a file,
    // where a set took some 58.
    if (filesRead_.size() >= uniqueUpTo_) {
        const auto order = [](const FileIdentity& a, const FileIdentity& b) {
            return a.device != b.device ? a.device < b.device : a.inode < b.inode;
        };
        std::sort(filesRead_.begin(), filesRead_.end(), order);
        filesRead_.erase(std::unique(filesRead_.begin(), filesRead_.end()), filesRead_.end());
        uniqueUpTo_ = std::max<std::size_t>(kUniqueFirst, 2 * filesRead_.size());
    }
}

bool Session::setDirectory(const std::string& directory) {
    std::unique_ptr<FileSystem> below = given_.below(directory);
    if (!below) return false;
    // The listings kept were of names below the directory before.
    names_ = std::make_unique<NameResolver>(*below);
    below_ = std::move(below);
    fs_ = below_.get();
    directory_ = directory;
    return true;
}

std::string Session::fullPath(std::string_view path) const { return joinPath(directory_, path); }

std::string Session::resolve(std::string_view name) { return names_->resolve(name); }

std::string Session::resolveMissing(std::string_view name) { return names_->resolveMissing(name); }

void Session::noteLookUp(std::string_view name) {
    if (names_->lookUpError() == 0) return;
    undecidedError_ = names_->lookUpError();
    undecidedName_ = name;
    std::replace(undecidedName_.begin(), undecidedName_.end(), '\\', '/');
}

std::string Session::notFoundReason(const std::string& path, int error, std::string why) {
    const bool undecided = undecidedError_ != 0 && (error == ENOENT || error == ENOTDIR) &&
                           path.starts_with(undecidedName_) &&
                           (path.size() == undecidedName_.size() || path[undecidedName_.size()] == '/');
    if (undecided) why = std::strerror(undecidedError_);
    undecidedError_ = 0;
    undecidedName_.clear();
    return why;
}

bool Session::exists(std::string_view name) {
    std::string path;
    const bool there = names_->lookUp(name, path);
    noteLookUp(name);
    return there;
}

bool Session::listTables(std::string_view directory, std::vector<std::string>& names) {
    std::vector<std::string> all;
    names.clear();
    const std::string path = names_->resolve(directory);
    errno = 0;
    if (!fs_->list(path, all)) {
        // Not there after a look-up of its name failed: that look-up's reason.
        const int error = errno;
        const int lookUp = names_->lookUpError();
        errno = lookUp != 0 && (error == ENOENT || error == ENOTDIR) ? lookUp : error;
        return false;
    }
    constexpr std::string_view kExtension = ".DBF";
    for (std::string& name : all) {
        if (name.size() <= kExtension.size() || isWorkFileName(name)) continue;
        const std::string_view tail = std::string_view(name).substr(name.size() - kExtension.size());
        if (std::equal(tail.begin(), tail.end(), kExtension.begin(), [](char a, char b) { return upperAscii(a) == b; }))
            names.push_back(std::move(name));
    }
    return true;
}

bool Session::makeDirectory(std::string_view name) {
    std::string path;
    const bool there = names_->lookUp(name, path);
    noteLookUp(name);
    return !there && fs_->makeDirectory(path);
}

Table* Session::open(std::string_view name, Records records) {
    std::string composed = tableFileName(name);
    // A writer's temporary or lock file is no table, whatever it holds.
    if (isWorkFileName(composed)) throw Error(composed + " cannot be opened.", kNotATable);
    std::string path = composed;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string why;
    std::unique_ptr<File> file;
    // A table in a directory found before in other letter case, its parent
    // unchanged since: that spelling first (the name as written cannot be
    // there), and the name matched in it when it differs too. Whatever this
    // does not find is looked up again as written, as below.
    if (std::string respelled = names_->respelled(path); !respelled.empty()) {
        errno = 0;
        file = fs_->open(respelled, OpenMode::Read, why);
        if (!file && errno == ENOENT) {
            std::string found = resolveMissing(respelled);
            if (found != respelled && names_->lookUpError() == 0) {
                file = fs_->open(found, OpenMode::Read, why);
                respelled = std::move(found);
            }
        }
        if (file) path = std::move(respelled);
    }
    // Else the name as written first: matching names ignoring case costs
    // directory look-ups that a name written as stored does not need.
    errno = 0;
    if (!file) file = fs_->open(path, OpenMode::Read, why);
    if (!file) {
        int error = errno;
        std::string found = resolveMissing(composed);
        noteLookUp(path);
        if (found != path) {
            errno = 0;
            file = fs_->open(found, OpenMode::Read, why);
            error = errno;
        }
        // (`path` stays the name as written until the file is found.)
        if (!file) {
            const std::string reason = notFoundReason(path, error, std::move(why));
            throw Error(composed + " cannot be opened.", reason);
        }
        path = std::move(found);
    }
    undecidedError_ = 0;
    noteRead(*file);
    std::unique_ptr<Table> table(new Table(*this, std::move(composed), std::move(path), std::move(file)));
    TableState& state = *table->state_;
    std::string problem;
    bool unread = false;
    if (!state.load(readSizes_, records, problem, unread)) {
        state.discard();
        if (unread)
            throw Error(state.name + " cannot be read.", problem.empty() ? "The file could not be read" : problem);
        throw Error(state.name + " is not a table this program can read.", problem.empty() ? kNotATable : problem);
    }
    state.openMemo();
    try {
        table->first();  // reads the first records of a table read in windows
    } catch (const Error& e) {
        state.discard();
        throw Error(e.what(), e.reason().empty() ? "The file could not be read" : e.reason());
    }
    tables_.push_back(std::move(table));
    return tables_.back().get();
}

Table* Session::create(std::string_view name, const FieldDefList& definitions, Existing existing) {
    const std::string composed = tableFileName(name);
    bool memo = false;
    std::string problem;
    const std::vector<std::uint8_t> header = newHeader(definitions.entries(), memo, problem);
    if (header.empty()) throw Error(composed + problem);

    // The table is written under a temporary name and takes the place of any
    // existing file of its name only when it is closed complete.
    const std::string path = resolve(composed);
    std::string written = composed;
    std::replace(written.begin(), written.end(), '\\', '/');
    noteLookUp(written);
    std::string temporary;
    errno = 0;
    auto file = fs_->createTemporary(path, temporary);
    const int error = errno;
    if (!file) {
        const std::string reason = notFoundReason(written, error, systemReason());
        throw Error(composed + " cannot be created.", reason);
    }
    undecidedError_ = 0;
    std::unique_ptr<Table> table(new Table(*this, composed, path, std::move(file)));
    TableState& state = *table->state_;
    // From here on the temporary goes when the table is discarded.
    state.writer = std::make_unique<TableWriter>(state, temporary, existing == Existing::Replace);
    errno = 0;
    if (!state.file->write(0, header.data(), header.size())) {
        const std::string reason = systemReason();
        state.discard();
        throw Error(composed + " cannot be created.", reason);
    }
    TableHeader layout;
    readHeader(header.data(), header.size(), layout, problem);
    state.useHeader(layout);
    if (memo) {
        state.memo = MemoStore::create(*fs_, resolve(withExtension(path, ".DBT")), MemoKind::DBase3,
                                       withExtension(composed, ".DBT"));
        if (!state.memo) {
            state.discard();
            throw Error(composed + " cannot be created.");
        }
    }
    state.writer->startNew();
    tables_.push_back(std::move(table));
    return tables_.back().get();
}

Closed Session::close(Table* table) {
    auto it = std::find_if(tables_.begin(), tables_.end(), [table](const auto& t) { return t.get() == table; });
    if (it == tables_.end()) throw Error("The table to be closed is not open in this session.");
    // Gone from the session whatever the close comes to, a failure thrown
    // included.
    const std::unique_ptr<Table> closing = std::move(*it);
    tables_.erase(it);
    const Closed closed = closing->state_->close();
    closing->state_->giveBack();
    return closed;
}

void Session::discard(Table* table) {
    auto it = std::find_if(tables_.begin(), tables_.end(), [table](const auto& t) { return t.get() == table; });
    if (it == tables_.end()) return;
    (*it)->state_->discard();
    tables_.erase(it);
}

}  // namespace xbase
