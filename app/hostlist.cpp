#include "app/hostlist.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/failureecho.h"
#include "base/errors.h"
#include "base/text.h"
#include "report/codepage.h"
#include "report/formats.h"
#include "report/stream.h"
#include "table/database.h"

namespace {

// One table of a directory: its name (the file name without ".DBF",
// upper-cased, as the command line names it) and its number of records, none
// when it could not be read.
struct Entry {
    std::string name;
    std::string file;
    std::optional<std::uint32_t> records;
    // Whether /P: or /A: with the name opens this table; whether the name
    // of its file does (not where it holds a blank).
    bool nameable = true;
    bool countable = true;
};

// An area's description as the first profile that names it with one gives it.
struct Description {
    std::string text;
    int codePage = 0;
};

std::string upperName(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = upperAscii(c);
    return upper;
}

// The area a FILEAREA value names: cut at the first blank, as the report
// opens it.
std::string areaNamed(std::string_view stored) { return upperName(stored.substr(0, stored.find(' '))); }

// Whether the text is characters of the locale the program runs in (its
// LC_CTYPE), as a command line typed there can carry them.
bool isLocaleText(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return true;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    std::setlocale(LC_CTYPE, "");
    std::mbstate_t state{};
    bool valid = true;
    for (std::size_t at = 0; valid && at < text.size();) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        valid = n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2);
        at += n == 0 ? 1 : n;
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    return valid;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The tables of one directory as the engine finds a name among them: the
// name as written, else the one name that differs from it only in letter
// case. Worked out from the listing, without looking at the directory again.
class DirectoryNames {
public:
    explicit DirectoryNames(const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            exact_.insert(file);
            ++cased_[upperName(file)];
        }
    }

    // Whether the report, composing a table's name of `named` (its folder,
    // "CTL\\PROFILES\\" or "AREAS\\") and `name`, opens `file` of this
    // directory.
    bool opens(std::string_view named, std::string_view name, const std::string& file, EngineSession& session) const {
        const std::string composed = DataBase(std::string(named) + std::string(name), session).fileName();
        if (!composed.starts_with(named)) return false;
        const std::string_view rest = std::string_view(composed).substr(named.size());
        if (rest.find_first_of("/\\") != std::string_view::npos) return false;
        if (rest == file) return true;
        if (exact_.contains(std::string(rest))) return false;
        const std::string upper = upperName(rest);
        const auto found = cased_.find(upper);
        return found != cased_.end() && found->second == 1 && upper == upperName(file);
    }

private:
    std::unordered_set<std::string> exact_;
    std::unordered_map<std::string, std::size_t> cased_;
};

class HostReader {
public:
    HostReader(EngineSession& session, const std::string& basePath, const HostListForm& form)
        : session_(session),
          base_(basePath),
          failureOutput_(form.failureOutput),
          baseNamed_(form.baseNamed || !basePath.empty()),
          missingHome_(form.missingHome) {}

    // The tables of the directory below the base, sorted; false when it
    // cannot be listed. `named` is how the report composes a table's name in
    // it (CTL\PROFILES\ and the name).
    bool tables(std::string_view directory, std::string_view named, std::vector<Entry>& entries) {
        const std::string path = base_ + std::string(directory);
        std::vector<std::string> files;
        if (!missingHome_.empty() || !listTableFiles(session_, path, files)) {
            const int error = missingHome_.empty() ? errno : ENOENT;
            const std::string resolved = missingHome_.empty()
                                             ? session_.engine().fullPath(session_.engine().resolve(path))
                                             : missingHome_ + "/" + path;
            const std::string reason = error != 0 ? std::strerror(error) : "The directory could not be read";
            writeLine(failureOutput_, failureLine(resolved, reason));
            if (!baseNamed_ && !hinted_ && error == ENOENT) {
                writeLine(failureOutput_, noBaseDirectoryHint());
                hinted_ = true;
            }
            return false;
        }
        const DirectoryNames names(files);
        for (std::string& file : files) {
            Entry entry{upperName(std::string_view(file).substr(0, file.size() - 4)), std::move(file), {}};
            // The table the name on a command line opens, by the rules the
            // report opens it with, must be this file; and so must the one
            // its file's name opens, for it to be counted.
            entry.nameable = names.opens(named, entry.name, entry.file, session_);
            entry.countable = names.opens("", entry.file, entry.file, session_);
            entries.push_back(std::move(entry));
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name != b.name ? a.name < b.name : a.file < b.file; });
        return true;
    }

    // Counts the records of the table, reading each through `row`; a failure
    // leaves the count unknown and goes to standard error.
    template <typename Row>
    void count(std::string_view directory, Entry& entry, Row row) {
        if (!entry.countable) return;
        DataBase table(base_ + std::string(directory), entry.file, session_);
        try {
            table.open();
            std::uint32_t records = 0;
            while (!table.eof()) {
                row(table);
                ++records;
                table.skip(1);
            }
            table.close();
            entry.records = records;
        } catch (const MessageError& e) {
            if (table.isOpen()) table.discard();
            if (machineFailure(e)) machineFailed_ = true;
            writeLine(failureOutput_, failureLine(failurePath(table, e), failureReason(e)));
        }
    }

    // Whether a table could not be counted for a reason of the machine's (no
    // descriptor, no memory, an I/O error): the list does not tell the host
    // as it is.
    bool machineFailed() const { return machineFailed_; }

