#include "report/htmlwriter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "base/version.h"
#include "report/formats.h"
#include "report/stream.h"

using namespace std::string_view_literals;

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

// What sets a count's thousands apart: a narrow no-break space.
constexpr std::string_view kGroupSeparator = "\u202F";
// The most characters a count grouped so takes.
constexpr std::size_t kGroupedSize = kCountTextMax + (kCountTextMax / 3) * kGroupSeparator.size();

// A count with its thousands set apart, written from `to` on (room for
// kGroupedSize characters); gives its end. `digits`: countText of the count.
char* placeGrouped(char* to, std::string_view digits) {
    const char* at = digits.data();
    const char* const end = at + digits.size();
    if (at != end && *at == '-') *to++ = *at++;
    const auto digitCount = static_cast<std::size_t>(end - at);
    for (std::size_t lead = digitCount % 3 == 0 ? 3 : digitCount % 3; lead > 0 && at != end; --lead) *to++ = *at++;
    for (; at != end; at += 3) {
        to = std::copy(kGroupSeparator.begin(), kGroupSeparator.end(), to);
        *to++ = at[0];
        *to++ = at[1];
        *to++ = at[2];
    }
    return to;
}

// A count grouped so, added to `out`.
void appendGroupedCount(std::string& out, Count value) {
    char digits[kCountTextMax];
    char* const end = digits + sizeof digits;
    const char* first = writeCountText(value, end);
    char grouped[kGroupedSize];
    const char* groupedEnd = placeGrouped(grouped, std::string_view(first, static_cast<std::size_t>(end - first)));
    out.append(grouped, static_cast<std::size_t>(groupedEnd - grouped));
}

// A number as std::to_string writes it, added to `out`.
template <typename Number>
void appendNumber(std::string& out, Number value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

// A share of the width in per cent, with two decimals as printf writes
// them in the C locale (without its cost at every bar), added to `out`.
void appendPercent(std::string& out, double value) {
    appendHundredths(out, value);
    out += '%';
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
    // Most names are one part: what decides that, and how the part is
    // shown, looked for in one pass.
    std::size_t count = 0;
    bool separator = false, blank = false, hyphen = false;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        separator = separator || c == '/' || c == '\\';
        blank = blank || c == ' ';
        hyphen = hyphen || c == '-';
    }
    if (!separator && !(wordsApart && blank)) {
        const bool longPart = count > kLongName;
        const bool kept = !longPart && utf8.size() > 1 && (blank || hyphen);
        if (longPart) html_ += "<span class=\"long\">"sv;
        if (kept) html_ += "<span class=\"nb\">"sv;
        text(utf8);
        if (kept || longPart) html_ += "</span>"sv;
        return;
    }
    // The length of the part `rest` starts with.
    const auto part = [wordsApart](std::string_view rest) {
        std::size_t end = rest.size();
        if (wordsApart) end = rest.front() == ' ' ? 1 : std::min(rest.find(' '), rest.size());
        const std::size_t at = rest.substr(0, end).find_first_of("/\\");
        return at != std::string_view::npos ? at + 1 : end;
    };
    // No part is long where the whole is not.
    bool longPart = false;
    for (std::string_view rest = utf8; count > kLongName && !longPart && !rest.empty();) {
        const std::size_t end = part(rest);
        longPart = characters(rest.substr(0, end)) > kLongName;
        rest.remove_prefix(end);
    }
    if (longPart) html_ += "<span class=\"long\">"sv;
    for (std::string_view rest = utf8; !rest.empty();) {
        const std::string_view piece = rest.substr(0, part(rest));
        rest.remove_prefix(piece.size());
        const bool kept =
            piece.size() > 1 && characters(piece) <= kLongName && piece.find_first_of(" -") != std::string_view::npos;
        if (kept) html_ += "<span class=\"nb\">"sv;
        text(piece);
        if (kept) html_ += "</span>"sv;
        if (piece.ends_with('/') || piece.ends_with('\\')) html_ += "<wbr>"sv;
    }
    if (longPart) html_ += "</span>"sv;
}

