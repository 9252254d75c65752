#pragma once
// A 128-bit integer in two's complement, signed or not, for the machines
// whose compiler has none (32-bit ARM): the arithmetic, shifts, bitwise
// operations and comparisons of the built-in one, conversions from every
// integer type (implicit) and to them and to and from double (explicit).
// Division works bit by bit: it is for writing a count's digits, not for
// counting.

#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

template <bool Signed>
class WideInt {
public:
    constexpr WideInt() = default;
    template <std::integral T>
    constexpr WideInt(T value)  // implicit, as the built-in type converts
        : low_(static_cast<std::uint64_t>(value)), high_(0) {
        if constexpr (std::is_signed_v<T>) high_ = value < 0 ? ~std::uint64_t{0} : 0;
    }
    template <bool OtherSigned>
    explicit constexpr WideInt(WideInt<OtherSigned> other) : low_(other.low()), high_(other.high()) {}
    // Truncated toward zero, as the built-in conversion; no finite value of
    // the range is asked of it.
    explicit constexpr WideInt(double value) {
        const bool negative = value < 0;
        const double magnitude = negative ? -value : value;
        constexpr double kTwo64 = 18446744073709551616.0;
        high_ = static_cast<std::uint64_t>(magnitude / kTwo64);
        low_ = static_cast<std::uint64_t>(magnitude - static_cast<double>(high_) * kTwo64);
        if (negative) *this = -*this;
    }

    template <std::integral T>
    explicit constexpr operator T() const {
        return static_cast<T>(low_);
    }
    explicit constexpr operator double() const {
        if (negative()) return -static_cast<double>(-*this);
        return static_cast<double>(high_) * 18446744073709551616.0 + static_cast<double>(low_);
    }

    constexpr std::uint64_t low() const { return low_; }
    constexpr std::uint64_t high() const { return high_; }

    friend constexpr WideInt operator+(WideInt a, WideInt b) {
        WideInt sum;
        sum.low_ = a.low_ + b.low_;
        sum.high_ = a.high_ + b.high_ + (sum.low_ < a.low_ ? 1 : 0);
        return sum;
    }
    friend constexpr WideInt operator-(WideInt a, WideInt b) {
        WideInt difference;
        difference.low_ = a.low_ - b.low_;
        difference.high_ = a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0);
        return difference;
    }
    constexpr WideInt operator-() const { return WideInt() - *this; }
    constexpr WideInt operator~() const { return parts(~low_, ~high_); }
    friend constexpr WideInt operator*(WideInt a, WideInt b) {
        // The low words' whole product in 32-bit halves, the rest as far as
        // it reaches the high word.
        const std::uint64_t a0 = a.low_ & 0xFFFFFFFF, a1 = a.low_ >> 32;
        const std::uint64_t b0 = b.low_ & 0xFFFFFFFF, b1 = b.low_ >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
        const std::uint64_t low = (middle << 32) | (p00 & 0xFFFFFFFF);
        const std::uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
        return parts(low, high + a.low_ * b.high_ + a.high_ * b.low_);
    }
    friend constexpr WideInt operator/(WideInt a, WideInt b) { return divide(a, b, false); }
    friend constexpr WideInt operator%(WideInt a, WideInt b) { return divide(a, b, true); }
    friend constexpr WideInt operator&(WideInt a, WideInt b) { return parts(a.low_ & b.low_, a.high_ & b.high_); }
    friend constexpr WideInt operator|(WideInt a, WideInt b) { return parts(a.low_ | b.low_, a.high_ | b.high_); }
    friend constexpr WideInt operator^(WideInt a, WideInt b) { return parts(a.low_ ^ b.low_, a.high_ ^ b.high_); }
    constexpr WideInt operator<<(int n) const {
        if (n == 0) return *this;
        if (n >= 64) return parts(0, low_ << (n - 64));
        return parts(low_ << n, (high_ << n) | (low_ >> (64 - n)));
    }
    // Arithmetic for a signed integer: the sign fills the top.
    constexpr WideInt operator>>(int n) const {
        const std::uint64_t fill = negative() ? ~std::uint64_t{0} : 0;
        if (n == 0) return *this;
        if (n >= 64) return parts(n == 64 ? high_ : (high_ >> (n - 64)) | (fill << (128 - n)), fill);
        return parts((low_ >> n) | (high_ << (64 - n)), (high_ >> n) | (fill << (64 - n)));
    }

    friend constexpr bool operator==(WideInt a, WideInt b) { return a.low_ == b.low_ && a.high_ == b.high_; }
    friend constexpr std::strong_ordering operator<=>(WideInt a, WideInt b) {
        if (a.high_ != b.high_) {
            if constexpr (Signed)
                return static_cast<std::int64_t>(a.high_) <=> static_cast<std::int64_t>(b.high_);
            else
                return a.high_ <=> b.high_;
        }
        return a.low_ <=> b.low_;
    }

    constexpr WideInt& operator+=(WideInt b) { return *this = *this + b; }
    constexpr WideInt& operator-=(WideInt b) { return *this = *this - b; }
    constexpr WideInt& operator*=(WideInt b) { return *this = *this * b; }
    constexpr WideInt& operator/=(WideInt b) { return *this = *this / b; }
    constexpr WideInt& operator%=(WideInt b) { return *this = *this % b; }
    constexpr WideInt& operator&=(WideInt b) { return *this = *this & b; }
    constexpr WideInt& operator|=(WideInt b) { return *this = *this | b; }
    constexpr WideInt& operator^=(WideInt b) { return *this = *this ^ b; }
    constexpr WideInt& operator<<=(int n) { return *this = *this << n; }
    constexpr WideInt& operator>>=(int n) { return *this = *this >> n; }
    constexpr WideInt& operator++() { return *this += 1; }
    constexpr WideInt& operator--() { return *this -= 1; }

private:
    static constexpr WideInt parts(std::uint64_t low, std::uint64_t high) {
        WideInt value;
        value.low_ = low;
        value.high_ = high;
        return value;
    }
    constexpr bool negative() const { return Signed && (high_ >> 63) != 0; }
    // The quotient, or the remainder, truncated toward zero as the built-in
    // division; the remainder has the dividend's sign.
    static constexpr WideInt divide(WideInt a, WideInt b, bool remainder) {
        const bool negativeA = a.negative(), negativeB = b.negative();
        WideInt<false> dividend(negativeA ? -a : a), divisor(negativeB ? -b : b);
        WideInt<false> quotient, rest;
        for (int bit = 127; bit >= 0; --bit) {
            rest = (rest << 1) | ((dividend >> bit) & 1);
            if (rest >= divisor) {
                rest -= divisor;
                quotient |= WideInt<false>(1) << bit;
            }
        }
        if (remainder) return negativeA ? -WideInt(rest) : WideInt(rest);
        return negativeA != negativeB ? -WideInt(quotient) : WideInt(quotient);
    }

    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
};
