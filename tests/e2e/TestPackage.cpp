// Builds the Debian package with CPack, installs it into a throw-away root with
// dpkg (the machine's own system stays untouched; the libraries the package
// depends on come from the machine), checks what it holds and that the
// installed programs run, then removes it and checks nothing of it is left.
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// Runs the program with stdout and stderr merged, waits up to timeoutMs (150 s by default), and
// returns everything it printed, trimmed. The returned text serves both as a result, as with dpkg
// --print-architecture, and as the message for a failed check. When code is given it receives the
// exit code of a normal exit, or -1 if the program crashed or was killed after the timeout.
QString Run(const QString& program, const QStringList& args, int* code = nullptr, int timeoutMs = 150000,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    // With the channels merged, a single readAll catches error messages as well as normal output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // After a timeout the process is killed and waited for once more, so that readAll below still
    // gets what it wrote before it ended.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    // A crash or a kill makes exitCode meaningless, so -1 stands for both; callers that compare
    // with 0 then fail.
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll()).trimmed();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. initTestCase builds m_deb and an
// empty root, later slots install into that root and inspect it, and removeLeavesNothing comes
// last. installIntoThrowAwayRoot fills m_files and removeLeavesNothing reads it, so reordering the
// slots breaks the removal check.
class TestPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    // Full path of the single .deb that cpack wrote under m_work/out.
    QString m_deb;
    // The throw-away dpkg root inside m_work; it goes away with the temporary folder when the test
    // object is destroyed.
    QString m_root;
    QStringList m_files; // the package's files (not folders) inside the root

    // Puts the options that point dpkg at m_root in front of args. --force-depends lets the
    // install proceed although the root's empty status file records none of the dependencies.
    // --force-not-root is added only for a non-root user, because dpkg refuses to run otherwise.
    QStringList DpkgRoot(const QStringList& args) const
    {
        QStringList all{QStringLiteral("--root=") + m_root, QStringLiteral("--log=/dev/null"),
                        QStringLiteral("--force-bad-path"), QStringLiteral("--force-depends")};
        if (geteuid() != 0)
            all << QStringLiteral("--force-not-root");
        return all + args;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every later path lives inside m_work, so an invalid temporary folder must stop the run
        // here.
        QVERIFY(m_work.isValid());
        int code = -1;
        // cpack reads the build tree's CPackConfig.cmake and writes into m_work/out through -B, so
        // the package lands in the temporary folder.
        const QString out = Run(QStringLiteral("cpack"),
                                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                 QStringLiteral(KEYFORT_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                 m_work.filePath(QStringLiteral("out"))},
                                &code);
        QVERIFY2(code == 0, qPrintable(out));
        const QStringList debs =
            QDir(m_work.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.deb")});
        // Exactly one package is expected; none, or a leftover second one, would make m_deb
        // ambiguous.
        QCOMPARE(debs.size(), 1);
        m_deb = m_work.filePath(QStringLiteral("out/") + debs.first());

        // An empty dpkg database is a root of its own.
        m_root = m_work.filePath(QStringLiteral("root"));
        // The folders dpkg expects in its database, which is otherwise empty: an empty root with
        // no packages known.
        for (const char* sub : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
            QVERIFY(QDir(m_root).mkpath(QString::fromLatin1(sub)));
        // Opening for writing creates a zero-length status file, meaning no installed packages;
        // QFile closes it when it leaves scope.
        QFile status(m_root + QStringLiteral("/var/lib/dpkg/status"));
        QVERIFY(status.open(QIODevice::WriteOnly));
    }

    void nameAndDependencies()
    {
        // The host's architecture names the expected file; for "amd64" the name must be
        // keyfort_<KEYFORT_VERSION>_amd64.deb.
        const QString arch = Run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QCOMPARE(QFileInfo(m_deb).fileName(),
                 QStringLiteral("keyfort_%1_%2.deb").arg(QStringLiteral(KEYFORT_VERSION), arch));
        int code = -1;
        const QString depends =
            Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Depends")}, &code);
        // dpkg-deb -f prints only the Depends field. A failure would leave an error text in
        // depends, so the exit code is checked first. The first three libraries below are matched
        // with "(>=" and so must carry a minimum version; the others need only be named.
        QCOMPARE(code, 0);
        // Computed from the binaries: the C library, Qt and X11 with versions.
        for (const char* library : {"libc6 (>=", "libqt6core6 (>=", "libqt6widgets6 (>=", "libx11-6",
                                    "libxtst6", "qt6-qpa-plugins", "libqt6svg6"})
            QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(depends));

        // apt can satisfy them here (its package lists permitting).
        const QString simulated =
            Run(QStringLiteral("apt-get"),
                {QStringLiteral("install"), QStringLiteral("-s"), QStringLiteral("-q"), m_deb}, &code);
        // apt-get -s only simulates. "Unable to locate" means the machine has no package lists,
        // which is a skip, not a failure; any other non-zero exit fails and shows apt's output.
        if (code != 0 && simulated.contains(QLatin1String("Unable to locate")))
            QSKIP("apt has no package lists on this machine");
        QVERIFY2(code == 0, qPrintable(simulated));
    }

    void installIntoThrowAwayRoot()
    {
        // Each dpkg call goes through DpkgRoot, so it acts on the throw-away root only.
        int code = -1;
        QString out = Run(QStringLiteral("dpkg"), DpkgRoot({QStringLiteral("-i"), m_deb}), &code);
        QVERIFY2(code == 0, qPrintable(out));
        out = Run(QStringLiteral("dpkg"), DpkgRoot({QStringLiteral("-L"), QStringLiteral("keyfort")}), &code);
        QCOMPARE(code, 0);
        // dpkg -L lists folders as well as files. Each listed path is root-relative, such as
        // "/usr/bin/keyfort", so m_root is put in front before looking. isFile follows a symbolic
        // link and counts it only if its target resolves to a file.
        for (const QString& path : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (QFileInfo(m_root + path).isFile())
                m_files << path;
        }
        const QString files = m_files.join(QLatin1Char('\n'));
        for (const char* expected :
             {"^/usr/bin/keyfort$", "^/usr/bin/keyfort-cli$",
              "^/usr/.*/keyfort/libkeyfort-inputmonitor\\.so$", "^/usr/share/applications/keyfort\\.desktop$",
              "^/usr/share/icons/hicolor/scalable/apps/keyfort\\.svg$",
              "^/usr/share/metainfo/org\\.tessarin\\.Keyfort\\.metainfo\\.xml$",
              "^/usr/share/keyfort/Keyfort_Manual\\.pdf$", "^/usr/share/keyfort/QuickStart/.*\\.pdf$",
              "^/usr/share/keyfort/HELP/LearnNewEntry_English\\.rtf$",
              "^/usr/share/man/man1/keyfort\\.1\\.gz$", "^/usr/share/man/man1/keyfort-cli\\.1\\.gz$",
              "^/usr/share/man/man1/keyfort-trace\\.1\\.gz$", "^/usr/share/doc/keyfort/copyright$",
              "^/usr/share/doc/keyfort/changelog\\.gz$", "^/usr/lib/.*/keyfort/keyfort-browser-host$",
              "^/usr/share/keyfort/native-messaging-hosts/chromium/org\\.tessarin\\.keyfort\\.json$",
              "^/usr/lib/mozilla/native-messaging-hosts/org\\.tessarin\\.keyfort\\.json$"}) {
            // On failure the message shows the pattern that failed, followed by the full list of
            // installed files.
            QVERIFY2(files.contains(QRegularExpression(QString::fromLatin1(expected),
                                                       QRegularExpression::MultilineOption)),
                     qPrintable(QString::fromLatin1(expected) + QLatin1Char('\n') + files));
        }
        // The browser extension manifests are expected only when the source tree holds the
        // extension.
        if (QFileInfo::exists(QStringLiteral(KEYFORT_SOURCE_DIR "/src/extension/manifest.json"))) {
            for (const char* expected :
                 {"/usr/share/chromium/extensions/keyfort/manifest.json",
                  "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/"
                  "keyfort@tessarin.org/manifest.json"})
                QVERIFY2(m_files.contains(QString::fromLatin1(expected)), expected);
        }
        // Nothing of the build or the tests went in.
        QVERIFY2(!files.contains(QLatin1String("test")), qPrintable(files));
    }

    // The browsers find the installed host through the manifests, and only
    // our extension may start it.
    void browserHostManifests_data()
    {
        // One row per browser: the host manifest as a browser looks it up, the JSON key that lists
        // who may start the host, and the single value that key must hold.
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("allowedKey");
        QTest::addColumn<QString>("allowed");
        // Chromium reads /etc only; the package links the manifest there.
        QTest::newRow("chromium") << "/etc/chromium/native-messaging-hosts/org.tessarin.keyfort.json"
                                  << "allowed_origins" << QStringLiteral(KEYFORT_CHROMIUM_ORIGIN);
        // Firefox reads its manifest from this place directly, so this row finds no symbolic link
        // to follow.
        QTest::newRow("firefox") << "/usr/lib/mozilla/native-messaging-hosts/org.tessarin.keyfort.json"
                                 << "allowed_extensions" << QStringLiteral(KEYFORT_GECKO_ID);
    }
    // The link's target is an absolute path, so it is looked up again under m_root; the package's
    // own copy is read, not a file on the machine.
    void browserHostManifests()
    {
        QFETCH(QString, manifest);
        QFETCH(QString, allowedKey);
        QFETCH(QString, allowed);
        QString path = manifest;
        const QFileInfo link(m_root + path);
        if (link.isSymLink()) {
            path = link.symLinkTarget();
            // The /etc link must point at the Chromium manifest that the package installs.
            QCOMPARE(path,
                     QStringLiteral(
                         "/usr/share/keyfort/native-messaging-hosts/chromium/org.tessarin.keyfort.json"));
        }
        QFile file(m_root + path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        // Text that is not valid JSON gives an empty object, so the comparisons below fail rather
        // than crash.
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(object.value(QStringLiteral("name")).toString(), QStringLiteral("org.tessarin.keyfort"));
        QCOMPARE(object.value(QStringLiteral("type")).toString(), QStringLiteral("stdio"));
        // The build's library folder, KEYFORT_INSTALL_LIBDIR, sits between "/usr/" and
        // "/keyfort/".
        QCOMPARE(object.value(QStringLiteral("path")).toString(),
                 QStringLiteral("/usr/" KEYFORT_INSTALL_LIBDIR "/keyfort/keyfort-browser-host"));
        QVERIFY(QFileInfo(m_root + object.value(QStringLiteral("path")).toString()).isExecutable());
        // Comparing with a one-element array means an extra allowed origin or extension fails too.
        QCOMPARE(object.value(allowedKey).toArray(), QJsonArray{allowed});

        // Started by anyone else, the host refuses.
        int code = -1;
        // The installed host is run with a Chromium origin that is not the allowed one, so it must
        // exit non-zero and say "refused".
        const QString out =
            Run(m_root + object.value(QStringLiteral("path")).toString(),
                {QStringLiteral("chrome-extension://abcdefghijklmnopabcdefghijklmnop/")}, &code);
        QVERIFY(code != 0);
        QVERIFY2(out.contains(QLatin1String("refused")), qPrintable(out));
    }

    // Debian's own package checker finds no error (warnings are listed in the log).
    void lintianReportsNoError()
    {
        // On a machine without lintian this check is skipped, not failed.
        if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
            QSKIP("lintian is not installed");
        int code = -1;
        // --fail-on error makes the exit code non-zero only for errors. The timeout is 280 s,
        // above Run's default of 150 s.
        const QString out = Run(QStringLiteral("lintian"),
                                {QStringLiteral("--fail-on"), QStringLiteral("error"),
                                 QStringLiteral("--tag-display-limit"), QStringLiteral("0"), m_deb},
                                &code, 280000);
        // The output is printed even on success, so the warnings show in the test log.
        qInfo().noquote() << out;
        QVERIFY2(code == 0, qPrintable(out));
        // A second check: no output line may begin with lintian's "E: " error tag.
        QVERIFY2(
            !out.contains(QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)),
            qPrintable(out));
    }

    void metadataIsValid_data()
    {
        // Each row names a checker, its fixed arguments and the installed file it is given.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::newRow("AppStream") << "appstreamcli"
                                   << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net")}
                                   << "/usr/share/metainfo/org.tessarin.Keyfort.metainfo.xml";
        QTest::newRow("launcher") << "desktop-file-validate" << QStringList()
                                  << "/usr/share/applications/keyfort.desktop";
        // gzip -t only tests that the compressed manual page decompresses without error.
        QTest::newRow("manual page keyfort")
            << "gzip" << QStringList{QStringLiteral("-t")} << "/usr/share/man/man1/keyfort.1.gz";
        QTest::newRow("manual page keyfort-cli")
            << "gzip" << QStringList{QStringLiteral("-t")} << "/usr/share/man/man1/keyfort-cli.1.gz";
    }
    void metadataIsValid()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        int code = -1;
        // args is this row's copy, so appending changes no other row. For AppStream the call
        // becomes appstreamcli validate --no-net
        // <root>/usr/share/metainfo/org.tessarin.Keyfort.metainfo.xml.
        const QString out = Run(program, args << m_root + file, &code);
        QVERIFY2(code == 0, qPrintable(out));
    }

    void installedProgramsRun()
    {
        int code = -1;
        const QString help =
            Run(m_root + QStringLiteral("/usr/bin/keyfort-cli"), {QStringLiteral("--help")}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(help.startsWith(QLatin1String("Usage: keyfort-cli")), qPrintable(help));

        // The program comes up with its welcome dialog for a new user.
        QTemporaryDir home;
        // HOME is set to an empty temporary folder and the XDG variables are removed, so the
        // program finds no earlier settings or data there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.remove(QString::fromLatin1(var));
        QProcess program;
        program.setProcessEnvironment(env);
        // The program's output goes straight to the test's own output; nothing is read back from
        // it.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(m_root + QStringLiteral("/usr/bin/keyfort"), QStringList());
        QVERIFY(program.waitForStarted());
        // xdotool prints the ids of visible windows that belong to the program's process and are
        // titled exactly "Welcome to Keyfort". Empty output means no such window yet. Each search
        // is limited to 20 s.
        const auto welcome = [&program] {
            return !Run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(program.processId()),
                         QStringLiteral("--name"), QStringLiteral("^Welcome to Keyfort$")},
                        nullptr, 20000)
                        .isEmpty();
        };
        // Keeps calling welcome while processing events, for at most 30 s.
        const bool shown = QTest::qWaitFor(welcome, 30000);
        // The program is killed before the check, because a failed QVERIFY returns from the slot
        // and would leave it running.
        program.kill();
        program.waitForFinished(5000);
        QVERIFY(shown);
    }

    void removeLeavesNothing()
    {
        // An empty list means the install slot did not fill it, and the checks below would then
        // prove nothing.
        QVERIFY(!m_files.isEmpty());
        int code = -1;
        const QString out =
            Run(QStringLiteral("dpkg"), DpkgRoot({QStringLiteral("-r"), QStringLiteral("keyfort")}), &code);
        QVERIFY2(code == 0, qPrintable(out));
        for (const QString& path : m_files)
            QVERIFY2(!QFileInfo::exists(m_root + path), qPrintable(path));
        // isSymLink does not follow the link, so a dangling link left in /etc still fails.
        QVERIFY(!QFileInfo(m_root +
                           QStringLiteral("/etc/chromium/native-messaging-hosts/org.tessarin.keyfort.json"))
                     .isSymLink());
        // Prints the package's status words from the root's database.
        const QString state =
            Run(QStringLiteral("dpkg-query"), {QStringLiteral("--root=") + m_root, QStringLiteral("-W"),
                                               QStringLiteral("-f=${Status}"), QStringLiteral("keyfort")});
        // "install ok installed" fails. "deinstall ok config-files" passes, because it contains
        // "install" but not "installed". A status holding "not-installed" also passes.
        QVERIFY2(!state.contains(QLatin1String("installed")) ||
                     state.contains(QLatin1String("not-installed")),
                 qPrintable(state));
        // No stray file of it anywhere in the root: only dpkg's own records remain.
        QDirIterator it(m_root + QStringLiteral("/usr"), QDir::Files, QDirIterator::Subdirectories);
        // Collects every file still under the root's /usr; the message lists any that remain.
        QStringList left;
        while (it.hasNext())
            left << it.next();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    }
};

KEYFORT_TEST_MAIN_GUI(TestPackage)
#include "TestPackage.moc"
