#pragma once
// Fast readings of the usual field shapes, many characters at a time: a
// number right-aligned behind blanks, and a date of eight digits. Each
// answers only for the shape it knows and gives false otherwise, so the
// caller falls back to the general reading, which gives the same value for
// these shapes. Inline, as reading a field of every record comes to this.
//
// Words are read as little-endian numbers on every machine (the first byte
// lowest), so the same arithmetic serves both byte orders. Where SSE2 is
// there (every x86-64), the SIZE sums use it; elsewhere, or when the build
// asks for it with TAV_PORTABLE_KERNELS, a portable path with 64-bit words
// gives the same results. The two paths live in inline namespaces of their
// own, so a test may build the portable one beside the other. On x86-64 the
// walk over a directory table's blocks has a second kernel built for AVX2,
// taken when the processor has it (EntryBlocks::wideAvailable).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(TAV_PORTABLE_KERNELS)
#define TAV_FIELDSCAN_SSE2 1
#include <emmintrin.h>
// Where the compiler can build code for AVX2 beside the baseline, the walk
// over a directory table's records takes four records a step on the
// processors that have it (chosen when the program runs).
#if defined(__x86_64__) && defined(__GNUC__)
#define TAV_FIELDSCAN_AVX2 1
#include <immintrin.h>
#endif
#endif

#include "base/caldate.h"
#include "base/count.h"

