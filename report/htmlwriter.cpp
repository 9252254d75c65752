#include "report/htmlwriter.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/version.h"
#include "report/stream.h"

namespace {

constexpr std::string_view kStyle = R"(
:root { color-scheme: light; --ink: #1d2733; --muted: #5b6776; --line: #d9dee5; --band: #f4f6f9;
        --accent: #2f6f9f; --warn: #9a5b00; --warn-bg: #fff4e0; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
       color: var(--ink); background: #eef1f5; }
header { background: #1f3b57; color: #fff; padding: 22px 32px 18px; }
header h1 { margin: 0; font-size: 26px; font-weight: 600; }
header p { margin: 4px 0 0; color: #c8d6e5; }
main { max-width: 1040px; margin: 0 auto; padding: 20px 24px 40px; }
section { background: #fff; border: 1px solid var(--line); border-radius: 8px; margin: 0 0 20px;
          padding: 14px 18px 16px; box-shadow: 0 1px 2px rgba(0,0,0,.04); }
h2 { margin: 0 0 10px; font-size: 18px; font-weight: 600; }
h2 .name { color: var(--muted); font-weight: 400; font-size: 14px; margin-left: 8px; }
table { width: 100%; border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: 5px 10px; border-bottom: 1px solid var(--line); text-align: left; vertical-align: top; }
thead th { font-size: 13px; color: var(--muted); font-weight: 600; border-bottom: 2px solid var(--line); }
thead th small { display: block; font-weight: 400; }
td.n, th.n { text-align: right; white-space: nowrap; }
td.no { color: var(--muted); width: 3em; }
tbody tr:nth-child(even) td { background: var(--band); }
tr.total th, tr.total td { font-weight: 700; border-top: 2px solid var(--ink); border-bottom: none; }
.grand tr.total td { font-size: 17px; }
.message { color: var(--warn); background: var(--warn-bg); border-left: 4px solid var(--warn); }
p.message { margin: 8px 0; padding: 8px 12px; border-radius: 4px; }
tr.message td { background: var(--warn-bg) !important; }
p.message::before, tr.message td::before { content: "\26A0\FE0E  "; font-weight: 700; }
.chart h3 { margin: 14px 0 4px; font-size: 15px; }
.chart svg { display: block; width: 100%; height: auto; }
.chart text { font: 12px system-ui, "DejaVu Sans", sans-serif; fill: var(--ink); }
footer { text-align: center; color: var(--muted); font-size: 12px; padding: 0 0 24px; }
)";

constexpr std::array<std::string_view, 4> kBarColours = {"#2f6f9f", "#3f8f5f", "#b0662a", "#7a4f9f"};

// A count with its thousands set apart by narrow no-break spaces.
std::string grouped(Count count) {
    const std::string digits = countText(count);
    std::string out;
    const std::size_t sign = digits.starts_with('-') ? 1 : 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0) out += "\u202F";
        out += digits[i];
    }
    return out;
}

}  // namespace

void HtmlReportWriter::emit() {
    out_.write(html_);
    html_.clear();
}

void HtmlReportWriter::text(std::string_view utf8) {
    for (const char c : utf8) {
        switch (c) {
        case '<':
            html_ += "&lt;";
            break;
        case '>':
            html_ += "&gt;";
            break;
        case '&':
            html_ += "&amp;";
            break;
        case '"':
            html_ += "&quot;";
            break;
        case '\'':
            html_ += "&#39;";
            break;
        default:
            appendVisible(html_, c);
        }
    }
}

void HtmlReportWriter::countCells(ColumnCounts counts) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Count count = i < counts.size() ? counts[i] : 0;
        html_.append("<td class=\"n\" data-value=\"").append(countText(count)).append("\">");
        html_.append(grouped(count)).append("</td>");
    }
}

void HtmlReportWriter::tableHead(bool directoryColumns) {
    html_ += "<table><thead><tr>";
    html_ += directoryColumns ? "<th>#</th><th>Directory</th><th>Description</th>" : "<th colspan=\"3\"></th>";
    for (const ColumnSpec& column : columns_) {
        html_.append("<th class=\"n\">").append(columnName(column.kind));
        if (column.kind == ColumnKind::newFiles)
            html_.append("<small>since ").append(isoDate(column.sinceDay)).append("</small>");
        html_ += "</th>";
    }
    html_ += "</tr></thead>\n";
}

void HtmlReportWriter::openTable() {
    if (tableOpen_) return;
    tableHead(true);
    html_ += "<tbody>\n";
    tableOpen_ = true;
}

void HtmlReportWriter::closeArea() {
    if (tableOpen_) html_ += "</tbody></table>\n";
    if (areaOpen_) html_ += "</section>\n";
    tableOpen_ = areaOpen_ = false;
}

void HtmlReportWriter::begin(const ReportStart& start) {
    columns_.assign(start.columns.begin(), start.columns.end());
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
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    text(subject);
    html_.append(" \u2013 file statistics of ").append(date).append("</title>\n<style>").append(kStyle);
    html_ += "</style>\n</head>\n<body>\n<header><h1>";
    text(subject);
    html_.append("</h1><p>File statistics of <time datetime=\"").append(date).append("\">").append(date);
    html_ += "</time></p></header>\n<main>\n";
    emit();
}

