// Code pages converted to UTF-8 by the C library's iconv.

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "base/errors.h"
#include "report/codepage.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// One iconv descriptor from a code page to UTF-8.
class Utf8Converter::Descriptor {
public:
    explicit Descriptor(int codePage) : codePage_(codePage) {
        const std::string name = "CP" + std::to_string(codePage);
        handle_ = iconv_open("UTF-8", name.c_str());
        if (handle_ == reinterpret_cast<iconv_t>(-1))
            throw MessageError("Code page " + std::to_string(codePage) + " cannot be converted.");
    }
    ~Descriptor() { iconv_close(handle_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int codePage() const { return codePage_; }

    void append(std::string& out, std::string_view text) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char buffer[256];
        while (inLeft > 0) {
            char* const start = in;
            const std::size_t startLeft = inLeft, kept = out.size();
            char* to = buffer;
            std::size_t toLeft = sizeof buffer;
            const std::size_t result = iconv(handle_, &in, &inLeft, &to, &toLeft);
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
            // A byte without a character, or a sequence cut off at the end,
            // where the converter stopped; found again one character at a
            // time (the C library's converter of code page 949 passes some
            // pairs it fails, and says so only after them), and passed.
            out.resize(kept);
            in = start;
            inLeft = startLeft;
            while (convertOne(out, in, inLeft)) {
            }
            if (inLeft == 0) break;  // what failed whole converts alone
            out += kReplacement;
            ++in;
            --inLeft;
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        }
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        iconv(handle_, nullptr, nullptr, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
    }

private:
    // Converts the one character at `in` (up to four bytes), appends it and
    // passes it: false, passing nothing, where there is none or the text ends.
    bool convertOne(std::string& out, char*& in, std::size_t& inLeft) {
        for (std::size_t n = 1; n <= std::min<std::size_t>(4, inLeft); ++n) {
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
            char* from = in;
            std::size_t fromLeft = n;
            char buffer[32];
            char* to = buffer;
            std::size_t toLeft = sizeof buffer;
            const std::size_t result = iconv(handle_, &from, &fromLeft, &to, &toLeft);
            if (result != static_cast<std::size_t>(-1) && fromLeft == 0) {
                // With what the converter held back (code page 1255 holds a
                // letter for the point that may follow).
                iconv(handle_, nullptr, nullptr, &to, &toLeft);
                out.append(buffer, static_cast<std::size_t>(to - buffer));
                in += n;
                inLeft -= n;
                return true;
            }
            if (result == static_cast<std::size_t>(-1) && errno != EINVAL) return false;
        }
        return false;
    }

    int codePage_;
    iconv_t handle_;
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
