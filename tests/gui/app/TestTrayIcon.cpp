// The tray icon with a real tray host (trayer) on the private display: a left
// click hides and shows the main window, a right click opens the tray menu at the
// mouse, and hiding leaves no window on the screen.

#include "gui/app/DatabaseCommands.h"
#include "gui/app/DlgPassword.h"
#include "gui/app/KeyfortForm.h"
#include "gui/app/TrayIcon.h"
#include "gui/app/TrayLockController.h"
#include "platform/AppReg.h"
#include "platform/Options.h"
#include "platform/ProgramFolder.h"
#include "support/DialogScript.h"
#include "support/MainWindowFixture.h"
#include "support/TestMain.h"

#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

using namespace keyfort;
using keyfort::test::DialogScript;
using keyfort::test::OpenDb;

namespace {

void XDoClick(QPoint at, int button)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                       QString::number(at.y()), QStringLiteral("click"), QString::number(button)});
}

// The window Qt embeds into the tray for the icon.
QWidget* TrayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (QByteArray(widget->metaObject()->className()) == "QSystemTrayIconSys" && widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace

class TestTrayIcon : public QObject, test::MainWindowFixture
{
    Q_OBJECT

private:
    QProcess m_trayer;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Prepare({}));
        m_trayer.start(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                        QStringLiteral("--width"), QStringLiteral("120")});
        QVERIFY(m_trayer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);
        QVERIFY(TrayIcon::Available());

        const QString path = Path(QStringLiteral("tray.kfdb"));
        {
            const auto db = OpenDb(path, "secret1");
        }
        UseDatabase(path);
        SetQueryPasswordOnRestoreAfter(600); // no password within ten minutes

        // A normal start asks for the password of the current database.
        BuildWindow();
        DialogScript script;
        script.then<TPasswordForm>([](TPasswordForm* dialog) {
            test::TypeInto(dialog, "Edit1", QStringLiteral("secret1"));
            test::ClickButton(dialog, "OkButton");
        });
        QVERIFY(Form().Start({}));
        QVERIFY(script.allDone());
        QVERIFY(Form().IsDatabaseOpen());
        QVERIFY(QTest::qWaitForWindowExposed(&Form()));
        QCOMPARE(Form().Tray()->ToolTip(), QStringLiteral(" Keyfort "));
    }

    void cleanupTestCase()
    {
        Reset();
        m_trayer.terminate();
        m_trayer.waitForFinished(5000);
    }

    void leftClickToggles()
    {
        QWidget* icon = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((icon = TrayIconWindow()) != nullptr, 20000);
        QTRY_VERIFY(icon->isVisible() && icon->width() > 0);
        const QPoint center = icon->mapToGlobal(icon->rect().center());

        XDoClick(center, 1);
        QTRY_VERIFY_WITH_TIMEOUT(Form().isHidden(), 10000);
        QVERIFY(Form().IsMinimized());
        // Nothing of the window is left on the screen, only the icon.
        QVERIFY(!Form().windowHandle() || !Form().windowHandle()->isVisible());

        XDoClick(center, 1);
        QTRY_VERIFY_WITH_TIMEOUT(Form().isVisible() && !Form().isMinimized(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Form().windowHandle() && Form().windowHandle()->isExposed(), 10000);
        QVERIFY(Form().IsDatabaseOpen());
        QVERIFY(Form().Lock().Toggles() >= 2);
    }

    void rightClickOpensTheMenuAtTheMouse()
    {
        QWidget* icon = TrayIconWindow();
        QVERIFY(icon);
        const QPoint center = icon->mapToGlobal(icon->rect().center());
        QMenu* menu = Form().TrayPopupMenu();
        QRect shownAt;
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&] {
            if (menu->isVisible()) {
                shownAt = menu->geometry();
                menu->close();
            }
        });
        closer.start();
        XDoClick(center, 3);
        QTRY_VERIFY_WITH_TIMEOUT(shownAt.isValid(), 10000);
        // The menu opens to the left of the mouse (pulled onto the screen where needed).
        QVERIFY2(qAbs(shownAt.right() + 1 - center.x()) <= 2 || shownAt.left() == 0,
                 qPrintable(QStringLiteral("%1 %2").arg(shownAt.right()).arg(center.x())));
        QVERIFY(Form().findChild<QAction*>(QStringLiteral("Restore1"))->isEnabled());
    }
};

KEYFORT_TEST_MAIN_GUI(TestTrayIcon)

#include "TestTrayIcon.moc"
