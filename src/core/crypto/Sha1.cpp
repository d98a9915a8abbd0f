#include "core/crypto/Sha1.h"

#include "core/common/SecureBytes.h"

#include <cstring>

namespace keyfort {

namespace {

inline std::uint32_t Rol(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline std::uint32_t LoadBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

void Compress(std::uint32_t state[5], const std::uint8_t block[64])
{
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBigEndian(block + 4 * t);
    for (int t = 16; t < 80; ++t)
        w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wt) {
        const std::uint32_t temp = Rol(a, 5) + f + e + k + wt;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t)
        step((b & c) | (~b & d), 0x5A827999u, w[t]);
    for (int t = 20; t < 40; ++t)
        step(b ^ c ^ d, 0x6ED9EBA1u, w[t]);
    for (int t = 40; t < 60; ++t)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[t]);
    for (int t = 60; t < 80; ++t)
        step(b ^ c ^ d, 0xCA62C1D6u, w[t]);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;

    // The schedule and working words are derived from the message (a password).
    SecureWipe(w, sizeof w);
    a = b = c = d = e = 0;
    SecureWipe(&a, sizeof a);
}

} // namespace

void Sha1Init(Sha1Context& context)
{
    context.state[0] = 0x67452301u;
    context.state[1] = 0xEFCDAB89u;
    context.state[2] = 0x98BADCFEu;
    context.state[3] = 0x10325476u;
    context.state[4] = 0xC3D2E1F0u;
    context.countHigh = 0;
    context.countLow = 0;
    context.index = 0;
    std::memset(context.buffer, 0, sizeof context.buffer);
}

void Sha1Update(Sha1Context& context, const void* data, std::size_t length)
{
    const std::uint64_t bits =
        (std::uint64_t(context.countHigh) << 32 | context.countLow) + 8 * std::uint64_t(length);
    context.countHigh = std::uint32_t(bits >> 32);
    context.countLow = std::uint32_t(bits);

    auto* in = static_cast<const std::uint8_t*>(data);
    if (context.index > 0) {
        const std::size_t take = std::min<std::size_t>(length, 64 - context.index);
        std::memcpy(context.buffer + context.index, in, take);
        context.index += int(take);
        in += take;
        length -= take;
        if (context.index < 64)
            return;
        Compress(context.state, context.buffer);
        context.index = 0;
    }
    for (; length >= 64; in += 64, length -= 64)
        Compress(context.state, in);
    if (length > 0) {
        std::memcpy(context.buffer, in, length);
        context.index = int(length);
    }
}

void Sha1Final(Sha1Context& context, std::uint8_t digest[Sha1DigestSize])
{
    std::uint8_t* const buf = context.buffer;
    std::memset(buf + context.index, 0, 64 - context.index);
    buf[context.index] = 0x80;
    if (context.index > 55) {
        Compress(context.state, buf);
        std::memset(buf, 0, 64);
    }
    const std::uint32_t words[2] = {context.countHigh, context.countLow};
    for (int i = 0; i < 8; ++i)
        buf[56 + i] = std::uint8_t(words[i / 4] >> (24 - 8 * (i % 4)));
    Compress(context.state, buf);
    for (int i = 0; i < Sha1DigestSize; ++i)
        digest[i] = std::uint8_t(context.state[i / 4] >> (24 - 8 * (i % 4)));
    SecureWipe(&context, sizeof context);
}

} // namespace keyfort
