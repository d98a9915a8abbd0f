#include "gui/tools/DlgGeneratePass.h"
#include "platform/AppReg.h"
#include "platform/Options.h"
#include "platform/SecretClipboard.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>

using namespace keyfort;

namespace {

template <typename T> T* Child(QWidget* form, const char* name)
{
    return form->findChild<T*>(QString::fromLatin1(name));
}

const QString Section = QStringLiteral("GeneratePassForm");

// Shows the generator and generates a password with "Copy to Clipboard" on;
// empty when the window did not show.
QString GenerateCopied(TGeneratePassForm& form)
{
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return {};
    Child<QCheckBox>(&form, "CB_CopyToClip")->setChecked(true);
    QTest::mouseClick(Child<QPushButton>(&form, "GenerateButton"), Qt::LeftButton);
    return Child<QLineEdit>(&form, "Edit2")->text();
}

} // namespace

class TestDlgGeneratePass : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshDefaults()
    {
        AppRegistry().EraseSection(Section);
        TGeneratePassForm form(nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(Child<QLineEdit>(&form, "Edit1")->text(), QStringLiteral("12"));
        QCOMPARE(Child<QSlider>(&form, "TB1")->value(), 3);
        QVERIFY(Child<QCheckBox>(&form, "CB_UpCase")->isChecked());
        QVERIFY(Child<QCheckBox>(&form, "CB_LoCase")->isChecked());
        QVERIFY(Child<QCheckBox>(&form, "CB_Numbers")->isChecked());
        QVERIFY(!Child<QCheckBox>(&form, "CB_Special")->isChecked());
        QVERIFY(Child<QCheckBox>(&form, "CB_CopyToClip")->isChecked());
        QVERIFY(Child<QLineEdit>(&form, "Edit2")->text().isEmpty());
    }

    // The bar follows typed lengths a second later (a tie goes to the larger
    // stop); moving the bar writes its stop into the box at once.
    void trackBarCoupling()
    {
        TGeneratePassForm form(nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* edit1 = Child<QLineEdit>(&form, "Edit1");
        auto* tb1 = Child<QSlider>(&form, "TB1");
        edit1->selectAll();
        QTest::keyClicks(edit1, QStringLiteral("7"));
        QCOMPARE(tb1->value(), 3); // not yet
        QTRY_COMPARE_WITH_TIMEOUT(tb1->value(), 1, 3000);
        QCOMPARE(edit1->text(), QStringLiteral("7")); // the box keeps what was typed
        edit1->selectAll();
        QTest::keyClicks(edit1, QStringLiteral("3x00")); // the letter is refused
        QCOMPARE(edit1->text(), QStringLiteral("300"));
        QTRY_COMPARE_WITH_TIMEOUT(tb1->value(), 10, 3000);
        tb1->setValue(5);
        QCOMPARE(edit1->text(), QStringLiteral("24"));
    }

    void generateRules()
    {
        TGeneratePassForm form(nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (const char* name : {"CB_UpCase", "CB_LoCase", "CB_Numbers", "CB_Special"})
            Child<QCheckBox>(&form, name)->setChecked(false);
        Child<QCheckBox>(&form, "CB_CopyToClip")->setChecked(true);
        Child<QLineEdit>(&form, "Edit1")->setText(QStringLiteral("3"));
        QTest::mouseClick(Child<QPushButton>(&form, "GenerateButton"), Qt::LeftButton);
        QVERIFY(Child<QCheckBox>(&form, "CB_UpCase")->isChecked());
        const QString password = Child<QLineEdit>(&form, "Edit2")->text();
        QCOMPARE(password.size(), 6); // raised to the minimum
        QCOMPARE(password, password.toUpper());
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), password);
        QCOMPARE(mime->data(QString::fromLatin1(PasswordManagerHintMime)), QByteArray("secret"));

        Child<QCheckBox>(&form, "CB_CopyToClip")->setChecked(false);
        QTest::mouseClick(Child<QPushButton>(&form, "GenerateButton"), Qt::LeftButton);
        QVERIFY(Child<QLineEdit>(&form, "Edit2")->text() != password);
        QCOMPARE(QGuiApplication::clipboard()->text(), password); // left unchanged
        ClearSecretFromClipboard();
    }

    // A generated password copied for the user leaves the clipboard after the
    // time the options set, unless something else was copied meanwhile.
    void copiedPasswordLeavesTheClipboard_data()
    {
        QTest::addColumn<bool>("copyElse");
        QTest::newRow("left alone") << false;
        QTest::newRow("something else copied meanwhile") << true;
    }
    void copiedPasswordLeavesTheClipboard()
    {
        QFETCH(bool, copyElse);
        SetClearClipboardAfter(1);
        TGeneratePassForm form(nullptr);
        const QString password = GenerateCopied(form);
        QVERIFY(!password.isEmpty());
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), password);
        const QString other = QStringLiteral("copied meanwhile");
        if (copyElse) {
            QGuiApplication::clipboard()->setText(other);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), other);
        }
        QTest::qWait(1500);
        QCOMPARE(QGuiApplication::clipboard()->text(), copyElse ? other : QString());
        // Still there after a second: the time counts.
        QVERIFY(form.isVisible());
        QGuiApplication::clipboard()->clear();
        SetClearClipboardAfter(10);
    }

    // Nor does it outlive the program: as the application quits it leaves
    // (a clipboard manager would otherwise be handed it).
    void copiedPasswordLeavesTheClipboardAtExit()
    {
        SetClearClipboardAfter(60);
        TGeneratePassForm form(nullptr);
        const QString password = GenerateCopied(form);
        QVERIFY(!password.isEmpty());
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), password);
        // What the application sends out once its event loop has ended.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        SetClearClipboardAfter(10);
    }

    void cancelStillSavesSettings()
    {
        TGeneratePassForm form(nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Child<QCheckBox>(&form, "CB_Special")->setChecked(true);
        Child<QLineEdit>(&form, "Edit1")->setText(QStringLiteral("40"));
        QTest::mouseClick(Child<QPushButton>(&form, "GenerateButton"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(&form, "CancelButton"), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(AppRegistry().ReadString(Section, QStringLiteral("PassLength"), QString()),
                 QStringLiteral("40"));
        QVERIFY(AppRegistry().ReadBool(Section, QStringLiteral("IncludeSpecial"), false));
        QVERIFY(AppRegistry().ValueExists(Section, QStringLiteral("XYWH")));
    }
};

KEYFORT_TEST_MAIN_GUI(TestDlgGeneratePass)
#include "TestDlgGeneratePass.moc"
