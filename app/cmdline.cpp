#include "app/cmdline.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/caldate.h"
#include "base/text.h"
#include "report/codepage.h"

namespace {

std::string upperCased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperAscii(c);
    return result;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) { return upperCased(a) == upperCased(b); }

// A command line being read: the value made so far, what "-n" counts back
// from, and whether anything asked for a report (a column, /ND, a format).
struct Reading {
    CommandLine line;
    std::uint32_t today = 0;
    bool asksForReport = false;
    bool formatGiven = false;
    bool placeGiven = false;  // --output or --base

    void usageError(std::string message) {
        if (!line.usageError) line.usageError = std::move(message);
    }
    void addColumn(ColumnSpec column) {
        line.columns.push_back(column);
        asksForReport = true;
    }
};

// Whether a word is the name of a month in English, whole or as its first
// three letters, in any letter case.
bool isMonthName(std::string_view word) {
    static constexpr std::string_view kMonths[] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                                   "MAY",       "JUNE",     "JULY",     "AUGUST",
                                                   "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
    const std::string upper = upperCased(word);
    return std::any_of(std::begin(kMonths), std::end(kMonths), [&](std::string_view month) {
        return upper == month || (upper.size() == 3 && month.starts_with(upper));
    });
}

// Whether a part of a date's text outside its numbers belongs to a date:
// blanks, the marks dates are written with, and names of months.
bool dateWords(std::string_view part) {
    std::size_t word = 0;  // letters of the word being read
    for (std::size_t i = 0; i <= part.size(); ++i) {
        const char c = i < part.size() ? part[i] : ' ';
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            ++word;
            continue;
        }
        if (word > 0 && !isMonthName(part.substr(i - word, word))) return false;
        word = 0;
        if (!isAsciiSpace(c) && c != '/' && c != '-' && c != '.' && c != ',') return false;
    }
    return true;
}

// Whether what comes before the first number of a date and after its last
// belongs to a date ("DEC 31 97", "31 1997 DEC"), so that no other word
// is read past.
bool boundedAsADate(std::string_view text) {
    const std::size_t first = text.find_first_of("0123456789");
    const std::size_t last = text.find_last_of("0123456789");
    if (last == std::string_view::npos) return false;
    return dateWords(text.substr(0, first)) && dateWords(text.substr(last + 1));
}

// The last day of the calendar.
const std::uint32_t kLastDay = CalDate(31, 12, CalDate::kMaxYear).dayNumber();

}  // namespace

std::optional<std::uint32_t> newFilesThreshold(std::string_view text, std::uint32_t today) {
    if (const auto date = CalDate::parse(text)) {
        if (!boundedAsADate(text)) return std::nullopt;
        return date->dayNumber();
    }
    if (text.empty() || text[0] != '-') return std::nullopt;
    // Days before today: white space, an optional sign, then digits (none
    // give 0), and blanks after them at most.
    std::size_t at = 1;
    const auto [negative, magnitude] = leadingInteger(text, at, std::uint64_t{1} << 40);
    while (at < text.size() && isAsciiSpace(text[at])) ++at;
    if (at != text.size()) return std::nullopt;
    const auto offset = static_cast<std::int64_t>(magnitude);
    const std::int64_t day = static_cast<std::int64_t>(today) - (negative ? -offset : offset);
    if (day < 1 || day > static_cast<std::int64_t>(kLastDay)) return std::nullopt;
    return static_cast<std::uint32_t>(day);
}

std::string invalidDateMessage(std::string_view text) {
    return "Invalid date: " + std::string(text) +
           " (a date is read as 12/31/97, 12-31-1997, DEC 31 97, 31 DEC 1997, 1997-12-31 or 19971231; "
           "-7 is seven days before today)";
}

