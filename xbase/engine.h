#pragma once
// An xBase table engine: dBase III/IV, FoxPro 2.x and Visual FoxPro tables
// with their DBT/FPT memo files. Independent of any program that uses it.
//
// Tables are read through a read-only mapping of the file; the file is
// reopened for writing only when a record is first changed. Indexes are not
// maintained: a table whose header announces a production index is read
// normally, and writing to it is refused.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/io.h"

namespace xbase {

// Failures of operations other than open, create and close, which report
// through the session's error code instead.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FieldDef {
    std::string name;  // upper case, no trailing blanks, at most 10 characters
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

class FieldDefList {
public:
    void add(std::string_view name, char type, int length, int decimals);
    const std::vector<FieldDef>& entries() const { return entries_; }

private:
    std::vector<FieldDef> entries_;
};

class Table;
class MemoStore;

class Field {
public:
    const std::string& name() const { return name_; }
    char type() const { return type_ == 'F' ? 'N' : type_; }
    char storedType() const { return type_; }
    std::size_t length() const { return length_; }
    int decimals() const { return decimals_; }
    std::size_t offset() const { return offset_; }
    int number() const { return number_; }  // from 1
    Table& table() const { return *table_; }

    // The field's bytes in the current record buffer.
    const char* data() const;
    // Writable bytes of the current record; marks the record changed and may
    // throw Error when the table cannot be written.
    char* writableData();

    bool isMemo() const;

private:
    friend class Table;
    Table* table_ = nullptr;
    std::string name_;
    char type_ = 'C';
    std::size_t length_ = 0;
    int decimals_ = 0;
    std::size_t offset_ = 0;
    int number_ = 0;
    // Memo state of the current record (memo fields only).
    std::string memo_;
    bool memoLoaded_ = false;
    bool memoChanged_ = false;
};

class Session;

class Table {
public:
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Navigation in record-number order; deleted records are visited too.
    void first();
    void skip(long n) {
        if (n == 1 && !changed_ && !writable_ && memoFields_.empty() && recNo_ >= windowFirst_ &&
            recNo_ < windowLast_) {
            // The next record of a table being read, already in memory: what
            // goTo does, minus the steps that have nothing to do here.
            record_ += recordLength_;
            ++recNo_;
            return;
        }
        skipAny(n);
    }
    bool eof() const { return recNo_ == 0 || recNo_ > recCount_; }
    std::uint32_t recNo() const { return recNo_ > recCount_ ? recCount_ + 1 : recNo_; }
    std::uint32_t recCount() const { return recCount_; }
    bool deleted() const { return !eof() && record_[0] == '*'; }
    void appendBlank();

    // Case and trailing blanks of the name are ignored. Null when missing.
    Field* field(std::string_view name);
    Field* field(int number);  // from 1
    int fieldCount() const { return static_cast<int>(fields_.size()); }

    bool recordChanged() const { return changed_; }
    void markChanged();

