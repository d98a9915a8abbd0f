// The built keyfort program as a user meets it on the private X display: started
// minimized to the tray, a second start wakes it and asks for the master
// password, the window comes up with the database, and Ctrl+Q ends it with its
// placement saved.

#include "platform/AppReg.h"
#include "platform/SingleInstance.h"
#include "support/DatabaseTestUtils.h"
#include "support/EntryBuilder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace keyfort;
using keyfort::test::OpenDb;
using keyfort::test::StoreContent;

namespace {

const QString Program = QStringLiteral(KEYFORT_BIN_DIR "/keyfort");

// Runs xdotool and gives its output; the exit code through *code.
QString XDo(const QStringList& args, int* code = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    process.waitForFinished(20000);
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The visible top-level windows of a process whose title matches the pattern.
QStringList VisibleWindows(qint64 pid, const QString& titlePattern)
{
    const QString out =
        XDo({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), titlePattern});
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

} // namespace

class TestKeyfortApp : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo::exists(Program), qPrintable(Program));
    }

    void startMinimizedThenWokenBySecondStart()
    {
        const QString database = m_dir.filePath(QStringLiteral("mine.kfdb"));
        {
            const auto db = OpenDb(database, "secret77");
            StoreContent(
                *db, "WebSite", "Example",
                keyfort::test::EntryBuilder().Address("https://example.org").Field(1, "me").Content(), "DP");
        }
        // Both start options set: the program starts in the tray without asking.
        AppRegistry().WriteString(QStringLiteral("Options"), QStringLiteral("StartOnWindowsStartup"),
                                  QStringLiteral("1"));
        AppRegistry().WriteString(QStringLiteral("Options"), QStringLiteral("StartMinimized"),
                                  QStringLiteral("1"));

        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(Program, {database});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(IsAlreadyRunning(QStringLiteral("KeyfortClass"), false), 20000);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(VisibleWindows(first.processId(), QStringLiteral("Keyfort")).isEmpty());
        // No core file with the master password, no debugger of another process
        // of the user (a process that may not be dumped has root's /proc entries).
        const QString proc = QStringLiteral("/proc/%1").arg(first.processId());
        QFile limits(proc + QStringLiteral("/limits"));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        QVERIFY(QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0\\s"))
                    .match(QString::fromLatin1(limits.readAll()))
                    .hasMatch());
        QCOMPARE(QFileInfo(proc + QStringLiteral("/mem")).ownerId(), 0u);

        // The second start hands over and waits while the first asks for the password.
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(Program, {m_dir.filePath(QStringLiteral("ignored.kfdb"))});
        QVERIFY(second.waitForStarted());
        const qint64 secondPid = second.processId();
        QStringList dialog;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(dialog = VisibleWindows(first.processId(), QStringLiteral("^Keyfort$"))).isEmpty(), 20000);
        QCOMPARE(second.state(), QProcess::Running);
        // Keys can reach a freshly mapped window before the toolkit has taken the
        // focus: type again (after a wrong-password message) until the dialog closes.
        for (int attempt = 0; attempt < 5 && second.state() != QProcess::NotRunning; ++attempt) {
            const QStringList error = VisibleWindows(first.processId(), QStringLiteral("^Error$"));
            if (!error.isEmpty()) {
                XDo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), error.first()});
                XDo({QStringLiteral("key"), QStringLiteral("Return")});
                (void)QTest::qWaitFor(
                    [&] { return VisibleWindows(first.processId(), QStringLiteral("^Error$")).isEmpty(); },
                    5000);
                continue;
            }
            dialog = VisibleWindows(first.processId(), QStringLiteral("^Keyfort$"));
            if (dialog.isEmpty())
                break;
            XDo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog.first()});
            XDo({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
            XDo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                 QStringLiteral("secret77")});
            XDo({QStringLiteral("key"), QStringLiteral("Return")});
            (void)QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QStringList secondWindows = VisibleWindows(secondPid, QStringLiteral("."));
        QVERIFY2(secondWindows.isEmpty(), qPrintable(secondWindows.join(QLatin1Char(' ')) + QLatin1Char(' ') +
                                                     QString::number(secondPid)));

        // The main window is up, titled from the version.
        QStringList main;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(main = VisibleWindows(first.processId(), QStringLiteral("^Keyfort \u2022"))).isEmpty(), 20000);
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("ignored.kfdb"))));

        // First start without a stored placement: the whole window, frame included,
        // sits in the bottom-right corner of the screen (the frame is known only
        // after the window manager has framed it).
        const auto inCorner = [&main] {
            const QStringList screen = XDo({QStringLiteral("getdisplaygeometry")}).split(QLatin1Char(' '));
            // xwininfo gives the client's true place (xdotool's is off by the frame).
            QProcess info;
            info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), main.first()});
            info.waitForFinished(10000);
            QMap<QString, int> g;
            for (const QString& line :
                 QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
                const qsizetype colon = line.indexOf(QLatin1Char(':'));
                g[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed().toInt();
            }
            const int right = screen.value(0).toInt() -
                              (g[QStringLiteral("Absolute upper-left X")] + g[QStringLiteral("Width")]);
            const int bottom = screen.value(1).toInt() -
                               (g[QStringLiteral("Absolute upper-left Y")] + g[QStringLiteral("Height")]);
            return right >= 0 && right < 20 && bottom >= 0 && bottom < 20;
        };
        QTRY_VERIFY_WITH_TIMEOUT(inCorner(), 10000);

        // Ctrl+Q ends the program; the placement is kept for the next start.
        XDo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main.first()});
        XDo({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        QTRY_COMPARE_WITH_TIMEOUT(first.state(), QProcess::NotRunning, 20000);
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(AppRegistry().ValueExists(QStringLiteral("KeyfortForm"), QStringLiteral("XYWH")));
        QVERIFY(!IsAlreadyRunning(QStringLiteral("KeyfortClass"), false));
    }
};

KEYFORT_TEST_MAIN_CORE(TestKeyfortApp)

#include "TestKeyfortApp.moc"
