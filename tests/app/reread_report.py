#!/usr/bin/python3
"""Reads a report in csv, json or html (the DOM a browser made of the page)
with Python's own parsers and writes the text report's lines it stands for:
every line without its trailing blanks, empty lines left out. Fails loudly
where the report is not well formed.

"reread_report.py metrics METRICS JSON" compares an OpenMetrics text with
the json report of the same run instead: every figure, under its labels."""

import csv
import html.parser
import json
import re
import sys

WIDTHS = {"Files": 5, "DLs": 5, "New Files": 5, "KBytes": 6}
KIND_LABELS = {"files": "Files", "dls": "DLs", "new": "New Files", "kbytes": "KBytes"}


def figures(prefix, labels, counts):
    assert len(labels) == len(counts), (labels, counts)
    return prefix + "".join("   %s:%s" % (l, str(int(c)).rjust(WIDTHS[l])) for l, c in zip(labels, counts))


def from_json(path):
    with open(path, encoding="utf-8") as f:
        objects = [json.loads(line) for line in f]
    assert objects[0]["type"] == "begin" and objects[-1] == {"type": "end"}, (objects[0], objects[-1])
    begin = objects[0]
    assert begin["program"] == "tavstat" and len(begin["date"]) == 10, begin
    labels = [KIND_LABELS[c["kind"]] for c in begin["columns"]]
    out = []
    for o in objects[1:-1]:
        t = o["type"]
        if t == "area":
            out.append("AREA #%d: %s" % (o["number"], o["description"]) if o["number"] is not None
                       else "AREA: %s" % o["name"])
        elif t == "directory":
            assert all(isinstance(c, int) for c in o["counts"])
            out += ["  #%d  %s" % (o["number"], o["description"]), figures("      ", labels, o["counts"])]
        elif t == "total" and o["level"] == "area":
            out.append(figures("TOTAL ", labels, o["counts"]))
        elif t == "total" and o["level"] == "grand":
            assert o["area"] is None
            out += ["GRAND", figures("TOTAL ", labels, o["counts"])]
        elif t == "message":
            out.append(o["text"])
        else:
            raise ValueError("unknown line %r" % o)
    return out


def from_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f, strict=True))
    head = rows[0]
    fixed = ["type", "area number", "area", "area description", "directory number", "directory",
             "directory description"]
    assert head[:7] == fixed and head[-1] == "message", head
    # A New Files column is named with its date: "New Files since 1995-01-01".
    labels = [label.split(" since ")[0] for label in head[7:-1]]
    out = []
    area = ("", "", "")
    for row in rows[1:]:
        assert len(row) == len(head), row
        t, key, counts = row[0], tuple(row[1:4]), row[7:-1]
        if any(key) and key != area:
            out.append("AREA #%s: %s" % (key[0], key[2]) if key[0] else "AREA: %s" % key[1])
            area = key
        if t == "directory":
            out += ["  #%s  %s" % (row[4], row[6]), figures("      ", labels, counts)]
        elif t == "area total":
            out.append(figures("TOTAL ", labels, counts))
        elif t == "grand total":
            out += ["GRAND", figures("TOTAL ", labels, counts)]
        elif t == "message":
            assert not any(counts), row
            out.append(row[-1])
        else:
            raise ValueError("unknown row %r" % row)
    return out


class Page(html.parser.HTMLParser):
    """Collects the rendered texts of the report's parts: area headings,
    directory rows, total rows, messages (paragraphs and rows), and with /ND
    the summary table's area rows with the messages under them. A message
    shown in a directory's row comes before the row, as in the text report;
    the areas the grand total does not count are no lines of it."""

    def __init__(self):
        super().__init__()
        self.out, self.labels, self.stack = [], None, []
        self.text = None    # a heading or message paragraph being collected: [text, kind]
        self.cells = None   # cells of the row being read
        self.row = []
        self.label = None
        self.held = None    # the TOTAL line of a summary row, after its messages
        self.row_messages = []  # messages shown in the row being read

    def release(self):
        if self.held:
            self.out.append(self.held)
        self.held = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        self.stack.append((tag, classes))
        if tag == "h2" and self.inside("section", "area"):
            self.release()
            self.text = ["", "heading"]
        elif tag == "th" and "n" in classes and self.labels is not None:
            assert a.get("scope") == "col", attrs
            self.label = ""
        elif tag == "small" or (tag == "span" and "name" in classes):
            self.stack[-1] = (tag, ["skip"])
        elif tag == "thead":
            self.labels = []
        elif tag == "tr":
            self.cells = []
            self.row = classes
        elif tag in ("td", "th") and self.cells is not None:
            self.cells.append("")
        elif tag == "p" and "message" in classes and self.cells is not None:
            self.text = ["", "row message"]
        elif tag == "p" and "message" in classes:
            self.release()
            self.text = ["", "message"]

    def inside(self, tag, cls):
        return any(t == tag and cls in c for t, c in self.stack)

    def handle_endtag(self, tag):
        while self.stack:
            t, classes = self.stack.pop()
            if t == tag:
                break
        if tag == "th" and self.label is not None:
            self.labels.append(self.label.strip())
            self.label = None
        if tag == "thead":
            self.cells = None
        if self.text and tag in ("h2", "p"):
            if self.text[1] == "row message":
                self.row_messages.append(self.text[0])
            elif self.text[1] == "message":
                self.out.append(self.text[0])
            elif self.text[0].startswith("Area #"):
                self.out.append("AREA #" + self.text[0][len("Area #"):])
            else:
                self.out.append("AREA: " + self.text[0][len("Area "):])
            self.text = None
        if tag == "tr" and self.cells is not None:
            self.row_ends()
            self.cells = None

    def row_ends(self):
        counts = [c.replace("\u202f", "") for c in self.cells[-len(self.labels):]] if self.labels else []
        messages, self.row_messages = self.row_messages, []
        if "uncounted" in self.row:
            return
        if "message" in self.row:
            if "note" not in self.row:
                self.release()
            self.out.append(self.cells[0])
            return
        self.release()
        if "directory" in self.row:
            self.out += messages
            self.out += ["  #%s  %s" % (self.cells[0], self.cells[2]), figures("      ", self.labels, counts)]
        elif "area" in self.row:
            self.out.append("AREA #%s: %s" % (self.cells[0], self.cells[2]) if self.cells[0]
                            else "AREA: %s" % self.cells[1])
            if "unfinished" not in self.row:
                self.held = figures("TOTAL ", self.labels, counts)
        elif "grand" in self.row:
            self.out += ["GRAND", figures("TOTAL ", self.labels, counts)]
        elif "total" in self.row:
            self.out.append(figures("TOTAL ", self.labels, counts))

    def handle_data(self, data):
        if any("skip" in c for _, c in self.stack):
            return
        if self.label is not None:
            self.label += data
        if self.text is not None:
            self.text[0] += data
            if self.text[1] == "row message":
                return
        if self.cells:
            self.cells[-1] += data

    def close(self):
        super().close()
        self.release()