    std::uint8_t version() const { return version_; }
    bool hasProductionIndex() const { return hasIndex_; }
    // The language-driver byte of the header (offset 29): the code page of
    // the table's texts, as dBase and FoxPro number them; 0 when not set.
    std::uint8_t languageDriver() const { return languageDriver_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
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
    Table(Session& session, std::string name, std::string path);

    bool readHeader();  // false: not a table this engine reads
    bool parseHeader(const std::uint8_t* header);
    void skipAny(long n);
    void goTo(std::uint32_t recNo);  // flushes a changed record first
    void loadRecord();
    void fillWindow();  // from recNo_ on; throws Error
    void dropWindow();
    bool copyTo(File& copy, std::uint64_t length);
    void flush();         // writes a changed record; throws Error
    void makeWritable();  // throws Error
    int closeFile();      // 0 or non-zero
    void discardFile();
    void buildIndex();
    void openMemo();
    bool writeHeader();
    std::string memoName(const char* extension) const;

    Session& session_;
    std::string name_;  // as composed by the caller
    std::string path_;  // as found on the file system
    std::unique_ptr<File> file_;
    // A small table is held whole (map_); a larger one is read a window of
    // records at a time, so that memory stays small and a file cut short by
    // another program fails a read instead of faulting. Either way the
    // records windowFirst_ to windowLast_ (none when 0) lie in memory from
    // windowBase_ on, while the table is only read.
    const std::uint8_t* map_ = nullptr;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t windowRecords_ = 0;  // what window_ holds
    std::uint32_t windowFirst_ = 0;
    std::uint32_t windowLast_ = 0;
    const std::uint8_t* windowBase_ = nullptr;
    std::uint64_t fileSize_ = 0;
    bool writable_ = false;
    bool dirtyHeader_ = false;

    std::uint8_t version_ = 0;
    bool hasIndex_ = false;
    std::uint8_t languageDriver_ = 0;
    bool visualFox_ = false;
    std::uint32_t headerLength_ = 0;
    std::size_t recordLength_ = 0;
    std::uint32_t recCount_ = 0;
    std::uint32_t recNo_ = 0;

    const std::uint8_t* record_ = nullptr;  // current record bytes
    std::vector<std::uint8_t> buffer_;      // writable copy or read-in record
    std::vector<std::uint8_t> blank_;       // the blank record, shown at end of file
    bool changed_ = false;
    std::string writePath_;  // temporary file that replaces the table on close

    std::vector<std::unique_ptr<Field>> fields_;
    std::vector<std::int16_t> slots_;  // open-addressing name index
    std::vector<Field*> memoFields_;
    std::unique_ptr<MemoStore> memo_;
    std::string memoName_;  // as composed, for messages
    std::string memoWritePath_;
    std::string memoCommitPath_;
};

class Session {
public:
    explicit Session(FileSystem& fs = systemFileSystem());
    ~Session();  // closes every table still open
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // How tables opened from now on are read: whole when at most
    // `wholeBytes` long, else a window of about `windowBytes` of records at
    // a time. The defaults suit every use; tests change them to see both
    // ways on small tables.
    struct ReadSizes {
        std::uint64_t wholeBytes = 256 * 1024;
        std::size_t windowBytes = 64 * 1024;
    };
    void setReadSizes(const ReadSizes& sizes) { readSizes_ = sizes; }

    // 0 after a successful operation; non-zero after a failed open or create.
    int errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }

    // ".DBF" is added when the name has no extension. Null on failure.
    Table* open(std::string_view name);
    // Creates a dBase III table and opens it; an existing file is replaced
    // when the table is first closed. Null on failure.
    Table* create(std::string_view name, const FieldDefList& definitions);
    // 0 on success. The table is gone afterwards whatever the result.
    int close(Table* table);
    // Closes a table without keeping what was written to it: a table being
    // created is not made, the changes to an existing one are dropped (memo
    // texts already appended to an existing memo file stay there, unused).
    void discard(Table* table);

    // The name rule of the engine: '\' becomes '/', and a path that does not
    // exist as written is matched component by component ignoring case.
    std::string resolve(std::string_view name);
    // The same, for a name the caller has just failed to open as written:
    // the name is not looked at again before matching it.
    std::string resolveMissing(std::string_view name);
    bool exists(std::string_view name);
    bool makeDirectory(std::string_view name);

    FileSystem& fileSystem() { return fs_; }
    std::size_t openTables() const { return tables_.size(); }

private:
    friend class Table;
    void fail(int code, std::string text);

    // A directory's names sorted ignoring case, for the name rule. Listings
    // whose directory has not changed for a while are kept and used again
    // while its stamp stays the same, so that opening table after table in
    // one large directory does not read that directory every time.
    struct Listing {
        std::string directory;
        DirectoryStamp stamp;
        std::vector<std::string> names;
        std::uint64_t lastUse = 0;
    };
    // The listing of a directory, current as of now; null when the directory
    // cannot be read. Valid until the next call.
    const Listing* listing(const std::string& directory);
    // The same with the directory's stamp already taken (null: none could
    // be) at the time `now`.
    const Listing* listing(const std::string& directory, const DirectoryStamp* stamp, std::int64_t now);
    // Matches a path ('/' separated, not there as written) one component
    // at a time ignoring case.
    std::string match(std::string path);

    FileSystem& fs_;
    std::vector<Listing> listings_;
    std::size_t listedNames_ = 0;
    std::uint64_t listingClock_ = 0;
    Listing fresh_;
    std::vector<std::unique_ptr<Table>> tables_;
    int errorCode_ = 0;
    std::string errorText_;
    ReadSizes readSizes_;
};

// Inline: read for every field of every record a walk looks at.
inline const char* Field::data() const { return table_->recordData() + offset_; }

}  // namespace xbase
