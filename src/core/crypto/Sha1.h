#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

namespace keyfort {

// SHA-1 (FIPS 180-1): 160-bit digest over 512-bit blocks.
struct Sha1Context
{
    std::uint32_t state[5];
    std::uint32_t countHigh; // bit count, high word
    std::uint32_t countLow;  // bit count, low word
    int index;               // bytes waiting in buffer
    std::uint8_t buffer[64];
};

constexpr int Sha1DigestSize = 20;

void Sha1Init(Sha1Context& context);
void Sha1Update(Sha1Context& context, const void* data, std::size_t length);
// Writes the digest and clears the whole context to zero.
void Sha1Final(Sha1Context& context, std::uint8_t digest[Sha1DigestSize]);
// Sha1Final into a new 20-byte array.
QByteArray Sha1Final(Sha1Context& context);
// The digest of bytes in one call.
QByteArray Sha1Digest(QByteArrayView bytes);

} // namespace keyfort