namespace fieldscan {
#if defined(TAV_FIELDSCAN_SSE2)
inline namespace sse2 {
#else
inline namespace portable {
#endif

inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
inline constexpr std::uint64_t kBlanks = 0x2020202020202020ull;

// Per byte of eight: 0x80 where the byte is a decimal digit, else 0.
inline std::uint64_t digitBytes(std::uint64_t word) {
    const std::uint64_t x = word ^ 0x3030303030303030ull;  // a digit becomes 0 to 9
    // High bit set where x is 10 or more: no borrow crosses a byte, as every
    // byte has its high bit set before 10 is taken away.
    return ~((((x | kHighBits) - 0x0A0A0A0A0A0A0A0Aull) | x) & kHighBits) & kHighBits;
}

// Per byte of eight: 0x80 where the byte is a blank, else 0.
inline std::uint64_t blankBytes(std::uint64_t word) {
    const std::uint64_t x = word ^ kBlanks;
    return ~((((x | kHighBits) - 0x0101010101010101ull) | x) & kHighBits) & kHighBits;
}

// Eight digit characters, the first in the lowest byte, as a number.
inline std::uint64_t eightDigits(std::uint64_t word) {
    word = ((word & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    word = ((word & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return ((word & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

// Eight bytes as a number, the first in the lowest byte.
inline std::uint64_t loadWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The sixteen bytes of a field of n characters right-aligned behind blanks,
// as two words: first the leading part, then the last eight characters.
// False, for no field of 1 to 16 characters.
inline bool rightAligned(const char* p, std::size_t n, std::uint64_t& first, std::uint64_t& last) {
    if (n == 0 || n > 16) return false;
    first = kBlanks;
    if (n >= 8) {
        last = loadWord(p + n - 8);
        if (n == 16)
            first = loadWord(p);
        else if (n > 8)
            first = (loadWord(p) << (8 * (16 - n))) | (kBlanks >> (8 * (n - 8)));
    } else if constexpr (std::endian::native == std::endian::little) {
        last = kBlanks;
        std::memcpy(reinterpret_cast<char*>(&last) + (8 - n), p, n);
    } else {
        char bytes[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        std::memcpy(bytes + (8 - n), p, n);
        last = loadWord(bytes);
    }
    return true;
}

// Sixteen bytes of blanks and then digits (or blanks only, 0) as a number,
// with 64-bit words only; false for anything else.
inline bool blanksThenDigitsPortable(std::uint64_t first, std::uint64_t last, std::uint64_t& value) {
    // Blanks read as zeros in front of the number; then every byte must be
    // a digit, and the blanks must all come before the digits: in each word
    // a run from the lowest byte, and in the last word only when the first
    // holds nothing else.
    const std::uint64_t firstBlanks = blankBytes(first), lastBlanks = blankBytes(last);
    first += firstBlanks >> 3;
    last += lastBlanks >> 3;
    if ((digitBytes(first) & digitBytes(last)) != kHighBits) return false;
    const std::uint64_t firstRun = (firstBlanks >> 7) * 0xFF, lastRun = (lastBlanks >> 7) * 0xFF;
    if (((firstRun & (firstRun + 1)) | (lastRun & (lastRun + 1))) != 0) return false;
    if (lastBlanks != 0 && firstBlanks != kHighBits) return false;
    value = eightDigits(first) * 100000000ull + eightDigits(last);
    return true;
}

#if defined(TAV_FIELDSCAN_SSE2)
// The same with SSE2 (every x86-64 has it): one compare per kind of byte
// over all sixteen, and the digits combined in pairs, fours and eights by
// multiply-adds.
// The sixteen bytes `first` then `last` as digit values, a blank as 0;
// false unless they are blanks and then digits to the end.
inline bool blanksThenDigitLanes(std::uint64_t first, std::uint64_t last, __m128i& d) {
    const __m128i v = _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    // Bytes of 0x80 and above compare as negative, so never as digits.
    const auto digits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)))));
    // Every byte one or the other, and the blanks a run from the first.
    if ((blanks | digits) != 0xFFFF || (blanks & (blanks + 1)) != 0) return false;
    d = _mm_and_si128(v, _mm_set1_epi8(0x0F));  // a blank becomes 0
    return true;
}

inline bool blanksThenDigitsVector(std::uint64_t first, std::uint64_t last, std::uint64_t& value) {
    __m128i d;
    if (!blanksThenDigitLanes(first, last, d)) return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), tens));
    __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    fours = _mm_packs_epi32(fours, fours);
    const __m128i eights = _mm_madd_epi16(fours, _mm_setr_epi16(10000, 1, 10000, 1, 0, 0, 0, 0));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    value = high * 100000000ull + low;
    return true;
}
#endif

// The sum of many fields of up to sixteen characters that hold blanks and
// then digits to their end, kept digit place by digit place: adding a field
// adds its sixteen digits (blanks as 0) to sixteen sums, and only the total
// weighs the places by their powers of ten, exactly. Much cheaper per field
// than reading each field as a number.
class DigitSums {
public:
    typedef UnsignedCount Total;

    // Adds the field of n characters; false, adding nothing, for any other
    // shape.
    bool add(const char* p, std::size_t n) {
        std::uint64_t first, last;
        if (!rightAligned(p, n, first, last)) return false;
#if defined(TAV_FIELDSCAN_SSE2)
        __m128i d;
        if (!blanksThenDigitLanes(first, last, d)) return false;
        high_ = _mm_add_epi16(high_, _mm_unpacklo_epi8(d, _mm_setzero_si128()));
        low_ = _mm_add_epi16(low_, _mm_unpackhi_epi8(d, _mm_setzero_si128()));
        if (++pending_ >= kFlushAfter) flush();
#else
        std::uint64_t value;
        if (!blanksThenDigitsPortable(first, last, value)) return false;
        total_ += value;
#endif
        return true;
    }

    // As many fields as one block takes: the sums of a block are kept a byte
    // per place first, and 28 nines fit a byte.
    static constexpr std::size_t kBlockFields = 28;

    // Adds the fields of `width` characters (1 to 16) that fieldAt(0) to
    // fieldAt(n - 1) point to, n at most kBlockFields, reading the sixteen
    // bytes that end where each field ends: those in front of a field must
    // be there to read, and count for nothing. True when every field holds
    // blanks and then digits; false, adding nothing, when any holds
    // something else. Cheaper per field than add(): no branch and no
    // reading of the shape per field, only once per block.
    template <std::size_t width, typename FieldAt>
    bool addBlock(FieldAt fieldAt, std::size_t n) {
        static constexpr std::uint8_t kAll[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        return addBlock<width>(
            fieldAt, [](std::size_t) { return kAll; }, n);
    }

    // The same, adding only the fields whose takenAt(i) points to sixteen
    // bytes of 0xFF (the others to sixteen bytes of 0): every field of the
    // block must still have the shape, taken or not, for the block to be
    // added.
    template <std::size_t width, typename FieldAt, typename TakenAt>
    bool addBlock(FieldAt fieldAt, TakenAt takenAt, std::size_t n) {
        static_assert(width >= 1 && width <= 16);
#if defined(TAV_FIELDSCAN_SSE2)
        // 0xFF over the field's characters, the last `width` lanes.
        static constexpr std::uint8_t kLanes[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + width));
        const __m128i blank = _mm_set1_epi8(' ');
        const __m128i zero = _mm_setzero_si128();
        const __m128i nine = _mm_set1_epi8(9);
        __m128i sums = zero;                 // a byte per place
        __m128i shaped = _mm_set1_epi8(-1);  // lanes that were a digit or a blank in every field
        __m128i blankAfterDigit = zero;      // lanes whose blank followed a digit in some field
        for (std::size_t i = 0; i < n; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fieldAt(i) + width - 16));
            const __m128i value = _mm_sub_epi8(v, _mm_set1_epi8('0'));
            // Digits are the bytes whose value, taken unsigned, is 9 at
            // most; the bytes in front are none.
            const __m128i isDigit = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(value, nine), value), field);
            const __m128i isBlank = _mm_cmpeq_epi8(v, blank);
            shaped = _mm_and_si128(shaped, _mm_or_si128(isDigit, isBlank));
            blankAfterDigit = _mm_or_si128(blankAfterDigit, _mm_and_si128(isDigit, _mm_srli_si128(isBlank, 1)));
            sums = _mm_add_epi8(sums, _mm_and_si128(_mm_and_si128(value, isDigit),
                                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(takenAt(i)))));
        }
        // Whatever the bytes in front held, they pass.
        shaped = _mm_or_si128(shaped, _mm_andnot_si128(field, _mm_set1_epi8(-1)));
        if (_mm_movemask_epi8(_mm_andnot_si128(blankAfterDigit, shaped)) != 0xFFFF) return false;
        high_ = _mm_add_epi16(high_, _mm_unpacklo_epi8(sums, zero));
        low_ = _mm_add_epi16(low_, _mm_unpackhi_epi8(sums, zero));
        pending_ += static_cast<unsigned>(n);
        if (pending_ >= kFlushAfter) flush();
        return true;
