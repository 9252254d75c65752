#pragma once
// The table handle: binds a file name to the engine session, turns engine
// failures into DataError messages naming the file, and hands out the field
// accessor for a named field.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/datfield.h"
#include "xbase/engine.h"

// The program's engine session: the tables open in it and the engine's
// knowledge of the directories it looked in. Made by `main` and handed to
// whatever opens tables.
class EngineSession {
public:
    // On a system file system of its own, or on the one given.
    EngineSession();
    explicit EngineSession(xbase::FileSystem& fs);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    xbase::Session& engine() { return session_; }
    // A number for a table opened or made in this session, none used
    // before: a TableField knows by it whether its table was opened again.
    std::uint64_t nextSerial() { return ++lastSerial_; }

private:
    xbase::Session session_;
    std::uint64_t lastSerial_ = 0;
};

// The table files of a directory, as the engine finds them (names matched
// ignoring letter case, its work files left out), in the order the system
// lists them. False when the directory cannot be listed, with the system's
// reason in errno (0 when none was given).
bool listTableFiles(EngineSession& session, std::string_view directory, std::vector<std::string>& names);

class DataBase {
public:
    DataBase(std::string_view path, EngineSession& session);
    // A table below a base directory: the name is completed, the base is
    // taken as it is (it may hold blanks and dots).
    DataBase(std::string_view base, std::string_view path, EngineSession& session);
    ~DataBase() = default;  // does not close the table
    DataBase(const DataBase&) = delete;
    DataBase& operator=(const DataBase&) = delete;

    // Which records the table has (xbase::Records): by default every one its
    // header counts, a missing one failing when it is reached; the program's
    // own tables, which it mends by writing them, take those present.
    using Records = xbase::Records;
    // Opens the table, or rewinds it when it is open already.
    void open(Records records = Records::asCounted);
    // Opens as open does, for a table whose name ends in `readName`, a name
    // read from another table that is to lie below the directory it is joined
    // to: one that leads out of it (absolute, or with a ".." component in the
    // part the name completion keeps) fails as a missing table does.
    void openBelow(std::string_view readName);
    // False, with nothing stored, only for a table made by createNew whose
    // name was taken meanwhile by another writer: that file stands.
    bool close();
    // Closes the table without keeping what was written to it since it was
    // created or opened; for the failure path of a table being made.
    void discard();
    void create();
    // The same, for a table that is to be made only where nothing holds its
    // name when it is closed (see close).
    void createNew();
    void addField(std::string_view name, char type, int length, int decimals);
    // The field of the open table named `name` (letter case ignored), found
    // through the table's own name index at each call: a value that shows
    // the field of whatever record is current. Code that reads a field of
    // every record keeps it in a TableField.
    DataField field(std::string_view name) const;

    bool isOpen() const { return table_ != nullptr; }
    bool eof() const {
        if (table_ == nullptr) invalidDatabase();
        return table_->eof();
    }
    bool skip(long n) {
        if (table_ == nullptr) invalidDatabase();
        try {
            table_->skip(n);
        } catch (const xbase::Error& e) {
            engineFailure(e);
        }
        return !table_->eof();
    }
    unsigned long recNo() const;

    // The records of the open table held in memory from the current one on,
    // for code that reads many records at once (xbase::Table::heldRecords).
    struct HeldRecords {
        const char* first = nullptr;
        std::size_t length = 0;  // of each record
        std::uint32_t firstRecNo = 0;
        std::uint32_t count = 0;  // 0: none is held so
        const char* record(std::size_t i) const { return first + i * length; }
    };
    HeldRecords heldRecords() const {
        if (table_ == nullptr) invalidDatabase();
        HeldRecords held;
        const std::uint8_t* first = nullptr;
        held.count = table_->heldRecords(first);
        held.first = reinterpret_cast<const char*>(first);
        held.length = table_->recordLength();
        held.firstRecNo = table_->recNo();
        return held;
    }
    // Makes a record of those held the current one.
    void goToHeld(std::uint32_t recNo) {
        if (table_ == nullptr) invalidDatabase();
        try {
            table_->goToHeld(recNo);
        } catch (const xbase::Error& e) {
            engineFailure(e);
        }
    }
    void appendBlank();

    const std::string& fileName() const { return fileName_; }
    // Where the open table was found (the engine's path, below the session's
    // directory); empty when it is not open.
    std::string foundPath() const { return table_ != nullptr ? table_->path() : std::string(); }
    // Whether a file of the handle's name exists (names matched as the
    // engine matches them).
    bool fileExists() const { return session_.engine().exists(fileName_); }
    // Whether the open table has a field of that name (as field looks it up).
    bool hasField(std::string_view name) const;
    // The open table's fields by number, from 1 (unbound beyond the last).
    int fieldCount() const;
    DataField fieldAt(int number) const;
    // The records the open table holds.
    std::uint32_t recCount() const;
    // Whether the current record was changed and not yet written.
    bool recordChanged() const;
    // Whether the open table's header announces a production index, which
    // makes the engine refuse to write it.
    bool hasProductionIndex() const;
    // The code page of the open table's texts, as its header's
    // language-driver byte names it; 0 when it names none, or without a
    // table.
    int codePage() const { return table_ != nullptr ? table_->codePage() : 0; }
    // A number given to each opening (or creation) of a table, never given
    // again in the process; 0 while the handle has no table. Whatever was
    // found out about the table's fields holds while this stays the same.
    std::uint64_t openSerial() const { return serial_; }
    EngineSession& session() const { return session_; }

    // The name completion every handle applies: cut at the first blank, then
    // completed as the engine completes table names (xbase::tableFileName).
    static std::string completeName(std::string_view path);

private:
    [[noreturn]] static void invalidDatabase();
    [[noreturn]] static void engineFailure(const xbase::Error& e);
    void create(xbase::Session::Existing existing);

    xbase::Table* table_ = nullptr;
    std::uint64_t serial_ = 0;
    std::string fileName_;
    std::unique_ptr<xbase::FieldDefList> definitions_;
    EngineSession& session_;
};

// A field of whatever table a handle has open, looked up by name once per
// opening and then reused: for code that reads the same field of every record
// through a handle it is given. The one cache of a field look-up; the name
// must outlive the object.
class TableField {
public:
    explicit TableField(std::string_view name) : name_(name) {}

    // The field of the handle's open table; fails as DataBase::field does.
    const DataField& of(DataBase& table) {
        if (serial_ == 0 || serial_ != table.openSerial()) {
            value_.rebind(table.field(name_));
            serial_ = table.openSerial();
        }
        return value_;
    }

private:
    std::string_view name_;
    std::uint64_t serial_ = 0;
    DataField value_;
};