void HtmlReportWriter::countCells(ColumnCounts counts) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        char digits[kCountTextMax];
        char* const digitsEnd = digits + sizeof digits;
        const char* first = writeCountText(i < counts.size() ? counts[i] : 0, digitsEnd);
        const std::string_view figure(first, static_cast<std::size_t>(digitsEnd - first));
        // The cell after its head: the figure, then the figure grouped.
        constexpr std::string_view kBetween = "\">", kEnd = "</td>";
        char cell[kCountTextMax + kBetween.size() + kGroupedSize + kEnd.size()];
        char* end = std::copy(figure.begin(), figure.end(), cell);
        end = std::copy(kBetween.begin(), kBetween.end(), end);
        end = placeGrouped(end, figure);
        end = std::copy(kEnd.begin(), kEnd.end(), end);
        html_.append(cellHeads_[i]).append(cell, static_cast<std::size_t>(end - cell));
    }
}

void HtmlReportWriter::columnHeads() {
    for (const ColumnSpec& column : columns_) {
        const ColumnFacts& facts = columnFacts(column.kind);
        html_.append("<th scope=\"col\" class=\"n\">"sv).append(facts.label);
        if (facts.dated) html_.append("<small>since "sv).append(isoDate(column.sinceDay)).append("</small>"sv);
        html_ += "</th>"sv;
    }
}

// A table wider than its card scrolls inside it (the browser lets the
// keyboard reach a scrolling box).
void HtmlReportWriter::openTable() {
    if (tableOpen_) return;
    html_ += "<div class=\"scroll\">"sv;
    html_ +=
        "<table><thead><tr><th scope=\"col\">#</th><th scope=\"col\">Directory</th>"
        "<th scope=\"col\">Description</th>";
    columnHeads();
    html_ += "</tr></thead>\n<tbody>\n"sv;
    tableOpen_ = true;
}

void HtmlReportWriter::closeArea() {
    if (tableOpen_) html_ += "</tbody></table></div>\n"sv;
    if (areaOpen_) html_ += "</section>\n"sv;
    tableOpen_ = areaOpen_ = false;
}

void HtmlReportWriter::messageRow(std::string_view utf8, std::string_view rowClass) {
    html_.append("<tr class=\""sv).append(rowClass).append("\"><td colspan=\""sv);
    appendNumber(html_, 3 + columns_.size());
    html_ += "\">"sv;
    name(utf8, true);
    html_ += "</td></tr>\n"sv;
}

void HtmlReportWriter::begin(const ReportStart& start) {
    columns_.assign(start.columns.begin(), start.columns.end());
    headings_.clear();
    cellHeads_.clear();
    for (const ColumnSpec& column : columns_) {
        headings_.push_back(columnHeading(column));
        cellHeads_.push_back("<td class=\"n\" data-label=\"" + headings_.back() + "\" data-value=\"");
    }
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
    html_.append(" \u2013 file statistics of "sv).append(date).append("</title>\n<style>"sv).append(kStyle);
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
    html_.append(query).append(areaCards).append("}\n"sv);
    std::snprintf(query, sizeof query, "@container (max-width: %.1fem) {", tableWidth(columns_, true));
    html_.append(query).append(grandCards).append("}\n}\n"sv).append(kPrintStyle);
    html_ += "</style>\n</head>\n<body>\n<header><h1>"sv;
    if (start.profile) {
        html_ += "Profile "sv;
        name(TableTexts::message(*start.profile));
    } else if (start.area) {
        html_ += "Area "sv;
        name(TableTexts::message(*start.area));
    } else {
        text(subject);
    }
    html_.append("</h1><p>File statistics of <time datetime=\""sv).append(date).append("\">"sv).append(date);
    html_ += "</time></p></header>\n<main>\n"sv;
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
    html_.append("<section class=\"area\" aria-labelledby=\""sv).append(id).append("\"><h2 id=\""sv).append(id);
    html_ += "\">"sv;
    if (area.number) {
        html_ += "Area #"sv;
        appendNumber(html_, *area.number);
        html_ += ": "sv;
        text(description);
        html_ += "<span class=\"name\">"sv;
        this->name(name);
        html_ += "</span>"sv;
    } else {
        html_ += "Area "sv;
        this->name(name);
    }
    html_ += "</h2>\n"sv;
    areaOpen_ = true;
    emit();
}

