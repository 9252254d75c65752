// The session: opening, creating and closing tables, and the failure code of
// the last of those operations.

#include <algorithm>

#include "base/text.h"
#include "xbase/engine.h"
#include "xbase/memo.h"
#include "xbase/names.h"

namespace xbase {

namespace {

enum ErrorCode { kNoError = 0, kOpenFailed = 1, kNotATable = 2, kCreateFailed = 3, kBadDefinition = 4 };

}  // namespace

Session::Session(FileSystem& fs) : fs_(fs), names_(fs) {}

Session::~Session() {
    for (auto& table : tables_) table->closeFile();
}

void Session::fail(int code, std::string text) {
    errorCode_ = code;
    errorText_ = std::move(text);
}

bool Session::exists(std::string_view name) {
    std::string path;
    return names_.lookUp(name, path);
}

bool Session::listTables(std::string_view directory, std::vector<std::string>& names) {
    std::vector<std::string> all;
    names.clear();
    if (!fs_.list(names_.resolve(directory), all)) return false;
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
    return !names_.lookUp(name, path) && fs_.makeDirectory(path);
}

Table* Session::open(std::string_view name) {
    errorCode_ = kNoError;
    errorText_.clear();
    const std::string composed = tableFileName(name);
    // A writer's temporary or lock file is no table, whatever it holds.
    if (isWorkFileName(composed)) {
        fail(kOpenFailed, composed + " cannot be opened.");
        return nullptr;
    }
    // The name as written first: matching names ignoring case costs
    // directory look-ups that a name written as stored does not need.
    std::string path = composed;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::unique_ptr<File> file = fs_.open(path, OpenMode::Read);
    if (!file) {
        std::string found = resolveMissing(composed);
        if (found != path) {
            path = std::move(found);
            file = fs_.open(path, OpenMode::Read);
        }
    }
    if (!file) {
        fail(kOpenFailed, composed + " cannot be opened.");
        return nullptr;
    }
    std::unique_ptr<Table> table(new Table(*this, composed, path, std::move(file)));
    if (!table->load(readSizes_.wholeBytes, readSizes_.windowBytes, readSizes_.readAhead)) {
        table->discardFile();
        fail(kNotATable, composed + " is not a table this program can read.");
        return nullptr;
    }
    table->openMemo();
    try {
        table->first();  // reads the first records of a table read in windows
    } catch (const Error& e) {
        table->discardFile();
        fail(kOpenFailed, e.what());
        return nullptr;
    }
    tables_.push_back(std::move(table));
    return tables_.back().get();
}

Table* Session::create(std::string_view name, const FieldDefList& definitions, Existing existing) {
    errorCode_ = kNoError;
    errorText_.clear();
    const std::string composed = tableFileName(name);
    bool memo = false;
    std::string problem;
    const std::vector<std::uint8_t> header = newHeader(definitions.entries(), memo, problem);
    if (header.empty()) {
        fail(kBadDefinition, composed + problem);
        return nullptr;
    }

    // The table is written under a temporary name and takes the place of any
    // existing file of its name only when it is closed complete.
    const std::string path = resolve(composed);
    std::string temporary;
    auto file = fs_.createTemporary(path, temporary);
    if (!file) {
        fail(kCreateFailed, composed + " cannot be created.");
        return nullptr;
    }
    if (!file->write(0, header.data(), header.size())) {
        file->close();
        fs_.remove(temporary);
        fail(kCreateFailed, composed + " cannot be created.");
        return nullptr;
    }

    std::unique_ptr<Table> table(new Table(*this, composed, path, std::move(file)));
    TableHeader layout;
    readHeader(header.data(), header.size(), layout);
    table->useHeader(layout);
    table->write_.replace = existing == Existing::Replace;
    if (memo) {
        table->memoName_ = withExtension(composed, ".DBT");
        table->memo_ = MemoStore::create(fs_, resolve(withExtension(path, ".DBT")), MemoKind::DBase3);
        if (!table->memo_) {
            table->file_->close();
            fs_.remove(temporary);
            fail(kCreateFailed, composed + " cannot be created.");
            return nullptr;
        }
    }
    table->startNew(temporary);
    tables_.push_back(std::move(table));
    return tables_.back().get();
}

int Session::close(Table* table) {
    auto it = std::find_if(tables_.begin(), tables_.end(), [table](const auto& t) { return t.get() == table; });
    if (it == tables_.end()) return kCloseFailed;
    const int result = (*it)->closeFile();
    tables_.erase(it);
    return result;
}

void Session::discard(Table* table) {
    auto it = std::find_if(tables_.begin(), tables_.end(), [table](const auto& t) { return t.get() == table; });
    if (it == tables_.end()) return;
    (*it)->discardFile();
    tables_.erase(it);
}

}  // namespace xbase