#else
        // The field's bytes in each of the two words; those in front read
        // as blanks.
        constexpr std::uint64_t firstField = width > 8 ? ~0ull << (8 * (16 - width)) : 0;
        constexpr std::uint64_t lastField = width >= 8 ? ~0ull : ~0ull << (8 * (8 - width));
        std::uint64_t firstSums = 0, lastSums = 0;  // a byte per place
        // Per byte: a digit or a blank in every field.
        std::uint64_t shaped = kHighBits, lastShaped = kHighBits;
        std::uint64_t blankAfterDigit = 0;  // a digit followed by a blank in some field
        for (std::size_t i = 0; i < n; ++i) {
            const char* end = fieldAt(i) + width;
            std::uint64_t first = kBlanks;
            if constexpr (width > 8) first = (loadWord(end - 16) & firstField) | (kBlanks & ~firstField);
            const std::uint64_t last = (loadWord(end - 8) & lastField) | (kBlanks & ~lastField);
            const std::uint64_t firstDigits = digitBytes(first), lastDigits = digitBytes(last);
            const std::uint64_t firstBlanks = blankBytes(first), lastBlanks = blankBytes(last);
            shaped &= firstDigits | firstBlanks;
            lastShaped &= lastDigits | lastBlanks;
            // A byte's follower is the next byte up, the last of the first
            // word followed by the first of the last.
            blankAfterDigit |=
                (firstDigits & ((firstBlanks >> 8) | (lastBlanks << 56))) | (lastDigits & (lastBlanks >> 8));
            // A blank's low four bits are 0, a digit's its value.
            const std::uint64_t taken = loadWord(reinterpret_cast<const char*>(takenAt(i)));
            firstSums += first & 0x0F0F0F0F0F0F0F0Full & taken;
            lastSums += last & 0x0F0F0F0F0F0F0F0Full & taken;
        }
        if ((shaped & lastShaped) != kHighBits || blankAfterDigit != 0) return false;
        for (std::size_t k = 0; k < 8; ++k) {
            places_[k] += (firstSums >> (8 * k)) & 0xFF;
            places_[8 + k] += (lastSums >> (8 * k)) & 0xFF;
        }
        return true;
#endif
    }

    // The sum of the fields added.
    Total total() {
#if defined(TAV_FIELDSCAN_SSE2)
        flush();
#endif
        Total total = 0;
        for (const std::uint64_t place : places_) total = total * 10 + place;
#if defined(TAV_FIELDSCAN_SSE2)
        return total;
#else
        return total + total_;
#endif
    }

private:
    friend class EntryBlocks;