private:
    EngineSession& session_;
    std::string base_;
    int failureOutput_;
    bool baseNamed_;
    std::string missingHome_;
    bool machineFailed_ = false;
    bool hinted_ = false;
};

// "1 area", "2 areas".
std::string counted(std::uint32_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
}

std::size_t widest(const std::vector<Entry>& entries) {
    std::size_t width = 0;
    for (const Entry& entry : entries) width = std::max(width, entry.name.size());
    return width;
}

void writeText(ReportStream& out, const HostListForm& form, const std::optional<std::vector<Entry>>& profiles,
               const std::optional<std::vector<Entry>>& areas, const std::map<std::string, Description>& descriptions) {
    std::optional<Utf8Converter> utf8;
    if (form.utf8Text) utf8.emplace(form.codePage);
    // A name or a description holds what its file system or table holds, a
    // line end too: on a terminal it is shown, never obeyed.
    const auto shown = [terminal = out.terminal()](std::string text) {
        if (!terminal) return text;
        std::string visible;
        appendForTerminal(visible, text, *terminal, false);
        return visible;
    };
    const auto section = [&](std::string_view heading, const std::optional<std::vector<Entry>>& entries,
                             std::string_view one, std::string_view many, bool described) {
        out.line(heading);
        if (!entries) {
            out.line("  (cannot be listed)");
            return;
        }
        if (entries->empty()) out.line("  (none)");
        const std::size_t width = widest(*entries);
        for (const Entry& entry : *entries) {
            std::string line = "  " + shown(entry.name) + std::string(width - entry.name.size() + 2, ' ');
            if (entry.countable) line += entry.records ? counted(*entry.records, one, many) : "(cannot be read)";
            if (!entry.nameable || !isLocaleText(entry.name))
                line += (entry.countable ? "  " : "") + std::string("(cannot be named)");
            const auto found = described ? descriptions.find(entry.name) : descriptions.end();
            if (found != descriptions.end())
                line +=
                    "  " + shown(utf8 ? utf8->convert(found->second.text, found->second.codePage) : found->second.text);
            out.line(trimmed(std::move(line)));
        }
    };
    section("Profiles", profiles, "area", "areas", false);
    section("Areas", areas, "directory", "directories", true);
}

void writeJson(ReportStream& out, const HostListForm& form, const std::optional<std::vector<Entry>>& profiles,
               const std::optional<std::vector<Entry>>& areas, const std::map<std::string, Description>& descriptions) {
    TableTexts texts(form.codePage);
    const auto lines = [&](std::string_view type, const std::optional<std::vector<Entry>>& entries,
                           std::string_view countName, bool described) {
        if (!entries) return;
        for (const Entry& entry : *entries) {
            std::string line = R"({"type":)";
            appendJsonString(line, type);
            line += R"(,"name":)";
            appendJsonString(line, TableTexts::message(entry.name));
            // JSON carries UTF-8 only: another name is shown with U+FFFD.
            if (!entry.nameable || !isValidUtf8(entry.name)) line += R"(,"nameable":false)";
            line += ",";
            appendJsonString(line, countName);
            line += ':' + (entry.records ? std::to_string(*entry.records) : std::string("null"));
            if (described) {
                line += R"(,"description":)";
                const auto found = descriptions.find(entry.name);
                if (found == descriptions.end())
                    line += "null";
                else
                    appendJsonString(line, texts(found->second.text, found->second.codePage));
            }
            out.line(line + '}');
        }
    };
    lines("profile", profiles, "areas", false);
    lines("area", areas, "directories", true);
}

}  // namespace

bool listHost(EngineSession& session, const std::string& basePath, ReportStream& out, const HostListForm& form) {
    HostReader reader(session, basePath, form);
    std::optional<std::vector<Entry>> profiles(std::in_place);
    std::optional<std::vector<Entry>> areas(std::in_place);
    if (!reader.tables("CTL/PROFILES", "CTL\\PROFILES\\", *profiles)) profiles.reset();
    if (!reader.tables("AREAS", "AREAS\\", *areas)) areas.reset();
    std::map<std::string, Description> descriptions;
    if (profiles) {
        for (Entry& profile : *profiles)
            reader.count("CTL/PROFILES/", profile, [&](DataBase& table) {
                const std::string area = areaNamed(table.field("FILEAREA").text());
                std::string description = trimmed(table.field("AREADESC").text());
                if (area.empty() || description.empty() || descriptions.contains(area)) return;
                descriptions.emplace(area, Description{std::move(description), table.codePage()});
            });
    }
    if (areas)
        for (Entry& area : *areas) reader.count("AREAS/", area, [](DataBase&) {});
    if (form.json)
        writeJson(out, form, profiles, areas, descriptions);
    else
        writeText(out, form, profiles, areas, descriptions);
    return profiles && areas && !reader.machineFailed();
}
