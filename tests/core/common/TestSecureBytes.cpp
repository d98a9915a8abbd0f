#include "core/common/SecureBytes.h"
#include "support/TestMain.h"

#include <QTest>

using namespace keyfort;

// A buffer that grows or shrinks must not leave the secret behind: neither in
// memory a move released nor in the part of the buffer cut off.
class TestSecureBytes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void growingKeepsTheBytesAndLeavesRoom()
    {
        SecureBytes bytes(QByteArrayView("secret"));
        bytes.resize(1000);
        QCOMPARE(bytes.view().first(6), QByteArrayView("secret"));
        QVERIFY(bytes.capacity() >= 1000 + 1000 / 16);
        const char* const buffer = bytes.constData();
        bytes.resize(1050); // within the room: not moved
        QCOMPARE(bytes.constData(), buffer);
        QCOMPARE(bytes.view().first(6), QByteArrayView("secret"));
    }

    void shrinkingWipesWhatIsCutOff()
    {
        SecureBytes bytes(QByteArray(64, 'p'));
        const char* const buffer = bytes.constData();
        bytes.resize(10);
        QCOMPARE(bytes.constData(), buffer);
        QCOMPARE(bytes.view(), QByteArrayView(QByteArray(10, 'p')));
        // Still this object's memory (the capacity), now zero.
        QCOMPARE(QByteArrayView(buffer + 10, 54), QByteArrayView(QByteArray(54, '\0')));
        bytes.resize(64);
        QCOMPARE(bytes.view().sliced(10), QByteArrayView(QByteArray(54, '\0')));
    }

    void reserveMovesOnlyWhenNeeded()
    {
        SecureBytes bytes(QByteArrayView("abc"));
        bytes.reserve(4096);
        const char* const buffer = bytes.constData();
        QCOMPARE(bytes.view(), QByteArrayView("abc"));
        bytes.reserve(100);
        QCOMPARE(bytes.constData(), buffer);
        QVERIFY(bytes.capacity() >= 4096);
    }
};

KEYFORT_TEST_MAIN_CORE(TestSecureBytes)
#include "TestSecureBytes.moc"
