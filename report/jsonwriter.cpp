/*
 * Writes the report as JSON Lines. Each event builds one object in line_: it opens with its
 * "type", adds members through member, string and counts, and finish closes the brace and writes
 * the line. areaBegins keeps the area's UTF-8 name in area_, and the directory, area-total and
 * message lines that follow repeat it as their "area" member.
 */
#include "report/jsonwriter.h"

#include "base/version.h"
#include "report/formats.h"
#include "report/stream.h"

// A member always follows at least the "type" member, so it always starts with a comma.
void JsonReportWriter::member(std::string_view name) {
    line_ += ',';
    string(name);
    line_ += ':';
}

void JsonReportWriter::string(std::string_view text) { appendJsonString(line_, text); }

void JsonReportWriter::optionalString(const std::optional<std::string>& text) {
    if (text) {
        string(*text);
    } else {
        line_ += "null";
    }
}

// For two counts this gives ,"counts":[a,b]. The comma comes only between figures.
void JsonReportWriter::counts(ColumnCounts counts) {
    member("counts");
    line_ += '[';
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i > 0) line_ += ',';
        appendCountText(line_, counts[i]);
    }
    line_ += ']';
}

void JsonReportWriter::finish() {
    line_ += '}';
    out_.line(line_);
}

// Each column lists its kind. Only dated kinds add the day they count from.
void JsonReportWriter::begin(const ReportStart& start) {
    line_.assign(R"({"type":"begin")");
    member("program");
    string("tavstat");
    member("version");
    string(TAVSTAT_VERSION);
    member("date");
    string(isoDate(start.today));
    member("profile");
    optionalString(start.profile ? std::optional(TableTexts::message(*start.profile)) : std::nullopt);
    member("area");
    optionalString(start.area ? std::optional(TableTexts::message(*start.area)) : std::nullopt);
    member("columns");
    line_ += '[';
    for (std::size_t i = 0; i < start.columns.size(); ++i) {
        const ColumnSpec& column = start.columns[i];
        if (i > 0) line_ += ',';
        line_ += R"({"kind":)";
        const ColumnFacts& facts = columnFacts(column.kind);
        string(facts.jsonKind);
        if (facts.dated) {
            member("since");
            string(isoDate(column.sinceDay));
        }
        line_ += '}';
    }
    line_ += ']';
    finish();
}

void JsonReportWriter::areaBegins(const AreaHeading& area) {
    // Reset first, so an area without a name does not pass the previous area's name to the lines
    // that follow.
    area_.reset();
    if (area.name) area_ = texts_(*area.name, area.codePage);
    line_.assign(R"({"type":"area")");
    member("number");
    // A missing number is written as null rather than left out, so every area object has the same
    // members.
    line_ += area.number ? std::to_string(*area.number) : "null";
    member("name");
    optionalString(area_);
    member("description");
    optionalString(area.description ? std::optional(texts_(*area.description, area.codePage)) : std::nullopt);
    finish();
}

void JsonReportWriter::directory(const DirectoryHeading& directory, ColumnCounts values) {
    line_.assign(R"({"type":"directory")");
    member("area");
    optionalString(area_);
    member("number");
    line_ += std::to_string(directory.number);
    member("name");
    // Both views share scratch_, so each one is appended to line_ before the next call overwrites
    // it.
    string(texts_.view(directory.name, directory.codePage, scratch_));
    member("description");
    string(texts_.view(directory.description, directory.codePage, scratch_));
    counts(values);
    finish();
}

void JsonReportWriter::areaTotal(ColumnCounts values) {
    line_.assign(R"({"type":"total","level":"area")");
    member("area");
    optionalString(area_);
    counts(values);
    finish();
}

void JsonReportWriter::grandTotal(ColumnCounts values) {
    line_.assign(R"({"type":"total","level":"grand","area":null)");
    counts(values);
    finish();
}

void JsonReportWriter::message(std::string_view text, const MessagePlace& place) {
    line_.assign(R"({"type":"message")");
    member("text");
    string(texts_.message(text, place));
    member("area");
    // The walk names the area it is in; its name as UTF-8 is the current one.
    optionalString(place.area ? (area_ ? area_ : std::optional(TableTexts::message(*place.area))) : std::nullopt);
    member("directory");
    optionalString(place.directory ? std::optional(texts_(*place.directory, place.codePage)) : std::nullopt);
    finish();
}

// end is written without line_, because its line has no other members.
void JsonReportWriter::end() { out_.line(R"({"type":"end"})"); }
