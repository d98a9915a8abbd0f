// The accessibility switch on a real accessibility bus (of a private session
// bus): Keyfort turns it on for learning, remembers that in the settings, and a
// later start puts back what a crashed run left on; a switch that Keyfort did
// not turn on (a screen reader's) stays as it is.
#include "platform/AppReg.h"
#include "platform/BrowserInfo.h"
#include "support/TestMain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

using namespace keyfort;

namespace {

constexpr int TimeoutMs = 3000;

QDBusMessage StatusCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, TimeoutMs);
}

std::optional<bool> SwitchIsOn()
{
    const QDBusMessage reply =
        StatusCall(QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool SetSwitch(bool on)
{
    return StatusCall(QStringLiteral("Set"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                              QVariant::fromValue(QDBusVariant(on))})
               .type() == QDBusMessage::ReplyMessage;
}

bool Remembered()
{
    return AppRegistry().ReadBool(QLatin1String(AccessibilitySwitchSection),
                                  QLatin1String(AccessibilitySwitchValue), false);
}

} // namespace

class TestBrowserInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no session bus: run under dbus-run-session (ctest does)");
        InitAppRegistry(QStringLiteral("Tessarin"), QStringLiteral("Keyfort"));
        QVERIFY2(SwitchIsOn().has_value(), "no accessibility bus (at-spi2-core)");
    }

    void init()
    {
        AppRegistry().DeleteKey(QLatin1String(AccessibilitySwitchSection),
                                QLatin1String(AccessibilitySwitchValue));
        QVERIFY(SetSwitch(false));
        // The bus keeps the switch in the desktop settings, which take a moment.
        QTRY_COMPARE(SwitchIsOn(), std::optional<bool>(false));
    }

    // Switched on for learning: remembered at once, so that a crash before
    // the editor closes is mended at the next start.
    void switchLeftOnByACrashIsPutBack()
    {
        AnnounceAssistiveTechnology(TimeoutMs);
        QTRY_COMPARE(SwitchIsOn(), std::optional<bool>(true));
        QVERIFY(Remembered());
        // The run "crashes" here: nothing withdraws. The settings file is
        // what the next start reads.
        RestoreAssistiveTechnology(TimeoutMs); // this run still owns it: no change
        QTRY_COMPARE(SwitchIsOn(), std::optional<bool>(true));
        WithdrawAssistiveTechnology(TimeoutMs);
        QTRY_COMPARE(SwitchIsOn(), std::optional<bool>(false));
        QVERIFY(!Remembered());

        // What a crashed run leaves behind: the switch on, the settings saying
        // Keyfort turned it on.
        QVERIFY(SetSwitch(true));
        QTRY_COMPARE(SwitchIsOn(), std::optional<bool>(true));
        AppRegistry().WriteBool(QLatin1String(AccessibilitySwitchSection),
                                QLatin1String(AccessibilitySwitchValue), true);
        RestoreAssistiveTechnology(TimeoutMs);
        QTRY_COMPARE(SwitchIsOn(), std::optional<bool>(false));
        QVERIFY(!Remembered());
    }

    // A switch someone else turned on (a screen reader) is never turned off.
    void foreignSwitchIsLeftAlone()
    {
        QVERIFY(SetSwitch(true));
        QTRY_COMPARE(SwitchIsOn(), std::optional<bool>(true));
        RestoreAssistiveTechnology(TimeoutMs);
        QTRY_COMPARE(SwitchIsOn(), std::optional<bool>(true));
        AnnounceAssistiveTechnology(TimeoutMs);
        QVERIFY(!Remembered());
        WithdrawAssistiveTechnology(TimeoutMs);
        QTest::qWait(300); // a switch turned off would show by now
        QCOMPARE(SwitchIsOn(), std::optional<bool>(true));
        QVERIFY(SetSwitch(false));
    }
};

KEYFORT_TEST_MAIN_CORE(TestBrowserInfo)
#include "TestBrowserInfo.moc"
