// The browser answer text, the browsers' title endings, names made from web
// addresses, and the characters that learning takes from key records.
#include "core/launch/KeyfortHooker.h"
#include "core/launch/KeyfortUtils.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace keyfort;

// Table tests of the free helpers; each _data slot supplies the rows for the slot that follows it.
class TestKeyfortUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A browser name is cut only when a separator comes before it. Either a hyphen or an em dash
    // works, the match ignores case, and only the last occurrence is removed. A title that is
    // nothing but the browser name stays whole.
    void cutBrowserTitleSuffix_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cut");
        QTest::newRow("chromium") << "Acme Login - Chromium"
                                  << "Acme Login";
        QTest::newRow("google chrome, any case") << "Mail - GOOGLE CHROME"
                                                 << "Mail";
        QTest::newRow("last occurrence") << "A - Chromium - Chromium"
                                         << "A - Chromium";
        // The em dash is not ASCII, so this row decodes the literal as UTF-8.
        QTest::newRow("firefox dash") << QString::fromUtf8("Bank — Mozilla Firefox") << "Bank";
        QTest::newRow("firefox hyphen") << "Bank - Mozilla Firefox"
                                        << "Bank";
        QTest::newRow("other program") << "Terminal"
                                       << "Terminal";
        QTest::newRow("name only, no separator") << "Chromium"
                                                 << "Chromium";
    }
    void cutBrowserTitleSuffix()
    {
        QFETCH(QString, title);
        QFETCH(QString, cut);
        QCOMPARE(CutBrowserTitleSuffix(title), cut);
    }

    void nameFromUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("prefix, name, top level") << "https://www.example.com/login"
                                                 << "example";
        QTest::newRow("name and top level") << "http://example.org"
                                            << "example";
        QTest::newRow("country domain with co") << "https://shop.example.co.uk/a/b"
                                                << "example";
        QTest::newRow("other second level") << "https://mail.example.de/"
                                            << "example";
        QTest::newRow("host without dot") << "http://intranet/start"
                                          << "intranet";
        QTest::newRow("no scheme") << "www.example.net/x"
                                   << "example";
        QTest::newRow("deep host") << "https://a.b.example.com"
                                   << "example";
        QTest::newRow("empty") << ""
                               << "";
    }
    void nameFromUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QCOMPARE(NameFromUrl(address), name);
    }

    // vk goes into vkCode and produced into extraInfo. learned is what TranslateLearnedKey must
    // return, with 0 meaning nothing is learned. paste is what IsLearnedPasteKey must return.
    void translateLearnedKey_data()
    {
        QTest::addColumn<quint32>("vk");
        QTest::addColumn<quint32>("produced");
        QTest::addColumn<quint32>("learned");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<bool>("paste");
        // Ctrl+V and Shift+Insert are paste keys and learn no character. Ctrl+Shift+V is neither a
        // paste key nor a learned character.
        QTest::newRow("ctrl+v") << 86u << quint32('v') << 0u << KbdFlagCtrlDown << true;
        QTest::newRow("shift+insert") << 45u << 0u << 0u << KbdFlagShiftDown << true;
        QTest::newRow("ctrl+shift+v")
            << 86u << quint32('V') << 0u << (KbdFlagCtrlDown | KbdFlagShiftDown) << false;
        // With Ctrl, Alt or Super held, the character produced is not learned.
        QTest::newRow("ctrl+tab") << 9u << 9u << 0u << KbdFlagCtrlDown << false;
        QTest::newRow("alt+tab") << 9u << 9u << 0u << KbdFlagAltDown << false;
        QTest::newRow("super+e") << 69u << quint32('e') << 0u << KbdFlagSuperDown << false;
        // Shift alone does not block learning, with or without its flag.
        QTest::newRow("shifted letter, flag set")
            << 65u << quint32('A') << quint32('A') << KbdFlagShiftDown << false;
        QTest::newRow("letter") << 65u << quint32('a') << quint32('a') << 0u << false;
        QTest::newRow("shifted letter") << 65u << quint32('A') << quint32('A') << 0u << false;
        // vk 0 still learns its character, so the learned value follows extraInfo rather than
        // vkCode.
        QTest::newRow("e acute") << 0u << 0xE9u << 0xE9u << 0u << false;
        QTest::newRow("sharp s") << 219u << 0xDFu << 0xDFu << 0u << false;
        QTest::newRow("at sign by AltGr") << 81u << quint32('@') << quint32('@') << 0u << false;
        QTest::newRow("euro sign") << 69u << 0x20ACu << 0x20ACu << 0u << false;
        // Backspace, tab, enter and space are learned as their codes, but escape is not.
        QTest::newRow("backspace") << 8u << 8u << 8u << 0u << false;
        QTest::newRow("tab") << 9u << 9u << 9u << 0u << false;
        QTest::newRow("enter") << 13u << 13u << 13u << 0u << false;
        QTest::newRow("space") << 32u << 32u << 32u << 0u << false;
        QTest::newRow("escape") << 27u << 27u << 0u << 0u << false;
        QTest::newRow("shift") << 16u << 0u << 0u << 0u << false;
        QTest::newRow("left shift") << 160u << 0u << 0u << 0u << false;
        QTest::newRow("right alt") << 165u << 0u << 0u << 0u << false;
        QTest::newRow("up") << 38u << 0u << 0u << 0u << false;
        QTest::newRow("down") << 40u << 0u << 0u << 0u << false;
        // Delete is dropped even though it produces 127. A C1 control and a record that produces 0
        // also learn nothing.
        QTest::newRow("delete, even with a character") << 46u << 127u << 0u << 0u << false;
        QTest::newRow("left arrow types nothing") << 37u << 0u << 0u << 0u << false;
        QTest::newRow("C1 control") << 0u << 0x85u << 0u << 0u << false;
        QTest::newRow("dead key alone") << 0u << 0u << 0u << 0u << false;
    }
    void translateLearnedKey()
    {
        QFETCH(quint32, vk);
        QFETCH(quint32, produced);
        QFETCH(quint32, learned);
        QFETCH(quint32, flags);
        QFETCH(bool, paste);
        KbdHookRecord record;
        record.vkCode = vk;
        record.extraInfo = produced;
        // Every record carries bit 0x80 on top of the row's modifier bits, so all expectations
        // hold with that bit set.
        record.flags = 0x80 | flags;
        // The cast makes QCOMPARE compare two quint32 values.
        QCOMPARE(quint32(TranslateLearnedKey(record)), learned);
        QCOMPARE(IsLearnedPasteKey(record), paste);
    }
};

KEYFORT_TEST_MAIN_CORE(TestKeyfortUtils)
#include "TestKeyfortUtils.moc"