namespace {

// How an argument is matched against an entry of the table.
enum class Match {
    dos,       // the upper-cased argument starts with the text; the rest is not looked at
    dosValue,  // the same, with at least one character after the text: the value
    exact,     // the argument is the text as given
    flag,      // "--" and the text, without a value
    valued,    // "--" and the text, with a value after '=' or as the next argument
};

struct Option {
    Match match{};
    std::string_view text;
    void (*apply)(Reading& reading, std::string_view value) = nullptr;
    // A column's switch: the column it asks for, in place of `apply`.
    const ColumnFacts* column = nullptr;
};

// A column switch with what follows its text: a dated column's day, or the
// message for a text that is no date.
void addColumn(Reading& r, const ColumnFacts& column, std::string_view value) {
    if (!column.dated) {
        r.addColumn({column.kind});
    } else if (const auto day = newFilesThreshold(value, r.today)) {
        r.addColumn({column.kind, *day});
    } else {
        r.asksForReport = true;
        if (!r.line.failure) r.line.failure = invalidDateMessage(value);
    }
}

void apply(const Option& option, Reading& reading, std::string_view value) {
    if (option.column != nullptr)
        addColumn(reading, *option.column, value);
    else
        option.apply(reading, value);
}

// The switches before the columns' and the options after them.
constexpr Option kLeadingSwitches[] = {
    {Match::dosValue, "/P:", [](Reading& r, std::string_view value) { r.line.profile = value; }},
    {Match::dosValue, "/A:", [](Reading& r, std::string_view value) { r.line.area = value; }},
    {Match::dos, "/ND",
     [](Reading& r, std::string_view) {
         r.line.showDirectories = false;
         r.asksForReport = true;
     }},
};
constexpr Option kOtherOptions[] = {
    {Match::exact, "/?", [](Reading& r, std::string_view) { r.line.help = true; }},
    {Match::exact, "-h", [](Reading& r, std::string_view) { r.line.help = true; }},
    {Match::flag, "help", [](Reading& r, std::string_view) { r.line.help = true; }},
    {Match::flag, "version", [](Reading& r, std::string_view) { r.line.version = true; }},
    {Match::flag, "list", [](Reading& r, std::string_view) { r.line.list = true; }},
    {Match::valued, "format",
     [](Reading& r, std::string_view value) {
         r.formatGiven = true;
         for (const ReportFormatEntry& known : kReportFormats) {
             if (sameIgnoringCase(value, known.name)) {
                 r.line.format = known.format;
                 return;
             }
         }
         r.usageError("tavstat: unknown report format '" + std::string(value) + "' (" +
                      formatNames([](const ReportFormatEntry&) { return true; }, ", ") + ").");
     }},
    {Match::valued, "codepage",
     [](Reading& r, std::string_view value) {
         r.formatGiven = true;
         std::size_t end = 0;
         const unsigned number = leadingDigits(value, end, 99999u);
         if (!value.empty() && end == value.size() && isConvertibleCodePage(static_cast<int>(number))) {
             r.line.codepage = static_cast<int>(number);
         } else {
             r.usageError("tavstat: unknown code page '" + std::string(value) + "' (" + convertibleCodePageList() +
                          ").");
         }
     }},
    {Match::valued, "output",
     [](Reading& r, std::string_view value) {
         r.placeGiven = true;
         if (value.empty()) r.usageError("tavstat: --output needs a file name; try 'tavstat --help'.");
         r.line.output = std::string(value);
     }},
    {Match::valued, "base",
     [](Reading& r, std::string_view value) {
         r.placeGiven = true;
         if (value.empty()) r.usageError("tavstat: --base needs a directory; try 'tavstat --help'.");
         r.line.base = std::string(value);
     }},
    {Match::valued, "encoding",
     [](Reading& r, std::string_view value) {
         r.formatGiven = true;
         std::string names;
         for (const TextEncodingName& known : kTextEncodings) {
             if (sameIgnoringCase(value, known.name)) {
                 r.line.encoding = known.encoding;
                 return;
             }
             names += (names.empty() ? "" : ", ") + std::string(known.name);
         }
         if (sameIgnoringCase(value, "utf8")) {
             r.line.encoding = TextEncoding::utf8;
         } else {
             r.usageError("tavstat: unknown encoding '" + std::string(value) + "' (" + names + ").");
         }
     }},
};

// Every switch and option: the leading switches, one switch per column (in
// the order of the column facts), the other options. The DOS switches are
// tested in this order, and the first that holds decides ("/ND" before
// "/N:", "/D" takes "/DLS").
constexpr auto kOptions = [] {
    std::array<Option, std::size(kLeadingSwitches) + std::size(kColumns) + std::size(kOtherOptions)> all{};
    std::size_t n = 0;
    for (const Option& option : kLeadingSwitches) all[n++] = option;
    for (const ColumnFacts& column : kColumns)
        all[n++] = {column.dated ? Match::dosValue : Match::dos, column.dosSwitch, nullptr, &column};
    for (const Option& option : kOtherOptions) all[n++] = option;
    return all;
}();

// Applies the long option of that name with the value.
void applyLongOption(Reading& reading, std::string_view name, std::string_view value) {
    for (const Option& option : kOptions)
        if (option.match == Match::valued && option.text == name) apply(option, reading, value);
}

// Reads the long option at args[i]; advances i past a value given as the
// next argument.
void readLongOption(Reading& reading, std::span<const std::string_view> args, std::size_t& i) {
    const std::string_view arg = args[i];
    std::string_view name = arg.substr(2);
    std::optional<std::string_view> value;
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
    }
    for (const Option& option : kOptions) {
        if ((option.match != Match::flag && option.match != Match::valued) || option.text != name) continue;
        const bool takesValue = option.match == Match::valued;
        if (takesValue && !value) {
            if (i + 1 >= args.size()) {
                reading.usageError("tavstat: option '--" + std::string(name) +
                                   "' needs a value; try 'tavstat --help'.");
                return;
            }
            value = args[++i];
        } else if (!takesValue && value) {
            reading.usageError("tavstat: option '--" + std::string(name) + "' takes no value; try 'tavstat --help'.");
            return;
        }
        apply(option, reading, value.value_or(""));
        return;
    }
    reading.usageError("tavstat: unknown option '" + std::string(arg) + "'; try 'tavstat --help'.");
}

