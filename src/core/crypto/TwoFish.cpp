/*
 * Implements the Twofish block cipher with a CBC mode and an 8-bit CFB mode over a TwofishContext.
 * TwofishInit expands the key into 40 subkeys and four key-dependent tables. Each table folds one
 * byte position's path through h() together with its MDS column, so one g() costs four lookups.
 * TwofishInit also stores the IV and sets the chaining register cv to it. The encryption calls
 * then read the subkeys and tables and move cv forward; TwofishReset puts cv back to the IV, and
 * TwofishBurn or the destructor wipes the context. CFB8 decryption needs only the 16 ciphertext
 * bytes before each byte, so long inputs are split over threads.
 */
#include "core/crypto/TwoFish.h"

#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"
#include "core/crypto/TwoFishTools.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#define KF_INLINE inline __attribute__((always_inline))

namespace keyfort {

namespace {

constexpr unsigned RsPolynomial = 0x14D;
constexpr std::uint8_t Rs[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};

KF_INLINE std::uint32_t Rol(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

KF_INLINE std::uint32_t Ror(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

KF_INLINE std::uint8_t Byte(std::uint32_t x, int i)
{
    // Byte 0 is the least significant byte.
    return std::uint8_t(x >> (8 * i));
}

// The byte paths of h() before the MDS product, for k = 2, 3 or 4 key words.
std::uint8_t HPath(int position, std::uint8_t y, const std::uint32_t* l, int k)
{
    const auto& q0 = TwofishQ0;
    const auto& q1 = TwofishQ1;
    static constexpr bool UseQ1Stage4[4] = {true, false, false, true};
    static constexpr bool UseQ1Stage3[4] = {true, true, false, false};
    static constexpr bool UseQ1Stage2[4] = {false, true, false, true};
    static constexpr bool UseQ1Stage1[4] = {false, false, true, true};
    // More key words add more q stages at the front. With k = 2 only the last two stages run; with
    // k = 4 all four run. Each stage XORs in that key word's byte at this position.
    if (k == 4)
        y = (UseQ1Stage4[position] ? q1[y] : q0[y]) ^ Byte(l[3], position);
    if (k >= 3)
        y = (UseQ1Stage3[position] ? q1[y] : q0[y]) ^ Byte(l[2], position);
    y = (UseQ1Stage2[position] ? q1[y] : q0[y]) ^ Byte(l[1], position);
    y = (UseQ1Stage1[position] ? q1[y] : q0[y]) ^ Byte(l[0], position);
    return y; // the final q of each position is inside TwofishMds
}

std::uint32_t H(std::uint32_t x, const std::uint32_t* l, int k)
{
    // The result XORs together the four MDS columns, one selected by each byte's path.
    std::uint32_t z = 0;
    for (int position = 0; position < 4; ++position)
        z ^= TwofishMds[position][HPath(position, Byte(x, position), l, k)];
    return z;
}

// Multiplies the RS matrix by eight key bytes in GF(2^8) reduced by RsPolynomial. Row r of the
// product becomes byte r of the returned word.
std::uint32_t RsProduct(const std::uint8_t m[8])
{
    std::uint32_t s = 0;
    for (int row = 0; row < 4; ++row) {
        std::uint8_t v = 0;
        for (int col = 0; col < 8; ++col)
            v ^= GfMultiply(Rs[row][col], m[col], RsPolynomial);
        s |= std::uint32_t(v) << (8 * row);
    }
    return s;
}

// g(x) and g(ROL(x, 8)) through the key-dependent tables.
KF_INLINE std::uint32_t G0(const std::uint32_t (*s)[256], std::uint32_t x)
{
    return s[0][Byte(x, 0)] ^ s[1][Byte(x, 1)] ^ s[2][Byte(x, 2)] ^ s[3][Byte(x, 3)];
}

KF_INLINE std::uint32_t G1(const std::uint32_t (*s)[256], std::uint32_t x)
{
    // Starting from byte 3 gives g of x rotated left by 8 bits without an explicit rotation.
    return s[0][Byte(x, 3)] ^ s[1][Byte(x, 0)] ^ s[2][Byte(x, 1)] ^ s[3][Byte(x, 2)];
}

// One pair of rounds on N independent blocks, interleaved so their table loads overlap.
template <int N>
KF_INLINE void RoundPair(const std::uint32_t (*s)[256], const std::uint32_t* k, std::uint32_t* a,
                         std::uint32_t* b, std::uint32_t* c, std::uint32_t* d)
{
    // The g values of all N blocks are computed before any block is updated, so the independent
    // table loads can overlap.
    std::uint32_t t0[N], t1[N];
    for (int j = 0; j < N; ++j) {
        t0[j] = G0(s, a[j]);
        t1[j] = G1(s, b[j]);
    }
    for (int j = 0; j < N; ++j) {
        // Round F: t0 + t1 + key and t0 + 2*t1 + key, modulo 2^32. C is XORed then rotated right
        // by 1; D is rotated left by 1 then XORed. The second half swaps the roles of the word
        // pairs, so no words have to move between rounds.
        c[j] = Ror(c[j] ^ (t0[j] + t1[j] + k[0]), 1);
        d[j] = Rol(d[j], 1) ^ (t0[j] + 2 * t1[j] + k[1]);
    }
    for (int j = 0; j < N; ++j) {
        t0[j] = G0(s, c[j]);
        t1[j] = G1(s, d[j]);
    }
    for (int j = 0; j < N; ++j) {
        a[j] = Ror(a[j] ^ (t0[j] + t1[j] + k[2]), 1);
        b[j] = Rol(b[j], 1) ^ (t0[j] + 2 * t1[j] + k[3]);
    }
}

KF_INLINE void EncryptWords(const TwofishContext& ctx, std::uint32_t w[4])
{
    const std::uint32_t* k = ctx.subKeys;
    // Input whitening uses subkeys 0-3, and each pair of rounds uses the next four of subkeys
    // 8-39.
    std::uint32_t a = w[0] ^ k[0], b = w[1] ^ k[1], c = w[2] ^ k[2], d = w[3] ^ k[3];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        RoundPair<1>(ctx.sboxes, k + 8 + 4 * r, &a, &b, &c, &d);
    // The words leave as c, d, a, b, which undoes the last round's swap. Subkeys 4-7 whiten the
    // output.
    w[0] = c ^ k[4];
    w[1] = d ^ k[5];
    w[2] = a ^ k[6];
    w[3] = b ^ k[7];
}

// First byte of E(block) for N blocks given as 64-bit halves (bytes 0-7, 8-15).
// That byte comes from the third word after round 15; round 16 only changes the
// words that end up in bytes 8-15, so it is left out.
template <int N>
KF_INLINE void FirstBytes(const TwofishContext& ctx, const std::uint64_t* lo, const std::uint64_t* hi,
                          std::uint8_t* out)
{
    const std::uint32_t* k = ctx.subKeys;
    const std::uint32_t(*s)[256] = ctx.sboxes;
    std::uint32_t a[N], b[N], c[N], d[N];
    for (int j = 0; j < N; ++j) {
        // lo holds bytes 0-7, so its low half is word 0 and its high half is word 1, matching the
        // little-endian loads of TwofishEncryptBlock.
        a[j] = std::uint32_t(lo[j]) ^ k[0];
        b[j] = std::uint32_t(lo[j] >> 32) ^ k[1];
        c[j] = std::uint32_t(hi[j]) ^ k[2];
        d[j] = std::uint32_t(hi[j] >> 32) ^ k[3];
    }
#pragma GCC unroll 7
    // Seven pairs cover rounds 1-14. The loop below is round 15, which uses subkey 36 only for C.
    for (int r = 0; r < 7; ++r)
        RoundPair<N>(s, k + 8 + 4 * r, a, b, c, d);
    for (int j = 0; j < N; ++j) {
        const std::uint32_t t0 = G0(s, a[j]);
        const std::uint32_t t1 = G1(s, b[j]);
        // The cast keeps the low byte of c ^ k[4], which is byte 0 of output word 0.
        out[j] = std::uint8_t(Ror(c[j] ^ (t0 + t1 + k[36]), 1) ^ k[4]);
    }
}

KF_INLINE std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    // Little-endian, so byte 0 lands in the low bits and the register keeps the block's byte
    // order.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

KF_INLINE void Store64(std::uint64_t v, std::uint8_t* p)
{
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Drops the first byte of the 16-byte register and appends c at its end.
KF_INLINE void ShiftIn(std::uint64_t& lo, std::uint64_t& hi, std::uint8_t c)
{
    // The low byte of hi moves into the top of lo. Example: a register of bytes 0..15 becomes
    // bytes 1..15 followed by c.
    lo = (lo >> 8) | (hi << 56);
    hi = (hi >> 8) | (std::uint64_t(c) << 56);
}

// Decrypts one range with its own register, starting from the 16 ciphertext
// bytes before it; safe in place because each ciphertext byte is read before
// its plain byte is written.
void DecryptRange(const TwofishContext& ctx, const std::uint8_t startCv[16], const std::uint8_t* in,
                  std::uint8_t* out, std::size_t count)
{
    constexpr int Lanes = 2;
    std::uint64_t lo = Load64(startCv), hi = Load64(startCv + 8);
    std::size_t i = 0;
    // The registers of two consecutive bytes are built first. The second needs only the first
    // byte's ciphertext, which is already known, so the two encryptions can run interleaved.
    for (; i + Lanes <= count; i += Lanes) {
        std::uint64_t los[Lanes], his[Lanes];
        std::uint8_t cs[Lanes], ks[Lanes];
        for (int j = 0; j < Lanes; ++j) {
            los[j] = lo;
            his[j] = hi;
            cs[j] = in[i + j];
            ShiftIn(lo, hi, cs[j]);
        }
        FirstBytes<Lanes>(ctx, los, his, ks);
        for (int j = 0; j < Lanes; ++j)
            out[i + j] = cs[j] ^ ks[j];
    }
    // An odd last byte, if any, goes through the single-block path.
    for (; i < count; ++i) {
        std::uint8_t k;
        const std::uint8_t c = in[i];
        FirstBytes<1>(ctx, &lo, &hi, &k);
        out[i] = c ^ k;
        ShiftIn(lo, hi, c);
    }
    lo = hi = 0;
    SecureWipe(&lo, sizeof lo);
}

// The 16 bytes of the stream (register followed by the ciphertext) that end at
// position pos of the ciphertext.
void RegisterBefore(const std::uint8_t cv[16], const std::uint8_t* in, std::size_t pos, std::uint8_t out[16])
{
    for (int j = 0; j < 16; ++j) {
        // Positions before the ciphertext reach back into the register. Example: pos 5 gives
        // cv[5..15] followed by in[0..4].
        const std::ptrdiff_t at = std::ptrdiff_t(pos) - 16 + j;
        out[j] = at < 0 ? cv[16 + at] : in[at];
    }
}

// The number of parts is count / ParallelMinimum + 1, capped by MaxThreads and the hardware, so
// each extra thread needs about 32 KiB of input.
constexpr std::size_t ParallelMinimum = 32 * 1024;
constexpr unsigned MaxThreads = 8;

} // namespace

TwofishContext::~TwofishContext()
{
    // Wipes the subkeys, tables, IV and register when the context goes away.
    TwofishBurn(*this);
}

void TwofishInit(TwofishContext& context, const std::uint8_t* key, std::size_t keyLength,
                 const std::uint8_t* iv)
{
    // Rejects the length before it is used to copy into the 32-byte buffer.
    if (keyLength < 1 || keyLength > 32)
        throw KeyfortError("A Twofish key must be 1 to 32 bytes long, not " + std::to_string(keyLength) +
                           ".");

    // Shorter keys are padded with zeros to 16, 24 or 32 bytes. Example: a 20-byte key becomes a
    // 192-bit key with k = 3 groups of 8 bytes.
    std::uint8_t padded[32] = {};
    std::memcpy(padded, key, keyLength);
    context.keySize = keyLength <= 16 ? 128 : keyLength <= 24 ? 192 : 256;
    const int k = context.keySize / 64;

    std::uint32_t even[4] = {}, odd[4] = {};
    for (int i = 0; i < k; ++i) {
        even[i] = LoadLittleEndian(padded + 8 * i);
        odd[i] = LoadLittleEndian(padded + 8 * i + 4);
        // The S-box key words are stored in reverse group order, because HPath XORs sboxKeys[0] in
        // its last stage.
        context.sboxKeys[k - 1 - i] = RsProduct(padded + 8 * i);
    }
    // Zeroing the unused words leaves no residue from an earlier, longer key.
    for (int i = k; i < 4; ++i)
        context.sboxKeys[i] = 0;

    constexpr std::uint32_t Rho = 0x01010101u;
    // Multiplying by Rho repeats a byte in all four positions. Example: i = 1 gives 0x02020202 for
    // the even words and 0x03030303 for the odd words. The 20 pairs fill subkeys 0 to 39.
    for (int i = 0; i < 20; ++i) {
        const std::uint32_t a = H(2 * i * Rho, even, k);
        const std::uint32_t b = Rol(H((2 * i + 1) * Rho, odd, k), 8);
        context.subKeys[2 * i] = a + b;
        context.subKeys[2 * i + 1] = Rol(a + 2 * b, 9);
    }
    // Precomputing h() with the S-box key for every byte value makes each later g() four table
    // reads.
    for (int position = 0; position < 4; ++position)
        for (unsigned x = 0; x < 256; ++x)
            context.sboxes[position][x] =
                TwofishMds[position][HPath(position, std::uint8_t(x), context.sboxKeys, k)];

    SecureWipe(padded, sizeof padded);
    SecureWipe(even, sizeof even);
    SecureWipe(odd, sizeof odd);

    // Without an IV, the register starts at zero.
    if (iv)
        std::memcpy(context.iv, iv, 16);
    else
        std::memset(context.iv, 0, 16);
    std::memcpy(context.cv, context.iv, 16);
}

void TwofishEncryptBlock(const TwofishContext& context, const std::uint8_t in[16], std::uint8_t out[16])
{
    std::uint32_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = LoadLittleEndian(in + 4 * i);
    EncryptWords(context, w);
    for (int i = 0; i < 4; ++i)
        StoreLittleEndian(w[i], out + 4 * i);
}

void TwofishEncryptCBC(TwofishContext& context, const std::uint8_t in[16], std::uint8_t out[16])
{
    std::uint8_t block[16];
    // CBC: the plain block is XORed with the previous ciphertext (the IV at first), and the new
    // ciphertext becomes the register, so consecutive calls chain.
    XorBlock(in, context.cv, block, 16);
    TwofishEncryptBlock(context, block, out);
    std::memcpy(context.cv, out, 16);
    SecureWipe(block, sizeof block);
}

void TwofishEncryptCFB8(TwofishContext& context, const std::uint8_t* in, std::uint8_t* out, std::size_t count)
{
    std::uint64_t lo = Load64(context.cv), hi = Load64(context.cv + 8);
    // Each ciphertext byte is shifted in before the next byte is encrypted, so encryption is
    // strictly serial.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t k;
        FirstBytes<1>(context, &lo, &hi, &k);
        const std::uint8_t c = in[i] ^ k;
        out[i] = c;
        ShiftIn(lo, hi, c);
    }
    Store64(lo, context.cv);
    Store64(hi, context.cv + 8);
}

void TwofishSkipCFB8(TwofishContext& context, const std::uint8_t* cipher, std::size_t count)
{
    std::uint8_t cv[16];
    // Skipping needs no decryption: the new register is the last 16 bytes of the old register
    // followed by the skipped ciphertext.
    RegisterBefore(context.cv, cipher, count, cv);
    std::memcpy(context.cv, cv, sizeof cv);
    SecureWipe(cv, sizeof cv);
}

void TwofishDecryptCFB8(TwofishContext& context, const std::uint8_t* in, std::uint8_t* out, std::size_t count)
{
    // The register after this call: the last 16 bytes of register + ciphertext,
    // taken before an in-place decryption overwrites them.
    std::uint8_t finalCv[16];
    RegisterBefore(context.cv, in, count, finalCv);

    // Example: 100000 bytes on 4 cores gives min(4, 100000/32768 + 1 = 4) = 4 parts of 25000
    // bytes. 20000 bytes gives one part and no threads.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts =
        std::min<std::size_t>({std::size_t(std::min(hardware, MaxThreads)), count / ParallelMinimum + 1});
    if (parts <= 1) {
        DecryptRange(context, context.cv, in, out, count);
    } else {
        struct Part
        {
            std::size_t begin, end;
            std::uint8_t cv[16];
        };
        std::vector<Part> ranges(parts);
        for (std::size_t p = 0; p < parts; ++p) {
            ranges[p].begin = count * p / parts;
            ranges[p].end = count * (p + 1) / parts;
            // All start registers are copied before any thread runs, because an in-place
            // decryption overwrites the ciphertext just before each later range.
            RegisterBefore(context.cv, in, ranges[p].begin, ranges[p].cv);
        }
        std::vector<std::thread> workers;
        std::vector<const Part*> leftover;
        for (std::size_t p = 1; p < parts; ++p) {
            const Part* part = &ranges[p];
            try {
                // Workers only read the context and write disjoint ranges of out.
                workers.emplace_back([&context, part, in, out] {
                    DecryptRange(context, part->cv, in + part->begin, out + part->begin,
                                 part->end - part->begin);
                });
            } catch (const std::system_error&) {
                leftover.push_back(part); // no thread to spare: do it here
            }
        }
        // Part 0 runs on the calling thread while the workers run.
        DecryptRange(context, ranges[0].cv, in, out, ranges[0].end);
        for (const Part* part : leftover)
            DecryptRange(context, part->cv, in + part->begin, out + part->begin, part->end - part->begin);
        // Joining before wiping the start registers and returning keeps ranges and context alive
        // for as long as the workers use them.
        for (std::thread& worker : workers)
            worker.join();
        for (Part& part : ranges)
            SecureWipe(part.cv, sizeof part.cv);
    }
    std::memcpy(context.cv, finalCv, 16);
    SecureWipe(finalCv, sizeof finalCv);
}

// Decrypts bytes begin to end of a buffer that follows the current register, without moving cv, so
// ranges can be done separately and in any order.
void TwofishDecryptCFB8Range(const TwofishContext& context, const std::uint8_t* in, std::uint8_t* out,
                             std::size_t begin, std::size_t end)
{
    // An empty or reversed range does nothing.
    if (end <= begin)
        return;
    std::uint8_t cv[16];
    RegisterBefore(context.cv, in, begin, cv);
    DecryptRange(context, cv, in + begin, out + begin, end - begin);
    SecureWipe(cv, sizeof cv);
}

void TwofishReset(TwofishContext& context)
{
    // Restarts the chaining from the IV that TwofishInit stored.
    std::memcpy(context.cv, context.iv, 16);
}

void TwofishBurn(TwofishContext& context)
{
    SecureWipe(&context, sizeof context);
}

} // namespace keyfort