#if defined(TAV_FIELDSCAN_SSE2)
    // Each 16-bit sum holds 7,281 nines: moved on well before, a block
    // late at most.
    static constexpr unsigned kFlushAfter = 7000;
    static_assert(kFlushAfter + kBlockFields <= 65535 / 9);
    void flush() {
        alignas(16) std::uint16_t sums[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), high_);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums + 8), low_);
        for (std::size_t i = 0; i < 16; ++i) places_[i] += sums[i];
        high_ = low_ = _mm_setzero_si128();
        pending_ = 0;
    }
    __m128i high_ = _mm_setzero_si128();  // the first eight places, most significant first
    __m128i low_ = _mm_setzero_si128();   // the last eight
    unsigned pending_ = 0;
#else
    Total total_ = 0;  // the fields added one at a time
#endif
    std::uint64_t places_[16] = {};  // the sums of the places, most significant first
};

// A field of n characters, up to sixteen, that holds blanks and then digits
// to its end (or blanks only, which read as 0).
inline bool rightAlignedDigits(const char* p, std::size_t n, long& value) {
    if constexpr (sizeof(long) < 8) {
        return false;
    } else {
        std::uint64_t first, last;
        if (!rightAligned(p, n, first, last)) return false;
        std::uint64_t digits;
#if defined(TAV_FIELDSCAN_SSE2)
        if (!blanksThenDigitsVector(first, last, digits)) return false;
#else
        if (!blanksThenDigitsPortable(first, last, digits)) return false;
#endif
        value = static_cast<long>(digits);
        return true;
    }
}

// Of a date field whose first eight characters are digits, YYYYMMDD, with a
// year from 100 on: a number that orders such fields as their dates are
// ordered, or 0 for every other shape (a year below 100 reads as 1900 plus
// that year). A text that is no calendar day orders among the others by its
// digits, so that only a date at or after a threshold needs reading whole.
inline std::uint64_t dateOrder(const char* p) {
    const std::uint64_t word = loadWord(p);
    if (digitBytes(word) != kHighBits || (word & 0xFFFF) == 0x3030) return 0;
    return __builtin_bswap64(word);
}

// Whether a date field's first eight characters are digits, YYYYMMDD, with
// a year from 100 on, ordered before `sinceOrder` (a dateOrder, not 0):
// dateOrder(p) != 0 && dateOrder(p) < sinceOrder, with no branch.
inline bool earlierDate(const char* p, std::uint64_t sinceOrder) {
    const std::uint64_t word = loadWord(p);
    // No byte below '0' (it borrows: its high bit is set), none above '9'
    // (adding 0x46 sets its high bit) and none with its high bit set: with
    // every byte below 0x80 nothing carries from one byte to the next, and
    // a borrow starts only at a byte already caught.
    const bool digits = (((word - 0x3030303030303030ull) | (word + 0x4646464646464646ull) | word) & kHighBits) == 0;
    // Years from 100 on: from "01000000" on, as the orders go.
    constexpr std::uint64_t kYear100 = 0x3031303030303030ull;
    return digits & (__builtin_bswap64(word) - kYear100 < sinceOrder - kYear100);
}

// A date field whose first eight characters are digits, YYYYMMDD, or
// blanks (no date: the general reading gives year, month and day 0).
inline bool eightDigitDate(const char* p, CalDate& out) {
    const std::uint64_t word = loadWord(p);
    if (word == kBlanks) {
        out = CalDate();
        return true;
    }
    if (digitBytes(word) != kHighBits) return false;
    // Neighbouring digits paired: the bytes 0, 2, 4 and 6 hold the
    // century, the year in it, the month and the day.
    const std::uint64_t digits = word & 0x0F0F0F0F0F0F0F0Full;
    const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
    out = CalDate(static_cast<int>(pairs >> 48), static_cast<int>((pairs >> 32) & 0xFF),
                  static_cast<int>((pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF)));
    return true;
}

// Day-of-threshold keys and the blocks of a directory table's records that a
// one-pass walk takes.

// Whether eight characters are digits, YYYYMMDD, that the calendar has for
// certain: a year from 100 on, a month 01 to 12 and a day 01 to 28.
inline bool plainDay(const char* p) {
    const std::uint64_t word = loadWord(p);
    if (digitBytes(word) != kHighBits) return false;
    const std::uint64_t digits = word & 0x0F0F0F0F0F0F0F0Full;
    const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
    const std::uint64_t century = pairs & 0xFF, month = (pairs >> 32) & 0xFF, day = pairs >> 48;
    return century != 0 && month - 1 < 12 && day - 1 < 28;
}

