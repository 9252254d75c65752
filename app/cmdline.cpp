#include "app/cmdline.h"

namespace {

std::string upperCased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> args, std::uint32_t today) {
    CommandLine line;
    line.hasArguments = !args.empty();
    for (const std::string_view given : args) {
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
                line.failure = "Invalid date: " + text;
            }
        } else if (startsWith("/B")) {
            line.columns.push_back({ColumnKind::kbytes});
        }
    }
    return line;
}

CommandLine parseCommandLine(int argc, const char* const* argv, std::uint32_t today) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return parseCommandLine(args, today);
}
