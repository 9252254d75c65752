// The 128-bit integer class of the machines without a built-in one, against
// the built-in one where the compiler has it.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/count.h"
#include "base/wideint.h"

#if defined(__SIZEOF_INT128__)
namespace {

// The compiler's own 128-bit types are the reference. __extension__ keeps pedantic warnings quiet
// about them.
__extension__ typedef __int128 Signed;
__extension__ typedef unsigned __int128 Unsigned;

// Rebuilds a WideInt as the built-in type from its high and low 64-bit halves. The signed result
// is assembled in the unsigned type and only then converted, so the shift into the top bit is done
// on unsigned bits.
Signed builtIn(WideInt<true> value) {
    return static_cast<Signed>((static_cast<Unsigned>(value.high()) << 64) | value.low());
}
Unsigned builtIn(WideInt<false> value) { return (static_cast<Unsigned>(value.high()) << 64) | value.low(); }
// Goes the other way using WideInt's own shift and bitwise or, so those operators take part in
// every value under test.
template <bool S>
WideInt<S> wide(Unsigned value) {
    return (WideInt<S>(static_cast<std::uint64_t>(value >> 64)) << 64) | WideInt<S>(static_cast<std::uint64_t>(value));
}

TEST(WideInt, ArithmeticIsThatOfTheBuiltInInteger) {
    // Fixed edge values: the 32, 64 and 128-bit boundaries, the sign bit alone, the largest signed
    // value and values near all-ones.
    std::vector<Unsigned> values = {0,
                                    1,
                                    2,
                                    9,
                                    10,
                                    0xFFFFFFFF,
                                    0x100000000,
                                    UINT64_MAX,
                                    Unsigned(UINT64_MAX) + 1,
                                    Unsigned(1) << 127,
                                    (Unsigned(1) << 127) - 1,
                                    ~Unsigned(0),
                                    ~Unsigned(0) - 9};
    // A fixed seed gives the same 300 random values every run, so any failure repeats.
    std::uint64_t seed = 99;
    const auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed;
    };
    for (int i = 0; i < 300; ++i) {
        // Shifting a random 128-bit value right by 0 to 127 spreads the magnitudes over every
        // width. Half of them are then negated to reach negative signed values.
        const int bits = static_cast<int>(next() % 128);
        Unsigned value = (static_cast<Unsigned>(next()) << 64) | next();
        value >>= bits;
        values.push_back(next() % 2 ? value : Unsigned(0) - value);
    }
    for (const Unsigned x : values) {
        const WideInt<true> a = wide<true>(x);
        const WideInt<false> ua = wide<false>(x);
        const auto sa = static_cast<Signed>(x);
        // Negation wraps as the unsigned one does (the built-in's -sa overflows
        // for the smallest value).
        ASSERT_TRUE(builtIn(-a) == static_cast<Signed>(Unsigned(0) - x));
        ASSERT_TRUE(builtIn(~a) == ~sa);
        for (const int n : {0, 1, 7, 63, 64, 65, 100, 127}) {
            // The left shift is done on the unsigned x so it cannot overflow. Right shifts are
            // compared against signed and unsigned shifts, so the signed class must fill with the
            // sign bit and the unsigned class with zeros.
            ASSERT_TRUE(builtIn(a << n) == static_cast<Signed>(x << n)) << n;
            ASSERT_TRUE(builtIn(a >> n) == sa >> n) << n;
            ASSERT_TRUE(builtIn(ua >> n) == x >> n) << n;
        }
        // Narrowing must keep the low bits, as the built-in cast does.
        ASSERT_EQ(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(x));
        ASSERT_EQ(static_cast<int>(a), static_cast<int>(x));
        // Pairing each value with every seventh one keeps the work down: 313 values against 45
        // each.
        for (std::size_t k = 0; k < values.size(); k += 7) {
            const Unsigned y = values[k];
            const WideInt<true> b = wide<true>(y);
            const WideInt<false> ub = wide<false>(y);
            const auto sb = static_cast<Signed>(y);
            ASSERT_TRUE(builtIn(a + b) == static_cast<Signed>(x + y));
            ASSERT_TRUE(builtIn(a - b) == static_cast<Signed>(x - y));
            ASSERT_TRUE(builtIn(a * b) == static_cast<Signed>(x * y));
            ASSERT_TRUE(builtIn(a ^ b) == (sa ^ sb));
            ASSERT_TRUE(builtIn(a & b) == (sa & sb));
            ASSERT_TRUE(builtIn(a | b) == (sa | sb));
            ASSERT_EQ(a < b, sa < sb);
            ASSERT_EQ(a == b, sa == sb);
            ASSERT_EQ(ua < ub, x < y);
            ASSERT_EQ(ua >= ub, x >= y);
            // Division by zero is left out for both classes.
            if (y != 0) {
                ASSERT_TRUE(builtIn(ua / ub) == x / y);
                ASSERT_TRUE(builtIn(ua % ub) == x % y);
                // The one quotient outside the range is left out.
                if (!(sb == -1 && sa == static_cast<Signed>(Unsigned(1) << 127))) {
                    ASSERT_TRUE(builtIn(a / b) == sa / sb);
                    ASSERT_TRUE(builtIn(a % b) == sa % sb);
                }
            }
        }
    }
}

TEST(WideInt, ConvertsAsTheBuiltInInteger) {
    // Negative 64-bit values must sign-extend in both classes, so -1 becomes all ones in the
    // unsigned one.
    for (const std::int64_t n : std::initializer_list<std::int64_t>{0, 1, -1, 42, -42, INT64_MIN, INT64_MAX}) {
        EXPECT_TRUE(builtIn(WideInt<true>(n)) == Signed(n)) << n;
        EXPECT_TRUE(builtIn(WideInt<false>(n)) == static_cast<Unsigned>(Signed(n))) << n;
    }
    // UINT64_MAX must stay positive in the signed class and not be taken as -1.
    EXPECT_TRUE(builtIn(WideInt<true>(UINT64_MAX)) == Signed(UINT64_MAX));
    // The cases check that truncation goes toward zero (-1.5 gives -1) and cover values past 64
    // bits, such as 1e19, and past 100 bits, such as 3e30, in both directions of the conversion.
    for (const double d : {0.0, 1.0, -1.5, 1e19, -1e19, 99999999999999999999.0, 3.0e30, -3.0e30}) {
        EXPECT_TRUE(builtIn(WideInt<true>(d)) == static_cast<Signed>(d)) << d;
        EXPECT_EQ(static_cast<double>(WideInt<true>(d)), static_cast<double>(static_cast<Signed>(d))) << d;
    }
    // The count's text, from the class as from the built-in integer.
    constexpr WideInt<true> kMagnitude = WideInt<true>{10'000'000'000} * WideInt<true>{10'000'000'000} - 1;
    EXPECT_TRUE(builtIn(kMagnitude) == kCountedMagnitude);
}

}  // namespace
#endif
