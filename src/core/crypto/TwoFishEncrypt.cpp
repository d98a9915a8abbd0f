/*
 * Implements the password-keyed 8-bit CFB text encryption on top of the Twofish functions. The
 * text functions each build a fresh context with InitContext, which derives the key from the
 * password and the IV from the key, then run the CFB stream over their buffer in place.
 * EncryptInPlaceAfter first moves the register past an already encrypted prefix and encrypts only
 * the tail. DecryptTextStreaming cuts the ciphertext into 64 KiB pieces that helper threads and
 * the calling thread decrypt from one shared, read-only context, while the calling thread hands
 * the growing decrypted prefix to the caller's callback.
 */
#include "core/crypto/TwoFishEncrypt.h"

#include "core/common/SecureBytes.h"
#include "core/crypto/Sha1.h"
#include "core/crypto/TwoFish.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace keyfort {

namespace {

enum class Direction
{
    Encrypt,
    Decrypt
};

// Key = SHA-1 of the password, IV = E(zero block).
void InitContext(TwofishContext& context, QByteArrayView password)
{
    // The SHA-1 digest is 20 bytes, which TwofishInit zero-pads to the next standard size, a
    // 192-bit key.
    const SecureBytes key = DeriveKey(password);
    TwofishInit(context, reinterpret_cast<const std::uint8_t*>(key.constData()), std::size_t(key.size()));
    std::uint8_t block[16] = {};
    // Encrypting the zero block in place through CBC yields the IV, so the IV depends on the
    // password alone and two calls with one password start the same stream.
    TwofishEncryptCBC(context, block, block);
    std::memcpy(context.iv, block, sizeof block);
    TwofishReset(context);
    // The block still holds the IV, so it is wiped before the stack frame goes away.
    SecureWipe(block, sizeof block);
}

// 8-bit CFB in place.
void Transform(QByteArrayView password, std::uint8_t* text, std::size_t length, Direction direction)
{
    TwofishContext context;
    InitContext(context, password);
    if (direction == Direction::Encrypt)
        TwofishEncryptCFB8(context, text, text, length);
    else
        TwofishDecryptCFB8(context, text, text, length);
    // The context is burned after the buffer has been changed in place, in both directions.
    TwofishBurn(context);
}

// Pieces of the streamed decryption: small enough that the reader starts early,
// large enough that handing them over costs nothing.
constexpr std::size_t StreamPiece = 64 * 1024;
constexpr unsigned MaxStreamThreads = 8;

} // namespace

SecureBytes DeriveKey(QByteArrayView password)
{
    return SecureBytes::adopt(Sha1Digest(password));
}

QByteArray EncryptText(QByteArrayView password, QByteArrayView plainText)
{
    QByteArray cipher(plainText.data(), plainText.size());
    // An empty text skips the key setup entirely and comes back empty.
    if (!cipher.isEmpty())
        Transform(password, reinterpret_cast<std::uint8_t*>(cipher.data()), std::size_t(cipher.size()),
                  Direction::Encrypt);
    return cipher;
}

void EncryptInPlaceAfter(QByteArrayView password, char* text, qsizetype size, qsizetype known)
{
    // Nothing lies past the known prefix, so the buffer already holds the whole ciphertext.
    if (known >= size)
        return;
    TwofishContext context;
    InitContext(context, password);
    auto* bytes = reinterpret_cast<std::uint8_t*>(text);
    // With size 100 and known 60, the register is moved past cipher bytes 0..59 and bytes 60..99
    // are then encrypted where they stand.
    TwofishSkipCFB8(context, bytes, std::size_t(known));
    TwofishEncryptCFB8(context, bytes + known, bytes + known, std::size_t(size - known));
    TwofishBurn(context);
}

SecureBytes DecryptText(QByteArrayView password, QByteArrayView cipherText)
{
    SecureBytes plain(cipherText);
    if (!plain.isEmpty())
        Transform(password, reinterpret_cast<std::uint8_t*>(plain.data()), std::size_t(plain.size()),
                  Direction::Decrypt);
    return plain;
}

} // namespace keyfort

namespace keyfort {

SecureBytes DecryptTextStreaming(QByteArrayView password, QByteArrayView cipherText,
                                 const DecryptedSoFar& consume)
{
    SecureBytes plain;
    plain.resize(cipherText.size());
    // An empty text still gets exactly one consume call, so the rule that the last call sees the
    // whole text holds.
    if (cipherText.isEmpty()) {
        consume(plain.view());
        return plain;
    }
    TwofishContext context;
    InitContext(context, password);
    const auto* in = reinterpret_cast<const std::uint8_t*>(cipherText.data());
    auto* out = reinterpret_cast<std::uint8_t*>(plain.data());
    const std::size_t size = std::size_t(cipherText.size());
    // Rounds up: 150000 bytes give 3 pieces, the last holding 18928 bytes.
    const std::size_t pieces = (size + StreamPiece - 1) / StreamPiece;

    // Pieces are claimed in order by the workers and by this thread, which
    // hands each completed run of pieces from the start to the reader and
    // decrypts a piece itself whenever nothing new is ready.
    std::mutex mutex;
    std::condition_variable finished;
    const auto done = std::make_unique<bool[]>(pieces); // under mutex
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    // The flag is set under the mutex and only then notified, so a thread waiting on done[ready]
    // re-checks after the piece is really written.
    const auto decryptPiece = [&](std::size_t piece) {
        TwofishDecryptCFB8Range(context, in, out, piece * StreamPiece,
                                std::min(size, (piece + 1) * StreamPiece));
        {
            const std::lock_guard lock(mutex);
            done[piece] = true;
        }
        finished.notify_all();
    };
    const auto work = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            // fetch_add hands each piece index to exactly one thread, whether a helper or the
            // calling thread.
            const std::size_t piece = next.fetch_add(1);
            if (piece >= pieces)
                return;
            decryptPiece(piece);
        }
    };

    const unsigned hardware = std::clamp(std::thread::hardware_concurrency(), 1u, MaxStreamThreads);
    // The calling thread counts as one: with 8 cores and 3 pieces this starts 2 helpers, and with
    // a single piece none.
    const std::size_t helpers = std::min<std::size_t>(hardware - 1, pieces - 1);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no thread to spare: this thread does more
        }
    }

    std::size_t ready = 0; // pieces handed to the reader
    bool going = true;
    while (going && ready < pieces) {
        std::size_t complete = ready;
        {
            const std::lock_guard lock(mutex);
            // Only an unbroken run from the start counts, because the reader must see a prefix; a
            // finished piece 2 waits while piece 1 is still open.
            while (complete < pieces && done[complete])
                ++complete;
        }
        if (complete > ready) {
            ready = complete;
            // The view is capped at size: after all 3 pieces of a 150000-byte text it is 150000
            // bytes, not 3 * 65536.
            going = consume(plain.view().first(qsizetype(std::min(size, ready * StreamPiece))));
            continue;
        }
        // Nothing new for the reader, so this thread decrypts the next unclaimed piece itself.
        const std::size_t piece = next.fetch_add(1);
        if (piece < pieces) {
            decryptPiece(piece);
            continue;
        }
        std::unique_lock lock(mutex);
        // Every piece is claimed, so the thread waits for the first one the reader has not seen;
        // the predicate also covers a notify that came before the wait.
        finished.wait(lock, [&] { return done[ready]; });
    }
    // After consume returns false, stop keeps the helpers from claiming further pieces, and join
    // waits for pieces in progress because they write into plain and read the context.
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
    return plain;
}

} // namespace keyfort
