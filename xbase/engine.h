#pragma once
// An xBase table engine: dBase III/IV, FoxPro 2.x and Visual FoxPro tables
// with their DBT/FPT memo files. Independent of any program that uses it.
//
// This is the engine's public face: the session that opens, creates and
// closes tables, a table's navigation and fields, and the failures. What a
// table keeps besides (its header, the records in memory, its memo store,
// what is being written) is the engine's own (xbase/tablestate.h).
//
// A table is read from the file opened for reading: a small table whole at
// open, a larger one a window of records at a time, mapped where the file
// system can (xbase/window.h). The first change makes a writer (xbase/writer.h), which
// works on a copy of the table that replaces it when the table is closed
// complete. Indexes are not maintained: a table whose header announces a
// production index is read normally, and writing to it is refused.
//
// The parts: xbase/header.* the header layout, reading and checking it;
// xbase/window.* the records in memory; xbase/table.cpp navigation, fields
// and memo texts; xbase/writer.* writing; xbase/session.cpp opening,
// creating and closing; xbase/names.* the name rule; xbase/memo.* memo
// files; xbase/io.h the file system underneath.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/error.h"
#include "xbase/fielddef.h"
#include "xbase/io.h"

namespace xbase {

class NameResolver;
class Session;
class Table;
class TableWriter;
struct TableState;
struct SessionSpares;

// The file name of a table: ".DBF" is added when the name holds no dot at
// all (a dot in a directory name counts too). Part of the name rule
// (xbase/names.h).
std::string tableFileName(std::string_view name);
// Appends tableFileName(name) to `out`.
void appendTableFileName(std::string& out, std::string_view name);
// Whether the last component of a path names one of the files a writer makes
// beside a table (its temporaries, its lock), which are never tables.
bool isWorkFileName(std::string_view path);

class Field {
public:
    const std::string& name() const { return name_; }
    char type() const { return readsAs_; }  // a float reads as a number ('N')
    char storedType() const { return type_; }
    std::size_t length() const { return length_; }
    int decimals() const { return decimals_; }
    std::size_t offset() const { return offset_; }
    int number() const { return number_; }  // from 1
    Table& table() const { return *table_; }
    bool isMemo() const { return memo_; }

    // The field's bytes in the current record buffer.
    const char* data() const;
    // Writable bytes of the current record; marks the record changed and may
    // throw Error when the table cannot be written.
    char* writableData();

private:
    friend class Table;
    friend struct TableState;
    Table* table_ = nullptr;
    std::string name_;
    std::array<std::uint64_t, 2> key_{};  // the name as the table's index compares it
    char type_ = 'C';
    char readsAs_ = 'C';
    bool memo_ = false;
    std::size_t length_ = 0;
    int decimals_ = 0;
    std::size_t offset_ = 0;
    int number_ = 0;
};

// Which records a table opened for reading has.
enum class Records {
    // Every record its header counts. One the file does not hold fails when
    // it is reached, as a read that comes up short does, with the numbers
    // as its reason; the records before it are read.
    asCounted,
    // The complete records the file holds, at most those the header counts:
    // for a table that is mended by writing it, whose missing records are
    // simply not there.
    present,
};

// What closing a table came to, when it did not fail (Session::close).
enum class Closed {
    done,
    // A table made with Session::Existing::Keep found a file of its name made
    // meanwhile: that file stays, the new table is dropped.
    nameTaken,
};

class Table {
public:
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Navigation in record-number order; deleted records are visited too.
    void first();
    void skip(long n) {
        if (n == 1 && recNo_ >= heldFirst_ && recNo_ < heldLast_) {
            // The next record of a table being read, already in memory: what
            // goTo does, minus the steps that have nothing to do here.
            record_ += recordLength_;
            ++recNo_;
            return;
        }
        skipAny(n);
    }
    // The records of a table being only read that are in memory from the
    // current one on, one after the other from `first` on: how many (0 at
    // end of file, and for a table being written or with memo fields, whose
    // records are taken one at a time).
    std::uint32_t heldRecords(const std::uint8_t*& first) const {
        if (eof() || recNo_ < heldFirst_ || recNo_ > heldLast_) return 0;
        first = record_;
        return heldLast_ - recNo_ + 1;
    }
    // Makes a record that heldRecords counted the current one.
    void goToHeld(std::uint32_t recNo);
    bool eof() const { return recNo_ == 0 || recNo_ > recCount_; }
    std::uint32_t recNo() const { return recNo_ > recCount_ ? recCount_ + 1 : recNo_; }
    std::uint32_t recCount() const { return recCount_; }
    bool deleted() const { return !eof() && record_[0] == '*'; }
    void appendBlank();

