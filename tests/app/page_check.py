#!/usr/bin/python3
"""Opens a report page in headless Chromium through its DevTools pipe and
measures it at the given widths in the light and the dark theme: whether the
page, a card or a chart is wider than its box, the smallest size chart text
is drawn at, and every text whose colour has less than 4.5:1 contrast with
what it stands on; every figure of a table that lies outside its card (to be
reached only by scrolling inside it), and the smallest gap between two
figures of a grand total that stand on one line; every name or path that
breaks inside a name (not after a '/' or '\\', and not in a part longer
than any DOS name, 16 characters, or wider than its card); and each table shown as label and value
cards though its columns fit its card side by side, with the room it would
have had. A width ending in "p" (688p) measures the page as printed, at
that width, in the light theme. The page itself runs no
script; the measuring is done from here. Writes one JSON object per width
and theme, one a line. With PAGE_SHOTS set to a directory, a picture of the
whole page at each width and theme goes there as well, to be looked at.

usage: page_check.py CHROMIUM PAGE WIDTH..."""

import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile

MEASURE = r"""(() => {
  const rgb = (text) => {
    const m = text.match(/rgba?\(([^)]*)\)/);
    if (!m) return null;
    const p = m[1].split(/[ ,\/]+/).filter((s) => s).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const luminance = (c) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  };
  const background = (el) => {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const c = rgb(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0) return c;
    }
    return { r: 255, g: 255, b: 255, a: 1 };
  };
  const describe = (el) => el.tagName.toLowerCase() + (el.className && el.className.baseVal === undefined &&
      el.className ? "." + el.className.split(" ").join(".") : "") + ": " + el.textContent.trim().slice(0, 40);
  const de = document.documentElement;
  const out = { scrollWidth: de.scrollWidth, clientWidth: de.clientWidth, wide: [], lowContrast: [],
                chartTexts: 0, smallestChartText: 1000, unreachable: [], grandGap: 1000 };
  for (const cell of document.querySelectorAll("table td.n")) {
    const card = cell.closest("section").getBoundingClientRect(), r = cell.getBoundingClientRect();
    if (r.right > card.right + 0.5 || r.left < card.left - 0.5) out.unreachable.push(describe(cell));
  }
  for (const row of document.querySelectorAll("tr.grand")) {
    const boxes = [...row.querySelectorAll("td.n")].map((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      const rects = [...range.getClientRects()];
      return rects.length ? rects[rects.length - 1] : null;
    }).filter((b) => b);
    for (let i = 1; i < boxes.length; i++) {
      const a = boxes[i - 1], b = boxes[i];
      if (a.bottom > b.top && b.bottom > a.top) out.grandGap = Math.min(out.grandGap, b.left - a.right);
    }
  }
  for (const el of document.querySelectorAll("header, main, section, figure, svg.bars, p")) {
    if (el.getClientRects().length === 0) continue;  // not shown in this medium
    if (el.scrollWidth > el.clientWidth) out.wide.push(describe(el) + " " + el.scrollWidth + ">" + el.clientWidth);
    const box = el.parentElement.getBoundingClientRect(), r = el.getBoundingClientRect();
    if (r.right > box.right + 0.5 || r.left < box.left - 0.5) out.wide.push(describe(el) + " leaves its box");
  }
  for (const t of document.querySelectorAll("svg.bars > text")) {
    const box = t.ownerSVGElement.getBoundingClientRect(), r = t.getBoundingClientRect();
    if (t.getAttribute("dx") && r.right > box.right + 0.5) out.wide.push("chart figure cut off: " + t.textContent);
  }
  for (const t of document.querySelectorAll("svg text")) {
    if (t.getClientRects().length === 0) continue;  // a drawing for the other medium
    const size = parseFloat(getComputedStyle(t).fontSize) * t.getScreenCTM().a;
    out.smallestChartText = Math.min(out.smallestChartText, size);
    out.chartTexts++;
  }
  // Names and paths: where a line ends inside one.
  out.brokenNames = [];
  for (const el of document.querySelectorAll("header h1, h2 .name, tbody th, .message")) {
    const chars = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode())
      for (let i = 0; i < n.length; i++) chars.push({ node: n, at: i, c: n.data[i] });
    const rect = (k) => {
      const range = document.createRange();
      range.setStart(chars[k].node, chars[k].at);
      range.setEnd(chars[k].node, chars[k].at + 1);
      const rects = range.getClientRects();
      return rects.length ? rects[0] : null;
    };
    const apart = (c) => c === " " || c === "/" || c === "\\";
    const line = el.closest("section, header").clientWidth;
    let previous = null;
    for (let k = 0; k < chars.length; k++) {
      const r = rect(k);
      if (!r || r.width === 0) continue;
      if (previous && r.top > previous.r.bottom - 2 && !chars.slice(previous.k, k + 1).some((x) => apart(x.c))) {
        // Allowed only in a part longer than any DOS name (16 characters)
        // or wider than its card.
        let a = previous.k, b = k;
        while (a > 0 && !apart(chars[a - 1].c)) a--;
        while (b < chars.length && !apart(chars[b].c)) b++;
        let width = 0;
        for (let m = a; m < b; m++) { const q = rect(m); if (q) width += q.width; }
        if (b - a <= 16 && width <= line) out.brokenNames.push(chars.slice(a, b).map((x) => x.c).join("") + " at " +
            chars.slice(a, k).map((x) => x.c).join("") + "|");
      }
      previous = { k, r };
    }
  }
  // Tables as cards, and whether their columns would fit side by side: a
  // copy outside any card is laid out as a table at its narrowest.
  out.tables = 0; out.cards = 0; out.cardsThatFit = [];
  for (const box of document.querySelectorAll(".scroll")) {
    const table = box.querySelector("table");
    if (getComputedStyle(table).display === "table") { out.tables++; continue; }
    out.cards++;
    // A table of messages and a total alone is narrower than the page's
    // tables: it takes their breakpoint.
    if (!table.querySelector("tbody th")) continue;
    const copy = table.cloneNode(true);
    copy.style.width = "min-content";
    copy.style.position = "absolute";
    document.body.appendChild(copy);
    const needs = copy.getBoundingClientRect().width;
    copy.remove();
    if (needs <= box.clientWidth) out.cardsThatFit.push(Math.round(box.clientWidth - needs));
  }
  for (const el of document.querySelectorAll("body *")) {
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!own || el.getClientRects().length === 0 || el.closest("title, desc")) continue;
    const style = getComputedStyle(el);
    const fg = rgb(el instanceof SVGElement ? style.fill : style.color);
    const ratio = (luminance(fg) > luminance(background(el)))
        ? (luminance(fg) + 0.05) / (luminance(background(el)) + 0.05)
        : (luminance(background(el)) + 0.05) / (luminance(fg) + 0.05);
    if (!(ratio >= 4.5)) out.lowContrast.push(describe(el) + " " + ratio.toFixed(2));
  }
  return JSON.stringify(out);
})()"""


