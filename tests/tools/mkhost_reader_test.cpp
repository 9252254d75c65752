// The sample host generator's tables read by a reader written by others
// (Python's dbfread): its totals are the generator's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/process.h"
#include "tests/support/skips.h"
#include "tests/tools/mkhost_run.h"

namespace fs = std::filesystem;

namespace {

using fixtures::Outcome;
using fixtures::TempDir;
using mkhost::runTool;

// A reader written by others walks the host the way the report does (names
// matched case-insensitively per path component, deleted rows included) and
// must arrive at the generator's own totals.
constexpr const char* walkScript = R"PY(
import os, sys
from dbfread import DBF

def resolve(base, parts):
    path = base
    for part in parts:
        exact = os.path.join(path, part)
        if not os.path.exists(exact):
            found = [n for n in os.listdir(path) if n.lower() == part.lower()]
            if len(found) != 1:
                sys.exit("cannot resolve %s in %s" % (part, path))
            exact = os.path.join(path, found[0])
        path = exact
    return path

def rows(base, *parts):
    table = DBF(resolve(base, parts), encoding="cp437", load=True, char_decode_errors="strict")
    return list(table.records) + list(table.deleted)

base, profile = sys.argv[1], sys.argv[2]
entries = counted = size = 0
for p in rows(base, "CTL", "PROFILES", profile + ".DBF"):
    for a in rows(base, "AREAS", p["FILEAREA"] + ".DBF"):
        d = a["DIRFILE"]
        for e in rows(base, "DIRFILES", d[7], d + ".DBF"):
            entries += 1
            t = e["ENTRYTYPE"]
            if len(t) > 1 and t[1] == "1":
                counted += 1
                size += e["SIZE"] or 0
print("entries %d counted %d size %d" % (entries, counted, size))
)PY";

TEST(Mkhost, IndependentReaderAgreesWithSummary) {
    if (!fs::exists("/usr/bin/python3") || fixtures::run({"/usr/bin/python3", "-c", "import dbfread"}).status != 0)
        TAV_SKIP("dbfread", "/usr/bin/python3 with the module dbfread is not available (tools/deps.sh installs it)");
    TempDir dir;
    const fs::path host = dir.path() / "host";
    const Outcome gen = runTool(
        {"@", "--seed", "21", "--areas", "3", "--dirs", "5", "--entries", "80", "--profile", "Test", "--summary"},
        host);
    ASSERT_EQ(gen.status, 0) << gen.err;
    std::ofstream(dir.path() / "walk.py") << walkScript;
    const Outcome walk = fixtures::run({"/usr/bin/python3", (dir.path() / "walk.py").string(), host.string(), "TEST"});
    ASSERT_EQ(walk.status, 0) << walk.err;
    EXPECT_EQ(walk.out, gen.out);
    EXPECT_NE(gen.out.find("entries 1200 "), std::string::npos) << gen.out;
}

}  // namespace