    // Case and trailing blanks of the name are ignored. Null when missing.
    Field* field(std::string_view name);
    Field* field(int number);  // from 1
    int fieldCount() const;

    bool recordChanged() const;
    void markChanged();

    std::uint8_t version() const;
    bool hasProductionIndex() const;
    // The code page of the table's texts, as its header's language-driver
    // byte names it; 0 when it names none.
    int codePage() const;
    const std::string& name() const;  // as composed by the caller
    const std::string& path() const;  // as found on the file system
    std::size_t recordLength() const { return recordLength_; }

    // Memo access of the current record.
    const std::string& memoText(Field& field);
    char* memoBuffer(Field& field);  // the loaded text, for writing in place
    void setMemoLength(Field& field, std::size_t n);
    void markMemoChanged(Field& field);

    const char* recordData() const { return reinterpret_cast<const char*>(record_); }
    char* writableRecord();

private:
    friend class Session;
    friend class TableWriter;
    friend struct TableState;
    Table(Session& session, std::string name, std::string path, std::unique_ptr<File> file);

    void skipAny(long n);

    // Where the walk stands, inline for the paths taken at every record.
    std::uint32_t recNo_ = 0;
    std::uint32_t recCount_ = 0;  // taken at open (Records), changed only by appending
    std::size_t recordLength_ = 0;
    const std::uint8_t* record_ = nullptr;
    // The records in memory that a skip may simply step through: those of
    // the window while the table is only read and has no memo fields, else
    // none (0, 0).
    std::uint32_t heldFirst_ = 0;
    std::uint32_t heldLast_ = 0;

    std::unique_ptr<TableState> state_;
};

class Session {
public:
    // A session on a system file system of its own, or on the one given,
    // which must outlive it.
    Session();
    explicit Session(FileSystem& fs);
    ~Session();  // closes every table still open
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // How tables opened from now on are read: whole when at most
    // `wholeBytes` long, else a window of about `windowBytes` of records at
    // a time, mapped where the file system can map (`mapWindows`), else
    // read. The defaults suit every use; tests change them to see every way
    // on small tables. A window of 2 MiB costs one map, one unmap and one
    // check of the file's size per 2 MiB, and keeps the peak resident memory
    // of a report under 8 MiB.
    struct ReadSizes {
        std::uint64_t wholeBytes = 256 * 1024;
        std::size_t windowBytes = 2048 * 1024;
        bool mapWindows = true;
    };
    void setReadSizes(const ReadSizes& sizes) { readSizes_ = sizes; }

    // Opens a table; the name is completed by tableFileName. Never null:
    // throws Error, with the system's reason where there is one, or what is
    // wrong with the header in numbers.
    Table* open(std::string_view name, Records records = Records::asCounted);
    // What a table being made does to a file of its name that is there when
    // it is closed: it replaces that file, or it keeps it and is dropped.
    enum class Existing { Replace, Keep };
    // Creates a dBase III table and opens it; it takes the place of its name
    // when it is closed complete. Never null: throws Error.
    Table* create(std::string_view name, const FieldDefList& definitions, Existing existing = Existing::Replace);
    // Closes a table, writing what was changed; the table is gone afterwards
    // whatever the result. Throws Error, with the file concerned and the
    // system's reason, when the table may not be written, its lock cannot
    // be taken or a file cannot be written, made durable, closed or put in
    // place (nothing is stored then); and what the stop check throws, with
    // nothing stored.
    Closed close(Table* table);
    // Closes a table without keeping what was written to it: a table being
    // created is not made, the changes to an existing one are dropped (memo
    // texts already appended to an existing memo file stay there, unused).
    void discard(Table* table);

