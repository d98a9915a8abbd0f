// Installs the build into a temporary prefix and checks that the result is a
// working desktop program: programs, documents, launcher file and icon in their
// places, and a program running from <prefix>/bin finds the documents.
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class TestInstall : public QObject
{
    Q_OBJECT

private:
    // Every slot shares this one prefix: initTestCase installs into it, the later tests read from
    // it, and the directory is removed with the test object.
    QTemporaryDir m_prefix;

    // Returns stdout and stderr together as UTF-8 text; when asked, it reports the exit code, or
    // -1 if the process crashed instead of exiting normally.
    static QString Run(const QString& program, const QStringList& args, int* exitCode = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        // A timeout only logs a warning, and whatever output has been read so far is still
        // returned for the caller to judge.
        if (!process.waitForFinished(120000))
            qWarning("%s did not finish", qPrintable(program));
        if (exitCode)
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAll());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        int code = -1;
        // Runs cmake --install on the build directory with --prefix, so the configured install
        // prefix is overridden and nothing outside the temporary directory is touched.
        const QString output = Run(QStringLiteral(KEYFORT_CMAKE_COMMAND),
                                   {QStringLiteral("--install"), QStringLiteral(KEYFORT_BUILD_DIR),
                                    QStringLiteral("--prefix"), m_prefix.path()},
                                   &code);
        QVERIFY2(code == 0, qPrintable(output));
        // Each file once: a target installed twice shows in the manifest twice.
        QFile manifest(QStringLiteral(KEYFORT_BUILD_DIR "/install_manifest.txt"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        // The trailing newline leaves one empty element, which counts once in both sizes. For
        // example, "a\nb\na\n" gives 4 elements but only 3 distinct ones, so the comparison fails.
        const QList<QByteArray> files = manifest.readAll().split('\n');
        QCOMPARE(QSet<QByteArray>(files.begin(), files.end()).size(), files.size());
    }

    // Each row gives a path relative to the prefix and whether it must have the execute bit; the
    // library and the documents only have to exist and be non-empty.
    void layout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << "bin/keyfort" << true;
        QTest::newRow("command-line tool") << "bin/keyfort-cli" << true;
        QTest::newRow("trace monitor") << "bin/keyfort-trace" << true;
        // KEYFORT_INSTALL_LIBDIR is joined to the literal at compile time, so the row follows
        // whatever library directory the build configured.
        QTest::newRow("input monitor")
            << KEYFORT_INSTALL_LIBDIR "/keyfort/libkeyfort-inputmonitor.so" << false;
        QTest::newRow("manual") << "share/keyfort/Keyfort_Manual.pdf" << false;
        QTest::newRow("tutorial") << "share/keyfort/QuickStart/QuickStart_Getting Started.pdf" << false;
        QTest::newRow("launcher") << "share/applications/keyfort.desktop" << false;
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/keyfort.svg" << false;
    }
    void layout()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        // Programs that other parts of the build have not added yet are not expected.
        if (path.startsWith(QLatin1String("bin/")) &&
            !QFileInfo::exists(QStringLiteral(KEYFORT_BIN_DIR "/") + path.mid(4)))
            QSKIP("program not part of this build");
        // Only reached for files this build is expected to install, so a missing or empty file
        // here is a real failure.
        const QFileInfo info(QDir(m_prefix.path()).filePath(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QVERIFY(info.size() > 0);
        if (executable)
            QVERIFY(info.isExecutable());
    }

    void launcherIsValid()
    {
        int code = -1;
        const QString output = Run(
            QStringLiteral("desktop-file-validate"),
            {QDir(m_prefix.path()).filePath(QStringLiteral("share/applications/keyfort.desktop"))}, &code);
        QVERIFY2(code == 0, qPrintable(output));
        // desktop-file-validate can print hints and still exit with 0, so any output at all fails
        // the test.
        QVERIFY2(output.trimmed().isEmpty(), qPrintable(output)); // not even a hint
    }

    void documentsAreReadablePdfs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("manual") << "share/keyfort/Keyfort_Manual.pdf"
                                << "Set New Password";
        QTest::newRow("getting started") << "share/keyfort/QuickStart/QuickStart_Getting Started.pdf"
                                         << "Create New Database";
        QTest::newRow("launching") << "share/keyfort/QuickStart/QuickStart_Launching an Entry.pdf"
                                   << "Feed the credentials";
    }
    // pdftotext with "-" writes the extracted text to stdout, which Run captures. simplified()
    // collapses line breaks, so a phrase that wraps in the PDF still matches. On failure the first
    // 400 characters are shown.
    void documentsAreReadablePdfs()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        int code = -1;
        const QString text = Run(QStringLiteral("pdftotext"),
                                 {QDir(m_prefix.path()).filePath(path), QStringLiteral("-")}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(text.simplified().contains(expected), qPrintable(text.left(400)));
    }

    // A program in <prefix>/bin finds the documents in <prefix>/share/keyfort and
    // its input monitor library in <prefix>/<libdir>/keyfort, wherever the prefix is.
    void installedProgramFindsDocuments()
    {
        const QString bin = QDir(m_prefix.path()).filePath(QStringLiteral("bin"));
        // The probe is copied into <prefix>/bin so that it resolves paths from its installed
        // location and not from the build tree. It prints one line per argument, in argument
        // order.
        const QString probe = bin + QStringLiteral("/keyfort-install-probe");
        QVERIFY(QFile::copy(QStringLiteral(KEYFORT_TESTS_BIN_DIR "/test_install_probe"), probe));
        int code = -1;
        const QStringList found = Run(probe,
                                      {QStringLiteral("Keyfort_Manual.pdf"),
                                       QStringLiteral("QuickStart/QuickStart_Getting Started.pdf"),
                                       QStringLiteral("lib:libkeyfort-inputmonitor.so")},
                                      &code)
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(code, 0);
        QCOMPARE(found.size(), 3);
        // The expected paths are built from the canonical prefix, because the temporary path may
        // pass through symlinks while the probe's answers are compared as resolved paths.
        const QString share =
            QFileInfo(m_prefix.path()).canonicalFilePath() + QStringLiteral("/share/keyfort/");
        QCOMPARE(found[0], share + QStringLiteral("Keyfort_Manual.pdf"));
        QCOMPARE(found[1], share + QStringLiteral("QuickStart/QuickStart_Getting Started.pdf"));
        // The third argument carries the "lib:" form, and its answer must lie under the configured
        // library directory rather than under share.
        QCOMPARE(found[2],
                 QFileInfo(m_prefix.path()).canonicalFilePath() +
                     QStringLiteral("/" KEYFORT_INSTALL_LIBDIR "/keyfort/libkeyfort-inputmonitor.so"));
    }

    // The build tree has the portable layout: the documents beside the programs.
    void buildTreeIsPortable()
    {
        // These checks use the build output directory and not the prefix, so they hold even before
        // any install.
        QVERIFY(QFileInfo::exists(QStringLiteral(KEYFORT_BIN_DIR "/Keyfort_Manual.pdf")));
        QVERIFY(
            QFileInfo::exists(QStringLiteral(KEYFORT_BIN_DIR "/QuickStart/QuickStart_Getting Started.pdf")));
    }
};

KEYFORT_TEST_MAIN_CORE(TestInstall)
#include "TestInstall.moc"