// The records of a directory table a block at a time, every byte read once
// where it lies: whether a record is a counted entry (its byte at typeAt is
// '1'), whether its DATE (eight characters at dateAt) may be on or after a
// threshold, and its SIZE (`width` characters from sizeAt) added to digit
// sums when it is counted. The shapes are checked once a block, not once a
// record: a block is taken only when every record's DATE is eight digits or
// eight blanks and every SIZE is blanks and then digits (or blanks only),
// counted or not; any other block is taken not at all, for the caller to
// read it record by record.
class EntryBlocks {
public:
    static constexpr std::size_t kBlockRecords = DigitSums::kBlockFields;

    struct Facts {
        std::uint32_t entries = 0;  // records counted
        // Bit n - 1 - k, of a block of n records: record k is counted and
        // its DATE needs reading whole. A
        // counted record not marked is not new: its DATE is eight blanks, or
        // eight digits (a year from 100 on) ordered before the threshold,
        // or, when the threshold is of the year 2000 or later, eight digits
        // of a year below 100 (1900 to 1999).
        std::uint32_t later = 0;
    };

    // Whether this processor runs the wide kernel (four records a step).
    static bool wideAvailable() {
#if defined(TAV_FIELDSCAN_AVX2)
        static const bool available = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return available;
#else
        return false;
#endif
    }

    // sinceOrder: the threshold as dateOrder gives it (not 0). wide: the
    // wide kernel, where the processor has it; both give the same facts.
    EntryBlocks(std::size_t typeAt, std::size_t dateAt, std::size_t sizeAt, std::uint64_t sinceOrder,
                bool wide = wideAvailable())
        : typeAt_(typeAt),
          dateAt_(dateAt),
          sizeAt_(sizeAt),
          offset_(sinceOrder >= kYear2000 ? 0 : kYear100 - 1),
          sinceKey_(sinceOrder - offset_),
          wide_(wide && wideAvailable()) {}

    // Takes the n records (at most kBlockRecords) from `block`, `length`
    // bytes apart, reading the sixteen bytes that end where each SIZE ends:
    // those in front of a SIZE must be there to read, and count for nothing.
    // False, taking nothing, when any record has another shape.
    template <std::size_t width>
    bool take(const char* block, std::size_t length, std::size_t n, Facts& facts) {
#if defined(TAV_FIELDSCAN_AVX2)
        if (wide_) return takeWide<width>(block, length, n, facts);
#endif
        return takeNarrow<width>(block, length, n, facts);
    }

    // The sums, to which the caller adds the SIZE of the records it reads
    // one by one.
    DigitSums& sums() { return sums_; }

private:
    template <std::size_t width>
    [[gnu::noinline]] bool takeNarrow(const char* block, std::size_t length, std::size_t n, Facts& facts) {
        static_assert(width >= 1 && width <= 16);
        std::uint64_t entries = 0;
        std::uint32_t later = 0;
#if defined(TAV_FIELDSCAN_SSE2)
        // Per byte place of SIZE over the block: the highest byte, the
        // lowest, the lowest less 0x21 (a blank wraps to 0xFF) and whether a
        // blank followed a digit; per place of DATE, the highest and lowest.
        // The highest and lowest are taken as the compiler's vectors, which
        // it keeps in place (with the intrinsics it copies them every time).
        Bytes high = {}, low = ~high, gap = low, dateHigh = high, dateLow = low;
        Bytes order = {};
        Bytes sums = {};  // a byte per place
        const std::uint64_t offset = offset_, sinceKey = sinceKey_;
        const std::size_t typeAt = typeAt_, dateAt = dateAt_, sizeEnd = sizeAt_ + width;
        for (const char* const end = block + n * length; block != end; block += length) {
            // The records are first touched here: a window mapped where the
            // system's cache holds the file is asked for a few pages ahead,
            // as the processor's own prefetching stops at the end of each
            // page.
            __builtin_prefetch(block + kAhead);
            const auto t = static_cast<unsigned char>(block[typeAt]);
            const std::uint64_t counted = kTypes.counted[t];
            entries -= counted;  // ~0 is -1
            const std::uint64_t word = loadWord(block + dateAt);
            // Eight blanks are no later than any threshold from the year 2000
            // on, and wrap below the offset before it; checked as zeros.
            const std::uint64_t digits = word == kBlanks ? kZeros : word;
            const auto d = reinterpret_cast<Bytes>(_mm_set_epi64x(0, static_cast<long long>(digits)));
            dateHigh = dateHigh > d ? dateHigh : d;
            dateLow = dateLow < d ? dateLow : d;
            // Bit n - 1 - k for record k.
            const std::uint64_t key = (__builtin_bswap64(word) - offset) & counted;
            later = later * 2 + (key >= sinceKey ? 1u : 0u);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + sizeEnd - 16));
            const auto bytes = reinterpret_cast<Bytes>(v);
            const Bytes u = bytes - 0x21;
            high = high > bytes ? high : bytes;
            low = low < bytes ? low : bytes;
            gap = gap < u ? gap : u;
            // A blank (0xFF less 0x21) after a digit (0x0F to 0x18): the only
            // pair whose second exceeds the first by more than 10.
            const auto lessed = reinterpret_cast<__m128i>(u);
            order |= reinterpret_cast<Bytes>(
                _mm_subs_epu8(_mm_srli_si128(lessed, 1), _mm_adds_epu8(lessed, _mm_set1_epi8(10))));
            // A blank's low four bits are 0, a digit's its value.
            sums += bytes & kTypes.digits[t];
        }
        if (!settle<width>(high, low, gap, order, sums, dateHigh, dateLow, n)) return false;
