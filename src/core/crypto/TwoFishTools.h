#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace keyfort {

// Fixed tables of the Twofish cipher, built at compile time from their
// definitions: the byte permutations q0 and q1 and the four MDS tables (entry x
// of table j is MDS column j times q1[x] for even j, q0[x] for odd j).
extern const std::array<std::uint8_t, 256> TwofishQ0;
extern const std::array<std::uint8_t, 256> TwofishQ1;
extern const std::array<std::array<std::uint32_t, 256>, 4> TwofishMds;

// Product in GF(2^8) modulo the given polynomial (0x169 for MDS, 0x14D for RS).
constexpr std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b, unsigned polynomial)
{
    unsigned x = a, result = 0;
    for (; b; b >>= 1) {
        if (b & 1)
            result ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= polynomial;
    }
    return std::uint8_t(result);
}

// out[i] := a[i] XOR b[i]; out may be a or b.
void XorBlock(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t length);

inline std::uint32_t LoadLittleEndian(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline void StoreLittleEndian(std::uint32_t w, std::uint8_t* p)
{
    p[0] = std::uint8_t(w);
    p[1] = std::uint8_t(w >> 8);
    p[2] = std::uint8_t(w >> 16);
    p[3] = std::uint8_t(w >> 24);
}

} // namespace keyfort
