#include "report/htmlwriter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "base/version.h"
#include "report/stream.h"

namespace {

constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --page: #eef1f5; --card: #fff; --ink: #1d2733; --muted: #535f6d;
        --line: #d9dee5; --band: #f4f6f9; --head: #1f3b57; --head-ink: #fff; --head-muted: #c8d6e5;
        --warn: #8a5100; --warn-bg: #fff4e0; --bar0: #2f6f9f; --bar1: #3f8f5f; --bar2: #b0662a; --bar3: #7a4f9f; }
@media (prefers-color-scheme: dark) {
  :root { --page: #0f1419; --card: #1a2129; --ink: #e3e9ef; --muted: #a6b2bf; --line: #36434f;
          --band: #212a34; --head: #15293c; --head-ink: #f2f6fa; --head-muted: #b9c8d7;
          --warn: #ffc56e; --warn-bg: #35270f; --bar0: #6aa9d8; --bar1: #6cc48e; --bar2: #e39a5c; --bar3: #b591dc; }
}
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
       color: var(--ink); background: var(--page); }
header { background: var(--head); color: var(--head-ink); padding: 22px 32px 18px; }
header h1 { margin: 0; font-size: 26px; font-weight: 600; overflow-wrap: break-word; }
header p { margin: 4px 0 0; color: var(--head-muted); }
main { max-width: 1040px; margin: 0 auto; padding: 20px 24px 40px; }
section { background: var(--card); border: 1px solid var(--line); border-radius: 8px; margin: 0 0 20px;
          padding: 14px 18px 16px; }
h2 { margin: 0 0 10px; font-size: 18px; font-weight: 600; overflow-wrap: break-word; }
h2 .name { color: var(--muted); font-weight: 400; font-size: 14px; margin-left: 8px; }
.scroll { overflow-x: auto; container-type: inline-size; }
table { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: 5px 10px; border-bottom: 1px solid var(--line); text-align: left; vertical-align: top; }
thead th { font-size: 13px; color: var(--muted); font-weight: 600; border-bottom: 2px solid var(--line);
           white-space: nowrap; }
td.text { min-width: 10em; overflow-wrap: anywhere; }
thead th small { display: block; font-weight: 400; white-space: nowrap; }
th.n, td.n { text-align: right; white-space: nowrap; }
td.no { color: var(--muted); width: 3em; }
tbody th { font-weight: 400; overflow-wrap: break-word; }
tbody tr:nth-child(even) > * { background: var(--band); }
tr.total > * { font-weight: 700; border-top: 2px solid var(--ink); border-bottom: none; }
tr.grand > * { font-size: 17px; }
tr.grand > td.n { padding-left: 18px; }
tr.grand > td.n + td.n { border-left: 1px solid var(--line); }
.message { color: var(--warn); }
p.message { margin: 8px 0; padding: 8px 12px; border-radius: 4px; background: var(--warn-bg);
            border-left: 4px solid var(--warn); overflow-wrap: break-word; }
tbody tr.message > td { background: var(--warn-bg); border-left: 4px solid var(--warn); }
tbody tr.message > td { overflow-wrap: break-word; }
.nb { white-space: nowrap; }
.long { overflow-wrap: anywhere; }
tr.note > td { padding-left: 2.5em; }
p.message::before, tr.message > td::before, td .message::before { content: "\26A0\FE0E  "; font-weight: 700; }
tr.failed > * { background: var(--warn-bg); }
td p.message { margin: 4px 0 0; padding: 2px 0 0; background: none; border: none; }
figure { margin: 14px 0 0; }
figcaption { font-size: 15px; font-weight: 600; margin: 0 0 4px; }
svg.bars { display: block; width: 100%; }
svg.paper { display: none; }
svg.bars text { font: 12px system-ui, "DejaVu Sans", sans-serif; fill: var(--ink); }
svg.bars text .name { fill: var(--muted); }
svg.bars text.failed { fill: var(--warn); font-weight: 700; }
.c0 { fill: var(--bar0); } .c1 { fill: var(--bar1); } .c2 { fill: var(--bar2); } .c3 { fill: var(--bar3); }
footer { text-align: center; color: var(--muted); font-size: 12px; padding: 0 0 24px; }
@media (max-width: 40em) {
  header { padding: 16px 14px 12px; }
  header h1 { font-size: 21px; }
  main { padding: 12px 8px 24px; }
  section { padding: 10px 10px 12px; }
  body { font-size: 14px; }
  th, td { padding: 4px 6px; }
  td.text { min-width: 8em; }
}
)";