    // Takes every relative name below `directory` from now on, an absolute
    // path the session's file system finds (FileSystem::below), instead of
    // the process's current directory; for a session with no table open.
    // False, with the system's error number in errno, when the directory
    // cannot be used; nothing changes then.
    bool setDirectory(const std::string& directory);
    // The directory relative names are taken below; empty for the current
    // one.
    const std::string& directory() const { return directory_; }
    // A path as found (resolve) with the session's directory before it:
    // where it lies on the file system.
    std::string fullPath(std::string_view path) const;

    // The name rule of the engine (NameResolver).
    std::string resolve(std::string_view name);
    std::string resolveMissing(std::string_view name);
    // Whether something is there under the name; a name that could not be
    // looked up all the way counts as there (NameResolver::lookUp).
    bool exists(std::string_view name);
    // The tables of a directory (found by the name rule): the names of its
    // files that end in ".DBF" in any letter case, as they are stored, the
    // engine's own work files left out. False when it cannot be listed, with
    // the system's reason in errno (0: none given): the listing's, or for a
    // directory not found after a look-up of its name failed, the
    // look-up's.
    bool listTables(std::string_view directory, std::vector<std::string>& names);
    // Makes the directory when nothing is there, as exists tells.
    bool makeDirectory(std::string_view name);

    FileSystem& fileSystem() { return *fs_; }
    // The file system as given, for paths as the system takes them (an
    // absolute path, or one relative to the current directory).
    FileSystem& givenFileSystem() { return given_; }
    std::size_t openTables() const { return tables_.size(); }

    // What a store asks while it waits for its table's lock, and once more
    // just before it puts its first file in place: a check that throws to
    // abandon the store (nothing is put in place, its temporaries go, and
    // the exception reaches the caller of close). None by default.
    void setStopCheck(std::function<void()> check) { stopCheck_ = std::move(check); }
    const std::function<void()>& stopCheck() const { return stopCheck_; }
    // How many stores have put a table in place in this session.
    std::uint64_t tablesStored() const { return tablesStored_; }
    // Which files this session has opened to read (tables and memo files),
    // where the file system can tell, in no particular order, some more than
    // once: none of them is to be written over.
    const std::vector<FileIdentity>& filesRead() const { return filesRead_; }
    // Whether the session notes the files it reads (on unless set off): a
    // run that writes over no file leaves it off, so that its memory does
    // not grow with the tables it reads.
    void setNoteFilesRead(bool note) { noteFilesRead_ = note; }

private:
    friend class TableWriter;
    friend struct TableState;

    void noteRead(File& file);

    explicit Session(std::unique_ptr<FileSystem> own);

    // The file system given (or its own), and the one below the session's
    // directory once there is one: fs_ is the one in use.
    std::unique_ptr<FileSystem> own_;
    FileSystem& given_;
    std::unique_ptr<FileSystem> below_;
    FileSystem* fs_;
    std::string directory_;
    std::function<void()> stopCheck_;
    std::uint64_t tablesStored_ = 0;
    std::vector<FileIdentity> filesRead_;  // each at least once
    static constexpr std::size_t kUniqueFirst = 1024;
    std::size_t uniqueUpTo_ = kUniqueFirst;  // the size at which filesRead_ is made unique next
    bool noteFilesRead_ = true;
    std::unique_ptr<NameResolver> names_;
    std::vector<std::unique_ptr<Table>> tables_;
    ReadSizes readSizes_;
    std::unique_ptr<SessionSpares> spares_;  // what the tables read leave for the next

    // Keeps the failure of the resolver's last look-up of `name` (as
    // written, '/' between its parts), if it had one.
    void noteLookUp(std::string_view name);
    // Why a table at `path` (as written) could not be opened or made, the
    // call having failed with `error` and said `why`: when it was not found
    // and a look-up of that name, or of a directory on its way, failed
    // before, the failed look-up's reason, which left it undecided. Forgets
    // that look-up.
    std::string notFoundReason(const std::string& path, int error, std::string why);
    // The last look-up that failed, kept until the next open or create.
    std::string undecidedName_;
    int undecidedError_ = 0;
};

// Inline: read for every field of every record a walk looks at.
inline const char* Field::data() const { return table_->recordData() + offset_; }

}  // namespace xbase
