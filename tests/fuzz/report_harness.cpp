#include "tests/fuzz/report_harness.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/count.h"
#include "report/codepage.h"
#include "report/csvwriter.h"
#include "report/htmlwriter.h"
#include "report/jsonwriter.h"
#include "report/metricswriter.h"
#include "report/reportformats.h"
#include "report/sink.h"
#include "report/stream.h"
#include "report/textwriter.h"

namespace {

// The words are made a string only when the check fails: a check runs for
// every byte of a report.
void check(bool condition, std::string_view what) {
    if (!condition) throw std::logic_error(std::string(what));
}

// A JSON value as RFC 8259 has it, from `at` on; false when there is none.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}
    bool whole() { return value() && (blanks(), at_ == text_.size()); }

private:
    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        blanks();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }
    bool digits() {
        const std::size_t from = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > from;
    }
    bool number() {
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0')
            ++at_;
        else if (!digits())
            return false;
        if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) return false;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (!take('"')) return false;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++at_)
                    if (at_ >= text_.size() ||
                        std::string_view("0123456789abcdefABCDEF").find(text_[at_]) == std::string_view::npos)
                        return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }
    bool value() {
        blanks();
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
        case '{':
            ++at_;
            if (take('}')) return true;
            do {
                if (!string() || !take(':') || !value()) return false;
            } while (take(','));
            return take('}');
        case '[':
            ++at_;
            if (take(']')) return true;
            do {
                if (!value()) return false;
            } while (take(','));
            return take(']');
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The cells of each CSV record (RFC 4180, CR LF ends); false when a quote
// stands where none may.
bool csvRecords(std::string_view text, std::vector<std::size_t>& cells) {
    std::size_t at = 0, count = 1;
    while (at < text.size()) {
        if (text[at] == '"') {
            ++at;
            for (;;) {
                if (at >= text.size()) return false;
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                ++at;
            }
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                if (text[at] == '"') return false;
                ++at;
            }
        }
        if (at >= text.size()) return false;  // every record ends
        if (text[at] == ',') {
            ++count;
            ++at;
        } else if (text.substr(at, 2) == "\r\n") {
            cells.push_back(count);
            count = 1;
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

// No byte of the output is a control character but a line end; on a UTF-8
// terminal every byte is part of a whole UTF-8 character.
void checkTerminal(std::string_view shown, TerminalCharset charset) {
    if (charset == TerminalCharset::utf8) check(isValidUtf8(shown), "a byte of no character reaches a UTF-8 terminal");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto c = static_cast<unsigned char>(shown[i]);
        if (c == '\n' || (c == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) continue;
        check(c >= 0x20 && c != 0x7F, "a C0 control or DEL reaches a terminal");
        if (charset == TerminalCharset::bytes)
            check(c < 0x80 || c >= 0xA0, "a C1 byte reaches a terminal");
        else
            check(!isC1ControlAt(shown, i), "a C1 control reaches a terminal");
    }
}

struct Texts {
    std::array<std::string_view, 6> part{};
    int fallback = 437;
    int codePage = 0;
    bool nameInMessage = false;
};

// The events of a profile run with one area and one directory, and a
// message at two levels; or of an area run, whose area is named by the
// command line and shown by its name.
void drive(ReportSink& sink, const Texts& t, bool areaRun = false) {
    // Every column of the registry, a dated one from a day before the
    // report's; their counts zero, negative and beyond any host's.
    static const std::vector<ColumnSpec> columns = [] {
        std::vector<ColumnSpec> all;
        for (const ColumnFacts& facts : kColumns) all.push_back({facts.kind, facts.dated ? 738000u : 0u});
        return all;
    }();
    static const std::vector<Count> counts = [] {
        const Count kinds[] = {0, -kCountedMagnitude, kCountedMagnitude * 1000};
        std::vector<Count> all;
        for (std::size_t i = 0; i < columns.size(); ++i) all.push_back(kinds[i % std::size(kinds)]);
        return all;
    }();
    ReportStart start;
    if (areaRun)
        start.area = t.part[1];
    else
        start.profile = t.part[0];
    start.columns = columns;
    start.today = 739000;
    sink.begin(start);
    sink.areaRowBegins();
    if (areaRun)
        sink.areaBegins({.number = {}, .name = t.part[1], .description = {}, .codePage = kCommandLineText});
    else
        sink.areaBegins({.number = 1, .name = t.part[1], .description = t.part[2], .codePage = t.codePage});
    sink.directory(
        {.area = t.part[1], .number = 2, .name = t.part[3], .description = t.part[4], .codePage = t.codePage}, counts);
    MessagePlace place{.area = t.part[1], .directory = t.part[3], .codePage = t.codePage, .nameCodePage = {}};
    if (t.nameInMessage) place.nameCodePage = t.codePage;
    sink.message(t.part[5], place);
    sink.areaTotal(counts);
    if (!areaRun) {
        sink.message(t.part[5], {});
        sink.grandTotal(counts);
    }
    sink.end();
}

std::size_t lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The same texts with every byte that may be a control, or part of a
// character of more than one byte, made an 'x': what the run's lines would
// be if no text held a line end.
struct PlainTexts {
    std::array<std::string, 6> parts;
    Texts texts;
    explicit PlainTexts(const Texts& t) : texts(t) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            parts[i] = t.part[i];
            for (char& c : parts[i])
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = 'x';
            texts.part[i] = parts[i];
        }
    }
};

// Every format on a terminal of either kind, the names and texts of a
// profile run and of an area run: no control reaches the terminal as
// itself, and no name or text adds a line.
template <typename MakeWriter>
void checkOnTerminals(const Texts& t, std::string_view format, MakeWriter make) {
    const PlainTexts plain(t);
    for (const bool areaRun : {false, true}) {
        ReportStream plainOut;
        drive(*make(plainOut), plain.texts, areaRun);
        const std::size_t expected = lines(plainOut.text());
        for (const auto charset : {TerminalCharset::utf8, TerminalCharset::bytes}) {
            ReportStream out;
            out.guardTerminal(charset);
            drive(*make(out), t, areaRun);
            std::string shown;
            appendForTerminal(shown, out.text(), charset, true);
            const std::string where = std::string(format) + (areaRun ? ", area run" : ", profile run") +
                                      (charset == TerminalCharset::utf8 ? ", UTF-8 terminal" : ", terminal of bytes");
            try {
                checkTerminal(shown, charset);
            } catch (const std::logic_error& e) {
                throw std::logic_error(std::string(e.what()) + ": " + where);
            }
            check(lines(shown) == expected, "a name or a text adds a line on a terminal: " + where);
        }
    }
}

// The texts an input gives: two bytes choose the code pages and whether
// the table's name stands in a message, the rest are the texts themselves.
Texts textsOf(const std::uint8_t* data, std::size_t size) {
    const auto pages = convertibleCodePages();
    Texts t;
    t.fallback = pages[data[0] % pages.size()];
    t.codePage = (data[1] & 1) != 0 ? 0 : pages[(data[1] >> 2) % pages.size()];
    t.nameInMessage = (data[1] & 2) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (std::size_t i = 0; i < t.part.size() && !rest.empty(); ++i) {
        const std::size_t end = rest.find(kTextSeparator);
        t.part[i] = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + kTextSeparator.size());
    }
    return t;
}