constexpr std::string_view kPrintStyle = R"(
@page { margin: 15mm 14mm; }
@media print {
  :root { color-scheme: light; --page: #fff; --card: #fff; --ink: #000; --muted: #333; --line: #888; --band: #fff;
          --head: #fff; --head-ink: #000; --head-muted: #333; --warn: #000; --warn-bg: #fff;
          --bar0: #2f6f9f; --bar1: #3f8f5f; --bar2: #b0662a; --bar3: #7a4f9f; }
  body { font-size: 11pt; }
  header { padding: 0 0 6px; border-bottom: 2px solid #000; }
  main { max-width: none; padding: 12px 0 0; }
  section { border: none; border-radius: 0; padding: 0; margin: 0 0 18px; }
  .scroll { overflow: visible; }
  h1, h2, figcaption { break-after: avoid; page-break-after: avoid; }
  tr, figure, p.message { break-inside: avoid; page-break-inside: avoid; }
  svg.screen { display: none; }
  svg.paper { display: block; }
  thead { display: table-header-group; }
  tfoot { display: table-row-group; }
  footer { padding: 12px 0 0; }
}
)";

// Where a table's columns do not fit its card side by side, each row is a
// block of label and value pairs, so that every figure stands in its card,
// however long the figures are. The width is the table's own (tableWidth).
constexpr std::string_view kCards = R"(
  .scroll table, .scroll tbody, .scroll tfoot, .scroll tr { display: block; }
  .scroll thead { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%); }
  .scroll tr { padding: 6px 0; border-bottom: 1px solid var(--line); }
  .scroll th, .scroll td { display: block; border: none; padding: 1px 4px; }
  .scroll td.no, .scroll tbody th { display: inline-block; }
  .scroll td.no { width: auto; }
  .scroll td.text { min-width: 0; color: var(--muted); }
  .scroll td.n { display: flex; justify-content: space-between; gap: 1em; border-left: none; padding-left: 4px; }
  .scroll td.n::before { content: attr(data-label); color: var(--muted); font-weight: 400; text-align: left; }
  .scroll tr.total { border-top: 2px solid var(--ink); border-bottom: none; }
  .scroll tr.total > * { border: none; }
  .scroll tr.grand > td.n, .scroll tr.grand > td.n + td.n { border-left: none; padding-left: 4px; }
)";

// The narrowest a table shows its columns side by side in, in the page's em
// (as Chromium lays it out): the number, a table name of eight letters, the
// description at its narrowest (td.text), and each figure column as wide as
// the wider of its heading and a figure one digit longer than the text
// report's column (two for KBytes, whose sums grow fastest); the grand
// total's table has its label instead, and its figures in a larger type. A
// figure longer still makes its table scroll inside its card.
double tableWidth(const std::vector<ColumnSpec>& columns, bool grand) {
    constexpr double kCell = 1.4;                                         // a cell's padding and border
    constexpr double kLetter = 0.45;                                      // a letter of a heading, 13px bold
    const double digit = grand ? 0.7 : 0.62, group = grand ? 0.23 : 0.2;  // bold, 17px in the grand total
    double width = grand ? 7.0 : 2.1 + (8 * 0.66 + kCell) + 10.0;
    for (const ColumnSpec& column : columns) {
        const ColumnFacts& facts = columnFacts(column.kind);
        const int digits = facts.width + (column.kind == ColumnKind::kbytes ? 2 : 1);
        const double figure = digit * digits + group * ((digits - 1) / 3);
        double heading = kLetter * static_cast<double>(facts.label.size());
        if (facts.dated) heading = std::max(heading, 0.4 * 16);  // "since YYYY-MM-DD", not bold
        width += std::max(figure, heading) + kCell;
    }
    return width;
}