def from_html(path):
    with open(path, encoding="utf-8") as f:
        page = Page()
        page.feed(f.read())
        page.close()
    return page.out


FAMILIES = {"files": "tavstat_files", "dls": "tavstat_dls", "new": "tavstat_new_files", "kbytes": "tavstat_kbytes"}


def metric_samples(path):
    """The samples of an OpenMetrics text: {(family, sorted labels): value}.
    Fails where a family is split, typed twice, or a series repeats."""
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    assert text.endswith("\n# EOF\n"), text[-60:]
    samples, typed, family = {}, set(), None
    for line in text.split("\n")[:-2]:
        if line.startswith("# TYPE "):
            _, _, family, kind = line.split(" ")
            assert kind == "gauge" and family not in typed, line
            typed.add(family)
            continue
        if line.startswith("# HELP "):
            assert line.split(" ")[2] == family, line
            continue
        m = re.fullmatch(r'([a-z_]+)(?:\{(.*)\})? (-?[0-9]+)', line)
        assert m and m.group(1) == family, line
        labels = {}
        for name, value in re.findall(r'([a-z_]+)="((?:[^"\\]|\\.)*)",?', m.group(2) or ""):
            labels[name] = re.sub(r'\\(.)', lambda e: "\n" if e.group(1) == "n" else e.group(1), value)
        key = (family, tuple(sorted(labels.items())))
        assert key not in samples, line
        samples[key] = int(m.group(3))
    return samples


def shown(text):
    """A label as the metrics show it: control characters other than the
    line feed as their pictures, a C1 control as '?'."""
    return "".join(c if c == "\n" or 0x20 <= ord(c) < 0x7F or ord(c) > 0x9F
                   else chr(0x2400 + ord(c)) if ord(c) < 0x20 else "\u2421" if ord(c) == 0x7F else "?"
                   for c in text)


def metrics_of_json(path):
    """The samples an OpenMetrics text of the same run must hold, from the
    json report: every figure under its labels, the messages by level."""
    with open(path, encoding="utf-8") as f:
        objects = [json.loads(line) for line in f]
    columns = objects[0]["columns"]
    expected, messages, area = {}, {"directory": 0, "area": 0, "profile": 0}, {}
    for o in objects[1:-1]:
        t = o["type"]
        if t == "area":
            area = {k: v for k, v in (("area_number", None if o["number"] is None else str(o["number"])),
                                      ("area", o["name"]), ("area_description", o["description"])) if v is not None}
        elif t == "message":
            messages["directory" if o["directory"] is not None else "area" if o["area"] is not None
                     else "profile"] += 1
        else:
            if t == "directory":
                labels = dict(area, level="directory", directory_number=str(o["number"]), directory=o["name"],
                              directory_description=o["description"])
            elif o["level"] == "area":
                labels = dict(area, level="area")
            else:
                labels = {"level": "grand"}
            for place, (column, count) in enumerate(zip(columns, o["counts"])):
                series = dict(labels, since=column["since"]) if column["kind"] == "new" else dict(labels)
                if columns.count(column) > 1:
                    series["column"] = str(place + 1)
                series = {k: shown(v) for k, v in series.items()}
                expected[(FAMILIES[column["kind"]], tuple(sorted(series.items())))] = count
    for level, count in messages.items():
        expected[("tavstat_messages", (("level", level),))] = count
    return expected


def compare_metrics(metrics_path, json_path):
    samples = metric_samples(metrics_path)
    stamp = [k for k in samples if k[0] == "tavstat_report_timestamp_seconds"]
    assert stamp == [("tavstat_report_timestamp_seconds", ())], stamp
    del samples[stamp[0]]
    expected = metrics_of_json(json_path)
    for key in sorted(set(samples) | set(expected)):
        if samples.get(key) != expected.get(key):
            print("differs: %r: %r, expected %r" % (key, samples.get(key), expected.get(key)))
    print("compared %d series" % len(expected))


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "metrics":
        compare_metrics(path, sys.argv[3])
        return
    lines = {"json": from_json, "csv": from_csv, "html": from_html}[kind](path)
    for line in lines:
        line = line.rstrip(" ")
        if line:
            sys.stdout.write(line + "\n")


main()