#else
        std::uint64_t total = 0;
        const char* type = block + typeAt_;
        const char* date = block + dateAt_;
        const char* size = block + sizeAt_ + width;  // where SIZE ends
        for (std::size_t k = 0; k < n; ++k, type += length, date += length, size += length) {
            const bool counted = *type == '1';
            entries += counted ? 1 : 0;
            std::uint64_t word = loadWord(date);
            if (word == kBlanks)
                word = kZeros;
            else if (digitBytes(word) != kHighBits)
                return false;
            later = later * 2 + (counted && __builtin_bswap64(word) - offset_ >= sinceKey_ ? 1u : 0u);
            std::uint64_t first, last, value;
            if (!rightAligned(size - width, width, first, last) || !blanksThenDigitsPortable(first, last, value))
                return false;
            if (counted) total += value;
        }
        sums_.total_ += total;
#endif
        facts.entries = static_cast<std::uint32_t>(entries);
        facts.later = later;
        return true;
    }

#if defined(TAV_FIELDSCAN_SSE2)
    typedef std::uint8_t Bytes __attribute__((vector_size(16)));

    // The end of a block: true when its shapes pass, and then its SIZE sums
    // are added. SIZE: every byte from 0x20 to 0x39 and none from 0x21 to
    // 0x2F, no blank after a digit; whatever the bytes in front held, they
    // pass. DATE: every byte a digit (eight blanks were taken as zeros).
    template <std::size_t width>
    [[gnu::always_inline]] bool settle(Bytes high, Bytes low, Bytes gap, Bytes order, Bytes sums, Bytes dateHigh,
                                       Bytes dateLow, std::size_t n) {
        const auto atLeast = [](Bytes x, std::uint8_t floor) { return reinterpret_cast<__m128i>(x >= floor); };
        const auto atMost = [](Bytes x, std::uint8_t ceiling) { return reinterpret_cast<__m128i>(x <= ceiling); };
        const __m128i field = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFieldLanes + width));
        const __m128i shaped = _mm_and_si128(_mm_and_si128(atMost(high, '9'), atLeast(low, ' ')),
                                             _mm_and_si128(atLeast(gap, 0x0F), reinterpret_cast<__m128i>(order == 0)));
        const __m128i dated = _mm_and_si128(atMost(dateHigh, '9'), atLeast(dateLow, '0'));
        if (_mm_movemask_epi8(_mm_or_si128(shaped, _mm_andnot_si128(field, _mm_set1_epi8(-1)))) != 0xFFFF ||
            (_mm_movemask_epi8(dated) & 0xFF) != 0xFF)
            return false;
        const __m128i places = _mm_and_si128(reinterpret_cast<__m128i>(sums), field);
        sums_.high_ = _mm_add_epi16(sums_.high_, _mm_unpacklo_epi8(places, _mm_setzero_si128()));
        sums_.low_ = _mm_add_epi16(sums_.low_, _mm_unpackhi_epi8(places, _mm_setzero_si128()));
        sums_.pending_ += static_cast<unsigned>(n);
        if (sums_.pending_ >= DigitSums::kFlushAfter) sums_.flush();
        return true;
    }
#endif

