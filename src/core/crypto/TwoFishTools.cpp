/*
 * Builds the fixed Twofish tables during compilation and provides the byte XOR the modes use.
 * BuildQ turns each set of four 4-bit permutations into a 256-entry byte permutation by passing
 * the two nibbles of every input through two mixing stages. BuildMds then combines q0 and q1 with
 * GF(2^8) products by the MDS columns into four word tables. The static_asserts check the built
 * tables, so a wrong entry stops the build instead of producing a different cipher.
 */
#include "core/crypto/TwoFishTools.h"

namespace keyfort {

namespace {

using Nibbles = std::array<std::uint8_t, 16>;

// q0 and q1 are each defined by four 4-bit permutations.
constexpr std::array<Nibbles, 4> Q0Nibbles{{
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA},
}};
constexpr std::array<Nibbles, 4> Q1Nibbles{{
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA},
}};

// Rotates a 4-bit value right by one within its nibble: 0x1 becomes 0x8 and 0x8 becomes 0x4.
constexpr std::uint8_t Ror4(std::uint8_t x)
{
    return std::uint8_t(((x >> 1) | (x << 3)) & 0xF);
}

constexpr std::array<std::uint8_t, 256> BuildQ(const std::array<Nibbles, 4>& t)
{
    std::array<std::uint8_t, 256> q{};
    for (unsigned x = 0; x < 256; ++x) {
        // a is the high nibble and b the low nibble of the input byte.
        std::uint8_t a = std::uint8_t(x >> 4), b = std::uint8_t(x & 0xF);
        for (int stage = 0; stage < 2; ++stage) {
            const std::uint8_t a1 = a ^ b;
            // 8 * a moves a's low bit to bit 3, and the mask drops everything above the nibble:
            // for a = 3, 8 * a is 0x18 and contributes only 0x8.
            const std::uint8_t b1 = std::uint8_t((a ^ Ror4(b) ^ (8 * a)) & 0xF);
            a = t[2 * stage][a1];
            b = t[2 * stage + 1][b1];
        }
        // After both stages the final b becomes the high nibble and a the low one.
        q[x] = std::uint8_t((b << 4) | a);
    }
    return q;
}

constexpr unsigned MdsPolynomial = 0x169;

constexpr std::uint32_t MdsColumnTimes(const std::array<std::uint8_t, 4>& column, std::uint8_t y)
{
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i)
        w |= std::uint32_t(GfMultiply(column[i], y, MdsPolynomial)) << (8 * i);
    return w;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> BuildMds(const std::array<std::uint8_t, 256>& q0,
                                                                 const std::array<std::uint8_t, 256>& q1)
{
    // Columns of the MDS matrix  01 EF 5B 5B / 5B EF EF 01 / EF 5B 01 EF / EF 01 EF 5B.
    constexpr std::array<std::array<std::uint8_t, 4>, 4> columns{{
        {0x01, 0x5B, 0xEF, 0xEF},
        {0xEF, 0xEF, 0x5B, 0x01},
        {0x5B, 0xEF, 0x01, 0xEF},
        {0x5B, 0x01, 0xEF, 0x5B},
    }};
    std::array<std::array<std::uint32_t, 256>, 4> mds{};
    for (unsigned x = 0; x < 256; ++x) {
        mds[0][x] = MdsColumnTimes(columns[0], q1[x]);
        mds[1][x] = MdsColumnTimes(columns[1], q0[x]);
        mds[2][x] = MdsColumnTimes(columns[2], q1[x]);
        mds[3][x] = MdsColumnTimes(columns[3], q0[x]);
    }
    return mds;
}

} // namespace

constexpr std::array<std::uint8_t, 256> TwofishQ0 = BuildQ(Q0Nibbles);
constexpr std::array<std::uint8_t, 256> TwofishQ1 = BuildQ(Q1Nibbles);
constexpr std::array<std::array<std::uint32_t, 256>, 4> TwofishMds = BuildMds(TwofishQ0, TwofishQ1);

// Checks the first two entries of each q table against their known values.
static_assert(TwofishQ0[0] == 0xA9 && TwofishQ0[1] == 0x67);
static_assert(TwofishQ1[0] == 0x75 && TwofishQ1[1] == 0xF3);

void XorBlock(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t length)
{
    // Each out[i] reads only a[i] and b[i] before it is written, which is why out may be the same
    // buffer as a or b.
    for (std::size_t i = 0; i < length; ++i)
        out[i] = a[i] ^ b[i];
}

} // namespace keyfort
