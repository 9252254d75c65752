/*
 * Builds the whole help text as one string, top to bottom: a synopsis line, fixed prose, a table
 * of column switches, the format option, then more fixed prose. The column switches and format
 * names are not written out by hand but taken from the `kColumns` and `kReportFormats` tables, in
 * their order. So a column or format added to those tables shows up in the synopsis and the lists
 * with no edit here. The fixed parts around them are raw strings whose leading and trailing
 * newlines join the pieces into whole lines.
 */
#include "app/usage.h"

#include <algorithm>

#include "report/columnfacts.h"
#include "report/reportformats.h"

namespace {

// A column's switch as the usage writes it: with "date" after a dated one.
std::string switchForm(const ColumnFacts& column) {
    // A dated column gets the word "date" glued after its switch, telling the reader a date
    // follows it; an undated one is written as its switch alone.
    return std::string(column.dosSwitch) + (column.dated ? "date" : "");
}

}  // namespace

std::string usageText() {
    std::string text = "Usage: tavstat /P:profile | /A:area [/ND]";
    // Each column becomes one bracketed optional switch in the synopsis, in table order, so the
    // synopsis lists every column exactly as often as `kColumns` holds it.
    for (const ColumnFacts& column : kColumns) text.append(" [").append(switchForm(column)).append("]");
    text += R"( [options]
       tavstat            the configuration screen (in a terminal)
       tavstat --list [--format=json] [options]   the host's profiles and areas
       tavstat --help | --version

Reports on the file libraries of a bulletin-board host whose data live in
xBase (DBF) tables: per directory, per area and in total, the number of
files, the DLs (each counted entry once, as Files: no download counter is
read), the files new since a date and the sum of their sizes, written to
standard output. Started without arguments in a terminal of at least 80 x 25
characters, it shows a screen on which the host's base directory is stored.

Switches (letter case does not matter; the columns appear in the order of
their switches, and a repeated switch adds its column again):
  /P:name        report the profile CTL\PROFILES\name with all its areas
  /A:name        report the single area AREAS\name
  /ND            no lines per directory, only the totals
)";
    // One line per column. The switch is padded into a fixed field so each description lines up
    // under the texts of the /P:, /A: and /ND lines above.
    for (const ColumnFacts& column : kColumns) {
        std::string form = switchForm(column);
        // Padded to at least 15 characters, and always at least one blank longer than the switch
        // itself. A 5-character form becomes 15, so its text starts at the same place as the
        // hand-written rows (two blanks plus 15). A 20-character form becomes 21 instead, so a
        // long switch never runs into its label.
        form.resize(std::max<std::size_t>(form.size() + 1, 15), ' ');
        text.append("  ").append(form).append("a ").append(column.label).append(" column: ");
        text.append(column.usage).append("\n");
    }
    text += R"(  /?             this text
Switches may share a word, each with its own slash (/F/D/B); what follows
the letters of a switch is not looked at (/FILES is /F), but a switch glued
to letters of column switches, such as /FD, is refused: write /F /D.
Any other argument is a mistake (status 2); a column switch or an option
needs /P: or /A:.

Dates for /N: month, day and year in this order, with a month name in any
place, or year, month and day as ISO 8601 writes them; a two-digit year is
one of 1969 to 2068 (as POSIX reads %y):
  12/31/97   12-31-1997   DEC 31 97   31 DEC 1997   1997-12-31   19971231
  -7             seven days before today (-0: today)

Options:
)";
    // The first entry of `kReportFormats` is the one named as the default; the table's order
    // decides it.
    text.append("  --format=FORMAT   ").append(kReportFormats[0].name).append(" (the default), ");
    // The other formats are joined with " or ". They are filtered by format rather than by
    // position, so any later entry with the same format as the first is left out as well.
    text.append(
        formatNames([](const ReportFormatEntry& format) { return format.format != kReportFormats[0].format; }, " or "));
    // The raw string opens with a newline, which ends the --format line built just above.
    text += R"(
  --codepage=N      code page of the descriptions whose table does not
                    name one: 437 (the default), 737, 850, 852, 857, 860,
                    861, 863, 865, 866, 874, 932, 936, 949, 950, 1250-1257,
                    65001 (UTF-8)
  --encoding=ENC    text format only: stored (the bytes as the tables hold
                    them) or utf-8; without it, utf-8 on a terminal whose
                    locale is UTF-8 and stored everywhere else
  --list            the host's profiles (with their number of areas) and
                    areas (with their number of directories and their
                    description), sorted; text or json; reads only
  -o, --output=FILE write the report (or the list) into FILE instead of
                    standard output: into a new file beside it, put in its
                    place only when the run ends with status 0, so FILE
                    keeps the last whole report (mode of an existing FILE
                    kept, else 0666 less the umask)
  --base=DIR        the host's tables lie below DIR for this run; no home
                    and no settings table are read or made
  -h, --help        this text
  --version         the program's name and version, copyright and licence

Where it looks:
  The program's home is the directory named by TAVSTAT_HOME when it is set
  and not empty, else the directory of the program file when it holds a
  CTL directory (a host, or an install of its own), else the user's own
  $XDG_CONFIG_HOME/tavstat (~/.config/tavstat), made when it is missing.
  The settings table CTL/_GSET.DBF lies there and is made at the first
  start. The host's tables lie below the base directory stored in it, or
  below the home when none is stored:
    CTL/PROFILES/<profile>.DBF   AREADESC, FILEAREA
    AREAS/<area>.DBF             DIRFILE, DIRDESC
    DIRFILES/<c>/<dir>.DBF       ENTRYTYPE, DATE, SIZE
  (c is the 8th character of the directory name.) Names are matched
  ignoring letter case when they do not exist as written. --base=DIR names
  the host for one run instead.

Exit status: 0 when the run ends normally (a table below the profile or
area that fails is a line of the report, and of standard error), 1 after a
failure that stops the run or of the profile or area table (the message is
on standard error), 2 for an argument that is no switch or
option, a bad value of one, or a report without /P: or /A:. --list ends with 1
when CTL/PROFILES or AREAS cannot be listed. With --output, FILE is replaced
only after status 0.

Example, the new files of the last seven days written by cron at 03:15, one
crontab line a host (the program named by its full path, as cron's PATH may
not hold it; a failed run leaves yesterday's bulletin):
  15 3 * * * /usr/bin/tavstat --base=/srv/tav /P:MAIN /N:-7 -o /srv/bbs/new.txt

See tavstat(1) for more.
)";
    return text;
}
