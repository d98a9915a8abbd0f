/*
 * Tests the options dialog TOptionsForm against the "Options" section of the application registry.
 * Each test starts with that section erased and builds a form. It then reads or sets the form's
 * check boxes and radio buttons by object name and closes the form through the OK or Cancel button
 * or a direct OkButtonClick call. Afterwards it checks what the Get* accessors and the registry
 * hold. The start-at-login tests also check the launcher file under XDG_CONFIG_HOME/autostart, and
 * the error box shown when that file cannot be written, which MsgBoxAnswer answers.
 */
#include "gui/tools/DlgOptions.h"
#include "platform/AppReg.h"
#include "platform/Options.h"
#include "support/DialogScript.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

using namespace keyfort;

namespace {

// Finds a descendant of form by type and object name; the result is null when no child of type T
// carries that name.
template <typename T> T* Child(QWidget* form, const QString& name)
{
    return form->findChild<T*>(name);
}

// Index of the checked item of a radio group, -1 when none.
int Checked(QWidget* form, const char* group)
{
    // The group box is looked up by the group's name. The index is the button's position in
    // findChildren order, and the expected indices in the tests are counted in that same order.
    const auto* box = Child<QGroupBox>(form, QString::fromLatin1(group));
    const QList<QRadioButton*> radios = box->findChildren<QRadioButton*>();
    for (int i = 0; i < radios.size(); ++i) {
        if (radios[i]->isChecked())
            return i;
    }
    return -1;
}

} // namespace

class TestDlgOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test. Erasing the section makes each new form load fresh-install defaults,
    // and it lets okWritesCancelDoesNot check whether the section exists at all.
    void init() { AppRegistry().EraseSection(QStringLiteral("Options")); }

    void freshInstallDefaults()
    {
        TOptionsForm form(nullptr);
        form.show();
        // The form must really be shown: isVisible on a child, as used for CB_UseDblClick below,
        // is false for every child of a window that is not shown.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(Child<QCheckBox>(&form, QStringLiteral("CB_StayOnTop"))->isChecked());
        QVERIFY(!Child<QCheckBox>(&form, QStringLiteral("CB_WindowsStartUp"))->isChecked());
        // Start minimized is ticked but disabled while start-at-login is off; the last step ticks
        // start-at-login and expects it to become enabled.
        auto* startMinimized = Child<QCheckBox>(&form, QStringLiteral("CB_StartMinimized"));
        QVERIFY(startMinimized->isChecked());
        QVERIFY(!startMinimized->isEnabled());
        QCOMPARE(Checked(&form, "RG_MinizeToTray"), 4);  // After 10 Minutes
        QCOMPARE(Checked(&form, "RG_QueryPassword"), 0); // Always
        QCOMPARE(Checked(&form, "RG_EntryIsActiveFor"), 4);
        QCOMPARE(Checked(&form, "RG_EnterCredentialsUsing"), 0);
        QCOMPARE(Checked(&form, "RG_ClearClipboard"), 1); // 10 Seconds
        QVERIFY(!Child<QCheckBox>(&form, QStringLiteral("CB_BeepIsOn"))->isChecked());
        auto* addEnter = Child<QCheckBox>(&form, QStringLiteral("CB_AddEnterAutomatically"));
        QVERIFY(addEnter->isChecked() && addEnter->isEnabled());
        QVERIFY(!Child<QCheckBox>(&form, QStringLiteral("CB_UseDblClick"))->isVisible());

        Child<QCheckBox>(&form, QStringLiteral("CB_WindowsStartUp"))->setChecked(true);
        // QTRY_VERIFY polls until the condition holds or it times out, so the enabling need not
        // happen within the setChecked call.
        QTRY_VERIFY(startMinimized->isEnabled());
    }

    void valueOutsideTable()
    {
        // 45 matches none of the buttons of RG_EntryIsActiveFor, so the group shows no selection
        // (-1). The form is never shown here, and OkButtonClick is called directly.
        SetEntryIsActiveFor(45);
        TOptionsForm form(nullptr);
        QCOMPARE(Checked(&form, "RG_EntryIsActiveFor"), -1);
        form.OkButtonClick();
        QCOMPARE(GetEntryIsActiveFor(), 45); // untouched, not turned into 0
    }

    // Each form lives in its own block, so it is destroyed before the registry is inspected.
    void okWritesCancelDoesNot()
    {
        {
            TOptionsForm form(nullptr);
            form.show();
            Child<QRadioButton>(&form, QStringLiteral("RG_MinizeToTray_0"))->setChecked(true);
            Child<QCheckBox>(&form, QStringLiteral("CB_BeepIsOn"))->setChecked(true);
            QTest::mouseClick(Child<QPushButton>(&form, QStringLiteral("CancelButton")), Qt::LeftButton);
        }
        // After Cancel not even the section exists, so no key at all was written, not even
        // unchanged ones.
        QVERIFY(!AppRegistry().SectionExists(QStringLiteral("Options")));
        {
            TOptionsForm form(nullptr);
            form.show();
            Child<QRadioButton>(&form, QStringLiteral("RG_MinizeToTray_0"))->setChecked(true);
            Child<QRadioButton>(&form, QStringLiteral("RG_EnterCredentialsUsing_1"))->setChecked(true);
            Child<QRadioButton>(&form, QStringLiteral("RG_ClearClipboard_4"))->setChecked(true);
            Child<QCheckBox>(&form, QStringLiteral("CB_BeepIsOn"))->setChecked(true);
            QTest::mouseClick(Child<QPushButton>(&form, QStringLiteral("OkButton")), Qt::LeftButton);
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        // Radio index 0 of RG_MinizeToTray is stored as 0, and index 1 of RG_EnterCredentialsUsing
        // as 1. Index 4 of RG_ClearClipboard is stored as 60 seconds, kept in the registry as the
        // string "60"; the beep box is kept as "1".
        QCOMPARE(GetMinimizeToTrayAfter(), 0);
        QCOMPARE(GetEnterCredentialsUsing(), 1);
        QCOMPARE(GetClearClipboardAfter(), 60);
        QCOMPARE(AppRegistry().ReadString(QStringLiteral("Options"), QStringLiteral("ClearClipboardAfter"),
                                          QString()),
                 QStringLiteral("60"));
        QVERIFY(GetBeepIsOn());
        QCOMPARE(AppRegistry().ReadString(QStringLiteral("Options"), QStringLiteral("BeepIsOn"), QString()),
                 QStringLiteral("1"));
    }

    // Placed once its size is known: wholly inside the work area, centred.
    void opensCentredInsideTheWorkArea()
    {
        // The script step runs on the TOptionsForm that ShowOptionsDialog opens. It records the
        // frame and the screen's available area, then rejects the form so that the call can
        // return.
        QRect frame, area;
        keyfort::test::DialogScript script;
        script.then<TOptionsForm>([&](TOptionsForm* form) {
            (void)QTest::qWaitFor([&] { return form->frameGeometry().size() != form->size(); }, 5000);
            QTest::qWait(300); // the frame's extents may arrive in steps
            frame = form->frameGeometry();
            area = form->screen()->availableGeometry();
            form->reject();
        });
        ShowOptionsDialog(nullptr);
        QVERIFY(script.waitAllDone());
        // The frame must lie wholly within the work area; on failure, the message gives the frame
        // as x,y widthxheight.
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())));
        // Offsets of up to 16 pixels on each axis pass. For example, a frame centre of (960,540)
        // against an area centre of (950,545) gives (10,-5) and passes.
        const QPoint offset = frame.center() - area.center();
        QVERIFY2(qAbs(offset.x()) <= 16 && qAbs(offset.y()) <= 16,
                 qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
    }

    void startAtLoginLauncher()
    {
        {
            TOptionsForm form(nullptr);
            Child<QCheckBox>(&form, QStringLiteral("CB_WindowsStartUp"))->setChecked(true);
            // OkButtonClick is called on a form that was never shown; ticking start-at-login and
            // accepting writes the launcher.
            form.OkButtonClick();
        }
        const QString link = GetStartOnWindowsStartupLinkFileName();
        // The launcher lies at XDG_CONFIG_HOME/autostart/Keyfort.desktop, so it follows wherever
        // the environment points.
        QCOMPARE(link,
                 qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/Keyfort.desktop"));
        QVERIFY(QFile::exists(link));
        QProcess validate;
        // desktop-file-validate gets 20 s. On a nonzero exit its standard output becomes the
        // failure message.
        validate.start(QStringLiteral("desktop-file-validate"), {link});
        QVERIFY(validate.waitForFinished(20000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        {
            TOptionsForm form(nullptr);
            // A new form reads the ticked state back; unticking it and accepting must delete the
            // file and clear the recorded launcher name.
            QVERIFY(Child<QCheckBox>(&form, QStringLiteral("CB_WindowsStartUp"))->isChecked());
            Child<QCheckBox>(&form, QStringLiteral("CB_WindowsStartUp"))->setChecked(false);
            form.OkButtonClick();
        }
        QVERIFY(!QFile::exists(link));
        QVERIFY(GetStartOnWindowsStartupLinkFileName().isEmpty());
    }

    // A launcher that cannot be written is reported; the other options are kept.
    void startAtLoginLauncherNotWritable()
    {
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
        // Removing the folder first also clears a launcher left behind by the previous test, so
        // the plain file can take the folder's place.
        QDir(folder).removeRecursively();
        QFile blocker(folder); // a file where the folder belongs: not writable even for root
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        {
            TOptionsForm form(nullptr);
            Child<QCheckBox>(&form, QStringLiteral("CB_WindowsStartUp"))->setChecked(true);
            Child<QCheckBox>(&form, QStringLiteral("CB_BeepIsOn"))->setChecked(false);
            // MsgBoxAnswer answers the next message box with MsgOk. allAnswered shows that a box
            // actually appeared, and the first seen text names the failure.
            keyfort::test::MsgBoxAnswer answer(MsgOk);
            form.OkButtonClick();
            QVERIFY(answer.allAnswered());
            QVERIFY(answer.seen().at(0).text.contains(QStringLiteral("could not be written")));
            // The dialog is still accepted: the other options, such as the cleared beep box, are
            // stored, and no launcher name is recorded.
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        blocker.remove();
        QVERIFY(GetStartOnWindowsStartupLinkFileName().isEmpty());
        QVERIFY(!GetBeepIsOn());
    }

    // The box names the folder exactly as it is, "&" and "<" included.
    void startAtLoginErrorShowsFolderAsGiven()
    {
        // The new config folder's name contains "&" and "<b>", so the message must show the name
        // as plain text with no mnemonic or markup treatment.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        const QString config = QString::fromLocal8Bit(saved) + QStringLiteral("/R&D <b>x</b>");
        QVERIFY(QDir().mkpath(config));
        QFile blocker(config + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // XDG_CONFIG_HOME points at the odd folder only while the form runs. It is restored before
        // the checks, so a failing check does not leave the later tests pointing there.
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        // Created before the form and kept past its destruction, so the box shown during
        // OkButtonClick is answered and stays recorded for the checks.
        keyfort::test::MsgBoxAnswer answer(MsgOk);
        {
            TOptionsForm form(nullptr);
            Child<QCheckBox>(&form, QStringLiteral("CB_WindowsStartUp"))->setChecked(true);
            form.OkButtonClick();
        }
        qputenv("XDG_CONFIG_HOME", saved);
        QVERIFY(answer.allAnswered());
        QVERIFY2(answer.seen().at(0).text.contains(config + QStringLiteral("/autostart")),
                 qPrintable(answer.seen().at(0).text));
    }
};

KEYFORT_TEST_MAIN_GUI(TestDlgOptions)
#include "TestDlgOptions.moc"
