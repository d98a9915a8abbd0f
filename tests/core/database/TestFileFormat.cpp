// A save re-encrypts only from the first byte that differs from the file's
// text: the content must be that of a whole encryption, wherever the change is.

#include "core/database/FileFormat.h"
#include "support/DatabaseTestUtils.h"
#include "support/TestMain.h"

using namespace keyfort;
using namespace keyfort::test;

namespace {

// Builds a text of the 23 letters from 'a' to 'w', repeated over and over, so its content does not
// repeat at a stride of 16.
QByteArray Text(int length)
{
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text += char('a' + i % 23);
    return text;
}

// Copies the bytes out of a SecureBytes so QCOMPARE can show them.
QByteArray Bytes(const SecureBytes& bytes)
{
    return bytes.view().toByteArray();
}

} // namespace

class TestFileFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodingAfterAnEarlierContentIsAWholeEncoding_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray text = Text(5000);
        // Returns a copy of the text with the byte at the given position replaced by 'Z'.
        auto changedAt = [&](int at) {
            QByteArray changed = text;
            changed[at] = 'Z';
            return changed;
        };
        QTest::newRow("first byte") << text << changedAt(0);
        QTest::newRow("in the first block") << text << changedAt(7);
        // Together with the row at 7, this puts the change just inside and just past the first 16
        // bytes.
        QTest::newRow("byte 16") << text << changedAt(16);
        QTest::newRow("middle") << text << changedAt(2500);
        QTest::newRow("last byte") << text << changedAt(4999);
        QTest::newRow("unchanged") << text << text;
        QTest::newRow("longer at the end") << text << text + "new line\r\n";
        QTest::newRow("longer in the middle") << text << QByteArray(text).insert(1000, "inserted");
        QTest::newRow("shorter at the end") << text << text.first(4000);
        QTest::newRow("shorter in the middle") << text << QByteArray(text).remove(1000, 50);
        QTest::newRow("to empty") << text << QByteArray();
        QTest::newRow("from empty") << QByteArray() << text;
        QTest::newRow("one byte") << QByteArray("x") << QByteArray("y");
    }
    void encodingAfterAnEarlierContentIsAWholeEncoding()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const QByteArray password = "M\xC3\xBCller 1";
        const SecureBytes earlier = EncodeFileText(before, true, password);
        const QByteArray whole = Bytes(EncodeFileText(after, true, password));
        // Precondition: the earlier content is recognised as the encrypted form of a text of
        // before.size() bytes.
        QVERIFY(IsEncryptedContentOf(earlier.view(), before.size()));
        SecureBytes content = earlier;
        // The content is rewritten in place from where after and before stop agreeing. The
        // position it returns is passed to RestoreFileContent, and the result must equal a fresh
        // whole encryption of after.
        const qsizetype from = EncryptOverContent(after, password, CommonStart(after, before), content);
        QCOMPARE(Bytes(content), whole);
        QCOMPARE(DecryptFileBytes(whole, password), after);
        // Put back as it was.
        RestoreFileContent(content, before, password, from);
        // Undoing must give the earlier content back byte for byte, as a failed save needs.
        QCOMPARE(content, earlier);
    }

    // An earlier content that is not the encrypted form of that text (another
    // form, another length) is not taken over.
    void anEarlierContentOfAnotherFormIsNotUsed_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        const QByteArray text = Text(300);
        QTest::newRow("plain") << text;
        // A "KF02" header over a scrambled text is an older file form, not the current encrypted
        // one.
        QTest::newRow("scrambled") << "KF02\r\n" + Unscramble(text);
        // An encryption of the 300-byte text cut to 200 bytes no longer matches a length of 300.
        QTest::newRow("cut short") << EncryptedFile(text, "pw").first(200);
    }
    void anEarlierContentOfAnotherFormIsNotUsed()
    {
        QFETCH(QByteArray, earlier);
        QVERIFY(!IsEncryptedContentOf(earlier, Text(300).size()));
    }
};

KEYFORT_TEST_MAIN_CORE(TestFileFormat)
#include "TestFileFormat.moc"