constexpr std::size_t kBarColours = 4;  // .c0 to .c3 of the style

// A count with its thousands set apart by narrow no-break spaces, added to
// `out`. `digits`: countText of the count.
void appendGrouped(std::string& out, std::string_view digits) {
    const std::size_t sign = digits.starts_with('-') ? 1 : 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0) out += "\u202F";
        out += digits[i];
    }
}

// A count grouped so, added to `out`.
void appendGroupedCount(std::string& out, Count value) {
    std::string digits;  // held in place for any count the report shows
    appendCountText(digits, value);
    appendGrouped(out, digits);
}

// A number as std::to_string writes it, added to `out`.
void appendNumber(std::string& out, std::size_t value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

// A share of the width in per cent, with two decimals as printf writes
// them in the C locale (without its cost at every bar), added to `out`.
void appendPercent(std::string& out, double value) {
    char number[64];
    const auto written = std::to_chars(number, number + sizeof number - 1, value, std::chars_format::fixed, 2);
    *written.ptr = '%';
    out.append(number, written.ptr + 1);
}

}  // namespace

void HtmlReportWriter::emit() {
    out_.write(html_);
    html_.clear();
}

void HtmlReportWriter::text(std::string_view utf8) {
    // A C1 control has no picture and is not allowed in a page: '?'.
    static constexpr TextEscaper kPage("<>&\"'", [](char c) -> std::string_view {
        switch (c) {
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '&':
            return "&amp;";
        case '"':
            return "&quot;";
        case '\'':
            return "&#39;";
        default:
            return {};
        }
    });
    kPage.append(html_, utf8);
}

