#pragma once
// The writer of a table: made by the first change (or when a table is
// created), absent while a table is only read. It works on a copy of the
// table under a temporary name, holds the one current record being changed,
// and on close puts the copy (after the memo file's) in the table's place.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/engine.h"

namespace xbase {

class TableWriter {
public:
    // Starts writing a table read so far: copies its records into a
    // temporary file beside it, which the table then reads and writes.
    // Throws Error.
    static std::unique_ptr<TableWriter> copying(TableState& table);
    // The writer of a table being made in the temporary file `path`, which
    // the table's file is; with `replace` false it takes only a name that
    // nothing holds when it is closed.
    TableWriter(TableState& table, std::string path, bool replace);

    // Starts a table being made at its first (end-of-file) record, once its
    // header is read.
    void startNew();
    // Reads the current record into the buffer; throws Error.
    void loadRecord();

    bool changed() const { return changed_; }
    // Takes the current record into the buffer to be changed.
    void markChanged();
    char* record() { return reinterpret_cast<char*>(buffer_.data()); }
    // Writes a changed record, and the memo texts changed in it; throws
    // Error.
    void flush();
    void appendBlank();

    // Writes what is left and the header's date and record count, closes
    // the files and puts them in place. Throws Error, with the system's
    // reason, when any of that fails: the files written are then removed.
    Closed close();
    // Removes the temporary, once the table's file is closed.
    void discard();

private:
    void writeMemoBlocks();
    bool writeHeader();
    // Puts the written files in place, the memo file first, under the
    // table's lock. Throws Error when the lock cannot be taken, the table
    // may not be replaced or a file cannot be renamed, and what the
    // session's stop check throws.
    Closed placeFiles();
    // Closes the files written and removes them.
    void drop();

    TableState& table_;
    std::string path_;  // the temporary
    bool replace_ = true;
    bool changed_ = false;  // the current record, in buffer_
    std::vector<std::uint8_t> buffer_;
};

}  // namespace xbase
