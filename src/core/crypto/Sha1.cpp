/*
 * Computes SHA-1 digests on a Sha1Context in the order init, update, final. Sha1Update buffers
 * partial input and hands whole 64-byte blocks to CompressBlocks. CompressBlocks uses the
 * processor's SHA instructions when present and the portable Compress otherwise; both advance the
 * same five-word state. Sha1Final pads the message, appends the bit count, writes the big-endian
 * digest and wipes the context, so the context must be initialised again before reuse.
 */
#include "core/crypto/Sha1.h"

#include "core/common/SecureBytes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KEYFORT_SHA_EXTENSIONS 1
#endif

namespace keyfort {

namespace {

inline std::uint32_t Rol(std::uint32_t x, int n)
{
    // Callers pass n from 1 to 30. An n of 0 would shift by 32, which C++ leaves undefined.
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
    // The first 16 schedule words are the block read as big-endian 32-bit words. Words 16 to 79
    // expand them by XOR and a one-bit rotation.
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBigEndian(block + 4 * t);
    for (int t = 16; t < 80; ++t)
        w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Each step mixes in one schedule word and rotates the five working words. The choose, parity,
    // majority and parity functions, each with its own constant, cover four stretches of 20 steps.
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

    // Adding the working words to the state, rather than replacing it, chains this block to every
    // earlier one.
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

#ifdef KEYFORT_SHA_EXTENSIONS
// The same compression through the processor's SHA instructions, about five
// times faster: every open and save digests the whole file. Four rounds per
// instruction; the message words are kept in reverse order, as they expect.
template <int Function>
__attribute__((target("sha,sse4.1"))) inline __m128i FourRounds(__m128i abcd, __m128i ew)
{
    return _mm_sha1rnds4_epu32(abcd, ew, Function);
}

__attribute__((target("sha,sse4.1"))) void
CompressWithShaInstructions(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count)
{
    // This mask reverses all 16 bytes of a block. That both reads each word big-endian and puts
    // word 0 in the highest lane, the order the SHA instructions expect.
    const __m128i wordOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Shuffle 0x1B reverses the four state words so state[0] sits in the highest lane. E goes
    // alone into the highest lane of its own register.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
    __m128i m[4];
    for (; count > 0; --count, blocks += 64) {
        const __m128i abcdBefore = abcd, eBefore = e;
        for (int j = 0; j < 4; ++j)
            m[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * j)),
                                    wordOrder);
        // Group i of four rounds takes words 4i..4i+3; from group 4 on they are
        // built from the four groups before (m[i % 4] holds group i - 4).
        __m128i previous = abcd;
        // Group 0 has no previous A from which to derive E, so the saved E is added to the first
        // four message words directly.
        abcd = FourRounds<0>(abcd, _mm_add_epi32(e, m[0]));
        for (int i = 1; i < 20; ++i) {
            if (i >= 4)
                m[i % 4] = _mm_sha1msg2_epu32(
                    _mm_xor_si128(_mm_sha1msg1_epu32(m[i % 4], m[(i + 1) % 4]), m[(i + 2) % 4]),
                    m[(i + 3) % 4]);
            // sha1nexte rotates the previous group's A left by 30 bits, which gives this group's
            // E, and adds it to the group's message words.
            const __m128i ew = _mm_sha1nexte_epu32(previous, m[i % 4]);
            previous = abcd;
            // The round function changes every 20 rounds, that is every five groups: groups 0-4
            // use function 0, groups 5-9 use function 1, and so on.
            switch (i / 5) {
            case 0:
                abcd = FourRounds<0>(abcd, ew);
                break;
            case 1:
                abcd = FourRounds<1>(abcd, ew);
                break;
            case 2:
                abcd = FourRounds<2>(abcd, ew);
                break;
            default:
                abcd = FourRounds<3>(abcd, ew);
                break;
            }
        }
        // The final E comes from the last group's previous A, added to the E saved before the
        // block, just as A to D are added back on the next line.
        e = _mm_sha1nexte_epu32(previous, eBefore);
        abcd = _mm_add_epi32(abcd, abcdBefore);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = std::uint32_t(_mm_extract_epi32(e, 3));
    SecureWipe(m, sizeof m); // the message (a password, when deriving a key)
}

bool HasShaInstructions()
{
    // Checked once and cached. SSE4.1 is needed as well because the path also uses
    // _mm_extract_epi32.
    static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

void CompressBlocks(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count)
{
#ifdef KEYFORT_SHA_EXTENSIONS
    if (HasShaInstructions()) {
        CompressWithShaInstructions(state, blocks, count);
        return;
    }
#endif
    for (; count > 0; --count, blocks += 64)
        Compress(state, blocks);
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
    // The bit count is a 64-bit number kept in two words. Adding 8 bits per byte carries from the
    // low word into the high word.
    const std::uint64_t bits =
        (std::uint64_t(context.countHigh) << 32 | context.countLow) + 8 * std::uint64_t(length);
    context.countHigh = std::uint32_t(bits >> 32);
    context.countLow = std::uint32_t(bits);

    auto* in = static_cast<const std::uint8_t*>(data);
    // Example: with 60 bytes waiting and 10 arriving, 4 bytes fill the buffer, which is then
    // compressed. The other 6 are buffered below, leaving index at 6.
    if (context.index > 0) {
        const std::size_t take = std::min<std::size_t>(length, 64 - context.index);
        std::memcpy(context.buffer + context.index, in, take);
        context.index += int(take);
        in += take;
        length -= take;
        // The input did not fill the buffer, so all of it has been consumed.
        if (context.index < 64)
            return;
        CompressBlocks(context.state, context.buffer, 1);
        context.index = 0;
    }
    // Whole blocks are compressed straight from the input without copying; only a tail shorter
    // than 64 bytes is buffered.
    CompressBlocks(context.state, in, length / 64);
    in += length / 64 * 64;
    length %= 64;
    if (length > 0) {
        std::memcpy(context.buffer, in, length);
        context.index = int(length);
    }
}

void Sha1Final(Sha1Context& context, std::uint8_t digest[Sha1DigestSize])
{
    std::uint8_t* const buf = context.buffer;
    // The padding needs every byte after the 0x80 marker to be zero.
    std::memset(buf + context.index, 0, 64 - context.index);
    buf[context.index] = 0x80;
    // The length takes the last 8 bytes of a block. Example: at index 56, 0x80 goes to byte 56 and
    // that block is compressed; a second, all-zero block then carries the length.
    if (context.index > 55) {
        CompressBlocks(context.state, buf, 1);
        std::memset(buf, 0, 64);
    }
    const std::uint32_t words[2] = {context.countHigh, context.countLow};
    // The bit count is written big-endian, high word first, into bytes 56 to 63.
    for (int i = 0; i < 8; ++i)
        buf[56 + i] = std::uint8_t(words[i / 4] >> (24 - 8 * (i % 4)));
    CompressBlocks(context.state, buf, 1);
    // The digest is the five state words, each in big-endian byte order.
    for (int i = 0; i < Sha1DigestSize; ++i)
        digest[i] = std::uint8_t(context.state[i / 4] >> (24 - 8 * (i % 4)));
    SecureWipe(&context, sizeof context);
}

QByteArray Sha1Final(Sha1Context& context)
{
    QByteArray digest(Sha1DigestSize, Qt::Uninitialized);
    Sha1Final(context, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

QByteArray Sha1Digest(QByteArrayView bytes)
{
    Sha1Context context;
    Sha1Init(context);
    Sha1Update(context, bytes.data(), std::size_t(bytes.size()));
    return Sha1Final(context);
}

} // namespace keyfort