#if defined(TAV_FIELDSCAN_AVX2)
    // The SIZE bytes of a block, two records' sixteen bytes a register, kept
    // as the narrow kernel keeps them: per byte place the highest, the
    // lowest, the lowest less 0x21, whether a blank followed a digit, and the
    // sums of the counted records' digits.
    struct WideSizes {
        __m256i high, low, gap, order, sums;
        // Adds the two halves of v; digits: the halves' masks of the low
        // four bits, of the counted records' halves (kPairDigits).
        [[gnu::always_inline, gnu::target("avx2")]] void add(__m256i v, const std::uint8_t* digits) {
            const __m256i u = _mm256_sub_epi8(v, _mm256_set1_epi8(0x21));
            high = _mm256_max_epu8(high, v);
            low = _mm256_min_epu8(low, v);
            gap = _mm256_min_epu8(gap, u);
            order = _mm256_or_si256(
                order, _mm256_subs_epu8(_mm256_srli_si256(u, 1), _mm256_adds_epu8(u, _mm256_set1_epi8(10))));
            sums =
                _mm256_add_epi8(sums, _mm256_and_si256(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(digits))));
        }
    };

    // The same block four records a step: the SIZE of two records in the
    // two halves of one 256-bit register, the DATE of four in the four
    // 64-bit lanes of another. A record's type is kept as a bit, so that
    // the block's count of entries is the count of its bits, and the bits
    // of the DATEs on or after the threshold are those of counted records.
    // The records left over after the last four are taken one at a time,
    // with the same sums.
    template <std::size_t width>
    [[gnu::noinline, gnu::target("avx2,popcnt")]] bool takeWide(const char* block, std::size_t length, std::size_t n,
                                                                Facts& facts) {
        static_assert(width >= 1 && width <= 16);
        const __m256i ones = _mm256_set1_epi8(-1);
        const __m256i blanks = _mm256_set1_epi64x(static_cast<long long>(kBlanks));
        const __m256i blankToZero = _mm256_set1_epi8(0x10);  // ' ' ^ '0'
        // Each DATE byte-swapped so that its first character is highest.
        const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                              0, 15, 14, 13, 12, 11, 10, 9, 8);
        // The keys are compared as signed numbers: the top bit flipped on
        // both sides orders them as unsigned.
        constexpr std::uint64_t kTop = 1ull << 63;
        const __m256i lift = _mm256_set1_epi64x(static_cast<long long>(offset_ - kTop));
        const __m256i since = _mm256_set1_epi64x(static_cast<long long>(sinceKey_ ^ kTop));
        WideSizes sizes{_mm256_setzero_si256(), ones, ones, _mm256_setzero_si256(), _mm256_setzero_si256()};
        __m256i dateHigh = _mm256_setzero_si256(), dateLow = ones;
        std::uint32_t counted = 0;  // bit n - 1 - k: record k is counted
        std::uint32_t later = 0;    // bit n - 1 - k: record k's DATE is on or after the threshold
        const std::size_t typeAt = typeAt_, dateAt = dateAt_, sizeEnd = sizeAt_ + width;
        const auto sizeOf = [sizeEnd](const char* record) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + sizeEnd - 16));
        };
        const auto bit = [typeAt](const char* record) {
            return static_cast<std::uint32_t>(kTypes.bit[static_cast<unsigned char>(record[typeAt])]);
        };
        const char* record = block;
        for (const char* const end = block + (n & ~std::size_t{3}) * length; record != end; record += 4 * length) {
            const char* const b = record + length;
            const char* const c = b + length;
            const char* const d = c + length;
            __builtin_prefetch(record + kAhead);
            __builtin_prefetch(b + kAhead);
            __builtin_prefetch(c + kAhead);
            __builtin_prefetch(d + kAhead);
            const std::uint32_t ab = bit(record) * 2 + bit(b), cd = bit(c) * 2 + bit(d);
            counted = counted * 16 + ab * 4 + cd;
            // SIZE, two records a register.
            sizes.add(_mm256_set_m128i(sizeOf(b), sizeOf(record)), kPairDigits[ab]);
            sizes.add(_mm256_set_m128i(sizeOf(d), sizeOf(c)), kPairDigits[cd]);
            // DATE, four records a register, the first record highest.
            const __m256i dates = _mm256_set_epi64x(
                static_cast<long long>(loadWord(record + dateAt)), static_cast<long long>(loadWord(b + dateAt)),
                static_cast<long long>(loadWord(c + dateAt)), static_cast<long long>(loadWord(d + dateAt)));
            const __m256i digits =
                _mm256_xor_si256(dates, _mm256_and_si256(_mm256_cmpeq_epi64(dates, blanks), blankToZero));
            dateHigh = _mm256_max_epu8(dateHigh, digits);
            dateLow = _mm256_min_epu8(dateLow, digits);
            const __m256i keys = _mm256_sub_epi64(_mm256_shuffle_epi8(dates, swap), lift);
            const auto earlier =
                static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(since, keys))));
            later = later * 16 + (earlier ^ 0xF);
        }
        for (const char* const end = block + n * length; record != end; record += length) {
            __builtin_prefetch(record + kAhead);
            const std::uint32_t one = bit(record);
            counted = counted * 2 + one;
            // Both halves hold the record: the ranges are as of one record,
            // and only the first half is summed.
            sizes.add(_mm256_broadcastsi128_si256(sizeOf(record)), kPairDigits[one * 2]);
            const std::uint64_t word = loadWord(record + dateAt);
            const __m256i digits = _mm256_set1_epi64x(static_cast<long long>(word == kBlanks ? kZeros : word));
            dateHigh = _mm256_max_epu8(dateHigh, digits);
            dateLow = _mm256_min_epu8(dateLow, digits);
            later = later * 2 + (__builtin_bswap64(word) - offset_ >= sinceKey_ ? 1u : 0u);
        }
        // The halves and lanes folded into one of each.
