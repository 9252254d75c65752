/*
 * Keeps one table handle between callers and the engine session. The constructors build a
 * completed file name. open and create get an engine table and stamp it with a fresh session
 * serial. close and discard clear the handle before calling the engine. Engine errors come back as
 * DataError, and queries on a handle with no table throw through invalidDatabase. create consumes
 * the field definitions gathered by addField, so each creation needs its own addField calls.
 */
#include "table/database.h"

#include "base/paths.h"

#include "base/errors.h"

EngineSession::EngineSession() = default;

EngineSession::EngineSession(xbase::FileSystem& fs) : session_(fs) {}

EngineSession::~EngineSession() = default;

std::string DataBase::completeName(std::string_view path) {
    // find gives npos when there is no blank, and substr then keeps the whole view: "cust extra"
    // is completed from "cust", and "cust" stays "cust".
    return xbase::tableFileName(path.substr(0, path.find(' ')));
}

DataBase::DataBase(std::string_view path, EngineSession& session) : fileName_(completeName(path)), session_(session) {}

bool listTableFiles(EngineSession& session, std::string_view directory, std::vector<std::string>& names) {
    return session.engine().listTables(directory, names);
}

DataBase::DataBase(std::string_view base, std::string_view path, EngineSession& session) : session_(session) {
    // Made in one piece: a walk makes one for each of thousands of tables.
    fileName_.reserve(base.size() + path.size() + 4);
    fileName_.append(base);
    // The base is appended exactly as given; only the path part is cut at its first blank and
    // completed.
    xbase::appendTableFileName(fileName_, path.substr(0, path.find(' ')));
}

void DataBase::open(Records records) {
    // An open handle is not reopened, so its serial stays the same and TableField caches keep
    // their looked-up fields.
    if (table_ == nullptr) {
        if (fileName_.empty()) throw DataError("Attempt to open a database without initializing filename.");
        try {
            table_ = session_.engine().open(fileName_, records);
        } catch (const xbase::Error& e) {
            // The message names the table as composed; the engine's own
            // words stay with the reason.
            throw DataError(fileName_ + " cannot be opened.", e.reason());
        }
        // The serial is taken only after the engine opened the table, so a failed open leaves the
        // handle at serial 0.
        serial_ = session_.nextSerial();
    }
    try {
        // Runs for a fresh open and for an already open table alike, so every call leaves the
        // first record current.
        table_->first();
    } catch (const xbase::Error& e) {
        engineFailure(e);
    }
}

namespace {

// Whether a name read from a table leads out of the directory it is joined
// to: absolute, or with a ".." component in the part the name completion
// keeps.
bool leadsOut(std::string_view readName) {
    const std::string_view kept = readName.substr(0, readName.find(' '));
    bool leaves = !kept.empty() && (kept[0] == '/' || kept[0] == '\\' || isAbsolutePath(kept));
    // The loop runs while start <= size, so the part after a trailing separator is tested too; an
    // empty name runs once, on "". Example: "a/../b" splits into "a", "..", "b" and stops at "..".
    for (std::size_t start = 0; !leaves && start <= kept.size();) {
        std::size_t end = kept.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = kept.size();
        leaves = kept.substr(start, end - start) == "..";
        start = end + 1;
    }
    return leaves;
}

}  // namespace

void DataBase::openBelow(std::string_view readName) {
    // The check applies only while no table is open; an open handle is just rewound by open.
    if (leadsOut(readName) && table_ == nullptr)
        throw DataError(fileName_ + " cannot be opened.", "The name leads out of the directory it is read for");
    open();
}

bool DataBase::close() {
    if (table_ == nullptr) return true;
    xbase::Table* table = table_;
    // The pointer and serial are cleared before the engine call, so a close that throws still
    // leaves the handle closed and its serial retired.
    table_ = nullptr;
    serial_ = 0;
    xbase::Closed result;
    try {
        result = session_.engine().close(table);
    } catch (const xbase::Error& e) {
        throw DataError(e.what(), e.reason(), e.otherFile());
    }
    // Every result other than nameTaken counts as stored.
    return result != xbase::Closed::nameTaken;
}

void DataBase::discard() {
    if (table_ == nullptr) return;
    xbase::Table* table = table_;
    table_ = nullptr;
    serial_ = 0;
    session_.engine().discard(table);
}

void DataBase::create() { create(xbase::Session::Existing::Replace); }

void DataBase::createNew() { create(xbase::Session::Existing::Keep); }

void DataBase::create(xbase::Session::Existing existing) {
    if (!definitions_) throw DataError("No database structure has been created.");
    xbase::Table* table = nullptr;
    try {
        table = session_.engine().create(fileName_, *definitions_, existing);
    } catch (const xbase::Error& e) {
        throw DataError(fileName_ + " cannot be created.", e.reason());
    }
    // Set only after the engine succeeded; a failed create leaves the handle as it was, with its
    // definitions kept.
    table_ = table;
    serial_ = session_.nextSerial();
    definitions_.reset();
}

void DataBase::addField(std::string_view name, char type, int length, int decimals) {
    if (!definitions_) definitions_ = std::make_unique<xbase::FieldDefList>();
    // A length of 0 forces 0 decimals, whatever was passed.
    definitions_->add(name, type, length, length == 0 ? 0 : decimals);
}

DataField DataBase::field(std::string_view name) const {
    if (table_ == nullptr) invalidDatabase();
    xbase::Field* found = table_->field(name);
    if (found == nullptr) throw DataError(std::string(name) + ": Invalid Field.");
    return DataField(found);
}

bool DataBase::hasField(std::string_view name) const {
    if (table_ == nullptr) invalidDatabase();
    return table_->field(name) != nullptr;
}

int DataBase::fieldCount() const {
    if (table_ == nullptr) invalidDatabase();
    return table_->fieldCount();
}

DataField DataBase::fieldAt(int number) const {
    if (table_ == nullptr) invalidDatabase();
    return DataField(table_->field(number));
}

std::uint32_t DataBase::recCount() const {
    if (table_ == nullptr) invalidDatabase();
    return table_->recCount();
}

// Without a table this gives false rather than throwing, unlike the other queries.
bool DataBase::recordChanged() const { return table_ != nullptr && table_->recordChanged(); }

bool DataBase::hasProductionIndex() const { return table_ != nullptr && table_->hasProductionIndex(); }

void DataBase::invalidDatabase() { throw DataError("Attempt to access invalid database."); }

void DataBase::engineFailure(const xbase::Error& e) { throw DataError(e.what(), e.reason(), e.otherFile()); }

unsigned long DataBase::recNo() const {
    if (table_ == nullptr) invalidDatabase();
    return table_->recNo();
}

void DataBase::appendBlank() {
    if (table_ == nullptr) invalidDatabase();
    try {
        table_->appendBlank();
    } catch (const xbase::Error& e) {
        engineFailure(e);
    }
}
