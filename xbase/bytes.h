/*
 * Reads and writes unsigned 16- and 32-bit integers at a byte pointer in a fixed byte order, one
 * byte at a time, so the result depends neither on the host's byte order nor on the pointer's
 * alignment. The put functions take a 32-bit value and store only as many low bytes as their
 * width.
 */
#pragma once
// Little- and big-endian helpers for the fixed layouts of table and memo files.

#include <cstdint>

namespace xbase {

// Each byte is promoted to int before shifting, so p[1] << 8 cannot lose bits; for example, the
// bytes 0x34, 0x12 give 0x1234.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
// Big-endian reads the same four bytes in the opposite order: 0x12, 0x34, 0x56, 0x78 give
// 0x12345678.
inline std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
// Bits above the 16th are dropped: v = 0x12345 stores 0x45, 0x23.
inline void putLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void putBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void putBe32(std::uint8_t* p, std::uint32_t v) {
    // Byte i takes the shift 8 * (3 - i), so the most significant byte goes first.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

}  // namespace xbase