void HtmlReportWriter::directory(const DirectoryHeading& directory, ColumnCounts counts) {
    openTable();
    html_ += directoryMessages_.empty() ? "<tr class=\"directory\"><td class=\"no\">"sv
                                        : "<tr class=\"directory failed\"><td class=\"no\">"sv;
    appendNumber(html_, directory.number);
    html_ += "</td><th scope=\"row\">"sv;
    name(texts_.view(directory.name, directory.codePage, scratch_));
    html_ += "</th><td class=\"text\">"sv;
    text(texts_.view(directory.description, directory.codePage, scratch_));
    for (const std::string& message : directoryMessages_) {
        html_ += "<p class=\"message\">"sv;
        name(message, true);
        html_ += "</p>"sv;
    }
    directoryMessages_.clear();
    html_ += "</td>"sv;
    countCells(counts);
    html_ += "</tr>\n"sv;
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
    html_ += "</tbody><tfoot><tr class=\"total\"><th scope=\"row\" colspan=\"3\">Area total</th>"sv;
    countCells(counts);
    html_ += "</tr></tfoot></table></div>\n"sv;
    tableOpen_ = false;
    emit();
}

void HtmlReportWriter::grandTotal(ColumnCounts counts) {
    flushDirectoryMessages();
    if (summary_ && summaryOpen_) {
        closeSummaryArea();
        html_ += "</tbody><tfoot><tr class=\"total grand\"><th scope=\"row\" colspan=\"3\">All areas</th>"sv;
        countCells(counts);
        html_ += "</tr>"sv;
        notCountedRows();
        html_ += "</tfoot></table></div></section>\n"sv;
        summaryOpen_ = false;
        emit();
        return;
    }
    closeArea();
    html_ += "<section class=\"grand\" aria-labelledby=\"grand\"><h2 id=\"grand\">Grand total</h2>"sv;
    html_ += "<div class=\"scroll\">"sv;
    html_ += "<table><thead><tr><td colspan=\"3\"></td>"sv;
    columnHeads();
    html_ += "</tr></thead>\n<tbody><tr class=\"total grand\"><th scope=\"row\" colspan=\"3\">All areas</th>"sv;
    countCells(counts);
    html_ += "</tr>"sv;
    notCountedRows();
    html_ += "</tbody></table></div></section>\n"sv;
    emit();
}

// Under the grand total, the areas it does not count: a failure ended them
// before their total.
void HtmlReportWriter::notCountedRows() {
    for (const AreaTotal& area : totals_) {
        if (area.counts) continue;
        html_ += "<tr class=\"message uncounted\"><td colspan=\""sv;
        appendNumber(html_, 3 + columns_.size());
        html_ += "\">Not counted: "sv;
        if (!area.description.empty()) {
            text(area.description);
            html_ += " ("sv;
            name(area.name);
            html_ += ")"sv;
        } else {
            name(area.name);
        }
        html_ += ", its table could not be read</td></tr>"sv;
    }
}