// A name or a path breaks only after a '/' or '\' (a <wbr> there), never
// inside a name: a part that holds a blank or a hyphen, where a browser
// would break, is kept on one line. A part longer than kLongName
// characters, which no DOS name is, may break anywhere where its table or
// its line cannot hold it whole. In a message its words are apart.
void HtmlReportWriter::name(std::string_view utf8, bool wordsApart) {
    constexpr std::size_t kLongName = 16;
    const auto characters = [](std::string_view part) {
        return static_cast<std::size_t>(std::count_if(
            part.begin(), part.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    };
    std::vector<std::string_view> parts;
    bool longPart = false;
    for (std::string_view rest = utf8; !rest.empty();) {
        std::size_t end = rest.size();
        if (wordsApart) end = rest.front() == ' ' ? 1 : std::min(rest.find(' '), rest.size());
        const std::size_t separator = rest.substr(0, end).find_first_of("/\\");
        if (separator != std::string_view::npos) end = separator + 1;
        parts.push_back(rest.substr(0, end));
        longPart = longPart || characters(parts.back()) > kLongName;
        rest.remove_prefix(end);
    }
    if (longPart) html_ += "<span class=\"long\">";
    for (const std::string_view part : parts) {
        const bool kept =
            part.size() > 1 && characters(part) <= kLongName && part.find_first_of(" -") != std::string_view::npos;
        if (kept) html_ += "<span class=\"nb\">";
        text(part);
        if (kept) html_ += "</span>";
        if (part.ends_with('/') || part.ends_with('\\')) html_ += "<wbr>";
    }
    if (longPart) html_ += "</span>";
}

void HtmlReportWriter::countCells(ColumnCounts counts) {
    std::string digits;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        digits.clear();
        appendCountText(digits, i < counts.size() ? counts[i] : 0);
        html_.append("<td class=\"n\" data-label=\"").append(headings_[i]);
        html_.append("\" data-value=\"").append(digits).append("\">");
        appendGrouped(html_, digits);
        html_ += "</td>";
    }
}

void HtmlReportWriter::columnHeads() {
    for (const ColumnSpec& column : columns_) {
        const ColumnFacts& facts = columnFacts(column.kind);
        html_.append("<th scope=\"col\" class=\"n\">").append(facts.label);
        if (facts.dated) html_.append("<small>since ").append(isoDate(column.sinceDay)).append("</small>");
        html_ += "</th>";
    }
}

// A table wider than its card scrolls inside it (the browser lets the
// keyboard reach a scrolling box).
void HtmlReportWriter::openTable() {
    if (tableOpen_) return;
    html_ += "<div class=\"scroll\">";
    html_ +=
        "<table><thead><tr><th scope=\"col\">#</th><th scope=\"col\">Directory</th>"
        "<th scope=\"col\">Description</th>";
    columnHeads();
    html_ += "</tr></thead>\n<tbody>\n";
    tableOpen_ = true;
}

void HtmlReportWriter::closeArea() {
    if (tableOpen_) html_ += "</tbody></table></div>\n";
    if (areaOpen_) html_ += "</section>\n";
    tableOpen_ = areaOpen_ = false;
}

void HtmlReportWriter::messageRow(std::string_view utf8, std::string_view rowClass) {
    html_.append("<tr class=\"").append(rowClass).append("\"><td colspan=\"");
    html_.append(std::to_string(3 + columns_.size())).append("\">");
    name(utf8, true);
    html_ += "</td></tr>\n";
}

void HtmlReportWriter::begin(const ReportStart& start) {
    columns_.assign(start.columns.begin(), start.columns.end());
    headings_.clear();
    for (const ColumnSpec& column : columns_) headings_.push_back(columnHeading(column));
    summary_ = !start.directories;
    std::string subject;
    if (start.profile)
        subject = "Profile " + TableTexts::message(*start.profile);
    else if (start.area)
        subject = "Area " + TableTexts::message(*start.area);
    else
        subject = "No profile or area named";
    const std::string date = isoDate(start.today);
    html_ =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
    text(subject);
    html_.append(" \u2013 file statistics of ").append(date).append("</title>\n<style>").append(kStyle);
    // The tables of areas and directories, and the grand total's, each as
    // cards only below their own width.
    std::string areaCards(kCards), grandCards(kCards);
    for (std::size_t at = 0; (at = areaCards.find(".scroll ", at)) != std::string::npos; at += 28)
        areaCards.replace(at, 8, "section:not(.grand) .scroll ");
    for (std::size_t at = 0; (at = grandCards.find(".scroll ", at)) != std::string::npos; at += 22)
        grandCards.replace(at, 8, "section.grand .scroll ");
    char query[64];
    std::snprintf(query, sizeof query, "@media screen {\n@container (max-width: %.1fem) {",
                  tableWidth(columns_, false));
    html_.append(query).append(areaCards).append("}\n");
    std::snprintf(query, sizeof query, "@container (max-width: %.1fem) {", tableWidth(columns_, true));
    html_.append(query).append(grandCards).append("}\n}\n").append(kPrintStyle);
    html_ += "</style>\n</head>\n<body>\n<header><h1>";
    if (start.profile) {
        html_ += "Profile ";
        name(TableTexts::message(*start.profile));
    } else if (start.area) {
        html_ += "Area ";
        name(TableTexts::message(*start.area));
    } else {
        text(subject);
    }
    html_.append("</h1><p>File statistics of <time datetime=\"").append(date).append("\">").append(date);
    html_ += "</time></p></header>\n<main>\n";
    emit();
}

void HtmlReportWriter::areaRowBegins() {
    flushDirectoryMessages();
    if (summary_) {
        closeSummaryArea();
    } else {
        closeArea();
    }
    emit();
}

void HtmlReportWriter::areaBegins(const AreaHeading& area) {
    const std::string name = area.name ? texts_(*area.name, area.codePage) : "";
    const std::string description = area.description ? texts_(*area.description, area.codePage) : "";
    flushDirectoryMessages();
    totals_.push_back({area.number ? description : "", name, std::nullopt});
    if (summary_) {
        closeSummaryArea();
        openSummary();
        pending_ = PendingArea{area.number, name, description, {}};
        emit();
        return;
    }
    closeArea();
    const std::string id = "area-" + std::to_string(++sections_);
    html_.append("<section class=\"area\" aria-labelledby=\"").append(id).append("\"><h2 id=\"").append(id);
    html_ += "\">";
    if (area.number) {
        html_.append("Area #").append(std::to_string(*area.number)).append(": ");
        text(description);
        html_ += "<span class=\"name\">";
        this->name(name);
        html_ += "</span>";
    } else {
        html_ += "Area ";
        this->name(name);
    }
    html_ += "</h2>\n";
    areaOpen_ = true;
    emit();
}

void HtmlReportWriter::directory(const DirectoryHeading& directory, ColumnCounts counts) {
    openTable();
    html_ += directoryMessages_.empty() ? "<tr class=\"directory\">" : "<tr class=\"directory failed\">";
    html_.append("<td class=\"no\">").append(std::to_string(directory.number)).append("</td><th scope=\"row\">");
    name(texts_(directory.name, directory.codePage));
    html_ += "</th><td class=\"text\">";
    text(texts_(directory.description, directory.codePage));
    for (const std::string& message : directoryMessages_) {
        html_ += "<p class=\"message\">";
        name(message, true);
        html_ += "</p>";
    }
    directoryMessages_.clear();
    html_ += "</td>";
    countCells(counts);
    html_ += "</tr>\n";
    emit();
}

void HtmlReportWriter::areaTotal(ColumnCounts counts) {
    flushDirectoryMessages();
    if (!totals_.empty()) totals_.back().counts.emplace(counts.begin(), counts.end());
    if (summary_) {
        if (pending_) writeAreaRow(*pending_, counts);
        pending_.reset();
        emit();
        return;
    }
    openTable();
    html_ += "</tbody><tfoot><tr class=\"total\"><th scope=\"row\" colspan=\"3\">Area total</th>";
    countCells(counts);
    html_ += "</tr></tfoot></table></div>\n";
    tableOpen_ = false;
    emit();
}

void HtmlReportWriter::grandTotal(ColumnCounts counts) {
    flushDirectoryMessages();
    if (summary_ && summaryOpen_) {
        closeSummaryArea();
        html_ += "</tbody><tfoot><tr class=\"total grand\"><th scope=\"row\" colspan=\"3\">All areas</th>";
        countCells(counts);
        html_ += "</tr>";
        notCountedRows();
        html_ += "</tfoot></table></div></section>\n";
        summaryOpen_ = false;
        emit();
        return;
    }
    closeArea();
    html_ += "<section class=\"grand\" aria-labelledby=\"grand\"><h2 id=\"grand\">Grand total</h2>";
    html_ += "<div class=\"scroll\">";
    html_ += "<table><thead><tr><td colspan=\"3\"></td>";
    columnHeads();
    html_ += "</tr></thead>\n<tbody><tr class=\"total grand\"><th scope=\"row\" colspan=\"3\">All areas</th>";
    countCells(counts);
    html_ += "</tr>";
    notCountedRows();
    html_ += "</tbody></table></div></section>\n";
    emit();
}

// Under the grand total, the areas it does not count: a failure ended them
// before their total.
void HtmlReportWriter::notCountedRows() {
    for (const AreaTotal& area : totals_) {
        if (area.counts) continue;
        html_.append("<tr class=\"message uncounted\"><td colspan=\"").append(std::to_string(3 + columns_.size()));
        html_ += "\">Not counted: ";
        if (!area.description.empty()) {
            text(area.description);
            html_ += " (";
            name(area.name);
            html_ += ")";
        } else {
            name(area.name);
        }
        html_ += ", its table could not be read</td></tr>";
    }
}

// A message where the page stands: a row of the open table, else a
// paragraph of its own.
void HtmlReportWriter::messageLine(std::string_view utf8) {
    if (tableOpen_ || summaryOpen_) {
        messageRow(utf8, "message");
    } else {
        html_ += "<p class=\"message\">";
        name(utf8, true);
        html_ += "</p>\n";
    }
}

void HtmlReportWriter::flushDirectoryMessages() {
    if (directoryMessages_.empty()) return;
    std::vector<std::string> messages;
    messages.swap(directoryMessages_);
    for (const std::string& utf8 : messages) messageLine(utf8);
}

void HtmlReportWriter::message(std::string_view message, const MessagePlace& place) {
    std::string utf8 = texts_.message(message, place);
    // The table's path as this system writes it.
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    if (!summary_ && place.directory) {
        directoryMessages_.push_back(std::move(utf8));
        return;
    }
    flushDirectoryMessages();
    if (summary_ && pending_) {
        // Shown under the area's row, which waits for the area's total.
        pending_->messages.push_back(std::move(utf8));
        return;
    }
    messageLine(utf8);
    emit();
}

void HtmlReportWriter::openSummary() {
    if (summaryOpen_) return;
    html_ += "<section class=\"areas\" aria-labelledby=\"areas\"><h2 id=\"areas\">Areas</h2>";
    html_ += "<div class=\"scroll\">";
    html_ += "<table><thead><tr><th scope=\"col\">#</th><th scope=\"col\">Area</th><th scope=\"col\">Description</th>";
    columnHeads();
    html_ += "</tr></thead>\n<tbody>\n";
    summaryOpen_ = true;
}

// An area's row of the summary table: its figures, or empty cells when a
// failure ended the area before its total; its messages below it.
void HtmlReportWriter::writeAreaRow(const PendingArea& area, std::optional<ColumnCounts> counts) {
    html_ += counts ? "<tr class=\"area\"><td class=\"no\">" : "<tr class=\"area unfinished\"><td class=\"no\">";
    if (area.number) html_ += std::to_string(*area.number);
    html_ += "</td><th scope=\"row\">";
    name(area.name);
    html_ += "</th><td class=\"text\">";
    text(area.description);
    html_ += "</td>";
    if (counts) {
        countCells(*counts);
    } else {
        for (std::size_t i = 0; i < columns_.size(); ++i) html_ += "<td class=\"n\"></td>";
    }
    html_ += "</tr>\n";
    for (const std::string& message : area.messages) messageRow(message, "message note");
}

void HtmlReportWriter::closeSummaryArea() {
    if (!pending_) return;
    writeAreaRow(*pending_, std::nullopt);
    pending_.reset();
}

void HtmlReportWriter::closeSummary() {
    closeSummaryArea();
    if (summaryOpen_) html_ += "</tbody></table></div></section>\n";
    summaryOpen_ = false;
}

// One bar chart per column, drawn twice. On the screen it is drawn in the
// page's own pixels (no scaling), so its text keeps its size on a phone: each
// area takes two lines, its description with its table's name beside it,
// then its bar across the width, the length in per cent of it, with its
// figure right after it. On paper, whose width is known, each area takes one
// short line, its name on the left (cut at the bars) and its bar beside it,
// so that a chart of forty areas fits one sheet. An area a failure ended
// before its total is named, marked, and has no bar.
void HtmlReportWriter::chart() {
    if (totals_.empty() || columns_.empty()) return;
    html_ += "<section class=\"chart\" aria-labelledby=\"compared\"><h2 id=\"compared\">Areas compared</h2>\n";
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const std::string& what = headings_[c];
        html_.append("<figure><figcaption>").append(what).append(" per area</figcaption>\n");
        chartDrawing(c, false);
        chartDrawing(c, true);
        html_ += "</figure>\n";
    }
    html_ += "</section>\n";
}

