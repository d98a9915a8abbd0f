/*
 * Checks how addresses, files, scripts and programs are opened, with real processes: fake browsers
 * and programs on a private PATH record their working folder and arguments in a records folder,
 * and a mimeapps.list plus desktop entries in the XDG config and data folders make fakeweb the web
 * handler and fakeedit the text handler. DoOpenBrowser gets an OpenBrowserUi whose callbacks store
 * every question and error and answer questions with m_answer, and init resets all three before
 * each test. record waits for a recorder's file, reads it and deletes it, so each test sees only
 * the launches it caused. Further tests cover the parsing helpers, the hand-over watch that
 * follows launcher scripts, and how failures to start are reported.
 */
#include "core/common/Markup.h"
#include "platform/Exec.h"
#include "platform/ProgramHandOver.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <unistd.h>

using namespace keyfort;

// Opening addresses with real processes: fake browsers and programs on a
// private PATH record the arguments they were started with.
class TestExec : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Folder put first on PATH, so the fake programs are found before any installed program with
    // the same name.
    QString m_bin;
    // Folder each recorder writes to, passed to the scripts through KF_RECORDS.
    QString m_records;
    // Questions asked through confirmDefault, in order; cleared in init.
    QStringList m_questions;
    // Error messages given to showError, in their raw markup; cleared in init.
    QStringList m_errors;
    // What confirmDefault answers; false, which declines, unless a test sets it.
    bool m_answer = false;
    OpenBrowserUi m_ui;

    // A script that writes its folder and arguments, one a line, to records/<name>.
    void writeRecorder(const QString& name)
    {
        // The record is written to a .tmp file and then moved into place, so record, which waits
        // only for the final name to exist, never reads a half-written file.
        writeScript(
            name, QStringLiteral("#!/bin/sh\n"
                                 "out=\"$KF_RECORDS/%1\"\n"
                                 "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                                 "mv \"$out.tmp\" \"$out\"\n")
                      .arg(name));
    }
    void writeScript(const QString& name, const QString& text)
    {
        QFile file(m_bin + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        // Owner read, write and execute only, enough for the test process to run the script.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void writeFile(const QString& path, const QByteArray& text)
    {
        // Creates the parent folders first, since config, data and script files go into folders
        // that may not exist yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The lines a recorder wrote: its working folder, then its arguments.
    QStringList record(const QString& name)
    {
        const QString path = m_records + QLatin1Char('/') + name;
        // Up to 10 s for the launched process to write; a recorder that never ran yields the
        // single line "<not started>", which shows up in the failed comparison.
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 10000))
            return {QStringLiteral("<not started>")};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The final newline would otherwise leave an empty last entry.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        file.close();
        // Deleting the record lets a later test check the same recorder again and never read this
        // test's launch.
        file.remove();
        return lines;
    }
    QString canonical(const QString& name)
    {
        // Resolves links, because DoOpenBrowser reports canonical paths; a missing file gives an
        // empty string.
        return QFileInfo(m_bin + QLatin1Char('/') + name).canonicalFilePath();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_bin = m_root.path() + QStringLiteral("/bin");
        m_records = m_root.path() + QStringLiteral("/records");
        QDir().mkpath(m_bin);
        QDir().mkpath(m_records);
        qputenv("KF_RECORDS", QFile::encodeName(m_records));
        // /usr/bin and /bin stay on PATH for sh, mv and the other tools the scripts call.
        qputenv("PATH", QFile::encodeName(m_bin) + ":/usr/bin:/bin");

        writeRecorder(QStringLiteral("firefox"));
        writeRecorder(QStringLiteral("fakeweb"));
        writeRecorder(QStringLiteral("fakeedit"));
        writeRecorder(QStringLiteral("prog"));
        // A launcher script that hands over to the real program, as chromium's does.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_bin + QStringLiteral("/realchrome")));
        writeScript(QStringLiteral("google-chrome"),
                    QStringLiteral("#!/bin/sh\nexec \"%1/realchrome\" 2\n").arg(m_bin));
        // An executable file that is no program (files on FAT sticks all look executable).
        writeScript(QStringLiteral("document.pdf"), QStringLiteral("%PDF-1.4\n"));

        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        // http, https and text/html go to fakeweb, and text/plain goes to fakeedit.
        writeFile(config + QStringLiteral("/mimeapps.list"), "[Default Applications]\n"
                                                             "x-scheme-handler/http=fakeweb.desktop\n"
                                                             "x-scheme-handler/https=fakeweb.desktop\n"
                                                             "text/html=fakeweb.desktop\n"
                                                             "text/plain=fakeedit.desktop\n");
        // fakeweb's Exec uses an absolute path and a %u code, so a launch records "--new-window"
        // followed by the address.
        writeFile(data + QStringLiteral("/applications/fakeweb.desktop"),
                  QStringLiteral(
                      "[Desktop Entry]\nType=Application\nName=Fake Web\nExec=%1/fakeweb --new-window %u\n")
                      .arg(m_bin)
                      .toUtf8());
        // fakeedit's Exec names the program bare, so it is found on PATH, and passes files through
        // %F.
        writeFile(data + QStringLiteral("/applications/fakeedit.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Fake Edit\nExec=fakeedit %F\n");

        // Each question is recorded before the answer is given, so a test can check both what was
        // asked and what followed.
        m_ui.confirmDefault = [this](const QString& question) {
            m_questions.append(question);
            return m_answer;
        };
        m_ui.showError = [this](const QString& message) { m_errors.append(message); };
        // Tests that want the desktop's opener set this variable themselves and unset it again.
        qunsetenv("XDG_CURRENT_DESKTOP"); // no desktop session's opener unless a test asks
    }

    void init()
    {
        m_questions.clear();
        m_errors.clear();
        m_answer = false;
    }

    // Only a real dynamically linked program has a loader; a shared library, a shell script and a
    // missing file all give an empty result.
    void programInterpreter_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("hasLoader");
        QTest::newRow("program") << QStringLiteral(KEYFORT_BIN_DIR "/keyfort-cli") << true;
        QTest::newRow("library") << QStringLiteral(KEYFORT_BIN_DIR "/libkeyfort-inputmonitor.so") << false;
        QTest::newRow("script") << QStringLiteral(KEYFORT_SOURCE_DIR "/test.sh") << false;
        QTest::newRow("missing") << QStringLiteral("/nonexistent/program") << false;
    }
    void programInterpreter()
    {
        QFETCH(QString, file);
        QFETCH(bool, hasLoader);
        const QString loader = ProgramInterpreter(file);
        // When a loader is found it must itself be an executable file.
        QCOMPARE(!loader.isEmpty(), hasLoader);
        if (hasLoader)
            QVERIFY2(QFileInfo(loader).isExecutable(), qPrintable(loader));
    }

    void browserNames()
    {
        // Browser names are trimmed and matched without regard to case; "Default" and an empty
        // name have no index, and index 0 has no program names.
        QCOMPARE(BrowserIndex(QStringLiteral(" firefox ")), 1);
        QCOMPARE(BrowserIndex(QStringLiteral("CHROME")), 2);
        QCOMPARE(BrowserIndex(QStringLiteral("Default")), -1);
        QCOMPARE(BrowserIndex(QString()), -1);
        QVERIFY(BrowserProgramNames(0).isEmpty());
        QVERIFY(BrowserProgramNames(2).contains(QStringLiteral("chromium")));
    }

    void namedBrowserGetsTheAddress()
    {
        LaunchTarget launched;
        // The ampersands and question mark must reach the browser unchanged, as a single argument.
        const QString target = DoOpenBrowser(QStringLiteral("https://example.org/login?a=1&b=2"),
                                             QStringLiteral("Firefox"), m_ui, &launched);
        QCOMPARE(target, canonical(QStringLiteral("firefox")));
        // A running copy of the browser may take the address over.
        QCOMPARE(launched.program, target);
        // The started process is recorded, and runningProgram marks that an existing browser copy
        // may handle the address instead.
        QVERIFY(launched.pid > 0);
        QVERIFY(launched.runningProgram);
        // The first recorded line is the working folder, the home folder for launched programs.
        QCOMPARE(record(QStringLiteral("firefox")),
                 (QStringList{QDir::homePath(), QStringLiteral("https://example.org/login?a=1&b=2")}));
        QVERIFY(m_questions.isEmpty());
        QVERIFY(m_errors.isEmpty());
    }

    void launcherScriptRecordsTheRealProgram()
    {
        const QString target =
            DoOpenBrowser(QStringLiteral("www.example.org"), QStringLiteral("Chrome"), m_ui);
        // The target is the program the launcher script execs, not the script itself.
        QCOMPARE(target, canonical(QStringLiteral("realchrome")));
    }

    // A launcher script slower than a launch waits: the launch records the
    // script, the watch then reports the program it hands over to. A script
    // that ends without handing over reports nothing.
    void slowLauncherScriptIsFollowedOn_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("handsOver");
        QTest::newRow("hands over after a second")
            << QStringLiteral("#!/bin/sh\nsleep 1\nexec \"%1/realchrome\" 3\n").arg(m_bin) << true;
        QTest::newRow("ends without handing over") << QStringLiteral("#!/bin/sh\nsleep 1\n") << false;
    }
    void slowLauncherScriptIsFollowedOn()
    {
        QFETCH(QString, script);
        QFETCH(bool, handsOver);
        writeScript(QStringLiteral("slowchrome"), script);
        // The launch returns before the script hands over, so it reports the script itself.
        const ProgramStart start = StartProgram(m_bin + QStringLiteral("/slowchrome"), {});
        QVERIFY(start.started);
        QCOMPARE(start.program, canonical(QStringLiteral("slowchrome")));

        ProgramHandOver handOver;
        QSignalSpy reported(&handOver, &ProgramHandOver::HandedOver);
        handOver.Watch(start.pid, start.program);
        QVERIFY(handOver.Watching());
        // The watch ends once the script hands over or exits; 8 s leaves room for the one-second
        // sleep.
        QTRY_VERIFY_WITH_TIMEOUT(!handOver.Watching(), 8000);
        if (handsOver)
            QCOMPARE(reported, (QList<QVariantList>{{canonical(QStringLiteral("realchrome"))}}));
        else
            QVERIFY(reported.isEmpty());
    }

    // A watch starts only for a script with a real pid: the test's own pid with /bin/true, and pid
    // 0 with a script, both leave it idle.
    void handOverWatchesOnlyScripts()
    {
        ProgramHandOver handOver;
        handOver.Watch(::getpid(), QStringLiteral("/bin/true"));
        QVERIFY(!handOver.Watching());
        handOver.Watch(0, canonical(QStringLiteral("google-chrome")));
        QVERIFY(!handOver.Watching());
    }

    // An address is never an option of the browser, and a message shows it as text.
    void addressIsNeverAnOption_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("error"); // the text as shown
        QTest::newRow("named browser") << QStringLiteral("--new-instance") << QStringLiteral("Firefox")
                                       << QStringLiteral("--new-instance\n\nInvalid argument");
        QTest::newRow("default, after blanks, with markup")
            << QStringLiteral(" -<B>x</B>") << QStringLiteral("Default")
            << QStringLiteral(" -<B>x</B>\n\nInvalid argument");
    }
    void addressIsNeverAnOption()
    {
        QFETCH(QString, address);
        QFETCH(QString, browser);
        QFETCH(QString, error);
        // Stale values are set first, so the check shows that a refused address clears whatever
        // was already in launched.
        LaunchTarget launched{QStringLiteral("stale"), 1, true};
        QVERIFY(DoOpenBrowser(address, browser, m_ui, &launched).isEmpty());
        QVERIFY(launched.isEmpty());
        QCOMPARE(launched.pid, 0);
        QCOMPARE(m_errors.size(), 1);
        // After ParseBoldMarkup the address's own <B> tags stay literal text while the message's
        // <P><P> becomes "\n\n", so markup in an address is never rendered.
        QCOMPARE(ParseBoldMarkup(m_errors.at(0)).plain, error); // as the box shows it
        // Neither the named browser nor the default one was started.
        QVERIFY(!QFile::exists(m_records + QStringLiteral("/firefox")));
        QVERIFY(!QFile::exists(m_records + QStringLiteral("/fakeweb")));
    }

    void missingBrowserDeclined()
    {
        // Index 3 is the browser named Opera in the question; an installed copy would open the
        // address with no question asked.
        if (!GetRegisteredAppPath(3).isEmpty())
            QSKIP("an Opera browser is installed here");
        const QString target =
            DoOpenBrowser(QStringLiteral("https://example.org"), QStringLiteral("Opera"), m_ui);
        QVERIFY(target.isEmpty());
        QCOMPARE(m_questions,
                 QStringList{QStringLiteral("The <B>Opera</B> browser is not installed on your PC!<P><P>"
                                            "Do you want to use the default browser?")});
        QVERIFY(m_errors.isEmpty());
        // A declined question must start nothing; the 300 ms wait gives a wrongly started fakeweb
        // time to write its record.
        QVERIFY(!QTest::qWaitFor([&] { return QFile::exists(m_records + QStringLiteral("/fakeweb")); }, 300));
    }

    void missingBrowserUsesDefault()
    {
        m_answer = true;
        const QString target =
            DoOpenBrowser(QStringLiteral("https://example.org"), QStringLiteral("Explorer"), m_ui);
        QCOMPARE(m_questions.size(), 1);
        QVERIFY(m_questions.first().startsWith(QStringLiteral("The <B>Explorer</B> browser")));
        QCOMPARE(target, canonical(QStringLiteral("fakeweb")));
        // mid(1) skips the working-folder line; the remaining arguments come from fakeweb's
        // desktop entry.
        QCOMPARE(record(QStringLiteral("fakeweb")).mid(1),
                 (QStringList{QStringLiteral("--new-window"), QStringLiteral("https://example.org")}));
    }

    void defaultBrowser()
    {
        // The path comes from the Exec line of the desktop entry, not a resolved canonical path.
        QCOMPARE(GetDefaultBrowserPath(), m_bin + QStringLiteral("/fakeweb"));
        QCOMPARE(FindProgramFor(QStringLiteral("http://example.org")), m_bin + QStringLiteral("/fakeweb"));
        const QString target =
            DoOpenBrowser(QStringLiteral("www.example.org"), QStringLiteral("Default"), m_ui);
        QCOMPARE(target, canonical(QStringLiteral("fakeweb")));
        // A www address without a scheme is passed to the browser as written.
        QCOMPARE(record(QStringLiteral("fakeweb")).mid(1),
                 (QStringList{QStringLiteral("--new-window"), QStringLiteral("www.example.org")}));
    }

    // An address of a web site whose name ends like a script (".sh" is a
    // country's domain) opens in the browser; nothing runs it with /bin/sh.
    void webAddressEndingLikeAScriptIsBrowsed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("www") << QStringLiteral("www.example.sh");
        QTest::newRow("https") << QStringLiteral("https://shop.example.sh");
        QTest::newRow("bat in the path") << QStringLiteral("http://example.org/run.bat");
    }
    // Each row must go to the default browser as a single argument, with no error, whatever its
    // ending.
    void webAddressEndingLikeAScriptIsBrowsed()
    {
        QFETCH(QString, address);
        LaunchTarget launched;
        const QString target = DoOpenBrowser(address, QStringLiteral("Default"), m_ui, &launched);
        QCOMPARE(target, canonical(QStringLiteral("fakeweb")));
        QVERIFY(launched.runningProgram);
        QCOMPARE(record(QStringLiteral("fakeweb")).mid(1),
                 (QStringList{QStringLiteral("--new-window"), address}));
        QVERIFY(m_errors.isEmpty());
    }

    // A script is run only by its path: a bare name is no file to run.
    void bareScriptNameIsNotRun()
    {
        // The script lies in the current folder, so only looking the name up relative to that
        // folder could find it.
        const QString folder = QDir::currentPath();
        writeFile(folder + QStringLiteral("/kf-bare.sh"), "#!/bin/sh\ntouch \"$KF_RECORDS/bare\"\n");
        LaunchTarget launched;
        DoOpenBrowser(QStringLiteral("kf-bare.sh"), QStringLiteral("Default"), m_ui, &launched);
        QFile::remove(folder + QStringLiteral("/kf-bare.sh"));
        // If anything was started, it was not the bare script name.
        QVERIFY(launched.pid == 0 || launched.program != QStringLiteral("kf-bare.sh"));
        // Gives a wrongly started script time to create its marker file.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(m_records + QStringLiteral("/bare")));
    }

    void documentOpensWithItsProgram()
    {
        const QString doc = m_root.path() + QStringLiteral("/notes with blanks.txt");
        writeFile(doc, "hello\n");
        // The file's text/plain type leads through mimeapps.list to fakeedit.
        QCOMPARE(FindAssociatedProgram(doc), m_bin + QStringLiteral("/fakeedit"));
        const QString target = DoOpenBrowser(doc, QStringLiteral("Default"), m_ui);
        QCOMPARE(target, canonical(QStringLiteral("fakeedit")));
        // The blanks in the file name stay inside one argument.
        QCOMPARE(record(QStringLiteral("fakeedit")).mid(1), QStringList{doc});
    }

    // A file address opens the file it names with that file's program, which
    // becomes the target.
    void fileAddressOpensWithItsProgram()
    {
        const QString doc = m_root.path() + QStringLiteral("/caf\u00e9 notes.txt");
        writeFile(doc, "hello\n");
        // The é and the blanks are percent-encoded in the address; fakeedit must receive the
        // decoded local path.
        const QString address = QUrl::fromLocalFile(doc).toString(QUrl::FullyEncoded);
        QVERIFY(address.startsWith(QStringLiteral("file:///")));
        const QString target = DoOpenBrowser(address, QStringLiteral("Default"), m_ui);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
        QCOMPARE(target, canonical(QStringLiteral("fakeedit")));
        QCOMPARE(record(QStringLiteral("fakeedit")).mid(1), QStringList{doc});
    }

    // In a desktop session, what the shared lists name no program for goes to
    // the desktop's own opener; which program it picks is unknown: no target.
    void desktopOpensWhatKeyfortCannot()
    {
        // The opener is a recorder, and it and the desktop variable are removed right after the
        // call so no other test reaches them.
        writeRecorder(QStringLiteral("xdg-open"));
        qputenv("XDG_CURRENT_DESKTOP", "KFTest");
        const QString target =
            DoOpenBrowser(QStringLiteral("kftest-desktop-scheme:abc"), QStringLiteral("Default"), m_ui);
        qunsetenv("XDG_CURRENT_DESKTOP");
        QFile::remove(m_bin + QStringLiteral("/xdg-open"));
        QVERIFY(m_errors.isEmpty());
        // The desktop opener picks its own program, so there is no target to report.
        QVERIFY(target.isEmpty());
        QCOMPARE(record(QStringLiteral("xdg-open")).mid(1),
                 QStringList{QStringLiteral("kftest-desktop-scheme:abc")});
    }

    void programWithArguments()
    {
        // The quoted words and the text ";rm -rf ~" must arrive as literal arguments, with no
        // shell reading them.
        const QString address = m_bin + QStringLiteral("/prog --flag \"two words\" \";rm -rf ~\"");
        LaunchTarget launched;
        const QString target = DoOpenBrowser(address, QStringLiteral("Default"), m_ui, &launched);
        QCOMPARE(target, canonical(QStringLiteral("prog")));
        // A program is its started process and what descends from it, never
        // another copy that ran before.
        QCOMPARE(launched.program, target);
        QVERIFY(launched.pid > 0);
        // A program started directly is never marked as one that an already running copy might
        // take over.
        QVERIFY(!launched.runningProgram);
        QCOMPARE(record(QStringLiteral("prog")),
                 (QStringList{QDir::homePath(), QStringLiteral("--flag"), QStringLiteral("two words"),
                              QStringLiteral(";rm -rf ~")}));
    }

    void systemRootPlaceholder()
    {
        // %SystemRoot% expands to /usr, so "%SystemRoot%/bin/true" names /usr/bin/true.
        QCOMPARE(SystemRootFolder(), QStringLiteral("/usr"));
        const QString target =
            DoOpenBrowser(QStringLiteral("%SystemRoot%/bin/true"), QStringLiteral("Default"), m_ui);
        QCOMPARE(target, QFileInfo(QStringLiteral("/usr/bin/true")).canonicalFilePath());
        QVERIFY(m_errors.isEmpty());
    }

    void batchFileRunsInItsFolder()
    {
        const QString folder = m_root.path() + QStringLiteral("/scripts");
        // The extension is written in capitals, so it has to be recognized without regard to case.
        const QString script = folder + QStringLiteral("/Login.SH");
        writeFile(script,
                  QStringLiteral("pwd > \"$KF_RECORDS/batch.tmp\"; echo \"$0\" >> \"$KF_RECORDS/batch.tmp\"; "
                                 "mv \"$KF_RECORDS/batch.tmp\" \"$KF_RECORDS/batch\"\n")
                      .toUtf8());
        // No execute permission needed: /bin/sh reads it.
        LaunchTarget launched;
        const QString target =
            DoOpenBrowser(QStringLiteral("  ") + script, QStringLiteral("Firefox"), m_ui, &launched);
        // The target keeps the address exactly as given, blanks included.
        QCOMPARE(target, QStringLiteral("  ") + script);
        QCOMPARE(launched.program, target);
        QVERIFY(launched.pid > 0); // the shell that runs it
        QVERIFY(!launched.runningProgram);
        // The recorded working folder is the script's own folder, and $0 is the script path
        // without the blanks.
        QCOMPARE(record(QStringLiteral("batch")), (QStringList{folder, script}));
    }

    void missingBatchFileIsReported()
    {
        const QString script = m_root.path() + QStringLiteral("/none.bat");
        QVERIFY(DoOpenBrowser(script, QString(), m_ui).isEmpty());
        // The error is the script path, then <P><P>, then the system's reason for the missing
        // file.
        QCOMPARE(m_errors, QStringList{script + QStringLiteral("<P><P>No such file or directory")});
    }

    void openFailureIsReported_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/file.txt");
        QTest::newRow("no program for the link") << QStringLiteral("kftest-unknown-scheme:abc");
    }
    void openFailureIsReported()
    {
        QFETCH(QString, address);
        QVERIFY(DoOpenBrowser(address, QStringLiteral("Default"), m_ui).isEmpty());
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().startsWith(address + QStringLiteral("<P><P>")));
        // Something must follow "<P><P>" (6 characters): for a 20-character address the message
        // needs more than 28 characters, so at least 3 characters of reason.
        QVERIFY(m_errors.first().size() > address.size() + 8);
    }

    void emptyAddressOpensNothing()
    {
        // An empty address neither asks a question nor shows an error.
        QVERIFY(DoOpenBrowser(QString(), QStringLiteral("Firefox"), m_ui).isEmpty());
        QVERIFY(m_errors.isEmpty());
        QVERIFY(m_questions.isEmpty());
    }

    void extractExePath_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("path");
        QTest::newRow("path with arguments")
            << QStringLiteral(" /usr/bin/true --x ") << QStringLiteral("/usr/bin/true");
        QTest::newRow("quoted path") << QStringLiteral("\"/usr/bin/true\" a b")
                                     << QStringLiteral("/usr/bin/true");
        // The bare name is resolved through PATH to the fake prog.
        QTest::newRow("bare name on PATH") << QStringLiteral("prog") << QStringLiteral("<bin>/prog");
        QTest::newRow("not executable") << QStringLiteral("/etc/passwd") << QString();
        // The file has the execute bit, but its contents are no program, so it yields no path.
        QTest::newRow("executable but no program") << QStringLiteral("<bin>/document.pdf") << QString();
        QTest::newRow("folder") << QStringLiteral("/usr/bin") << QString();
        QTest::newRow("web address") << QStringLiteral("www.example.org") << QString();
        QTest::newRow("windows program") << QStringLiteral("C:\\Windows\\notepad.exe") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void extractExePath()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, path);
        // <bin> stands for the private bin folder and is replaced in both the command line and the
        // expected path.
        commandLine.replace(QStringLiteral("<bin>"), m_bin);
        path.replace(QStringLiteral("<bin>"), m_bin);
        QCOMPARE(ExtractExePath(commandLine), path);
        // IsExeTarget holds exactly when ExtractExePath finds a path, in every row.
        QCOMPARE(IsExeTarget(commandLine), !path.isEmpty());
    }

    void desktopExec_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("command");
        // The blank, semicolon and $(id) must come through as one unchanged argument, never split
        // or run by a shell.
        const QString url = QStringLiteral("https://x.org/a b;$(id)");
        QTest::newRow("url code") << QStringLiteral("firefox %u") << url << QStringList{"firefox", url};
        QTest::newRow("no code: appended") << QStringLiteral("firefox") << url << QStringList{"firefox", url};
        // Only the first file or URL code takes the target; the later %f is dropped.
        QTest::newRow("only the first code") << QStringLiteral("app %U %f") << url << QStringList{"app", url};
        QTest::newRow("embedded code")
            << QStringLiteral("app --url=%u") << url << QStringList{"app", QStringLiteral("--url=") + url};
        QTest::newRow("icon, name, file codes dropped")
            << QStringLiteral("app %i %c %k -x") << url << QStringList{"app", "-x", url};
        // %% yields a single percent sign.
        QTest::newRow("percent") << QStringLiteral("app 100%% %u") << url << QStringList{"app", "100%", url};
        QTest::newRow("quoted program")
            << QStringLiteral("\"/opt/My App/app\" %F") << url << QStringList{"/opt/My App/app", url};
        QTest::newRow("escapes in quotes") << QStringLiteral("app \"say \\\"hi\\\" \\\\ \\$HOME\"") << url
                                           << QStringList{"app", "say \"hi\" \\ $HOME", url};
        // A code inside a quoted argument stays literal, so the target is appended after it.
        QTest::newRow("code inside a quoted shell text stays out")
            << QStringLiteral("sh -c \"firefox %u\"") << url << QStringList{"sh", "-c", "firefox %u", url};
        // An empty Exec gives an empty program and no arguments.
        QTest::newRow("empty") << QString() << url << QStringList{QString()};
    }
    void desktopExec()
    {
        QFETCH(QString, exec);
        QFETCH(QString, target);
        QFETCH(QStringList, command);
        const DesktopCommand result = DesktopExecCommand(exec, target);
        QCOMPARE(QStringList{result.program} + result.arguments, command);
    }

    void desktopEntryLookup()
    {
        QCOMPARE(DesktopEntryExec(QStringLiteral("fakeedit.desktop")), QStringLiteral("fakeedit %F"));
        // A name that climbs out of the applications folders finds no entry.
        QVERIFY(DesktopEntryExec(QStringLiteral("../../etc/passwd")).isEmpty());
        QVERIFY(DesktopEntryExec(QStringLiteral("nosuch.desktop")).isEmpty());
    }

    void startFailureGivesTheReason()
    {
        const ProgramStart missing = StartProgram(m_bin + QStringLiteral("/nosuch"), {});
        QVERIFY(!missing.started);
        // The error is the system's text for the failed start: a missing file gives one reason and
        // a file without execute permission another.
        QCOMPARE(missing.error, QStringLiteral("No such file or directory"));
        const ProgramStart notExecutable = StartProgram(QStringLiteral("/etc/passwd"), {});
        QVERIFY(!notExecutable.started);
        QCOMPARE(notExecutable.error, QStringLiteral("Permission denied"));
    }
};

KEYFORT_TEST_MAIN_CORE(TestExec)
#include "TestExec.moc"