// A message where the page stands: a row of the open table, else a
// paragraph of its own.
void HtmlReportWriter::messageLine(std::string_view utf8) {
    if (tableOpen_ || summaryOpen_) {
        messageRow(utf8, "message");
    } else {
        html_ += "<p class=\"message\">"sv;
        name(utf8, true);
        html_ += "</p>\n"sv;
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
    html_ += "<section class=\"areas\" aria-labelledby=\"areas\"><h2 id=\"areas\">Areas</h2>"sv;
    html_ += "<div class=\"scroll\">"sv;
    html_ +=
        "<table><thead><tr><th scope=\"col\">#</th><th scope=\"col\">Area</th><th scope=\"col\">Description</th>"sv;
    columnHeads();
    html_ += "</tr></thead>\n<tbody>\n"sv;
    summaryOpen_ = true;
}

// An area's row of the summary table: its figures, or empty cells when a
// failure ended the area before its total; its messages below it.
void HtmlReportWriter::writeAreaRow(const PendingArea& area, std::optional<ColumnCounts> counts) {
    html_ += counts ? "<tr class=\"area\"><td class=\"no\">"sv : "<tr class=\"area unfinished\"><td class=\"no\">"sv;
    if (area.number) appendNumber(html_, *area.number);
    html_ += "</td><th scope=\"row\">"sv;
    name(area.name);
    html_ += "</th><td class=\"text\">"sv;
    text(area.description);
    html_ += "</td>"sv;
    if (counts) {
        countCells(*counts);
    } else {
        for (std::size_t i = 0; i < columns_.size(); ++i) html_ += "<td class=\"n\"></td>"sv;
    }
    html_ += "</tr>\n"sv;
    for (const std::string& message : area.messages) messageRow(message, "message note");
}

void HtmlReportWriter::closeSummaryArea() {
    if (!pending_) return;
    writeAreaRow(*pending_, std::nullopt);
    pending_.reset();
}

void HtmlReportWriter::closeSummary() {
    closeSummaryArea();
    if (summaryOpen_) html_ += "</tbody></table></div></section>\n"sv;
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
    html_ += "<section class=\"chart\" aria-labelledby=\"compared\"><h2 id=\"compared\">Areas compared</h2>\n"sv;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const std::string& what = headings_[c];
        html_.append("<figure><figcaption>"sv).append(what).append(" per area</figcaption>\n"sv);
        chartDrawing(c, false);
        chartDrawing(c, true);
        html_ += "</figure>\n"sv;
        emit();  // a figure at a time: the page is not held whole
    }
    html_ += "</section>\n"sv;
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
    html_.append(paper ? "<svg class=\"bars paper\""sv : "<svg class=\"bars screen\""sv);
    html_.append(" width=\"100%\" height=\""sv).append(height);
    html_.append("\" role=\"img\" aria-labelledby=\""sv).append(id).append("-title "sv).append(id).append("-desc\">"sv);
    html_.append("<title id=\""sv).append(id).append("-title\">"sv).append(what).append(" per area</title>"sv);
    html_.append("<desc id=\""sv).append(id).append("-desc\">Bars of the areas' totals in the "sv).append(what);
    html_ += " column, as the tables above give them:"sv;
    for (std::size_t a = 0; a < totals_.size(); ++a) {
        const AreaTotal& area = totals_[a];
        html_ += a == 0 ? " "sv : "; "sv;
        if (area.description.empty()) {
            text(area.name);
        } else {
            text(area.description);
            html_ += " ("sv;
            text(area.name);
            html_ += ')';
        }
        if (area.counts) {
            html_ += ' ';
            appendGroupedCount(html_, c < area.counts->size() ? (*area.counts)[c] : 0);
        } else {
            html_ += " not counted"sv;
        }
    }
    html_ += ".</desc>\n"sv;
    for (std::size_t a = 0; a < totals_.size(); ++a) {
        const AreaTotal& area = totals_[a];
        const std::size_t top = a * static_cast<std::size_t>(row);
        // On paper the name is cut where the bars begin.
        if (paper) {
            html_ += "<svg x=\"0\" width=\""sv;
            appendPercent(html_, start - 1.0);
            html_ += "\">"sv;
        }
        html_ += "<text x=\"0\" y=\""sv;
        appendNumber(html_, top + (paper ? 13 : 14));
        html_ += "\">"sv;
        if (!area.description.empty()) {
            text(area.description);
            html_ += " <tspan class=\"name\">"sv;
            text(area.name);
            html_ += "</tspan>"sv;
        } else {
            text(area.name);
        }
        html_ += "</text>"sv;
        if (paper) html_ += "</svg>"sv;
        if (!area.counts) {
            html_ += "<text class=\"failed\" x=\""sv;
            appendPercent(html_, start);
            html_ += "\" y=\""sv;
            appendNumber(html_, top + (paper ? 13 : 32));
            html_ += "\">\u26A0 not counted: its table could not be read</text>\n"sv;
            continue;
        }
        const Count count = c < area.counts->size() ? (*area.counts)[c] : 0;
        double share = count <= 0 ? 0.0 : longest * static_cast<double>(count) / static_cast<double>(most);
        if (count > 0) share = std::max(share, 0.2);
        html_ += "<rect class=\"c"sv;
        appendNumber(html_, c % kBarColours);
        html_ += "\" x=\""sv;
        appendPercent(html_, start);
        html_ += "\" y=\""sv;
        appendNumber(html_, top + (paper ? 3 : 19));
        html_ += "\" width=\""sv;
        appendPercent(html_, share);
        html_ += paper ? "\" height=\"12\" rx=\"3\"/><text x=\""sv : "\" height=\"15\" rx=\"3\"/><text x=\""sv;
        appendPercent(html_, start + share);
        html_ += "\" dx=\"5\" y=\""sv;
        appendNumber(html_, top + (paper ? 13 : 31));
        html_ += "\">"sv;
        appendGroupedCount(html_, count);
        html_ += "</text>\n"sv;
    }
    html_ += "</svg>\n"sv;
}

void HtmlReportWriter::end() {
    flushDirectoryMessages();
    if (summary_) {
        closeSummary();
    } else {
        closeArea();
    }
    chart();
    html_.append("</main>\n<footer>TAV Stat "sv).append(TAVSTAT_VERSION).append("</footer>\n</body>\n</html>\n"sv);
    emit();
}