// Tests a DOS switch or a short option; false when the argument is none.
bool readSwitch(Reading& reading, std::string_view given) {
    const std::string arg = upperCased(given);
    for (const Option& option : kOptions) {
        switch (option.match) {
        case Match::exact:
            if (given != option.text) continue;
            break;
        case Match::dos:
            if (!arg.starts_with(option.text)) continue;
            break;
        case Match::dosValue:
            if (!arg.starts_with(option.text) || arg.size() == option.text.size()) continue;
            break;
        case Match::flag:
        case Match::valued:
            continue;
        }
        apply(option, reading, std::string_view(arg).substr(option.match == Match::dosValue ? option.text.size() : 0));
        return true;
    }
    return false;
}

// The switch without a value that the upper-cased word starts with; empty
// when it starts with none (a switch with a value, or no switch).
std::string_view flagSwitchOf(std::string_view upper) {
    for (const Option& option : kOptions)
        if (option.match == Match::dos && upper.starts_with(option.text)) return option.text;
    return {};
}

// The message for a dated column's switch written without its date: "/N"
// (the date perhaps in the next word, or glued on without the colon) or
// "/N:" alone. Empty for any other word.
std::string datelessSwitch(std::string_view word) {
    const std::string upper = upperCased(word);
    for (const ColumnFacts& column : kColumns) {
        if (!column.dated) continue;
        const std::string_view stem = column.dosSwitch.substr(0, column.dosSwitch.size() - 1);  // without ':'
        const std::string write = "; write " + std::string(column.dosSwitch) + "date";
        if (upper == column.dosSwitch)
            return "tavstat: '" + std::string(word) + "' needs a date after its colon" + write;
        const char next = upper.size() > stem.size() ? upper[stem.size()] : '\0';
        if (upper.starts_with(stem) && (next == '\0' || next == '-' || next == '+' || (next >= '0' && next <= '9')))
            return "tavstat: '" + std::string(word) + "' needs a colon before its date" + write;
    }
    return {};
}