void HtmlReportWriter::areaRowBegins() {
    closeArea();
    emit();
}

void HtmlReportWriter::areaBegins(const AreaHeading& area) {
    closeArea();
    const std::string name = area.name ? texts_(*area.name, area.codePage) : "";
    html_ += "<section class=\"area\"><h2>";
    if (area.number) {
        html_.append("Area #").append(std::to_string(*area.number)).append(": ");
        text(area.description ? texts_(*area.description, area.codePage) : "");
        html_ += "<span class=\"name\">";
        text(name);
        html_ += "</span>";
        areaLabel_ = "#" + std::to_string(*area.number) + " " + name;
    } else {
        html_ += "Area ";
        text(name);
        areaLabel_ = name;
    }
    html_ += "</h2>\n";
    areaOpen_ = true;
    emit();
}

void HtmlReportWriter::directory(const DirectoryHeading& directory, ColumnCounts counts) {
    openTable();
    html_.append("<tr class=\"directory\"><td class=\"no\">")
        .append(std::to_string(directory.number))
        .append("</td><td>");
    text(texts_(directory.name, directory.codePage));
    html_ += "</td><td>";
    text(texts_(directory.description, directory.codePage));
    html_ += "</td>";
    countCells(counts);
    html_ += "</tr>\n";
    emit();
}

void HtmlReportWriter::areaTotal(ColumnCounts counts) {
    openTable();
    html_ += "</tbody><tfoot><tr class=\"total\"><th colspan=\"3\">Area total</th>";
    countCells(counts);
    html_ += "</tr></tfoot></table>\n";
    tableOpen_ = false;
    totals_.push_back({areaLabel_, std::vector<Count>(counts.begin(), counts.end())});
    emit();
}

void HtmlReportWriter::grandTotal(ColumnCounts counts) {
    closeArea();
    html_ += "<section class=\"grand\"><h2>Grand total</h2>";
    tableHead(false);
    html_ += "<tbody><tr class=\"total\"><th colspan=\"3\">All areas</th>";
    countCells(counts);
    html_ += "</tr></tbody></table></section>\n";
    emit();
}

void HtmlReportWriter::message(std::string_view message, const MessagePlace& place) {
    if (tableOpen_) {
        html_.append("<tr class=\"message\"><td colspan=\"").append(std::to_string(3 + columns_.size())).append("\">");
        text(texts_.message(message, place.codePage));
        html_ += "</td></tr>\n";
    } else {
        html_ += "<p class=\"message\" role=\"alert\">";
        text(texts_.message(message, place.codePage));
        html_ += "</p>\n";
    }
    emit();
}

void HtmlReportWriter::chart() {
    if (totals_.empty() || columns_.empty()) return;
    constexpr int kWidth = 720, kLabel = 200, kRow = 24, kValue = 110;
    html_ += "<section class=\"chart\"><h2>Areas compared</h2>\n";
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        Count most = 1;
        for (const AreaTotal& area : totals_) most = std::max(most, c < area.counts.size() ? area.counts[c] : Count{0});
        const std::size_t height = totals_.size() * kRow + 8;
        html_.append("<h3>").append(columnName(columns_[c].kind)).append("</h3>\n");
        html_.append("<svg viewBox=\"0 0 ").append(std::to_string(kWidth)).append(" ").append(std::to_string(height));
        html_.append("\" role=\"img\" aria-label=\"").append(columnName(columns_[c].kind)).append(" per area\">\n");
        for (std::size_t a = 0; a < totals_.size(); ++a) {
            const Count count = c < totals_[a].counts.size() ? totals_[a].counts[c] : 0;
            const double share = count <= 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(most);
            const int bar = static_cast<int>(share * (kWidth - kLabel - kValue));
            const std::string y = std::to_string(a * kRow + 4);
            const std::string middle = std::to_string(a * kRow + 4 + kRow / 2 + 4);
            html_.append("<text x=\"").append(std::to_string(kLabel - 8)).append("\" y=\"").append(middle);
            html_ += "\" text-anchor=\"end\">";
            text(totals_[a].label);
            html_.append("</text><rect x=\"").append(std::to_string(kLabel)).append("\" y=\"").append(y);
            html_.append("\" width=\"").append(std::to_string(std::max(bar, count > 0 ? 1 : 0)));
            html_.append("\" height=\"").append(std::to_string(kRow - 6)).append("\" rx=\"3\" fill=\"");
            html_.append(kBarColours[c % kBarColours.size()]).append("\"/>");
            html_.append("<text x=\"").append(std::to_string(kLabel + bar + 6)).append("\" y=\"").append(middle);
            html_.append("\">").append(grouped(count)).append("</text>\n");
        }
        html_ += "</svg>\n";
    }
    html_ += "</section>\n";
}

void HtmlReportWriter::end() {
    closeArea();
    chart();
    html_.append("</main>\n<footer>TAV Stat ").append(TAVSTAT_VERSION).append("</footer>\n</body>\n</html>\n");
    emit();
}
