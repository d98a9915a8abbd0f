/*
 * Tests the Twofish block cipher and its CBC and CFB-8 modes, all of which use one TwofishContext.
 * The context holds the key schedule and the cv register that carries chaining state from one call
 * to the next. Known answers cover 128-, 192- and 256-bit keys and the 49-step iterated chain.
 * Other tests check that odd key lengths are zero-padded and bad lengths refused, that pieces and
 * in-place buffers match whole runs, that TwofishReset restores the IV and that TwofishBurn zeroes
 * the context. The helpers build a fresh context on each call, so one test cannot leak state into
 * another.
 */
#include "core/common/KeyfortError.h"
#include "core/crypto/TwoFish.h"
#include "support/TestMain.h"

#include <QTest>
#include <cstring>
#include <random>

using namespace keyfort;

namespace {

const std::uint8_t* Bytes(const QByteArray& b)
{
    return reinterpret_cast<const std::uint8_t*>(b.constData());
}

// The mutable overload calls data(), which detaches a shared QByteArray, so writes do not reach
// other copies.
std::uint8_t* Bytes(QByteArray& b)
{
    return reinterpret_cast<std::uint8_t*>(b.data());
}

// Encrypts one 16-byte block under a fresh context whose key length is the array's size; plain
// must hold at least 16 bytes.
QByteArray EncryptBlock(const QByteArray& key, const QByteArray& plain)
{
    TwofishContext context;
    TwofishInit(context, Bytes(key), std::size_t(key.size()));
    QByteArray out(16, '\0');
    TwofishEncryptBlock(context, Bytes(plain), Bytes(out));
    return out;
}

// std::mt19937 gives the same bytes for the same seed, and the char cast keeps the low 8 bits of
// each output.
QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// The key is 20 bytes, which shortKeyIsZeroPadded shows takes the 192-bit schedule; the IV is one
// 16-byte block.
const QByteArray TestKey = QByteArray::fromHex("0123456789abcdeffedcba987654321000112233");
const QByteArray TestIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// Runs CFB-8 over input in chunk-sized calls on one context, so the register carries from each
// call into the next. chunk must be positive.
QByteArray Cfb8(bool encrypt, const QByteArray& input, qsizetype chunk)
{
    TwofishContext context;
    TwofishInit(context, Bytes(TestKey), std::size_t(TestKey.size()), Bytes(TestIv));
    QByteArray out(input.size(), '\0');
    for (qsizetype at = 0; at < input.size(); at += chunk) {
        const auto n = std::size_t(qMin(chunk, input.size() - at));
        if (encrypt)
            TwofishEncryptCFB8(context, Bytes(input) + at, Bytes(out) + at, n);
        else
            TwofishDecryptCFB8(context, Bytes(input) + at, Bytes(out) + at, n);
    }
    return out;
}

bool AllZero(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

} // namespace

class TestTwoFish : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownAnswers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        const QByteArray zero(16, '\0');
        QTest::newRow("128 zero") << QByteArray(16, '\0') << zero
                                  << QByteArray::fromHex("9F589F5CF6122C32B6BFEC2F2AE8C35A");
        // The cipher of the first row becomes the plain text here, as the second step of the
        // iterated chain.
        QTest::newRow("128 chain step 2")
            << QByteArray(16, '\0') << QByteArray::fromHex("9F589F5CF6122C32B6BFEC2F2AE8C35A")
            << QByteArray::fromHex("D491DB16E7B1C39E86CB086B789F5419");
        QTest::newRow("192") << QByteArray::fromHex("0123456789ABCDEFFEDCBA98765432100011223344556677")
                             << zero << QByteArray::fromHex("CFD1D2E5A9BE9CDF501F13B892BD2248");
        QTest::newRow("192 zero") << QByteArray(24, '\0') << zero
                                  << QByteArray::fromHex("EFA71F788965BD4453F860178FC19101");
        QTest::newRow("256") << QByteArray::fromHex(
                                    "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF")
                             << zero << QByteArray::fromHex("37527BE0052334B89F0CFCCAE87CFA20");
        QTest::newRow("256 zero") << QByteArray(32, '\0') << zero
                                  << QByteArray::fromHex("57FF739D4DC92C1BD7FC01700CC8216F");
    }

    void knownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        QCOMPARE(EncryptBlock(key, plain).toHex(), cipher.toHex());
    }

    // The designers' iterated test: 49 encryptions, each taking the previous
    // plain text into the key and the previous cipher text as plain text.
    void iteratedChain_data()
    {
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<QByteArray>("last");
        QTest::newRow("128") << 16 << QByteArray::fromHex("5D9D4EEFFA9151575524F115815A12E0");
        QTest::newRow("192") << 24 << QByteArray::fromHex("E75449212BEEF9F4A390BD860A640941");
        QTest::newRow("256") << 32 << QByteArray::fromHex("37FE26FF1CF66175F5DDF4C33B97A205");
    }

    void iteratedChain()
    {
        QFETCH(int, keyLength);
        QFETCH(QByteArray, last);
        QByteArray key(keyLength, '\0'), plain(16, '\0'), cipher;
        for (int i = 1; i <= 49; ++i) {
            cipher = EncryptBlock(key, plain);
            // The previous plain text goes in front of the old key and the result is cut to the
            // key length. For a 16-byte key the new key is just the previous plain text; for 24
            // bytes, it is that plus the first 8 old key bytes.
            key = (plain + key).left(keyLength);
            plain = cipher;
        }
        QCOMPARE(cipher.toHex(), last.toHex());
    }

    void shortKeyIsZeroPadded()
    {
        TwofishContext short20, padded24;
        // A 20-byte key gets keySize 192 and exactly the subkeys and S-boxes of the same key
        // padded with four zero bytes to 24.
        TwofishInit(short20, Bytes(TestKey), 20);
        const QByteArray key24 = TestKey + QByteArray(4, '\0');
        TwofishInit(padded24, Bytes(key24), 24);
        QCOMPARE(short20.keySize, 192);
        QVERIFY(std::memcmp(short20.subKeys, padded24.subKeys, sizeof short20.subKeys) == 0);
        QVERIFY(std::memcmp(short20.sboxes, padded24.sboxes, sizeof short20.sboxes) == 0);
        // One-byte and 17-byte keys take the 128- and 192-bit schedules.
        TwofishContext one, seventeen;
        TwofishInit(one, Bytes(TestKey), 1);
        TwofishInit(seventeen, Bytes(TestKey), 17);
        QCOMPARE(one.keySize, 128);
        QCOMPARE(seventeen.keySize, 192);
        // A one-byte key encrypts the same as that byte followed by 15 zero bytes.
        QCOMPARE(EncryptBlock(TestKey.left(1), QByteArray(16, '\0')),
                 EncryptBlock(TestKey.left(1) + QByteArray(15, '\0'), QByteArray(16, '\0')));
    }

    void badKeyLengthIsRefused_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << 0;
        QTest::newRow("33 bytes") << 33;
    }

    void badKeyLengthIsRefused()
    {
        QFETCH(int, length);
        // The 64-byte buffer covers every tested length, so only the length decides the outcome.
        const QByteArray key(64, 'k');
        TwofishContext context;
        // A valid key is set first so the test can see that the failing call leaves the earlier
        // schedule and keySize in place.
        TwofishInit(context, Bytes(TestKey), 16);
        const std::uint32_t firstSubKey = context.subKeys[0];
        QVERIFY_THROWS_EXCEPTION(KeyfortError, TwofishInit(context, Bytes(key), std::size_t(length)));
        QCOMPARE(context.subKeys[0], firstSubKey);
        QCOMPARE(context.keySize, 128);
    }

    void encryptBlockInPlace()
    {
        QByteArray block = QByteArray::fromHex("9F589F5CF6122C32B6BFEC2F2AE8C35A");
        TwofishContext context;
        const QByteArray key(16, '\0');
        TwofishInit(context, Bytes(key), 16);
        // Input and output may be the same buffer; the result matches the second known answer.
        TwofishEncryptBlock(context, Bytes(block), Bytes(block));
        QCOMPARE(block.toHex(), QByteArray("d491db16e7b1c39e86cb086b789f5419"));
    }

    void cbcChainsThroughCv()
    {
        TwofishContext context;
        TwofishInit(context, Bytes(TestKey), 20, Bytes(TestIv));
        const QByteArray plain = RandomBytes(32, 1);
        QByteArray out(32, '\0');
        // Two single-block calls: the second must chain from the first call's cipher block through
        // context.cv.
        TwofishEncryptCBC(context, Bytes(plain), Bytes(out));
        TwofishEncryptCBC(context, Bytes(plain) + 16, Bytes(out) + 16);

        QByteArray x(16, '\0');
        for (int i = 0; i < 16; ++i)
            x[i] = char(plain[i] ^ TestIv[i]);
        const QByteArray c1 = EncryptBlock(TestKey, x);
        for (int i = 0; i < 16; ++i)
            x[i] = char(plain[16 + i] ^ c1[i]);
        QCOMPARE(out.left(16), c1);
        QCOMPARE(out.mid(16), EncryptBlock(TestKey, x));
        // After the calls, cv holds the last cipher block, and TwofishReset puts the IV back.
        QVERIFY(std::memcmp(context.cv, out.constData() + 16, 16) == 0);
        TwofishReset(context);
        QVERIFY(std::memcmp(context.cv, TestIv.constData(), 16) == 0);
    }

    void cfb8FollowsDefinition()
    {
        // Byte by byte: out[i] = in[i] ^ E(CV)[0], CV shifts in the cipher byte.
        const QByteArray plain = RandomBytes(40, 2);
        QByteArray cv = TestIv, expected;
        for (char p : plain) {
            // Only the first byte of the encrypted register is used; the register then shifts left
            // one byte and takes the cipher byte at the end.
            const char c = char(p ^ EncryptBlock(TestKey, cv)[0]);
            expected += c;
            cv = cv.mid(1) + c;
        }
        QCOMPARE(Cfb8(true, plain, plain.size()).toHex(), expected.toHex());
    }

    void cfb8RoundTrip_data()
    {
        QTest::addColumn<int>("length");
        for (int length : {0, 1, 15, 16, 17, 31, 1000, 65536, 200001})
            QTest::addRow("%d", length) << length;
    }

    void cfb8RoundTrip()
    {
        QFETCH(int, length);
        const QByteArray plain = RandomBytes(length, unsigned(length));
        // qMax keeps the chunk positive for the empty row.
        const QByteArray cipher = Cfb8(true, plain, qMax(1, length));
        QCOMPARE(cipher.size(), plain.size());
        if (length > 16)
            QVERIFY(cipher != plain);
        QCOMPARE(Cfb8(false, cipher, qMax(1, length)), plain);
        // Pieces continue where the previous call stopped, in both directions;
        // small pieces are decrypted on one thread, the whole on several.
        QCOMPARE(Cfb8(true, plain, 4099), cipher);
        QCOMPARE(Cfb8(false, cipher, 4099), plain);
        // Seven-byte pieces never align with the 16-byte register, so each call must resume
        // mid-block.
        QCOMPARE(Cfb8(false, cipher, 7), plain);
    }

    void cfb8InPlace_data()
    {
        QTest::addColumn<int>("length");
        for (int length : {17, 100000})
            QTest::addRow("%d", length) << length;
    }

    void cfb8InPlace()
    {
        QFETCH(int, length);
        const QByteArray plain = RandomBytes(length, 3);
        const QByteArray cipher = Cfb8(true, plain, length);
        QByteArray buffer = plain;
        TwofishContext context;
        TwofishInit(context, Bytes(TestKey), std::size_t(TestKey.size()), Bytes(TestIv));
        TwofishEncryptCFB8(context, Bytes(buffer), Bytes(buffer), std::size_t(length));
        QCOMPARE(buffer, cipher);
        // Reset puts the IV back into cv so the in-place decryption starts from the same register
        // as the encryption did.
        TwofishReset(context);
        TwofishDecryptCFB8(context, Bytes(buffer), Bytes(buffer), std::size_t(length));
        QCOMPARE(buffer, plain);
        // The register ends as the last sixteen cipher bytes either way.
        QVERIFY(std::memcmp(context.cv, cipher.constData() + length - 16, 16) == 0);
    }

    void burnClearsEverything()
    {
        TwofishContext context;
        TwofishInit(context, Bytes(TestKey), 20, Bytes(TestIv));
        // The freshly set up context is first shown to be non-zero, so the all-zero result after
        // TwofishBurn has meaning.
        QVERIFY(!AllZero(&context, sizeof context));
        TwofishBurn(context);
        QVERIFY(AllZero(&context, sizeof context));
    }
};

KEYFORT_TEST_MAIN_CORE(TestTwoFish)
#include "TestTwoFish.moc"
