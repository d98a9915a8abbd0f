/*
 * Tests the incremental SHA-1, which runs Sha1Init, any number of Sha1Update calls and Sha1Final
 * on one Sha1Context. The digests are checked against fixed known values and against
 * QCryptographicHash. Messages are fed whole and in pieces of several sizes, so that data buffered
 * between calls and split across 64-byte blocks must hash the same as a single update. A last test
 * checks that Sha1Final leaves every byte of the context zero.
 */
#include "core/crypto/Sha1.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

using namespace keyfort;

namespace {

// Hashes message in chunk-sized updates, with the last one shorter: 10 bytes with chunk 4 become
// updates of 4, 4 and 2. The result is lower-case hex so rows can compare with hex text. chunk
// must be positive, or the loop never advances.
QByteArray Digest(const QByteArray& message, int chunk)
{
    Sha1Context context;
    Sha1Init(context);
    for (qsizetype at = 0; at < message.size(); at += chunk)
        Sha1Update(context, message.constData() + at,
                   std::size_t(qMin<qsizetype>(chunk, message.size() - at)));
    QByteArray digest(Sha1DigestSize, '\0');
    Sha1Final(context, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest.toHex();
}

} // namespace

class TestSha1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standardVectors_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray() << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
        // 55 bytes is the longest message whose padding byte and 8-byte length still fit in one
        // block; 56 needs a second block, and 64 fills the first block exactly.
        QTest::newRow("55 bytes") << QByteArray(55, 'a')
                                  << QByteArray("c1c8bbdc22796e28c0e15163d20899b65621d65a");
        QTest::newRow("56 bytes") << QByteArray(56, 'a')
                                  << QByteArray("c2db330f6083854c99d4b5bfb6e8f29f201be699");
        QTest::newRow("64 bytes") << QByteArray(64, 'a')
                                  << QByteArray("0098ba824b5c16427bd7a1122a5a442a25ec644d");
        QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog")
                             << QByteArray("2fd4e1c67a2d28fced849ee1bb76e7391b93eb12");
        QTest::newRow("million a") << QByteArray(1000000, 'a')
                                   << QByteArray("34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    }

    void standardVectors()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, digest);
        // qMax keeps the chunk positive for the empty message.
        QCOMPARE(Digest(message, qMax<qsizetype>(1, message.size())), digest);
        // Fed in pieces that straddle the block boundaries.
        for (int chunk : {1, 7, 63, 64, 65})
            QCOMPARE(Digest(message, chunk), digest);
    }

    // Random messages of every length around the block size and a few large
    // ones, whole and in pieces, against Qt's SHA-1: the processor's SHA
    // instructions and the portable rounds must give the same digest.
    void agreesWithQtOnRandomMessages()
    {
        // A fixed seed makes the random messages the same on every run, so a failure can be
        // repeated.
        QRandomGenerator random(20261216);
        QList<int> lengths;
        for (int n = 0; n <= 200; ++n)
            lengths.append(n);
        // Every length from 0 to 200 crosses the 64-byte boundary several times; the large lengths
        // add odd and whole-page sizes.
        lengths << 4095 << 4096 << 65537 << 1000003;
        for (const int length : lengths) {
            QByteArray message(length, Qt::Uninitialized);
            for (char& c : message)
                c = char(random.bounded(256));
            const QByteArray expected = QCryptographicHash::hash(message, QCryptographicHash::Sha1).toHex();
            QCOMPARE(Digest(message, qMax(1, length)), expected);
            // The piece size changes with the length: 200 gives 1 + 200 % 97 = 7.
            QCOMPARE(Digest(message, 1 + length % 97), expected);
        }
    }

    void finalClearsContext()
    {
        Sha1Context context;
        Sha1Init(context);
        Sha1Update(context, "password", 8);
        std::uint8_t digest[Sha1DigestSize];
        Sha1Final(context, digest);
        // The context is read as raw bytes, so padding and every field must be zero after
        // Sha1Final.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
        for (std::size_t i = 0; i < sizeof context; ++i)
            QCOMPARE(bytes[i], 0u);
    }
};

KEYFORT_TEST_MAIN_CORE(TestSha1)
#include "TestSha1.moc"
