// Texts of the tables made UTF-8: code pages through the system's converter,
// U+FFFD for the bytes without a character, and the code pages the
// language-driver byte names. (Code page 437 against iconv's is in
// codepage_iconv_test.cpp, which Windows has not.)

#include <gtest/gtest.h>

#include "base/system.h"
#include "report/codepage.h"
#include "report/csvwriter.h"
#include "report/stream.h"
#include "table/database.h"
#include "tests/support/fixtures.h"
#include "tests/support/skips.h"

namespace {

TEST(CodePage, ConvertsToUtf8) {
    struct Case {
        std::string stored;
        int codePage;
        std::string utf8;
    };
    const Case cases[] = {
        {"plain ASCII", 1251, "plain ASCII"},
        {"\x84\x94\x81\xE1", 437, "äöüß"},
        {"\xC9\xCD\xBB\xB0", 437, "╔═╗░"},
        {"\x80\x81\x82", 866, "АБВ"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", 1251, "Привет"},
        {"\x80\x81x", 1252, "€\uFFFDx"},  // 0x81 has no character in 1252
        // Bytes without a character, which no table may pass through as
        // the C1 control of the same number (but 950's 0x80 is that control).
        {"\x81\x9D\x9F", 874, "\uFFFD\uFFFD\uFFFD"},
        {"\x81\x98", 1250, "\uFFFD\uFFFD"},
        {"\x98", 1251, "\uFFFD"},
        {"\x9F", 1253, "\uFFFD"},
        {"\x9E", 1254, "\uFFFD"},
        {"\x9F\xCA", 1255, "\uFFFD\uFFFD"},
        {"\xE0\xCA\xE1", 1255, "\u05D0\uFFFD\u05D1"},  // letters held back for a point
        {"\x8A\x9F", 1257, "\uFFFD\uFFFD"},
        {"\x80", 932, "\uFFFD"},
        {"\x80", 949, "\uFFFD"},
        {"\x80", 950, "\u0080"},
        {"\xC1\xE1\xE3\xF9", 1253, "Ααγω"},
        {"\xAA", 1253, "\uFFFD"},
        {"\x8F\xA5", 852, "Ćą"},
        {"\xA6\xA7", 857, "Ğğ"},
        {"\x8C", 860, "Ô"},
        {"\x80\xE9", 737, "Αώ"},
        {"\xDD\xFD", 1254, "İı"},
        {"a\x82\xA0\x82", 932, "aあ\uFFFD"},  // a lead byte cut off at the end
        {"\x84", 0, "ä"},                     // 0: the fallback, here 437
        {"Gr\xC3\xB6\xC3\x9F"
         "e \xFF",
         Utf8Converter::kUtf8, "Größe \uFFFD"},
    };
    Utf8Converter converter(437);
    for (const Case& c : cases)
        EXPECT_EQ(converter.convert(c.stored, c.codePage), c.utf8)
            << c.codePage << " " << testing::PrintToString(c.stored);
    // Every code page the program accepts converts every byte to something.
    for (const int codePage : convertibleCodePages()) {
        std::string all;
        for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
        EXPECT_FALSE(converter.convert(all, codePage).empty()) << codePage;
        EXPECT_TRUE(isConvertibleCodePage(codePage));
    }
    EXPECT_TRUE(isConvertibleCodePage(Utf8Converter::kUtf8));
    // UTF-8 as the fallback: valid sequences pass, other bytes are replaced.
    EXPECT_EQ(Utf8Converter(Utf8Converter::kUtf8).convert("\xD0\x9F\xD0\xB8 \x84", 0), "Пи \uFFFD");
    EXPECT_FALSE(isConvertibleCodePage(0));
}

// Every pair of bytes of each double-byte code page converts to valid UTF-8
// and the text after it is kept, whatever the pair: a character, a byte
// without one and another, a lead byte whose trail is no character. ('!' is
// no trail byte in any of them.)
TEST(CodePage, EveryPairOfADoubleByteCodePageConverts) {
    Utf8Converter converter(437);
    for (const int codePage : {932, 936, 949, 950}) {
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const std::string stored = {static_cast<char>(lead), static_cast<char>(trail), '!'};
                const std::string utf8 = converter.convert(stored, codePage);
                std::string valid;
                appendValidUtf8(valid, utf8);
                ASSERT_EQ(valid, utf8) << codePage << " " << testing::PrintToString(stored);
                ASSERT_TRUE(utf8.size() > 1 && utf8.back() == '!') << codePage << " " << testing::PrintToString(stored);
            }
        }
    }
    // Failed by the C library's converter as a pair (on Windows its lead
    // byte and then its trail, a lead byte cut off).
    const std::string failed = converter.convert("\xA2\xE8!", 949);
    EXPECT_TRUE(failed == "\uFFFD!" || failed == "\uFFFD\uFFFD!") << testing::PrintToString(failed);
}

