#include "app/cmdline.h"

#include <array>

#include "base/text.h"
#include "report/codepage.h"

namespace {

std::string upperCased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperAscii(c);
    return result;
}

// The one of `names` the value is, ignoring letter case; nothing if none.
template <std::size_t N>
std::optional<std::string_view> oneOf(std::string_view value, const std::array<std::string_view, N>& names) {
    const std::string upper = upperCased(value);
    for (const std::string_view name : names)
        if (upper == upperCased(name)) return name;
    return std::nullopt;
}

// The long options: whether each takes a value, and what it does with it.
struct LongOption {
    std::string_view name;
    bool takesValue;
    void (*apply)(CommandLine& line, std::string_view value);
};

void setUsageError(CommandLine& line, std::string message) {
    if (!line.usageError) line.usageError = std::move(message);
}

constexpr LongOption kLongOptions[] = {
    {"help", false, [](CommandLine& line, std::string_view) { line.help = true; }},
    {"version", false, [](CommandLine& line, std::string_view) { line.version = true; }},
    {"format", true,
     [](CommandLine& line, std::string_view value) {
         constexpr std::array<std::string_view, 4> kFormats = {"text", "csv", "json", "html"};
         if (const auto format = oneOf(value, kFormats)) {
             line.format = std::string(*format);
         } else {
             setUsageError(line,
                           "tavstat: unknown report format '" + std::string(value) + "' (text, csv, json, html).");
         }
     }},
    {"codepage", true,
     [](CommandLine& line, std::string_view value) {
         std::size_t end = 0;
         const unsigned number = leadingDigits(value, end, 99999u);
         if (!value.empty() && end == value.size() && isConvertibleCodePage(static_cast<int>(number))) {
             line.codepage = static_cast<int>(number);
         } else {
             setUsageError(
                 line, "tavstat: unknown code page '" + std::string(value) + "' (" + convertibleCodePageList() + ").");
         }
     }},
    {"encoding", true,
     [](CommandLine& line, std::string_view value) {
         constexpr std::array<std::string_view, 3> kEncodings = {"stored", "utf-8", "utf8"};
         if (const auto encoding = oneOf(value, kEncodings)) {
             line.encoding = *encoding == "stored" ? "stored" : "utf-8";
         } else {
             setUsageError(line, "tavstat: unknown encoding '" + std::string(value) + "' (stored, utf-8).");
         }
     }},
};

// Reads the long option at args[i]; advances i past a value given as the
// next argument.
void readLongOption(CommandLine& line, std::span<const std::string_view> args, std::size_t& i) {
    const std::string_view arg = args[i];
    std::string_view name = arg.substr(2);
    std::optional<std::string_view> value;
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
    }
    for (const LongOption& option : kLongOptions) {
        if (option.name != name) continue;
        if (option.takesValue && !value) {
            if (i + 1 >= args.size()) {
                setUsageError(line,
                              "tavstat: option '--" + std::string(name) + "' needs a value; try 'tavstat --help'.");
                return;
            }
            value = args[++i];
        } else if (!option.takesValue && value) {
            setUsageError(line, "tavstat: option '--" + std::string(name) + "' takes no value; try 'tavstat --help'.");
            return;
        }
        option.apply(line, value.value_or(""));
        return;
    }
    setUsageError(line, "tavstat: unknown option '" + std::string(arg) + "'; try 'tavstat --help'.");
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> args, std::uint32_t today) {
    CommandLine line;
    line.hasArguments = !args.empty();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view given = args[i];
        if (given.starts_with("--")) {
            readLongOption(line, args, i);
            continue;
        }
        if (given == "-h" || given == "/?") {
            line.help = true;
            continue;
        }
        const std::string arg = upperCased(given);
        auto startsWith = [&](std::string_view prefix) { return arg.starts_with(prefix); };
        if (startsWith("/P:") && arg.size() >= 4) {
            line.profile = arg.substr(3);
        } else if (startsWith("/A:") && arg.size() >= 4) {
            line.area = arg.substr(3);
        } else if (startsWith("/ND")) {
            line.showDirectories = false;
        } else if (startsWith("/F")) {
            line.columns.push_back({ColumnKind::files});
        } else if (startsWith("/D")) {
            line.columns.push_back({ColumnKind::dls});
        } else if (startsWith("/N:") && arg.size() >= 4) {
            const std::string text = arg.substr(3);
            if (const auto day = newFilesThreshold(text, today)) {
                line.columns.push_back({ColumnKind::newFiles, *day});
            } else if (!line.failure) {
                line.failure = invalidDateMessage(text);
            }
        } else if (startsWith("/B")) {
            line.columns.push_back({ColumnKind::kbytes});
        }
    }
    // Descriptions are written as stored only in the text report.
    if (line.encoding == "stored" && line.format != "text")
        setUsageError(line, "tavstat: --encoding=stored applies to the text format only.");
    return line;
}

CommandLine parseCommandLine(int argc, const char* const* argv, std::uint32_t today) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return parseCommandLine(args, today);
}