// Whether the letter is that of a column switch without a value ("/F").
bool isColumnLetter(char letter) {
    return std::any_of(std::begin(kColumns), std::end(kColumns), [letter](const ColumnFacts& column) {
        return !column.dated && column.dosSwitch.size() == 2 && column.dosSwitch[1] == letter;
    });
}

// Reads a word that is no long option. Switches without a value written in
// one word, each with its '/' ("/F/D/B"), are read one by one; a switch with
// a value takes the rest of the word. A switch followed only by letters of
// column switches ("/FD") is refused: the prefix rule would keep the first
// column only, which is not what the word asks for. Any other word keeps the
// prefix rule ("/DLS" is "/D").
void readWord(Reading& reading, std::string_view word) {
    for (std::string_view rest = word;;) {
        const std::string upper = upperCased(rest);
        const std::string_view flag = flagSwitchOf(upper);
        if (flag.empty()) {
            if (readSwitch(reading, rest)) return;
            if (const std::string dateless = datelessSwitch(rest); !dateless.empty())
                reading.usageError(dateless);
            else
                reading.usageError("tavstat: '" + std::string(word) + "' is not an option; try 'tavstat --help'.");
            return;
        }
        // The next switch of the word starts at a '/' with something after it.
        std::size_t next = rest.find('/', 1);
        if (next + 1 >= rest.size()) next = std::string_view::npos;
        const std::string_view piece = rest.substr(0, next);
        const std::string_view after = std::string_view(upper).substr(flag.size(), piece.size() - flag.size());
        if (!after.empty() && std::all_of(after.begin(), after.end(), isColumnLetter)) {
            std::string written(piece.substr(0, flag.size()));
            for (const char letter : piece.substr(flag.size())) written += std::string(" /") + letter;
            reading.usageError("tavstat: '" + std::string(piece) + "' is not an option; write " + written);
            return;
        }
        readSwitch(reading, piece);
        if (next == std::string_view::npos) return;
        rest.remove_prefix(next);
    }
}

// What only makes sense together: a report needs a profile or an area, the
// list is no report, stored bytes are for the text forms.
void checkCombination(Reading& reading) {
    const CommandLine& line = reading.line;
    if (line.help || line.version) return;
    const bool named = !line.profile.empty() || !line.area.empty();
    if (!named && !line.list && reading.placeGiven) {
        reading.usageError(
            "tavstat: --output and --base go with a report (/P:name or /A:name) or --list; try 'tavstat --help'.");
        return;
    }
    if (line.list) {
        if (named || reading.asksForReport)
            reading.usageError("tavstat: --list takes no report switches; try 'tavstat --help'.");
        else if (!reportFormat(line.format).lists)
            reading.usageError("tavstat: --list is written as " +
                               formatNames([](const ReportFormatEntry& f) { return f.lists; }, " or ") + ".");
        return;
    }
    if (line.encoding == TextEncoding::stored && !reportFormat(line.format).storedBytes)
        reading.usageError("tavstat: --encoding=stored applies to the " +
                           formatNames([](const ReportFormatEntry& f) { return f.storedBytes; }, " and ") +
                           " format only.");
    if (!named && (reading.asksForReport || reading.formatGiven))
        reading.usageError(
            "tavstat: name a profile (/P:name) or an area (/A:name) to report on; try 'tavstat --help'.");
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> args, std::uint32_t today) {
    Reading reading;
    reading.today = today;
    reading.line.today = today;
    reading.line.hasArguments = !args.empty();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view given = args[i];
        if (given.starts_with("--")) {
            readLongOption(reading, args, i);
        } else if (given.starts_with("-o")) {
            // The short form of --output: "-o FILE" or "-oFILE".
            if (given.size() == 2 && i + 1 >= args.size()) {
                reading.usageError("tavstat: option '-o' needs a file name; try 'tavstat --help'.");
            } else {
                applyLongOption(reading, "output", given.size() > 2 ? given.substr(2) : args[++i]);
            }
        } else {
            readWord(reading, given);
        }
    }
    checkCombination(reading);
    return std::move(reading.line);
}

CommandLine parseCommandLine(int argc, const char* const* argv, std::uint32_t today) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return parseCommandLine(args, today);
}
