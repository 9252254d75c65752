#include "tests/support/fixtures.h"

#include <cstdlib>
#include <filesystem>

namespace fixtures {

std::size_t Dbf::recordLength() const {
    std::size_t n = 1;
    for (const auto& f : fields) n += f.length + (wideCharacters && f.type == 'C' ? 256u * f.decimals : 0u);
    return n;
}

std::size_t Dbf::headerLength() const { return 32 + 32 * fields.size() + 1 + (visualFox ? 263 : 0); }

Bytes Dbf::bytes() const {
    Bytes out(headerLength(), 0);
    out[0] = version;
    out[1] = 124, out[2] = 6, out[3] = 15;  // 2024-06-15
    const std::uint32_t count = recordCountOverride >= 0 ? static_cast<std::uint32_t>(recordCountOverride)
                                                         : static_cast<std::uint32_t>(records.size());
    for (unsigned i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    out[8] = static_cast<std::uint8_t>(headerLength()), out[9] = static_cast<std::uint8_t>(headerLength() >> 8);
    out[10] = static_cast<std::uint8_t>(recordLength()), out[11] = static_cast<std::uint8_t>(recordLength() >> 8);
    out[28] = flags;
    out[29] = languageDriver;
    std::size_t offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint8_t* d = out.data() + 32 + 32 * i;
        for (std::size_t c = 0; c < fields[i].name.size() && c < 11; ++c)
            d[c] = static_cast<std::uint8_t>(fields[i].name[c]);
        d[11] = static_cast<std::uint8_t>(fields[i].type);
        if (visualFox)
            for (int b = 0; b < 4; ++b) d[12 + b] = static_cast<std::uint8_t>(offset >> (8 * b));
        d[16] = fields[i].length;
        d[17] = fields[i].decimals;
        offset += fields[i].length;
    }
    out[32 + 32 * fields.size()] = 0x0D;
    for (std::size_t r = 0; r < records.size(); ++r) {
        out.push_back(r < deleted.size() && deleted[r] ? '*' : ' ');
        std::string text = pad(records[r], recordLength() - 1);
        out.insert(out.end(), text.begin(), text.end());
    }
    if (endMarker) out.push_back(0x1A);
    return out;
}

std::string pad(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string corpusDirectory() {
    // Beside the project, or where TAV_DBF_CORPUS names it.
    std::vector<std::string> candidates = {TAV_SOURCE_DIR "/../shared/dbf-corpus"};
    if (const char* named = std::getenv("TAV_DBF_CORPUS")) candidates.insert(candidates.begin(), named);
    for (const auto& candidate : candidates)
        if (std::filesystem::is_directory(candidate)) return std::filesystem::canonical(candidate).string();
    return {};
}

}  // namespace fixtures

namespace host {

fixtures::Dbf profile(const std::vector<std::pair<std::string, std::string>>& rows) {
    fixtures::Dbf t;
    t.fields = {{"AREADESC", 'C', 12}, {"FILEAREA", 'C', 8}};
    for (const auto& [desc, area] : rows) t.records.push_back(fixtures::pad(desc, 12) + fixtures::pad(area, 8));
    return t;
}

fixtures::Dbf area(const std::vector<std::pair<std::string, std::string>>& rows) {
    fixtures::Dbf t;
    t.fields = {{"DIRFILE", 'C', 8}, {"DIRDESC", 'C', 8}};
    for (const auto& [dir, desc] : rows) t.records.push_back(fixtures::pad(dir, 8) + fixtures::pad(desc, 8));
    return t;
}

fixtures::Dbf directory(const std::vector<Entry>& entries) {
    fixtures::Dbf t;
    t.fields = {{"ENTRYTYPE", 'C', 2}, {"DATE", 'D', 8}, {"SIZE", 'N', 10}};
    for (const auto& e : entries) {
        t.records.push_back(fixtures::pad(e.type, 2) + fixtures::pad(e.date, 8) +
                            std::string(10 - std::min<std::size_t>(10, e.size.size()), ' ') + e.size.substr(0, 10));
        t.deleted.push_back(e.deleted);
    }
    return t;
}

}  // namespace host
