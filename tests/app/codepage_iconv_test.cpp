// Code page 437 as the program converts it, against the C library's iconv
// (POSIX only: Windows has no iconv, and there the same bytes are checked by
// tools/cross.sh windows compare).

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "report/codepage.h"

namespace {

// Code page 437, converted without the system's converter, gives what the
// system's gives, byte by byte, for every byte after a letter and alone.
TEST(CodePage, Cp437AsTheSystemConvertsIt) {
    iconv_t system = iconv_open("UTF-8", "CP437");
    ASSERT_NE(system, reinterpret_cast<iconv_t>(-1));
    Utf8Converter converter(437);
    for (int b = 0; b < 256; ++b) {
        for (const std::string& stored :
             {std::string(1, static_cast<char>(b)), "a" + std::string(1, static_cast<char>(b))}) {
            char buffer[16];
            char* in = const_cast<char*>(stored.data());
            char* out = buffer;
            std::size_t inLeft = stored.size(), outLeft = sizeof buffer;
            ASSERT_NE(iconv(system, &in, &inLeft, &out, &outLeft), static_cast<std::size_t>(-1)) << b;
            EXPECT_EQ(converter.convert(stored, 437), std::string(buffer, out)) << "byte " << b;
        }
    }
    iconv_close(system);
}

}  // namespace