// CSV: UTF-8, records that parse, each with as many cells as the first.
void checkCsv(const Texts& t) {
    ReportStream out;
    CsvReportWriter csv(out, t.fallback);
    drive(csv, t);
    check(isValidUtf8(out.text()), "csv is no UTF-8");
    std::vector<std::size_t> cells;
    check(csvRecords(out.text(), cells), "csv records do not parse");
    for (const std::size_t n : cells) check(n == cells.front(), "csv records differ in their cells");
}

// JSON Lines: UTF-8, every line ended and one whole JSON value.
void checkJson(const Texts& t) {
    ReportStream out;
    JsonReportWriter json(out, t.fallback);
    drive(json, t);
    check(isValidUtf8(out.text()), "json is no UTF-8");
    std::string_view text = out.text();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        check(end != std::string_view::npos, "a json line does not end");
        check(JsonReader(text.substr(0, end)).whole(), "a json line is no JSON");
        text.remove_prefix(end + 1);
    }
}

// HTML: UTF-8 with no control character (C0 but the line end, DEL, C1),
// which a page may not hold. Format characters are text a page may hold.
void checkHtml(const Texts& t) {
    ReportStream out;
    HtmlReportWriter html(out, t.fallback);
    drive(html, t);
    const std::string_view page = out.text();
    check(isValidUtf8(page), "html is no UTF-8");
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto byte = static_cast<unsigned char>(page[i]);
        check((byte >= 0x20 || page[i] == '\n') && byte != 0x7F && !isC1ControlAt(page, i),
              "html holds a control character");
    }
}

// OpenMetrics: UTF-8, and the same bytes whether its series are kept in
// memory or in the temporary file.
void checkMetrics(const Texts& t) {
    ReportStream out;
    OpenMetricsWriter metrics(out, t.fallback, 0);
    drive(metrics, t);
    check(isValidUtf8(out.text()), "openmetrics is no UTF-8");
    ReportStream spilled;
    OpenMetricsWriter throughFile(spilled, t.fallback, 0, 0);
    drive(throughFile, t);
    check(spilled.text() == out.text(), "openmetrics kept in a file differs from kept in memory");
}

// The text report: its line count is the same whatever the texts, and on a
// terminal no control character is shown as itself.
void checkTextReport(const Texts& t) {
    std::optional<std::size_t> expectedLines;
    for (const bool utf8 : {false, true}) {
        for (const auto charset : {TerminalCharset::utf8, TerminalCharset::bytes}) {
            ReportStream out;
            out.guardTerminal(charset);
            std::unique_ptr<TextReportWriter> text =
                utf8 ? std::make_unique<TextReportWriter>(out, t.fallback) : std::make_unique<TextReportWriter>(out);
            drive(*text, t);
            if (utf8) check(isValidUtf8(out.text()), "the UTF-8 text report is no UTF-8");
            if (!expectedLines) expectedLines = lines(out.text());
            check(lines(out.text()) == *expectedLines, "a text breaks a line of the text report");
            std::string shown;
            appendForTerminal(shown, out.text(), charset, true);
            checkTerminal(shown, charset);
        }
    }
}

}  // namespace

int fuzzReport(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Texts t = textsOf(data, size);
    checkCsv(t);
    checkJson(t);
    checkHtml(t);
    checkMetrics(t);
    checkTextReport(t);
    // Every format of the registry, as its writer is made for a run: in
    // UTF-8, and with the stored bytes where the format carries them.
    for (const ReportFormatEntry& format : kReportFormats) {
        for (const bool utf8 : {true, false}) {
            if (!utf8 && !format.storedBytes) continue;
            checkOnTerminals(t, std::string(format.name) + (utf8 ? "" : " as stored"), [&](ReportStream& out) {
                return format.makeWriter({.out = out, .codePage = t.fallback, .utf8 = utf8, .now = 0});
            });
        }
    }
    return 0;
}
