#include "app/walkers.h"

#include "app/statapp.h"
#include "base/errors.h"
#include "table/database.h"

namespace {

// Closes a walker's table on its failure path. When closing fails as well,
// that failure goes up to the walker above (or to the program), as any
// failure of closing does; the first failure is written before, not lost.
void closeAfterFailure(DataBase& table, ReportStream& out, const MessageError& first) {
    try {
        table.close();
    } catch (const MessageError&) {
        out.line(first.text());
        throw;
    }
}

}  // namespace

void ProfileWalker::walk() {
    ReportStream& out = app_.report();
    out.line("");
    DataBase table(app_.basePath + "CTL\\PROFILES\\" + name_, app_.session());
    bool levelOpen = false;
    try {
        table.open();
        while (!table.eof()) {
            out.line("");
            // The header line is made whole before it is written.
            out.line("AREA #" + std::to_string(table.recNo()) + ": " + table.field("AREADESC").text());
            app_.beginLevel();
            levelOpen = true;
            AreaWalker(app_, table.field("FILEAREA").text()).walk();
            app_.endLevel();
            levelOpen = false;
            table.skip(1);
        }
        table.close();
        out.line("");
        out.line("GRAND");
        app_.printColumns("TOTAL ");
    } catch (const MessageError& e) {
        if (levelOpen) app_.endLevel();
        closeAfterFailure(table, out, e);
        out.line(e.text());
    }
}

void AreaWalker::walk() {
    ReportStream& out = app_.report();
    DataBase table(app_.basePath + "AREAS\\" + name_, app_.session());
    bool levelOpen = false;
    try {
        table.open();
        while (!table.eof()) {
            app_.beginLevel();
            levelOpen = true;
            DirectoryWalker(app_, table.field("DIRFILE").text()).walk();
            if (app_.showDirectories) {
                out.line("  #" + std::to_string(table.recNo()) + "  " + table.field("DIRDESC").text());
                app_.printColumns("      ");
            }
            // The counts of this directory reach the area's.
            app_.endLevel();
            levelOpen = false;
            table.skip(1);
        }
        table.close();
        out.line("");
        app_.printColumns("TOTAL ");
    } catch (const MessageError& e) {
        if (levelOpen) app_.endLevel();
        closeAfterFailure(table, out, e);
        out.line(e.text());
    }
}

void DirectoryWalker::walk() {
    // The table lies in the bucket named by the eighth character of its name;
    // a shorter name has a blank there, which the name completion cuts at.
    const char bucket = name_.size() > 7 ? name_[7] : ' ';
    DataBase table(app_.basePath + "DIRFILES\\" + bucket + "\\" + name_, app_.session());
    try {
        table.open();
        // ENTRYTYPE is looked up at the first row (a table without rows needs
        // none) and kept for the rows after it.
        TableField entryType("ENTRYTYPE");
        while (!table.eof()) {
            const DataField& type = entryType.of(table);
            // Counted are the entries whose type has '1' in second place; a
            // type field too narrow to have one counts nothing.
            if (type.len() >= 2 && type.charAt(1) == '1') app_.tallyEntry(table);
            table.skip(1);
        }
        table.close();
    } catch (const MessageError& e) {
        closeAfterFailure(table, app_.report(), e);
        app_.report().line(e.text());
    }
}