void HtmlReportWriter::chartDrawing(std::size_t c, bool paper) {
    const int row = paper ? 17 : 38;
    // The bars' room in per cent of the width, leaving room for the figure.
    const double start = paper ? 50.0 : 0.0, longest = paper ? 38.0 : 72.0;
    Count most = 1;
    for (const AreaTotal& area : totals_)
        if (area.counts && c < area.counts->size()) most = std::max(most, (*area.counts)[c]);
    const std::string& what = headings_[c];
    const std::string id = "chart-" + std::to_string(c + 1) + (paper ? "-paper" : "");
    const std::string height = std::to_string(totals_.size() * static_cast<std::size_t>(row) + 4);
    html_.append(paper ? "<svg class=\"bars paper\"" : "<svg class=\"bars screen\"");
    html_.append(" width=\"100%\" height=\"").append(height);
    html_.append("\" role=\"img\" aria-labelledby=\"").append(id).append("-title ").append(id).append("-desc\">");
    html_.append("<title id=\"").append(id).append("-title\">").append(what).append(" per area</title>");
    html_.append("<desc id=\"").append(id).append("-desc\">Bars of the areas' totals in the ").append(what);
    html_ += " column, as the tables above give them:";
    for (std::size_t a = 0; a < totals_.size(); ++a) {
        const AreaTotal& area = totals_[a];
        html_ += a == 0 ? " " : "; ";
        if (area.description.empty()) {
            text(area.name);
        } else {
            text(area.description);
            html_ += " (";
            text(area.name);
            html_ += ')';
        }
        if (area.counts) {
            html_ += ' ';
            appendGroupedCount(html_, c < area.counts->size() ? (*area.counts)[c] : 0);
        } else {
            html_ += " not counted";
        }
    }
    html_ += ".</desc>\n";
    for (std::size_t a = 0; a < totals_.size(); ++a) {
        const AreaTotal& area = totals_[a];
        const std::size_t top = a * static_cast<std::size_t>(row);
        // On paper the name is cut where the bars begin.
        if (paper) {
            html_ += "<svg x=\"0\" width=\"";
            appendPercent(html_, start - 1.0);
            html_ += "\">";
        }
        html_ += "<text x=\"0\" y=\"";
        appendNumber(html_, top + (paper ? 13 : 14));
        html_ += "\">";
        if (!area.description.empty()) {
            text(area.description);
            html_ += " <tspan class=\"name\">";
            text(area.name);
            html_ += "</tspan>";
        } else {
            text(area.name);
        }
        html_ += "</text>";
        if (paper) html_ += "</svg>";
        if (!area.counts) {
            html_ += "<text class=\"failed\" x=\"";
            appendPercent(html_, start);
            html_ += "\" y=\"";
            appendNumber(html_, top + (paper ? 13 : 32));
            html_ += "\">\u26A0 not counted: its table could not be read</text>\n";
            continue;
        }
        const Count count = c < area.counts->size() ? (*area.counts)[c] : 0;
        double share = count <= 0 ? 0.0 : longest * static_cast<double>(count) / static_cast<double>(most);
        if (count > 0) share = std::max(share, 0.2);
        html_ += "<rect class=\"c";
        appendNumber(html_, c % kBarColours);
        html_ += "\" x=\"";
        appendPercent(html_, start);
        html_ += "\" y=\"";
        appendNumber(html_, top + (paper ? 3 : 19));
        html_ += "\" width=\"";
        appendPercent(html_, share);
        html_.append("\" height=\"").append(paper ? "12" : "15");
        html_ += "\" rx=\"3\"/><text x=\"";
        appendPercent(html_, start + share);
        html_ += "\" dx=\"5\" y=\"";
        appendNumber(html_, top + (paper ? 13 : 31));
        html_ += "\">";
        appendGroupedCount(html_, count);
        html_ += "</text>\n";
    }
    html_ += "</svg>\n";
}

void HtmlReportWriter::end() {
    flushDirectoryMessages();
    if (summary_) {
        closeSummary();
    } else {
        closeArea();
    }
    chart();
    html_.append("</main>\n<footer>TAV Stat ").append(TAVSTAT_VERSION).append("</footer>\n</body>\n</html>\n");
    emit();
}
