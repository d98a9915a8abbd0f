#include "platform/Links.h"
#include "support/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace keyfort;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int Validate(const QString& path, QByteArray* output)
{
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), {path});
    p.waitForFinished(20000);
    *output = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
}

} // namespace

class TestLinks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void urlShortcutBytes()
    {
        const QString path =
            CreateLink(FolderDesktop, QString(), false, QStringLiteral("Home Page"),
                       QStringLiteral("www.example.org"), QString(), QString(), QString(), 0, 5, 0);
        QVERIFY(path.endsWith(QStringLiteral("/Home Page.url")));
        QCOMPARE(ReadAll(path), QByteArray("[InternetShortcut]\r\nURL=www.example.org\r\n"));

        QTemporaryDir dir;
        const QString full = dir.filePath(QStringLiteral("full.url"));
        QVERIFY(WriteUrlShortcut(full, QStringLiteral("https://x.test/"), QStringLiteral("/i.ico"), 2,
                                 QStringLiteral("/w"), 1601));
        QCOMPARE(ReadAll(full), QByteArray("[InternetShortcut]\r\nURL=https://x.test/\r\nIconFile=/i.ico\r\n"
                                           "IconIndex=2\r\nWorkingDirectory=/w\r\nHotKey=1601\r\n"));
    }

    void urlTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("url");
        QTest::newRow("http") << QStringLiteral("HTTP://a") << true;
        QTest::newRow("https") << QStringLiteral("https://a") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp:x") << true;
        QTest::newRow("www") << QStringLiteral("WWW.a.b") << true;
        QTest::newRow("mailto") << QStringLiteral("mailto:a@b") << true;
        QTest::newRow("program") << QStringLiteral("/usr/bin/env") << false;
        QTest::newRow("file url") << QStringLiteral("file:///x") << false;
    }
    void urlTargets()
    {
        QFETCH(QString, target);
        QFETCH(bool, url);
        QCOMPARE(IsUrlTarget(target), url);
    }

    // Program launchers are valid desktop entries, also for paths and arguments
    // that need quoting.
    void launcherFileValidates()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("my prog$1"));
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString path =
            CreateLink(FolderPrograms, QStringLiteral("\\Keyfort"), false, QStringLiteral("Keyfort"), program,
                       QStringLiteral("--db \"a b.kfdb\" 100%"), QString(), QString(), 0, 5, 0);
        QCOMPARE(path, BuildLinkFileName(FolderPrograms, QStringLiteral("Keyfort"), false, program,
                                         QStringLiteral("Keyfort")));
        QVERIFY(path.endsWith(QStringLiteral("/applications/Keyfort/Keyfort.desktop")));
        QByteArray output;
        QVERIFY2(Validate(path, &output) == 0, output.constData());
        const QByteArray text = ReadAll(path);
        QVERIFY2(text.contains("Exec=\"" + program.toUtf8().replace("$", "\\\\$") +
                               "\" --db \"a b.kfdb\" 100%%\n"),
                 text.constData());
        QVERIFY(text.contains("Path=" + dir.path().toUtf8() + "\n"));
    }

    void subfolderOnlyForProgramMenu()
    {
        const QString startup = BuildLinkFileName(FolderStartup, QStringLiteral("Ignored"), false,
                                                  QStringLiteral("/usr/bin/env"), QStringLiteral("Keyfort"));
        QCOMPARE(startup,
                 qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/Keyfort.desktop"));
        QCOMPARE(BuildLinkFileName(FolderPrograms, QStringLiteral(" \\Sub"), false, QStringLiteral("/x"),
                                   QStringLiteral("L")),
                 BuildLinkFileName(FolderPrograms, QStringLiteral("Sub"), false, QStringLiteral("/x"),
                                   QStringLiteral("L")));
        QVERIFY(GetShellFolder(FolderSendTo, false).isEmpty());
        QVERIFY(CreateLink(FolderSendTo, QString(), false, QStringLiteral("L"), QStringLiteral("/x"),
                           QString(), QString(), QString(), 0, 5, 0)
                    .isEmpty());
        QCOMPARE(GetShellFolder(FolderStartup, true), QStringLiteral("/etc/xdg/autostart"));
    }
};

KEYFORT_TEST_MAIN_CORE(TestLinks)
#include "TestLinks.moc"
