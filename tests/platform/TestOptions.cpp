/*
 * Checks the option accessors against the application registry. Each test starts from an erased
 * Options section, so getters fall back to their defaults. Setters store values as text, and
 * getters read the registry again on every call, so a value written by another writer shows at
 * once. Text that cannot be parsed yields the default, and a clear-clipboard delay of zero or less
 * is replaced by the default.
 */
#include "platform/AppReg.h"
#include "platform/Options.h"
#include "support/TestMain.h"

using namespace keyfort;

class TestOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Runs before every test function; erasing the whole section keeps values written by an
        // earlier test out of the next one, which the defaults test relies on.
        InitAppRegistry(QStringLiteral("Tessarin"), QStringLiteral("Keyfort"))
            .EraseSection(QStringLiteral("Options"));
    }

    void defaultsOfAFreshInstallation()
    {
        QCOMPARE(GetStayOnTop(), true);
        QCOMPARE(GetStartOnWindowsStartup(), false);
        QCOMPARE(GetStartMinimized(), true);
        QCOMPARE(GetAddAutomaticEnter(), true);
        QCOMPARE(GetBeepIsOn(), false);
        QCOMPARE(GetUseContextMenu(), true);
        QCOMPARE(GetUseDblClick(), true);
        QCOMPARE(GetUseCopyAndPase(), true);
        QCOMPARE(GetMinimizeToTrayAfter(), 600);
        QCOMPARE(GetQueryPasswordOnRestoreAfter(), 0);
        QCOMPARE(GetEntryIsActiveFor(), 300);
        QCOMPARE(GetRedXButtonWill(), 1);
        QCOMPARE(GetEnterCredentialsUsing(), 0);
        QCOMPARE(GetClearClipboardAfter(), 10);
        QCOMPARE(GetStartOnWindowsStartupLinkFileName(), QString());
    }

    void writtenValuesAreStoredAsTextAndReadAfresh()
    {
        SetStayOnTop(false);
        SetMinimizeToTrayAfter(60);
        SetQueryPasswordOnRestoreAfter(120);
        SetEnterCredentialsUsing(1);
        // The stored form is the text of the value: false is written as "0" and 60 as "60".
        QCOMPARE(AppRegistry().ReadString(QStringLiteral("Options"), QStringLiteral("StayOnTop"), {}),
                 QStringLiteral("0"));
        QCOMPARE(
            AppRegistry().ReadString(QStringLiteral("Options"), QStringLiteral("MinimizeToTrayAfter"), {}),
            QStringLiteral("60"));
        QCOMPARE(GetStayOnTop(), false);
        QCOMPARE(GetQueryPasswordOnRestoreAfter(), 120);
        QCOMPARE(GetEnterCredentialsUsing(), 1);
        // Another writer (the options dialog) changes a value: the next read sees it.
        AppRegistry().WriteString(QStringLiteral("Options"), QStringLiteral("MinimizeToTrayAfter"),
                                  QStringLiteral("300"));
        QCOMPARE(GetMinimizeToTrayAfter(), 300);
    }

    void unreadableNumbersGiveTheDefault()
    {
        AppRegistry().WriteString(QStringLiteral("Options"), QStringLiteral("EntryIsActiveFor"),
                                  QStringLiteral("soon"));
        AppRegistry().WriteString(QStringLiteral("Options"), QStringLiteral("BeepIsOn"), QStringLiteral("x"));
        // Both reads fall back: "soon" is no number, so 300 comes back, and "x" is no boolean, so
        // BeepIsOn keeps its default of false.
        QCOMPARE(GetEntryIsActiveFor(), 300);
        QCOMPARE(GetBeepIsOn(), false);
        // A password never stays on the clipboard for good.
        SetClearClipboardAfter(0);
        QCOMPARE(GetClearClipboardAfter(), 10);
        SetClearClipboardAfter(-5);
        // A negative delay is treated like zero: -5 also reads back as the default of 10.
        QCOMPARE(GetClearClipboardAfter(), 10);
        AppRegistry().WriteString(QStringLiteral("Options"), QStringLiteral("BeepIsOn"), QStringLiteral("7"));
        // Any nonzero number reads as true, so "7" counts, not only "1".
        QCOMPARE(GetBeepIsOn(), true);
    }
};

KEYFORT_TEST_MAIN_CORE(TestOptions)

#include "TestOptions.moc"
