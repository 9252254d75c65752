#pragma once
// Texts stored in a DOS or Windows code page, made UTF-8 for the report
// formats that need it. The C library's iconv does the conversion; a byte
// that has no character in its code page becomes U+FFFD.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The code pages the program converts, in ascending order.
std::span<const int> convertibleCodePages();
bool isConvertibleCodePage(int codePage);
// The accepted code pages as a list for messages: "437, 737, 850, ...".
std::string convertibleCodePageList();

// Appends `text` to `out`, replacing each byte that does not belong to a
// valid UTF-8 sequence by U+FFFD.
void appendValidUtf8(std::string& out, std::string_view text);
bool isValidUtf8(std::string_view text);

// Appends the picture of a control character (U+2400 to U+241F for 0 to 31,
// U+2421 for DEL) to `out`, or the character itself when it is none. Texts
// of tables shown on a terminal or in a page go through it, so that a
// stored control character or escape sequence is seen rather than obeyed.
void appendVisible(std::string& out, char c);
// The same over the UTF-8 text from `from` on, in place; a C1 control
// (U+0080 to U+009F), which has no picture, becomes '?'.
void makeVisible(std::string& text, std::size_t from = 0);
// Whether the UTF-8 text holds a C1 control (U+0080 to U+009F) at `at`: the
// bytes C2 80 to C2 9F.
bool isC1ControlAt(std::string_view text, std::size_t at);

// Whether the character is of Unicode's general category Cf (format): the
// bidirectional embeddings, overrides, isolates and marks, zero-width
// characters, the byte order mark, tags.
bool isFormatCharacter(char32_t c);

// How a terminal reads the bytes it is sent: as UTF-8, or one character a
// byte, where 80 to 9F are the C1 controls.
enum class TerminalCharset { utf8, bytes };
// Appends `text` for a terminal so that no control character reaches it as
// itself. On a UTF-8 terminal the C0 controls and DEL become their pictures,
// the C1 controls and the format characters (isFormatCharacter) '?' and
// every byte that is no part of a valid UTF-8 character U+FFFD; on a terminal of bytes every byte 00 to 1F, 7F and 80
// to 9F becomes '?'. With `keepLineEnds`, LF and a CR right before
// one stay (the line ends of the output itself).
void appendForTerminal(std::string& out, std::string_view text, TerminalCharset charset, bool keepLineEnds);
// How many bytes at the end of `text` may be the start of what the next
// text completes (a CR before its LF; on a UTF-8 terminal a character cut
// off): a text shown in parts keeps them for the next part.
std::size_t unfinishedTail(std::string_view text, TerminalCharset charset);

// Converts texts to UTF-8, keeping one conversion descriptor per code page
// for as long as it lives.
class Utf8Converter {
public:
    // `fallback` is the code page of texts whose table does not say.
    explicit Utf8Converter(int fallback = 437);
    ~Utf8Converter();
    Utf8Converter(const Utf8Converter&) = delete;
    Utf8Converter& operator=(const Utf8Converter&) = delete;

    // The code page number of UTF-8 itself: such texts are only checked.
    static constexpr int kUtf8 = 65001;

    // Appends `text`, stored in `codePage` (0: the fallback), as UTF-8.
    void append(std::string& out, std::string_view text, int codePage);
    // `text` as `append` makes it: the text itself where it is ASCII, which
    // every code page reads alike, else its conversion, made in `scratch`.
    std::string_view view(std::string_view text, int codePage, std::string& scratch);
    // A text composed of several sources (a message line: the program's
    // words, names from the command line and from tables): kept when it is
    // UTF-8 as a whole, otherwise read in `codePage` as `append` does.
    void appendComposed(std::string& out, std::string_view text, int codePage);
    std::string convert(std::string_view text, int codePage) {
        std::string out;
        append(out, text, codePage);
        return out;
    }

private:
    // The conversion of the system (codepage_iconv.cpp, codepage_windows.cpp).
    class Descriptor;
    Descriptor& descriptor(int codePage);
    void appendNonAscii(std::string& out, std::string_view text, int codePage);
    void appendConverted(std::string& out, std::string_view text, int codePage);

    int fallback_;
    std::vector<std::unique_ptr<Descriptor>> descriptors_;
};
