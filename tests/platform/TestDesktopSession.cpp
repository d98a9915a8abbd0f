// Which platform the program picks on which desktop session.
#include "platform/DesktopSession.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace keyfort;

class TestDesktopSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void preferXWayland_data()
    {
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QByteArray>("platform");
        QTest::newRow("X11 session") << QByteArray() << QByteArray("x11") << QByteArray(":0") << QByteArray()
                                     << false << QByteArray();
        QTest::newRow("Wayland with XWayland")
            << QByteArray("wayland-0") << QByteArray("wayland") << QByteArray(":0") << QByteArray() << true
            << QByteArray("xcb");
        QTest::newRow("Wayland by session type only")
            << QByteArray() << QByteArray("wayland") << QByteArray(":1") << QByteArray() << true
            << QByteArray("xcb");
        QTest::newRow("Wayland without XWayland") << QByteArray("wayland-0") << QByteArray() << QByteArray()
                                                  << QByteArray() << true << QByteArray();
        QTest::newRow("the user's choice stays")
            << QByteArray("wayland-0") << QByteArray() << QByteArray(":0") << QByteArray("wayland") << true
            << QByteArray("wayland");
    }
    // An empty column means the variable is absent, because the set lambda unsets it rather than
    // setting it to an empty value.
    void preferXWayland()
    {
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, wayland);
        QFETCH(QByteArray, platform);
        // The saved value is put back at the end, so later tests in this process see the platform
        // choice they started with.
        const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
        const auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("WAYLAND_DISPLAY", waylandDisplay);
        set("XDG_SESSION_TYPE", sessionType);
        set("DISPLAY", display);
        set("QT_QPA_PLATFORM", chosen);
        // The session counts as Wayland by WAYLAND_DISPLAY or by XDG_SESSION_TYPE alone, as the
        // rows without one or the other show.
        QCOMPARE(IsWaylandSession(), wayland);
        // With DISPLAY present the platform becomes xcb; without DISPLAY, or when QT_QPA_PLATFORM
        // was already chosen, the variable stays as it was (unset, or for example "wayland").
        PreferXWayland();
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), platform);
        set("QT_QPA_PLATFORM", saved);
    }
};

KEYFORT_TEST_MAIN_CORE(TestDesktopSession)
#include "TestDesktopSession.moc"
