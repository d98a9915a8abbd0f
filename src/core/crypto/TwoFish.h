#pragma once

#include <cstddef>
#include <cstdint>

namespace keyfort {

// Twofish block cipher (128-bit block, 128/192/256-bit keys) with the chaining
// modes the database encryption needs. Only the encryption direction of the
// block function exists: 8-bit CFB uses it both ways.
struct TwofishContext
{
    int keySize = 0;              // 128, 192 or 256
    std::uint32_t subKeys[40];    // K0..K7 whitening, K8..K39 rounds
    std::uint32_t sboxKeys[4];    // S(k-1)..S0
    std::uint32_t sboxes[4][256]; // g folded with the MDS product, per input byte
    std::uint8_t iv[16];
    std::uint8_t cv[16];

    TwofishContext() = default;
    TwofishContext(const TwofishContext&) = delete;
    TwofishContext& operator=(const TwofishContext&) = delete;
    ~TwofishContext();
};

constexpr std::size_t TwofishBlockSize = 16;

// Key setup; keys of 1..32 bytes are zero-padded to the next standard size.
// Throws KeyfortError for any other length before touching the context.
void TwofishInit(TwofishContext& context, const std::uint8_t* key, std::size_t keyLength,
                 const std::uint8_t* iv = nullptr);
// in and out may be the same buffer.
void TwofishEncryptBlock(const TwofishContext& context, const std::uint8_t in[16], std::uint8_t out[16]);
// out := E(in XOR CV); CV := out.
void TwofishEncryptCBC(TwofishContext& context, const std::uint8_t in[16], std::uint8_t out[16]);
// 8-bit CFB over count bytes; in and out are the same buffer or do not overlap.
void TwofishEncryptCFB8(TwofishContext& context, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t count);
// Moves the register of an 8-bit CFB stream that starts at the context's
// register past its first count ciphertext bytes (cipher[0, count)): what follows
// is encrypted as if the whole stream had been, so a stream can go on after a
// prefix encrypted before.
void TwofishSkipCFB8(TwofishContext& context, const std::uint8_t* cipher, std::size_t count);
// Large inputs are decrypted on several threads: each keystream byte depends only
// on the sixteen ciphertext bytes before it.
void TwofishDecryptCFB8(TwofishContext& context, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t count);
// Decrypts bytes [begin, end) of an 8-bit CFB stream that starts at the
// context's register, into out[begin, end); in holds the whole ciphertext and
// is not changed. The context is only read, so threads may each decrypt their
// own range of one stream at once.
void TwofishDecryptCFB8Range(const TwofishContext& context, const std::uint8_t* in, std::uint8_t* out,
                             std::size_t begin, std::size_t end);
void TwofishReset(TwofishContext& context);
void TwofishBurn(TwofishContext& context);

} // namespace keyfort
