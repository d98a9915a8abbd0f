// The installation wizard on the private display, installing onto a medium that
// the drive detection is shown through its seam (a mount table and /sys/block of
// the test's own, pointing at a real folder), and once onto a loop-mounted FAT
// image where the machine allows mounting.
#include "core/common/SecureBytes.h"
#include "gui/tools/WizardInstall.h"
#include "platform/Exec.h"
#include "platform/ProgramFolder.h"
#include "support/DatabaseTestUtils.h"
#include "support/DialogScript.h"
#include "support/EntryBuilder.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// Runs a program synchronously with stdout and stderr merged and kills it after 30 s. The exit
// code is stored in code, or -1 when the process did not end normally (crashed or killed). The
// output is returned as trimmed UTF-8.
QString Run(const QString& program, const QStringList& args, int* code = nullptr,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(30000))
        process.kill();
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll()).trimmed();
}

// A click on the round button itself: the middle of a wide radio button can lie
// past its caption, where a click does nothing.
void ClickRadio(QRadioButton* radio)
{
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& text)
{
    // Creates every missing parent folder before writing, so callers can name deep paths such as a
    // fake /sys/block entry.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class TestWizardInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set by initTestCase; SetProgramFolder points the wizard at it as the copy being run.
    QString m_program;  // the running copy's folder
    QString m_sys;      // the test's /sys/block and label links
    QString m_database; // the current database
    // Incremented by Drives, NewStick and the tests' own folders, so every call gets folder names
    // not used before in m_dir.
    int m_count = 0;

    // Presents the given folders as mounted removable drives (label "" for none).
    DriveSources Drives(const QList<QPair<QString, QString>>& mounts)
    {
        // Builds a fresh sysN tree holding a mount table, a block folder and a by-label folder.
        // sda is a fixed disk (removable 0) mounted at /. Each given folder becomes the next disk,
        // sdb, sdc and so on, marked removable 1, with partition sdX1 mounted as vfat at that
        // folder. For example, {A,"KEYSTICK"},{B,""} gives the lines "/dev/sdb1 A vfat rw 0 0" and
        // "/dev/sdc1 B vfat rw 0 0", plus one link by-label/KEYSTICK -> /dev/sdb1.
        const QString root = m_dir.filePath(QStringLiteral("sys%1").arg(++m_count));
        DriveSources sources;
        sources.mountTable = root + QStringLiteral("/mounts");
        sources.sysBlock = root + QStringLiteral("/block");
        sources.labels = root + QStringLiteral("/by-label");
        QDir().mkpath(sources.labels);
        QByteArray table = "/dev/sda1 / ext4 rw 0 0\n";
        WriteAll(sources.sysBlock + QStringLiteral("/sda/removable"), "0\n");
        QDir().mkpath(sources.sysBlock + QStringLiteral("/sda/sda1"));
        char disk = 'b';
        for (const auto& [mount, label] : mounts) {
            const QString name = QStringLiteral("sd") + QLatin1Char(disk++);
            WriteAll(sources.sysBlock + QLatin1Char('/') + name + QStringLiteral("/removable"), "1\n");
            QDir().mkpath(sources.sysBlock + QLatin1Char('/') + name + QLatin1Char('/') + name +
                          QLatin1Char('1'));
            // Spaces in the mount point are written as \040, the escape a kernel mount table uses.
            table += "/dev/" + name.toLatin1() + "1 " + QFile::encodeName(mount).replace(" ", "\\040") +
                     " vfat rw 0 0\n";
            // The label link is a symbolic link to the partition's /dev name, made whether or not
            // that device node exists; with an empty label, no link is made.
            if (!label.isEmpty())
                QFile::link(QStringLiteral("/dev/") + name + QLatin1Char('1'),
                            sources.labels + QLatin1Char('/') + label);
        }
        WriteAll(sources.mountTable, table);
        return sources;
    }

    QString NewStick()
    {
        // A fresh empty folder stands in for a stick's mount point. When the medium has no label,
        // its folder name STICKn is what the launcher is named after.
        const QString stick = m_dir.filePath(QStringLiteral("media/STICK%1").arg(++m_count));
        QDir().mkpath(stick);
        return stick;
    }

    // From the preface to the copy: target typed, options set; returns once the
    // wizard is on "Complete" or has closed.
    void Install(TInstallWizardForm& w, const QString& target, bool database, bool quickLaunch,
                 std::optional<bool> autoPlay = std::nullopt)
    {
        // Waiting for the window to be active lets the mouse clicks reach it. Each Next is
        // followed by a page check. The auto-play box is touched only when autoPlay is given;
        // otherwise the wizard's own default stands.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* next = Child<QPushButton>(&w, "NextButton");
        QTest::mouseClick(next, Qt::LeftButton);
        // A failing QCOMPARE here ends only this helper, so callers check CurrentPage again after
        // Install returns.
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageMedia));
        Child<QLineEdit>(&w, "Edit1")->setText(target);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageOptions));
        Child<QCheckBox>(&w, "CB_CopyCurrentDatabase")->setChecked(database);
        Child<QCheckBox>(&w, "CB_QuickLunchShortcut")->setChecked(quickLaunch);
        if (autoPlay)
            Child<QCheckBox>(&w, "CB_AutoPlay")->setChecked(*autoPlay);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageReady));
        QTest::mouseClick(next, Qt::LeftButton);
        // The last Next starts the copy. An error box aborts the run and closes the wizard, so
        // both outcomes end the wait, which lasts up to 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible() || w.CurrentPage() == TInstallWizardForm::PageComplete,
                                 30000);
    }

    // Every listed file must exist in the target. All except those starting with "keyfort.", here
    // keyfort.portable, must equal the running copy byte for byte; "keyfort" itself lacks the dot
    // and is compared.
    void CheckInstalled(const QString& target, bool executable = true)
    {
        for (const char* name : {"keyfort", "libkeyfort-inputmonitor.so", "keyfort-cli", "Keyfort_Manual.pdf",
                                 "keyfort.portable", "HELP/index.html", "HELP/images/logo.png"}) {
            const QString path = QDir(target).filePath(QString::fromLatin1(name));
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
            if (!QString::fromLatin1(name).startsWith(QLatin1String("keyfort.")))
                QCOMPARE(ReadAll(path), ReadAll(QDir(m_program).filePath(QString::fromLatin1(name))));
        }
        // executable is false for a medium whose mount hides execute permission, as in the FAT
        // test.
        QCOMPARE(QFileInfo(QDir(target).filePath(QStringLiteral("keyfort"))).isExecutable(), executable);
        const QStringList guides =
            QDir(target + QStringLiteral("/QuickStart")).entryList({QStringLiteral("*.pdf")});
        // The QuickStart guides must be the same set of PDFs as in the running copy, and there
        // must be at least one.
        QCOMPARE(guides,
                 QDir(m_program + QStringLiteral("/QuickStart")).entryList({QStringLiteral("*.pdf")}));
        QVERIFY(!guides.isEmpty());
    }

    // The launcher must exist, pass desktop-file-validate, and contain "Exec=" followed by
    // program. That program string may be a loader followed by the program path.
    static void CheckLauncher(const QString& path, const QString& program)
    {
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        int code = -1;
        const QString out = Run(QStringLiteral("desktop-file-validate"), {path}, &code);
        QVERIFY2(code == 0, qPrintable(out));
        QVERIFY2(ReadAll(path).contains("Exec=" + QFile::encodeName(program)), ReadAll(path).constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Everything the tests create lives in m_dir, which is removed when the test object is
        // destroyed.
        QVERIFY(m_dir.isValid());
        // The running copy: the built program with its library and documents, and
        // help documents as the help viewer keeps them.
        m_program = m_dir.filePath(QStringLiteral("running"));
        for (const char* name :
             {"keyfort", "libkeyfort-inputmonitor.so", "keyfort-cli", "Keyfort_Manual.pdf"}) {
            const QString from = QStringLiteral(KEYFORT_BIN_DIR "/") + QString::fromLatin1(name);
            // The first copy fails while the running folder does not exist yet, so the folder is
            // then created and the copy retried.
            QVERIFY2(QFile::copy(from, QDir(m_program).filePath(QString::fromLatin1(name))) ||
                         (QDir().mkpath(m_program) &&
                          QFile::copy(from, QDir(m_program).filePath(QString::fromLatin1(name)))),
                     name);
        }
        QDir().mkpath(m_program + QStringLiteral("/QuickStart"));
        QDirIterator guides(QStringLiteral(KEYFORT_BIN_DIR "/QuickStart"), {QStringLiteral("*.pdf")});
        while (guides.hasNext()) {
            const QString guide = guides.next();
            QVERIFY(
                QFile::copy(guide, m_program + QStringLiteral("/QuickStart/") + QFileInfo(guide).fileName()));
        }
        // Placeholder help files stand in for the help viewer's documents, so CheckInstalled can
        // expect HELP/index.html and HELP/images/logo.png in each copy.
        WriteAll(m_program + QStringLiteral("/HELP/index.html"), "<html>help</html>");
        WriteAll(m_program + QStringLiteral("/HELP/images/logo.png"), "png");
        SetProgramFolder(m_program);

        m_database = m_dir.filePath(QStringLiteral("data/Mine.kfdb"));
        QDir().mkpath(QFileInfo(m_database).absolutePath());
        // The master password "secret77" is typed again by copyRunsFromMedium, and the entry makes
        // the database contain content.
        const auto db = OpenDb(m_database, "secret77");
        StoreContent(*db, "WebSite", "Example",
                     test::EntryBuilder().Address("https://example.org").Field(1, "me").Content(), "DP");
    }

    // Walks from the preface page to the confirmation page and back, checks captions and the
    // defaults each page starts with, and cancels before anything is written to the stick.
    void pagesAndButtons()
    {
        const QString stick = NewStick();
        TInstallWizardForm w(nullptr, m_database, Drives({{stick, QStringLiteral("KEYSTICK")}}));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Keyfort Installation Wizard"));
        QCOMPARE(Child<QLabel>(&w, "Panel1")->text(), QStringLiteral("   Keyfort Installation Wizard"));
        auto* back = Child<QPushButton>(&w, "BackButton");
        auto* next = Child<QPushButton>(&w, "NextButton");
        auto* cancel = Child<QPushButton>(&w, "CancelButton");
        QVERIFY(!back->isEnabled());
        QCOMPARE(next->text(), QStringLiteral("&Next >"));
        const QString preface = Child<QPlainTextEdit>(&w, "Memo1")->toPlainText();
        QVERIFY2(preface.contains(QStringLiteral("any other Removable or Network media.")),
                 qPrintable(preface));
        QVERIFY2(preface.contains(QStringLiteral("The new installation will not affect the current running "
                                                 "installation.")),
                 qPrintable(preface));

        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(Child<QLabel>(&w, "Panel1")->text(), QStringLiteral("   Select Target Drive and Directory"));
        auto* edit = Child<QLineEdit>(&w, "Edit1");
        // The media page puts the focus straight on the folder edit.
        QVERIFY(edit->hasFocus());
        // Exactly one label must have the folder edit as its buddy.
        QStringList captions; // of the folder's label
        for (const QLabel* label : w.findChildren<QLabel*>())
            if (label->buddy() == edit)
                captions << label->text();
        QCOMPARE(captions, QStringList{QStringLiteral("Target Installation Directory:")});
        // The program runs from a fixed disk and a stick is present: the stick first.
        auto* flash1 = Child<QRadioButton>(&w, "RB_Flashmate1");
        auto* flash2 = Child<QRadioButton>(&w, "RB_Flashmate2");
        auto* any = Child<QRadioButton>(&w, "RB_AnyDrive");
        QVERIFY(flash1->isChecked() && flash1->isEnabled());
        QCOMPARE(flash1->text(), QStringLiteral("Flashmate#1 - KEYSTICK  (%1)").arg(stick));
        QVERIFY(!flash2->isEnabled());
        QCOMPARE(flash2->text(), QStringLiteral("Flashmate#2"));
        QCOMPARE(edit->text(), stick + QStringLiteral("/Keyfort"));
        QVERIFY(Child<QCheckBox>(&w, "CB_AutoPlay")->isChecked());

        // Choosing any drive replaces the target with ~/Applications/Keyfort and unticks auto
        // play.
        ClickRadio(any);
        QCOMPARE(edit->text(), QDir::homePath() + QStringLiteral("/Applications/Keyfort"));
        QVERIFY(!Child<QCheckBox>(&w, "CB_AutoPlay")->isChecked());
        edit->clear();
        // An empty target disables Next; any text enables it again.
        QVERIFY(!next->isEnabled());
        edit->setText(QStringLiteral("/somewhere"));
        QVERIFY(next->isEnabled());
        ClickRadio(flash1);
        QCOMPARE(edit->text(), stick + QStringLiteral("/Keyfort")); // a typed folder is replaced

        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(Child<QLabel>(&w, "Panel1")->text(), QStringLiteral("   Set Installation Options"));
        QVERIFY(Child<QCheckBox>(&w, "CB_DeskTopShortcut")->isChecked());
        QVERIFY(!Child<QCheckBox>(&w, "CB_QuickLunchShortcut")->isChecked());
        QVERIFY(Child<QCheckBox>(&w, "CB_CopyCurrentDatabase")->isChecked());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(Child<QLabel>(&w, "Panel1")->text(), QStringLiteral("   Confirm Installation"));
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageOptions));
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancel hides the wizard with Rejected, and no Keyfort folder appears on the stick.
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!QFileInfo::exists(stick + QStringLiteral("/Keyfort")));
    }

    void driveChoice_data()
    {
        // drives is how many sticks Drives presents, runFromStick makes the program folder lie on
        // the first of them, and checked names the radio button expected at start.
        QTest::addColumn<int>("drives");
        QTest::addColumn<bool>("runFromStick");
        QTest::addColumn<QString>("checked");
        QTest::newRow("no stick") << 0 << false << "RB_AnyDrive";
        QTest::newRow("two sticks") << 2 << false << "RB_Flashmate1";
        QTest::newRow("running from the stick") << 1 << true << "RB_AnyDrive";
    }
    void driveChoice()
    {
        QFETCH(int, drives);
        QFETCH(bool, runFromStick);
        QFETCH(QString, checked);
        QList<QPair<QString, QString>> mounts;
        for (int i = 0; i < drives; ++i)
            mounts.append({NewStick(), QString()});
        // The program folder points onto the first stick until the form has been shown and is
        // active, and is restored right after, so the later tests see m_program again.
        if (runFromStick)
            SetProgramFolder(mounts.first().first + QStringLiteral("/Keyfort"));
        TInstallWizardForm w(nullptr, m_database, Drives(mounts));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        SetProgramFolder(m_program);
        QVERIFY(w.findChild<QRadioButton*>(checked)->isChecked());
        // One radio button per present stick is enabled, up to the two Flashmate buttons.
        QCOMPARE(Child<QRadioButton>(&w, "RB_Flashmate1")->isEnabled(), drives >= 1);
        QCOMPARE(Child<QRadioButton>(&w, "RB_Flashmate2")->isEnabled(), drives >= 2);
        if (drives >= 2) {
            // Without a label the caption shows the mount point only.
            QCOMPARE(Child<QRadioButton>(&w, "RB_Flashmate2")->text(),
                     QStringLiteral("Flashmate#2 -   (%1)").arg(mounts[1].first));
            // Next leaves the preface for the media page, where the second stick's button is
            // clicked.
            QTest::mouseClick(Child<QPushButton>(&w, "NextButton"), Qt::LeftButton);
            ClickRadio(Child<QRadioButton>(&w, "RB_Flashmate2"));
            QCOMPARE(Child<QLineEdit>(&w, "Edit1")->text(), mounts[1].first + QStringLiteral("/Keyfort"));
        }
        if (checked == QLatin1String("RB_AnyDrive"))
            QCOMPARE(Child<QLineEdit>(&w, "Edit1")->text(), TInstallWizardForm::AnyDriveTarget());
        w.reject();
    }

    void installOntoStick()
    {
        const QString stick = NewStick();
        // The target sits two folders deep on the stick, so the autorun entry must carry the
        // Tools\Keyfort prefix.
        const QString target = stick + QStringLiteral("/Tools/Keyfort");
        TInstallWizardForm w(nullptr, m_database, Drives({{stick, QStringLiteral("KEYSTICK")}}));
        MsgBoxAnswer none(MsgClosed); // no message box at all: one would be closed and seen
        Install(w, target, true, true);
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageComplete));
        QVERIFY(w.isVisible());
        QVERIFY(none.seen().isEmpty());
        // A full progress bar shows that the copy step ran to its end.
        QCOMPARE(Child<QProgressBar>(&w, "PB1")->value(), Child<QProgressBar>(&w, "PB1")->maximum());
        CheckInstalled(target);
        QCOMPARE(ReadAll(target + QStringLiteral("/Mine.kfdb")), ReadAll(m_database));
        // The portable file names the database by file name alone, relative to the copy.
        QVERIFY(ReadAll(target + QStringLiteral("/keyfort.portable")).contains("\nDatabase=Mine.kfdb\n"));

        // Shortcuts named after the medium, on the desktop and in the application menu.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QString menu = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // Launchers carry the medium's label in their name, and their Exec line points at the
        // program on the stick.
        CheckLauncher(desktop + QStringLiteral("/Keyfort (KEYSTICK).desktop"),
                      target + QStringLiteral("/keyfort"));
        CheckLauncher(menu + QStringLiteral("/Keyfort (KEYSTICK).desktop"),
                      target + QStringLiteral("/keyfort"));
        // autorun.inf uses CRLF line ends and backslash paths relative to the stick's root, built
        // from Tools/Keyfort.
        QCOMPARE(ReadAll(stick + QStringLiteral("/autorun.inf")),
                 QByteArray("[autorun]\r\nopen=Tools\\Keyfort\\keyfort\r\nicon=Tools\\Keyfort\\keyfort,1\r\n"
                            "Action=Open Keyfort\r\n"));

        auto* next = Child<QPushButton>(&w, "NextButton");
        // On the complete page Next reads Finish, Cancel is hidden and Back is disabled.
        QCOMPARE(next->text(), QStringLiteral("&Finish"));
        QVERIFY(!Child<QPushButton>(&w, "CancelButton")->isVisible());
        QVERIFY(!Child<QPushButton>(&w, "BackButton")->isEnabled());
        QVERIFY(Child<QLabel>(&w, "Label4")->text().startsWith(QStringLiteral("If you want to run")));
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // The running copy is as it was.
        QCOMPARE(QDir(m_program).entryList(QDir::Files).size(), 4);
    }

    void autorunQuestion_data()
    {
        // existing is the autorun.inf already on the stick (empty: none), answer is the reply
        // given to the question box, and replaced says whether the file must end up as the wizard
        // writes it.
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<int>("answer"); // -1: no question expected
        QTest::addColumn<bool>("replaced");
        QTest::newRow("none") << QByteArray() << -1 << true;
        // A file whose Action is "Open Keyfort" counts as the wizard's own even with other letter
        // case and LF line ends, so it is replaced without a question.
        QTest::newRow("ours") << QByteArray("[AutoRun]\nACTION=Open Keyfort\n") << -1 << true;
        QTest::newRow("another, No") << QByteArray("[autorun]\r\nopen=x.exe\r\nAction=Open Other\r\n")
                                     << int(MsgNo) << false;
        QTest::newRow("another, Yes")
            << QByteArray("[autorun]\r\nopen=x.exe\r\nAction=Open Other\r\n") << int(MsgYes) << true;
    }
    void autorunQuestion()
    {
        QFETCH(QByteArray, existing);
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        const QString stick = NewStick();
        const QString inf = stick + QStringLiteral("/autorun.inf");
        if (!existing.isEmpty())
            WriteAll(inf, existing);
        TInstallWizardForm w(nullptr, m_database, Drives({{stick, QString()}}));
        // Without an answer to give, a box that comes anyway is closed and seen.
        MsgBoxAnswer box(answer >= 0 ? answer : int(MsgClosed));
        // Installing onto the stick's root makes the autorun path start with a lone backslash, as
        // in ours below.
        Install(w, stick, false, false); // the medium's root itself
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageComplete));
        QCOMPARE(box.seen().size(), answer >= 0 ? 1 : 0);
        if (answer >= 0) {
            QCOMPARE(box.seen().at(0).title, QStringLiteral("Confirm"));
            QVERIFY2(
                box.seen().at(0).text.contains(QStringLiteral("Open Other\n\nAuto Play entry exists on the "
                                                              "target drive!\n\nDo you want to overwrite "
                                                              "this entry?")),
                qPrintable(box.seen().at(0).text));
            QCOMPARE(box.seen().at(0).focusedButton, 1); // No is the default
        }
        const QByteArray ours = "[autorun]\r\nopen=\\keyfort\r\nicon=\\keyfort,1\r\nAction=Open Keyfort\r\n";
        // With No, the existing file stays byte for byte as it was.
        QCOMPARE(ReadAll(inf), replaced ? ours : existing);
        // Named after the mount point's folder: the medium has no label.
        QVERIFY(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
                                  QStringLiteral("/Keyfort (%1).desktop").arg(QFileInfo(stick).fileName())));
        w.accept();
    }

    void failures_data()
    {
        // message is filled in with the target path through %1, and completes says whether the
        // wizard still reaches the complete page after the error box.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("completes");
        QTest::newRow("target not creatable") << "notCreatable"
                                              << "Unable to create directory: %1" << false;
        QTest::newRow("file not replaceable") << "notReplaceable"
                                              << "Unable to delete the file: %1/keyfort" << false;
        QTest::newRow("database copy fails") << "databaseMissing"
                                             << "Unable to copy the file: %1/Gone.kfdb" << true;
        QTest::newRow("line break in the folder name")
            << "lineBreak"
            << "The target directory must not contain a line break: %1" << false;
        QTest::newRow("inside the running copy")
            << "insideRunning"
            << "The target directory must lie outside the folder of the running Keyfort: %1" << false;
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, completes);
        const QString stick = NewStick();
        QString target = stick + QStringLiteral("/Keyfort");
        QString database = m_database;
        if (kind == QLatin1String("notCreatable")) {
            // A plain file where a folder of the target path belongs makes creating the target
            // fail.
            WriteAll(stick + QStringLiteral("/plainfile"), "x");
            target = stick + QStringLiteral("/plainfile/Keyfort");
        } else if (kind == QLatin1String("notReplaceable")) {
            // A non-empty folder named keyfort stands where the program file is to be written, so
            // it cannot be deleted.
            WriteAll(target + QStringLiteral("/keyfort/inside"), "a folder where the program goes");
        } else if (kind == QLatin1String("lineBreak")) {
            target = stick + QStringLiteral("/Key\nfort"); // would add a line to autorun.inf
        } else if (kind == QLatin1String("databaseMissing")) {
            // The database path names a file that does not exist, so its copy fails.
            database = m_dir.filePath(QStringLiteral("data/Gone.kfdb"));
        } else {
            // The remaining row places the target inside the running copy's folder.
            target = m_program + QStringLiteral("/copy");
        }
        // A snapshot of the running folder, compared at the end to show it was not changed in any
        // row.
        const QStringList runningBefore = QDir(m_program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        TInstallWizardForm w(nullptr, database, Drives({{stick, QString()}}));
        MsgBoxAnswer box(MsgOk);
        // Auto play is off, so no autorun question can appear; the single box seen must be the
        // error.
        Install(w, target, true, false, false);
        QVERIFY(box.waitAllAnswered());
        QCOMPARE(box.seen().size(), 1);
        QCOMPARE(box.seen().at(0).title, QStringLiteral("Error"));
        QVERIFY2(
            box.seen().at(0).text.contains(message.arg(target) + QStringLiteral("\n\nInstallation Aborted!")),
            qPrintable(box.seen().at(0).text));
        if (completes) {
            QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageComplete));
            QVERIFY(w.isVisible());
            CheckInstalled(target); // the program is there; the shortcut too
            QVERIFY(
                QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
                                  QStringLiteral("/Keyfort (%1).desktop").arg(QFileInfo(stick).fileName())));
            // After the failed database copy, the portable file names no database.
            QVERIFY(!ReadAll(target + QStringLiteral("/keyfort.portable")).contains("Database="));
            w.accept();
        } else {
            QTRY_VERIFY(!w.isVisible());
            QCOMPARE(w.result(), int(QDialog::Rejected));
        }
        QCOMPARE(QDir(m_program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), runningBefore);
    }

    // A medium that hides execute permission (FAT as the desktop mounts it): the
    // launchers start the copy through its program loader.
    void launcherWithoutExecutePermission()
    {
        const QString stick = NewStick();
        const QString target = stick + QStringLiteral("/Keyfort");
        const QString running = m_program + QStringLiteral("/keyfort");
        const QFile::Permissions before = QFile::permissions(running);
        // The running program loses its execute bits before the install, so the copied program has
        // none either, as on a medium that hides them.
        QVERIFY(QFile::setPermissions(running, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        TInstallWizardForm w(nullptr, m_database, Drives({{stick, QStringLiteral("NOEXEC")}}));
        Install(w, target, false, false, false);
        // Permissions are restored straight after the install, before any check can end the test.
        QFile::setPermissions(running, before);
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageComplete));
        w.accept();
        // The launcher must start the copy through the loader that ProgramInterpreter returns for
        // it, followed by the program's path.
        const QString loader = ProgramInterpreter(target + QStringLiteral("/keyfort"));
        QVERIFY(QFileInfo(loader).isExecutable());
        const QString launcher = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
                                 QStringLiteral("/Keyfort (NOEXEC).desktop");
        CheckLauncher(launcher, loader + QLatin1Char(' ') + target + QStringLiteral("/keyfort"));

        // Started that way, a program of the copy finds what lies beside it.
        const QString probe = target + QStringLiteral("/keyfort-probe");
        QVERIFY(QFile::copy(QStringLiteral(KEYFORT_TESTS_BIN_DIR "/test_install_probe"), probe));
        // The probe is left non-executable too, so it can only be started through the loader.
        QVERIFY(QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner));
        int code = -1;
        // The probe prints where it finds the named library, and that must be the copy beside it
        // on the stick.
        const QString found = Run(loader, {probe, QStringLiteral("libkeyfort-inputmonitor.so")}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(QFileInfo(found).canonicalFilePath(),
                 QFileInfo(target + QStringLiteral("/libkeyfort-inputmonitor.so")).canonicalFilePath());
    }

    // The copy started from the medium with a fresh home finds its library and
    // documents beside itself and opens the database installed with it.
    void copyRunsFromMedium()
    {
        const QString stick = NewStick();
        const QString target = stick + QStringLiteral("/Keyfort");
        {
            // A normal install with the database; the wizard is closed before the copy is run.
            TInstallWizardForm w(nullptr, m_database, Drives({{stick, QStringLiteral("KEYSTICK")}}));
            Install(w, target, true, false, false);
            QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageComplete));
            w.accept();
        }
        // The probe sits beside the copied program and says where it finds things.
        const QString probe = target + QStringLiteral("/keyfort-probe");
        QVERIFY(QFile::copy(QStringLiteral(KEYFORT_TESTS_BIN_DIR "/test_install_probe"), probe));
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fresh HOME with the XDG variables removed makes every default location fall under the
        // temporary home.
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.remove(QString::fromLatin1(var));
        const QString canonical = QFileInfo(target).canonicalFilePath();
        // The probe prints one line per name, three in all, and each must lie inside the canonical
        // target folder.
        const QStringList found =
            Run(probe,
                {QStringLiteral("libkeyfort-inputmonitor.so"), QStringLiteral("Keyfort_Manual.pdf"),
                 QStringLiteral("HELP/index.html")},
                nullptr, env)
                .split(QLatin1Char('\n'));
        QCOMPARE(found.size(), 3);
        for (const QString& path : found)
            QVERIFY2(QFileInfo(path).canonicalFilePath().startsWith(canonical + QLatin1Char('/')),
                     qPrintable(path));
        QFile::remove(probe);

        // The program asks for the master password of the installed database.
        QProcess copy;
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::ForwardedChannels);
        copy.start(target + QStringLiteral("/keyfort"), QStringList());
        QVERIFY(copy.waitForStarted());
        // Lists the visible windows of the started process whose title matches the regular
        // expression, keeping only the lines that parse as numbers.
        const auto windows = [&copy](const QString& title) {
            const QString out = Run(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--all"),
                                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                     QString::number(copy.processId()), QStringLiteral("--name"), title});
            // Window ids only: xdotool may add warnings to its output.
            QStringList ids;
            for (const QString& line : out.split(QLatin1Char('\n'))) {
                bool number = false;
                line.trimmed().toULongLong(&number);
                if (number)
                    ids << line.trimmed();
            }
            return ids;
        };
        QStringList dialog;
        // Waits up to 20 s for a window titled exactly "Keyfort"; no window titled "Welcome to
        // Keyfort" may be shown.
        QTRY_VERIFY_WITH_TIMEOUT(!(dialog = windows(QStringLiteral("^Keyfort$"))).isEmpty(), 20000);
        QVERIFY(windows(QStringLiteral("^Welcome to Keyfort$")).isEmpty());
        // Up to five rounds while a "Keyfort" window is open. An Error window is activated and
        // closed with Return. Otherwise the password field is cleared and "secret77" typed at 30
        // ms per key before Return, and each round waits 1.5 s.
        for (int attempt = 0; attempt < 5 && !windows(QStringLiteral("^Keyfort$")).isEmpty(); ++attempt) {
            const QStringList error = windows(QStringLiteral("^Error$"));
            const QString window =
                error.isEmpty() ? windows(QStringLiteral("^Keyfort$")).value(0) : error.first();
            Run(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            if (error.isEmpty()) {
                Run(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
                Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                QStringLiteral("30"), QStringLiteral("secret77")});
            }
            Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
            QTest::qWait(1500);
        }
        QStringList main;
        // The main window's title begins with "Keyfort" and a bullet; ctrl+q then quits the copy,
        // which is killed if it has not ended within 15 s.
        QTRY_VERIFY_WITH_TIMEOUT(!(main = windows(QStringLiteral("^Keyfort \u2022"))).isEmpty(), 20000);
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), main.first()});
        Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
        if (!copy.waitForFinished(15000)) {
            copy.kill();
            copy.waitForFinished(5000);
        }
        // Its settings went to the fresh home and name the database on the medium.
        QDirIterator settings(home.path(), {QStringLiteral("*.settings")}, QDir::Files | QDir::Hidden,
                              QDirIterator::Subdirectories);
        QVERIFY(settings.hasNext());
        const QByteArray text = ReadAll(settings.next());
        QVERIFY2(text.contains(QFile::encodeName(target + QStringLiteral("/Mine.kfdb"))), text.constData());
    }

    // A stick prepared with links where the copy writes: the files they point to
    // stay as they were, and the database copy is the owner's alone.
    void plantedLinksAreNotFollowed()
    {
        const QString stick = NewStick();
        const QString target = stick + QStringLiteral("/Keyfort");
        const QString outside = m_dir.filePath(QStringLiteral("own%1").arg(++m_count));
        WriteAll(outside + QStringLiteral("/precious.txt"), "the user's own file\n");
        QDir().mkpath(outside + QStringLiteral("/folder"));
        QDir().mkpath(target);
        // autorun.inf, keyfort.portable and keyfort.svg are symbolic links to the user's file, and
        // HELP is a link to the user's folder.
        for (const char* name : {"/autorun.inf", "/Keyfort/keyfort.portable", "/Keyfort/keyfort.svg"})
            QVERIFY(QFile::link(outside + QStringLiteral("/precious.txt"), stick + QLatin1String(name)));
        QVERIFY(QFile::link(outside + QStringLiteral("/folder"), target + QStringLiteral("/HELP")));
        // The source database is made readable by group and others, so a 0600 copy shows that the
        // wizard sets the mode itself rather than keeping the source's.
        QVERIFY(QFile::setPermissions(m_database, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther));

        TInstallWizardForm w(nullptr, m_database, Drives({{stick, QStringLiteral("KEYSTICK")}}));
        MsgBoxAnswer none(MsgClosed);
        Install(w, target, true, false, true);
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageComplete));
        QVERIFY(none.seen().isEmpty());
        w.accept();
        // The linked-to file keeps its text and the linked-to folder stays empty, so every write
        // went to new files in place of the links.
        QCOMPARE(ReadAll(outside + QStringLiteral("/precious.txt")), QByteArray("the user's own file\n"));
        QVERIFY(QDir(outside + QStringLiteral("/folder")).isEmpty());
        CheckInstalled(target);
        QVERIFY(ReadAll(target + QStringLiteral("/keyfort.portable")).contains("\nDatabase=Mine.kfdb\n"));
        QVERIFY(ReadAll(stick + QStringLiteral("/autorun.inf")).startsWith("[autorun]\r\nopen=Keyfort\\"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(target + QStringLiteral("/Mine.kfdb")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // A target folder that a link on the stick leads off the drive is refused
    // before anything is written.
    void targetLeavingTheDriveIsRefused()
    {
        const QString stick = NewStick();
        const QString outside = m_dir.filePath(QStringLiteral("own%1").arg(++m_count));
        QDir().mkpath(outside);
        const QString target = stick + QStringLiteral("/Keyfort");
        // The target on the stick is a symbolic link into m_dir, so its real location lies off the
        // drive.
        QVERIFY(QFile::link(outside, target));
        TInstallWizardForm w(nullptr, m_database, Drives({{stick, QString()}}));
        MsgBoxAnswer box(MsgOk);
        Install(w, target, true, false, true);
        QVERIFY(box.waitAllAnswered());
        QCOMPARE(box.seen().size(), 1);
        // The message names the drive's mount point, then the target as typed.
        QVERIFY2(
            box.seen().at(0).text.contains(
                QStringLiteral("The target directory must lie on the drive %1: %2\n\nInstallation Aborted!")
                    .arg(stick, target)),
            qPrintable(box.seen().at(0).text));
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        // Nothing landed in the folder the link leads to, and no autorun.inf was written on the
        // stick.
        QVERIFY(QDir(outside).isEmpty());
        QVERIFY(!QFileInfo::exists(stick + QStringLiteral("/autorun.inf")));
    }

    // One installation onto a real FAT file system on a loop device, presented as
    // a removable disk through the seam.
    void installOntoLoopMountedFat()
    {
        // Root mounts itself; another user only through sudo without a password.
        QStringList asRoot;
        // A non-root user needs sudo -n to succeed with "true"; otherwise the test is skipped, and
        // root runs the tools directly.
        if (geteuid() != 0) {
            int sudo = -1;
            Run(QStringLiteral("sudo"), {QStringLiteral("-n"), QStringLiteral("true")}, &sudo);
            if (sudo != 0)
                QSKIP("mounting a FAT image needs root or sudo without a password; not run here");
            asRoot << QStringLiteral("sudo") << QStringLiteral("-n");
        }
        // Finds the program on PATH, or else in /usr/sbin or /sbin, and runs it directly or
        // through sudo -n.
        const auto privileged = [&asRoot](const QString& program, const QStringList& args, int* code) {
            const QString path = QStandardPaths::findExecutable(program).isEmpty()
                                     ? QStandardPaths::findExecutable(
                                           program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                                     : QStandardPaths::findExecutable(program);
            if (asRoot.isEmpty())
                return Run(path, args, code);
            return Run(asRoot.first(), asRoot.mid(1) + QStringList{path} + args, code);
        };
        QTemporaryDir work;
        const QString image = work.filePath(QStringLiteral("stick.img"));
        const QString mount = work.filePath(QStringLiteral("STICK"));
        QDir().mkpath(mount);
        int code = -1;
        // truncate makes a 64 MiB image, which mkfs.vfat formats with the label FATSTICK.
        Run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("64M"), image}, &code);
        QCOMPARE(code, 0);
        QString out = privileged(QStringLiteral("mkfs.vfat"),
                                 {QStringLiteral("-n"), QStringLiteral("FATSTICK"), image}, &code);
        if (code != 0)
            QSKIP(qPrintable(QStringLiteral("no FAT image (mkfs.vfat from dosfstools): ") + out));
        // losetup --find --show prints the loop device it attaches, such as /dev/loopN.
        const QString device = privileged(QStringLiteral("losetup"),
                                          {QStringLiteral("--find"), QStringLiteral("--show"), image}, &code);
        if (code != 0)
            QSKIP(qPrintable(QStringLiteral("this machine gives no loop device: ") + device));
        // Owned by the test's user and without execute permission for anything but
        // Windows programs, as the desktop mounts a stick.
        const QString owner = QStringLiteral("uid=%1,gid=%2,showexec").arg(getuid()).arg(getgid());
        out = privileged(
            QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("vfat"), QStringLiteral("-o"), owner, device, mount},
            &code);
        // A failed mount detaches the loop device before skipping, since the scope guard does not
        // exist yet.
        if (code != 0) {
            privileged(QStringLiteral("losetup"), {QStringLiteral("-d"), device}, nullptr);
            QSKIP(qPrintable(QStringLiteral("this machine does not allow mounting a FAT image: ") + out));
        }
        // Unmounts and detaches at every exit from here on, including failed checks and skips.
        const auto unmount = qScopeGuard([&] {
            privileged(QStringLiteral("umount"), {mount}, nullptr);
            privileged(QStringLiteral("losetup"), {QStringLiteral("-d"), device}, nullptr);
        });

        // The real mount table; the loop disk counts as removable, its label link as udev makes it.
        DriveSources sources;
        const QString fake = work.filePath(QStringLiteral("sys"));
        // The device's file name, such as loopN, names its block entry, which is marked removable
        // 1.
        const QString name = QFileInfo(device).fileName();
        sources.sysBlock = fake + QStringLiteral("/block");
        sources.labels = fake + QStringLiteral("/by-label");
        WriteAll(sources.sysBlock + QLatin1Char('/') + name + QStringLiteral("/removable"), "1\n");
        QDir().mkpath(sources.labels);
        // The label link points at the real device, as a udev by-label link would.
        QVERIFY(QFile::link(device, sources.labels + QStringLiteral("/FATSTICK")));

        TInstallWizardForm w(nullptr, m_database, sources);
        // Auto play is left at the wizard's default.
        Install(w, mount + QStringLiteral("/Keyfort"), true, false);
        QCOMPARE(w.CurrentPage(), int(TInstallWizardForm::PageComplete));
        QCOMPARE(Child<QRadioButton>(&w, "RB_Flashmate1")->text(),
                 QStringLiteral("Flashmate#1 - FATSTICK  (%1)").arg(mount));
        // The copy's program is expected not to be executable, since showexec hides execute
        // permission for it.
        CheckInstalled(mount + QStringLiteral("/Keyfort"), false);
        const QString program = mount + QStringLiteral("/Keyfort/keyfort");
        // The launcher starts the program through its interpreter.
        CheckLauncher(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
                          QStringLiteral("/Keyfort (FATSTICK).desktop"),
                      ProgramInterpreter(program) + QLatin1Char(' ') + program);
        QVERIFY(ReadAll(mount + QStringLiteral("/autorun.inf"))
                    .startsWith("[autorun]\r\nopen=Keyfort\\keyfort\r\n"));
        w.accept();
    }
};

KEYFORT_TEST_MAIN_GUI(TestWizardInstall)
#include "TestWizardInstall.moc"
