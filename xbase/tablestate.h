#pragma once
// What an open table keeps besides where the walk stands (xbase/engine.h):
// the file and its header's values, the records in memory, the fields and
// their name index, the memo texts of the current record, the memo store,
// and the writer once the table is changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/engine.h"
#include "xbase/header.h"
#include "xbase/memo.h"
#include "xbase/window.h"
#include "xbase/writer.h"

namespace xbase {

// The system's reason for the failure of the file-system call made since
// errno was cleared; empty when the call set none (a file system that is
// not the system's). Taken before anything else is done: making a message
// or throwing allocates, which may change errno.
std::string systemReason();

// What a session keeps of the tables it read, for the next it opens: the
// last few headers read, whose fields the next table of the same layout
// takes without reading its descriptors again; the fields, their index and
// the blank record made from such a header by a table closed since (one
// read without memo fields), for the next table of that layout to take
// over; and the buffer the last table read whole was read into. A walk over
// thousands of directory tables of a few layouts so reads and checks each
// layout once, and allocates little for each table.
struct SessionSpares {
    struct Layout {
        std::vector<std::uint8_t> headerBytes;  // the header, whole; empty when none
        TableHeader header;                     // as readHeader took it
        std::uint64_t id = 0;                   // which header it is: one more for each read
        std::uint64_t used = 0;                 // when it was last taken
        std::vector<std::unique_ptr<Field>> fields;
        std::vector<std::int16_t> slots;
        std::vector<std::uint8_t> blank;
    };
    static constexpr std::size_t kLayouts = 4;
    std::array<Layout, kLayouts> layouts;
    std::uint64_t lastId = 0;
    std::uint64_t uses = 0;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t bufferRoom = 0;

    // The layout kept as `id`; null when it is not kept any more.
    Layout* find(std::uint64_t id) {
        for (Layout& layout : layouts)
            if (id != 0 && layout.id == id) return &layout;
        return nullptr;
    }
};

struct TableState {
    TableState(Table& owner, Session& owningSession, std::string composed, std::string found,
               std::unique_ptr<File> opened);

    // Reads and checks the header and, for a small table, every record; false
    // when it is not a table this engine reads, with why in `problem` where
    // the header says more than that it is none, or when the file cannot be
    // read (`unread`), with the system's reason in `problem`.
    bool load(const Session::ReadSizes& sizes, Records records, std::string& problem, bool& unread);
    // Takes the header's values and makes the fields; the table has the
    // records `records` asks for.
    // `kept`: the session's kept header it is (SessionSpares::Layout::id),
    // whose fields a table closed since may have left; 0 when it is not.
    void useHeader(const TableHeader& header, Records records = Records::present, std::uint64_t kept = 0);
    // Reads the header at `h` as readHeader does, through a header the
    // session kept where the fields are the same; null when it is no table
    // this engine reads (with why in `problem`, as readHeader says it).
    // `kept`: the kept header's id.
    const TableHeader* takeHeader(const std::uint8_t* h, std::uint64_t fileSize, std::string& problem,
                                  std::uint64_t& kept);
    // Leaves the fields, their index and blank record to the session for
    // the next table: after a close that did not fail, of a table only
    // read. (close leaves the buffer a table was read whole into.)
    void giveBack();
    // Opens the memo store of a table being read.
    void openMemo();
    void goTo(std::uint32_t recNo);  // writes a changed record first
    void loadRecord();
    // Shows the blank record, and fails: the table "cannot be read.", for
    // `reason`.
    [[noreturn]] void failReading(std::string reason);
    // Reads the window of records from recNo on; fails when the file does
    // not hold them.
    void readWindow(std::uint32_t recNo);
    // Lets a mapped window go, failing the read when the file does not hold
    // its records any more or lost a page of them meanwhile: the walk has
    // read them then, partly as zeros. checkLeft does so with the records
    // the file holds now, measured.
    void leaveWindow();
    void checkLeft(std::uint32_t now);
    // Measures the complete records the file holds now, at most those the
    // table has, into `records`; false when its size cannot be told.
    bool measure(std::uint32_t& records);
    // Tells the table which records a skip may step through.
    void holdNothing();
    void holdWindow();

    // The memo state of the current record of a field (a memo field, or
    // any field asked for its memo); it stays where it is, once made.
    struct MemoSlot {
        explicit MemoSlot(Field* of) : field(of) {}
        Field* field;
        std::string text;
        bool loaded = false;
        bool changed = false;
    };
    MemoSlot& memoOf(Field& field);
    // The memo store; a table without memo fields gets a missing one at
    // the first memo it is asked for.
    MemoStore& memoStore();

    // The writer, made at the first change; throws Error when the table
    // cannot be written.
    TableWriter& writable();

    // Closes the files, putting what was written in place; the table is
    // done with afterwards, also when that fails (Error, with the system's
    // reason).
    Closed close();
    // Closes the files and drops what was written.
    void discard();

    Table& table;
    Session& session;
    FileSystem& fs;
    std::string name;  // as composed by the caller
    std::string path;  // as found on the file system
    std::unique_ptr<File> file;

    // From the header.
    const Version* version = nullptr;
    bool hasIndex = false;
    std::uint8_t languageDriver = 0;
    std::uint32_t headerLength = 0;
    std::uint32_t counted = 0;  // the records the header counts
    // The complete records the file held when it was last measured (at open,
    // and again when a record past them is asked for), at most those the
    // table has.
    std::uint32_t present = 0;

    RecordWindow window;  // while the table is only read
    // Nothing but the next record's bytes to take on a skip: the table is
    // not written and has no memo fields.
    bool plainRead = true;
    std::vector<std::uint8_t> blank;  // the blank record, shown at end of file

    std::vector<std::unique_ptr<Field>> fields;
    std::vector<std::int16_t> slots;               // open-addressing name index
    std::vector<std::unique_ptr<MemoSlot>> memos;  // the memo fields' first
    std::unique_ptr<MemoStore> memo;               // null: none asked for yet
    std::unique_ptr<TableWriter> writer;           // null while the table is only read
    // The session's kept header the fields were made from and may go back
    // to (SessionSpares::Layout::id); 0: none.
    std::uint64_t layoutId = 0;

private:
    void buildIndex();
};

}  // namespace xbase