#define TAV_FOLD(x, how) how(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1))
        const __m128i dateHigh2 = TAV_FOLD(dateHigh, _mm_max_epu8), dateLow2 = TAV_FOLD(dateLow, _mm_min_epu8);
        if (!settle<width>(Bytes(TAV_FOLD(sizes.high, _mm_max_epu8)), Bytes(TAV_FOLD(sizes.low, _mm_min_epu8)),
                           Bytes(TAV_FOLD(sizes.gap, _mm_min_epu8)), Bytes(TAV_FOLD(sizes.order, _mm_or_si128)),
                           Bytes(TAV_FOLD(sizes.sums, _mm_add_epi8)),
                           Bytes(_mm_max_epu8(dateHigh2, _mm_unpackhi_epi64(dateHigh2, dateHigh2))),
                           Bytes(_mm_min_epu8(dateLow2, _mm_unpackhi_epi64(dateLow2, dateLow2))), n))
            return false;
#undef TAV_FOLD
        facts.entries = static_cast<std::uint32_t>(__builtin_popcount(counted));
        facts.later = later & counted;
        return true;
    }
#endif

    static constexpr std::uint64_t kZeros = 0x3030303030303030ull;
    // "01000000" and "20000000" as dateOrder orders them.
    static constexpr std::uint64_t kYear100 = 0x3031303030303030ull;
    static constexpr std::uint64_t kYear2000 = 0x3230303030303030ull;
    // How far ahead of the walk the records are asked for, in bytes.
    static constexpr std::size_t kAhead = 4096;

#if defined(TAV_FIELDSCAN_SSE2)
    // Per value of the type byte: all ones for a counted entry, the low
    // four bits of every byte of SIZE for a counted entry (else none), and
    // 1 for a counted entry; one table, so that one register finds all.
    struct TypeMasks {
        Bytes digits[256];
        std::uint64_t counted[256];
        std::uint8_t bit[256];
    };
    static constexpr TypeMasks kTypes = [] {
        TypeMasks masks{};
        constexpr auto counted = static_cast<unsigned char>('1');
        masks.digits[counted] = Bytes{} + 0x0F;
        masks.counted[counted] = ~0ull;
        masks.bit[counted] = 1;
        return masks;
    }();
    // For two records' SIZE in the halves of a register, by their bits
    // (the first record's times two, plus the second's): the low four bits
    // of every byte of a counted record's half.
    alignas(32) static constexpr std::uint8_t kPairDigits[4][32] = {
        {},
        {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
         0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
        {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
        {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
         0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
    };
    // 0xFF over the field's characters, the last `width` lanes.
    static constexpr std::uint8_t kFieldLanes[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                     0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

    std::size_t typeAt_, dateAt_, sizeAt_;
    // A DATE's eight characters, byte-swapped so that the first is highest,
    // less offset_, are at or after the threshold when at least sinceKey_
    // (wrapping below offset_: a year below 100, or blanks, always is).
    std::uint64_t offset_, sinceKey_;
    bool wide_;
    DigitSums sums_;
};

}  // namespace portable or sse2
}  // namespace fieldscan
