/*
 * Checks the password-based Twofish text encryption: the key is the SHA-1 digest of the password
 * bytes, one fixed input gives a pinned cipher text, and the first byte follows from an IV made by
 * encrypting a zero block. Encryption keeps the length, gives the same bytes each time and
 * reverses only with the exact password. EncryptBlock runs a single raw cipher block so a test can
 * rebuild the IV by hand, and Text makes repeatable plain text of any length. The last test checks
 * that EncryptInPlaceAfter resumes a whole encryption from any known prefix.
 */
#include "core/crypto/Sha1.h"
#include "core/crypto/TwoFish.h"
#include "core/crypto/TwoFishEncrypt.h"
#include "support/TestMain.h"

#include <QTest>

using namespace keyfort;

namespace {

// Encrypts one 16-byte block with the raw cipher, outside EncryptText, so a test can recompute the
// IV that EncryptText should use. plain must hold at least 16 bytes.
QByteArray EncryptBlock(const SecureBytes& key, const QByteArray& plain)
{
    TwofishContext context;
    TwofishInit(context, reinterpret_cast<const std::uint8_t*>(key.constData()), std::size_t(key.size()));
    QByteArray out(16, '\0');
    TwofishEncryptBlock(context, reinterpret_cast<const std::uint8_t*>(plain.constData()),
                        reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

// Repeats the letters A to Z, so length 28 gives "ABC...XYZAB". The same length always gives the
// same text.
QByteArray Text(int length)
{
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text += char('A' + i % 26);
    return text;
}

} // namespace

class TestTwoFishEncrypt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyIsSha1OfPassword()
    {
        QCOMPARE(DeriveKey("abc").view().toByteArray().toHex(),
                 QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
        // No bytes still derive a key; case matters.
        QCOMPARE(DeriveKey("").view().toByteArray().toHex(),
                 QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
        // Keys of passwords that differ only in case must differ. Only == is used on the key type.
        QVERIFY(!(DeriveKey("Secret") == DeriveKey("secret")));
    }

    // A fixed cipher text, so the file format cannot drift unnoticed.
    void knownCipherText()
    {
        const QByteArray plain = QByteArray::fromHex("A33CDD8C6869FAE901D6A580FAC3631B5B");
        QCOMPARE(EncryptText("secret Pass", plain).toHex(), QByteArray("423379e63b1ee43d843226969affdf1242"));
    }

    void firstByteUsesEncryptedZeroBlockAsIv()
    {
        const QByteArray text("[Main]\r\n");
        const SecureBytes key = DeriveKey("pw");
        // The IV is the zero block encrypted under the key. The first cipher byte is then the
        // first plain byte XORed with the first byte of the IV encrypted once more.
        const QByteArray iv = EncryptBlock(key, QByteArray(16, '\0'));
        const QByteArray cipher = EncryptText("pw", text);
        QCOMPARE(char(cipher[0]), char(text[0] ^ EncryptBlock(key, iv)[0]));
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("length");
        for (int length : {0, 1, 15, 16, 17, 4096, 150000})
            QTest::addRow("%d", length) << length;
    }

    void roundTrip()
    {
        QFETCH(int, length);
        const QByteArray text = Text(length);
        const QByteArray cipher = EncryptText("Pass word", text);
        // No padding is added, so 17 plain bytes give 17 cipher bytes and length 0 gives an empty
        // cipher.
        QCOMPARE(cipher.size(), text.size());
        // A second encryption gives the same bytes, so no random IV or salt enters.
        QCOMPARE(EncryptText("Pass word", text), cipher);
        QCOMPARE(DecryptText("Pass word", cipher).view().toByteArray(), text);
        if (length > 0) {
            QVERIFY(cipher != text);
            // A password that differs only in the case of its first letter must not decrypt back
            // to the text.
            QVERIFY(DecryptText("pass word", cipher).view().toByteArray() != text);
        }
    }
    // Taking over the cipher of a known start gives the bytes of a whole
    // encryption, wherever the start ends (inside the IV's register, at a
    // block boundary, at the end).
    void encryptAfterAKnownStartIsAWholeEncryption_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("known");
        const QList<std::pair<int, int>> cases = {{0, 0},    {1, 0},     {1, 1},          {100, 0},
                                                  {100, 1},  {100, 15},  {100, 16},       {100, 17},
                                                  {100, 99}, {100, 100}, {150000, 70001}, {150000, 149999}};
        for (const auto& [length, known] : cases)
            QTest::addRow("%d bytes, %d known", length, known) << length << known;
    }
    void encryptAfterAKnownStartIsAWholeEncryption()
    {
        QFETCH(int, length);
        QFETCH(int, known);
        const QByteArray text = Text(length);
        const QByteArray whole = EncryptText("Pass word", text);
        // The buffer holds the true cipher for the first known bytes and plain text after them, as
        // a save that changed only from that offset would have.
        QByteArray buffer = whole.first(known) + text.sliced(known);
        EncryptInPlaceAfter("Pass word", buffer.data(), buffer.size(), known);
        QCOMPARE(buffer, whole);
    }
};

KEYFORT_TEST_MAIN_CORE(TestTwoFishEncrypt)
#include "TestTwoFishEncrypt.moc"