class Browser:
    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp()
        to_browser = os.pipe()
        from_browser = os.pipe()
        # The browser reads commands on descriptor 3 and answers on 4.
        high = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser[0], from_browser[1])]

        def descriptors():
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--hide-scrollbars", "--user-data-dir=" + self.profile, "--remote-debugging-pipe", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=descriptors, pass_fds=(3, 4))
        for fd in high + [to_browser[0], from_browser[1]]:
            os.close(fd)
        self.out = os.fdopen(to_browser[1], "wb")
        self.into = os.fdopen(from_browser[0], "rb")
        self.next_id = 0
        self.events = []
        self.buffer = b""

    def read(self):
        while b"\0" not in self.buffer:
            chunk = self.into.read1(65536)
            if not chunk:
                raise RuntimeError("the browser ended")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=None, **params):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params}
        if session:
            command["sessionId"] = session
        self.out.write(json.dumps(command).encode() + b"\0")
        self.out.flush()
        while True:
            message = self.read()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]
            self.events.append(message)

    def wait_for(self, method):
        while True:
            while self.events:
                if self.events.pop(0).get("method") == method:
                    return
            self.events.append(self.read())

    def close(self):
        try:
            self.call("Browser.close")
        except (RuntimeError, BrokenPipeError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def main():
    chromium, page, widths = sys.argv[1], sys.argv[2], sys.argv[3:]
    browser = Browser(chromium)
    try:
        target = browser.call("Target.createTarget", url="about:blank")["targetId"]
        session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        browser.call("Page.enable", session)
        browser.call("Page.navigate", session, url="file://" + os.path.abspath(page))
        browser.wait_for("Page.loadEventFired")
        for given in widths:
            printed = given.endswith("p")
            width = int(given.rstrip("p"))
            for scheme in ("light",) if printed else ("light", "dark"):
                browser.call("Emulation.setDeviceMetricsOverride", session, width=width, height=800,
                             deviceScaleFactor=1, mobile=False)
                browser.call("Emulation.setEmulatedMedia", session, media="print" if printed else "",
                             features=[{"name": "prefers-color-scheme", "value": scheme}])
                result = browser.call("Runtime.evaluate", session, expression=MEASURE, returnByValue=True)
                measured = json.loads(result["result"]["value"])
                measured.update(width=width, scheme=scheme, media="print" if printed else "screen")
                print(json.dumps(measured, ensure_ascii=False))
                if os.environ.get("PAGE_SHOTS"):
                    shot = browser.call("Page.captureScreenshot", session, format="png", captureBeyondViewport=True)
                    name = "%s-%s-%s.png" % (os.path.splitext(os.path.basename(page))[0], given, scheme)
                    with open(os.path.join(os.environ["PAGE_SHOTS"], name), "wb") as f:
                        f.write(__import__("base64").b64decode(shot["data"]))
    finally:
        browser.close()


main()
