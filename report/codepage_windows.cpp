// Code pages converted to UTF-8 by Windows' own tables
// (MultiByteToWideChar): one character at a time, so that a byte of no
// character becomes U+FFFD and the rest converts, as with iconv on POSIX.

#include <windows.h>

#include <array>

#include "base/errors.h"
#include "base/wintext.h"
#include "report/codepage.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The UTF-8 of one character of the code page, or empty when the bytes are
// no character of it.
std::string characterOf(UINT codePage, const char* bytes, int n) {
    wchar_t wide[4];
    const int got = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, n, wide, 4);
    if (got <= 0) return {};
    // A character the table lacks comes back as the code page's default.
    if (got == 1 && wide[0] == L'\xFFFD') return {};
    return utf8FromWide(std::wstring_view(wide, static_cast<std::size_t>(got)));
}

// Whether Windows' table gives a character to a single byte that the C
// library's (iconv, the POSIX build's converter) leaves without one, so that a
// report has the same bytes on both: Windows passes the unassigned bytes
// 0x80-0x9F of its code pages through as the C1 control of the same number
// (in code page 950 both read 0x80 so), and its table of code page 1255 has
// a Hebrew point at 0xCA that the C library's lacks.
bool characterOnlyOnWindows(int codePage, unsigned char byte, const std::string& utf8) {
    if (codePage == 1255 && byte == 0xCA) return true;
    const bool sameControl = byte >= 0x80 && byte <= 0x9F && utf8.size() == 2 &&
                             static_cast<unsigned char>(utf8[0]) == 0xC2 && static_cast<unsigned char>(utf8[1]) == byte;
    return sameControl && codePage != 950;
}

}  // namespace

class Utf8Converter::Descriptor {
public:
    explicit Descriptor(int codePage) : codePage_(codePage) {
        CPINFO info{};
        if (!isConvertibleCodePage(codePage) || GetCPInfo(static_cast<UINT>(codePage), &info) == 0)
            throw MessageError("Code page " + std::to_string(codePage) + " cannot be converted.");
        doubleByte_ = info.MaxCharSize > 1;
        for (std::size_t b = 0; b < single_.size(); ++b) {
            const char byte = static_cast<char>(b);
            if (doubleByte_ && IsDBCSLeadByteEx(static_cast<UINT>(codePage), static_cast<BYTE>(b)) != 0) {
                lead_[b] = true;
                continue;
            }
            single_[b] = characterOf(static_cast<UINT>(codePage), &byte, 1);
            if (characterOnlyOnWindows(codePage, static_cast<unsigned char>(b), single_[b])) single_[b].clear();
        }
    }

    int codePage() const { return codePage_; }

    void append(std::string& out, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            if (lead_[b]) {
                // A lead byte with its trail byte is one character; without a
                // valid pair only the lead byte is lost.
                if (i + 1 < text.size()) {
                    const std::string pair = characterOf(static_cast<UINT>(codePage_), text.data() + i, 2);
                    if (!pair.empty()) {
                        out += pair;
                        ++i;
                        continue;
                    }
                }
                out += kReplacement;
                continue;
            }
            const std::string& one = single_[b];
            if (one.empty())
                out += kReplacement;
            else
                out += one;
        }
    }

private:
    int codePage_;
    bool doubleByte_ = false;
    std::array<std::string, 256> single_;
    std::array<bool, 256> lead_{};
};

Utf8Converter::Utf8Converter(int fallback) : fallback_(fallback) {}

Utf8Converter::~Utf8Converter() = default;

Utf8Converter::Descriptor& Utf8Converter::descriptor(int codePage) {
    for (const auto& d : descriptors_)
        if (d->codePage() == codePage) return *d;
    descriptors_.push_back(std::make_unique<Descriptor>(codePage));
    return *descriptors_.back();
}

void Utf8Converter::appendConverted(std::string& out, std::string_view text, int codePage) {
    descriptor(codePage).append(out, text);
}