// What a terminal is sent: no control character as itself; line ends of
// the output kept where asked.
TEST(CodePage, TextsForATerminal) {
    struct Case {
        std::string text;
        TerminalCharset charset;
        bool keepLineEnds;
        std::string sent;
    };
    const Case cases[] = {
        {"a\x1B[2J\x07"
         "b",
         TerminalCharset::utf8, true, "a\u241B[2J\u2407b"},
        {"a\x1B[2J\x07"
         "b",
         TerminalCharset::bytes, true, "a?[2J?b"},
        {"\xC2\x9B\xC2\x80\xC2\x9F\xC2\xA0\x7F", TerminalCharset::utf8, true, "???\u00A0\u2421"},
        {"\xC2\x9B\x80\x9F\xA0\xFF\x7F", TerminalCharset::bytes, true, "\xC2???\xA0\xFF?"},
        {"\xC2", TerminalCharset::utf8, true, "\uFFFD"},  // cut off: no character
        // Bytes of no UTF-8 character (stored in a code page) on a UTF-8 terminal.
        {"B\x81"
         "cher\x9B",
         TerminalCharset::utf8, true, "B\uFFFDcher\uFFFD"},
        {"\xC0\xAF\xED\xA0\x80\xF0\x9F\x98\x80", TerminalCharset::utf8, false,
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\U0001F600"},
        {"l1\nl2\r\nl3\rx\t", TerminalCharset::utf8, true, "l1\nl2\r\nl3\u240Dx\u2409"},
        {"l1\nl2\r\n", TerminalCharset::utf8, false, "l1\u240Al2\u240D\u240A"},
        {"l1\nl2\r\n", TerminalCharset::bytes, false, "l1?l2??"},
        {"\xE2\x90\x9B \u00FC", TerminalCharset::utf8, true, "\xE2\x90\x9B \u00FC"},  // a picture stays
        // Format characters: the bidirectional embeddings, overrides,
        // isolates and marks, and the others of their category; their
        // neighbours that are none stay.
        {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", TerminalCharset::utf8, true, "a?b?c?d?e?f"},
        {"\u2066\u2067\u2068\u2069\u200E\u200F\u061C", TerminalCharset::utf8, true, "???????"},
        {"\u00AD\u0600\u06DD\u070F\u0890\u08E2\u180E\u200B\u200D\u2060\u2064\u206F\uFEFF\uFFF9\uFFFB",
         TerminalCharset::utf8, true, "???????????????"},
        {"\U000110BD\U000110CD\U00013430\U0001343F\U0001BCA0\U0001D173\U0001D17A\U000E0001\U000E0020\U000E007F",
         TerminalCharset::utf8, true, "??????????"},
        {"\u00AC\u00AE\u0606\u2029\u2070\uFFFC\U0001D17B\U000E0100", TerminalCharset::utf8, true,
         "\u00AC\u00AE\u0606\u2029\u2070\uFFFC\U0001D17B\U000E0100"},
        // A terminal of bytes reads no UTF-8: the bytes of U+202E are three
        // characters there, the second a C1 control.
        {"\u202E", TerminalCharset::bytes, true, "\xE2?\xAE"},
    };
    for (const Case& c : cases) {
        std::string out = "=";
        appendForTerminal(out, c.text, c.charset, c.keepLineEnds);
        EXPECT_EQ(out, "=" + c.sent) << testing::PrintToString(c.text);
    }
    std::string shown = "\x1B\xC2\x9B\xC2\xA0\n";
    makeVisible(shown, 1);
    EXPECT_EQ(shown, "\x1B?\u00A0\u240A");
    // Output that is no terminal keeps them.
    shown = "a\u202Eb";
    makeVisible(shown);
    EXPECT_EQ(shown, "a\u202Eb");
}

// A CSV record shown on a terminal stays on its line: a line end stored in
// a cell is shown as its picture there, and kept when the report is a file.
TEST(CodePage, CsvCellsOnATerminalKeepTheirRecordOnOneLine) {
    for (const bool terminal : {false, true}) {
        ReportStream out;
        if (terminal) out.guardTerminal(TerminalCharset::utf8);
        CsvReportWriter writer(out, 65001);
        writer.begin(ReportStart{});
        writer.areaRowBegins();
        writer.directory(DirectoryHeading{"A", 1, "D", "two\r\nlines\x1B", 0}, {});
        writer.end();
        const std::string& text = out.text();
        EXPECT_NE(text.find(terminal ? ",two\u240D\u240Alines\u241B," : "\"two\r\nlines\x1B\""), std::string::npos)
            << testing::PrintToString(text);
    }
}

// A terminal is sent whole characters and line ends, also where the
// stream's buffer ends inside one.
TEST(CodePage, AStreamWrittenInPartsKeepsCharactersWholeOnATerminal) {
    fixtures::TempDir dir;
    const std::string path = dir.str() + "/out";
    const std::string a(65535, 'a'), b(65534, 'b');
    {
        const int fd = createFile(path);
        ASSERT_GE(fd, 0);
        ReportStream out(fd);
        out.guardTerminal(TerminalCharset::utf8);
        out.write(a + "\xC3");         // the buffer is full inside the u with diaeresis
        out.write("\xBC" + b + "\r");  // and again between CR and LF
        out.write("\n");
        EXPECT_TRUE(out.flush());
        EXPECT_EQ(closeFile(fd), 0);
    }
    EXPECT_EQ(fixtures::readText(path), a + "\u00FC" + b + "\r\n");
}

// Pieces that fill the stream's buffer or go past it reach the file and a
// function the stream is sent to whole and in the order they were written:
// the bytes buffered before them first, a piece as long as the buffer by
// itself.
TEST(CodePage, AStreamWrittenPastItsBufferKeepsTheOrderOfItsPieces) {
    const std::string pieces[] = {"head",
                                  std::string(100000, 'a'),
                                  "middle",
                                  std::string(40000, 'b'),
                                  std::string(30000, 'c'),
                                  std::string(65535, 'd'),
                                  "tail"};
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    fixtures::TempDir dir;
    const std::string path = dir.str() + "/out";
    std::string sent;
    {
        const int fd = createFile(path);
        ASSERT_GE(fd, 0);
        ReportStream toFile(fd), toFunction(-1);
        toFunction.sendTo([&sent](std::string_view bytes) {
            sent.append(bytes);
            return 0;
        });
        for (const std::string& piece : pieces) {
            toFile.write(piece);
            toFunction.write(piece);
        }
        EXPECT_TRUE(toFile.flush());
        EXPECT_TRUE(toFunction.flush());
        EXPECT_EQ(closeFile(fd), 0);
    }
    EXPECT_TRUE(fixtures::readText(path) == whole);
    EXPECT_TRUE(sent == whole);
}

TEST(CodePage, ValidUtf8IsKeptTheRestReplaced) {
    const std::pair<std::string, std::string> cases[] = {
        {"ok ä €", "ok ä €"},
        {"\x80", "\uFFFD"},
        {"a\xC3", "a\uFFFD"},                              // cut off
        {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xF0\x9F\x98\x80", "\U0001F600"},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        appendValidUtf8(out, text);
        EXPECT_EQ(out, expected) << testing::PrintToString(text);
    }
}

}  // namespace

namespace {

// Tables written by other programs: the code page their header names, and
// their texts converted with it.
TEST(CodePage, CorpusTablesNameTheirCodePage) {
    const std::string corpus = fixtures::corpusDirectory();
    if (corpus.empty()) TAV_SKIP("dbf-corpus", "the shared table corpus is absent");
    EngineSession session;
    Utf8Converter converter(437);
    struct Case {
        const char* file;
        int codePage;       // what its language-driver byte names
        const char* field;  // of the first record
        const char* utf8;
    };
    const Case cases[] = {
        {"cp1251.dbf", 1251, "NAME", "амбулаторно-поликлиническое"},
        // 0xF0 names no code page: --codepage decides (its texts are UTF-8 already).
        {"dbase_03_cyrillic.dbf", 0, "ПЛОЩА", "36.30"},
    };
    for (const Case& c : cases) {
        DataBase table(corpus + "/" + c.file, session);
        table.open();
        const int codePage = table.codePage();
        EXPECT_EQ(codePage, c.codePage) << c.file;
        std::string text = table.field(c.field).text();
        text.erase(0, text.find_first_not_of(' '));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        EXPECT_EQ(converter.convert(text, codePage), c.utf8) << c.file;
        table.close();
    }
}

}  // namespace
