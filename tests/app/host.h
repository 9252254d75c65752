#pragma once
// Small host trees for report tests: profile, area and directory tables
// written byte by byte.

#include <map>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace host {

struct Entry {
    std::string type;  // ENTRYTYPE, 2 characters
    std::string date;  // DATE, CCYYMMDD or blanks
    std::string size;  // SIZE, right-aligned in 10
    bool deleted = false;
};

inline fixtures::Dbf profile(const std::vector<std::pair<std::string, std::string>>& rows) {
    fixtures::Dbf t;
    t.fields = {{"AREADESC", 'C', 12}, {"FILEAREA", 'C', 8}};
    for (const auto& [desc, area] : rows) t.records.push_back(fixtures::pad(desc, 12) + fixtures::pad(area, 8));
    return t;
}

inline fixtures::Dbf area(const std::vector<std::pair<std::string, std::string>>& rows) {
    fixtures::Dbf t;
    t.fields = {{"DIRFILE", 'C', 8}, {"DIRDESC", 'C', 8}};
    for (const auto& [dir, desc] : rows) t.records.push_back(fixtures::pad(dir, 8) + fixtures::pad(desc, 8));
    return t;
}

inline fixtures::Dbf directory(const std::vector<Entry>& entries) {
    fixtures::Dbf t;
    t.fields = {{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'N', 10}};
    for (const auto& e : entries) {
        t.records.push_back(fixtures::pad(e.type, 2) + fixtures::pad(e.date, 8) +
                            std::string(10 - std::min<size_t>(10, e.size.size()), ' ') + e.size.substr(0, 10));
        t.deleted.push_back(e.deleted);
    }
    return t;
}

// Every file below a directory with its bytes and modification time.
struct Snapshot {
    std::map<std::string, std::pair<fixtures::Bytes, long long>> files;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const std::string& directory);

}  // namespace host
