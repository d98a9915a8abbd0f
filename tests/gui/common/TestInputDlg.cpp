/*
 * Tests the modal input form behind InputLine, InputFields and AnswerInputForm: character filters,
 * length caps, required type codes, the GUID/Open helper button, geometry, and the delimiter of
 * the joined result. Each test registers a callback with WhenWindowShown before the call that
 * opens the form. The callback finds widgets by object name (EditN, LabelN, OkButton,
 * CancelButton, GuidButton), types or clicks, and ends the form. The test then checks the string
 * the call returned. Most callbacks hold a CancelOnExit guard so that a failed check still lets
 * the modal call return.
 */
#include "gui/common/InputDlg.h"
#include "support/DialogAnswer.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// Returns the i-th line edit of the form, found by its object name "Edit<i>"; it is null if the
// form has fewer fields.
QLineEdit* Field(QWidget* form, int i)
{
    return form->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i));
}

// Looks up a form button by object name; the name is read as Latin-1.
QPushButton* Button(QWidget* form, const char* name)
{
    return form->findChild<QPushButton*>(QString::fromLatin1(name));
}

// A failed check inside a callback must not leave the dialog open.
auto CancelOnExit(QWidget* form)
{
    // The guard runs whenever the callback returns, including the early return a failing QCOMPARE
    // or QVERIFY makes. If OK already closed the form, it does nothing.
    return qScopeGuard([form] {
        if (form->isVisible())
            Button(form, "CancelButton")->click();
    });
}

} // namespace

class TestInputDlg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void excludedCharacterBeepsAndIsDropped();
    void maskedEntryName();
    void simpleMaximumLength();
    void emptyResults_data();
    void emptyResults();
    void requiredField_data();
    void requiredField();
    void typedFilters();
    void guidButton();
    void openButton();
    void layout();
    void resultDelimiter();
    void screenshot();
};

// '=' is passed as the excluded set. Typing it must leave both the text and the cursor unchanged,
// so the later "box" continues the word and the result is "Mailbox".
void TestInputDlg::excludedCharacterBeepsAndIsDropped()
{
    bool checked = false;
    WhenWindowShown(QStringLiteral("InputForm"), [&](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Add Goup"));
        QCOMPARE(form->findChild<QLabel*>(QStringLiteral("Label0"))->text(), QStringLiteral("Add Group:"));
        QCOMPARE(Button(form, "OkButton")->text(), QStringLiteral("&OK"));
        QCOMPARE(Button(form, "CancelButton")->text(), QStringLiteral("&Cancel"));
        QLineEdit* edit = Field(form, 0);
        // The single field must get focus when the form opens, so typing goes there without a
        // click.
        QVERIFY(edit->hasFocus() || form->focusWidget() == edit);
        QTest::keyClicks(edit, QStringLiteral("Mail"));
        QTest::keyClick(edit, Qt::Key_Equal);
        QCOMPARE(edit->text(), QStringLiteral("Mail"));
        QCOMPARE(edit->cursorPosition(), 4);
        QTest::keyClicks(edit, QStringLiteral("box"));
        checked = true;
        QTest::keyClick(edit, Qt::Key_Return); // OK is the default button
    });
    // A maximum length of 0 lets the seven-character result through, so 0 applies no cap here.
    const QString name = InputLine(QStringLiteral("Add Goup"), QStringLiteral("Add Group:"), {}, nullptr, {},
                                   QStringLiteral("="), 0);
    QVERIFY(checked);
    QCOMPARE(name, QStringLiteral("Mailbox"));
}

// A leading '*' in the label turns the field into a password field. It is shown as a space in the
// label text, yet the typed value is still returned in the clear.
void TestInputDlg::maskedEntryName()
{
    bool checked = false;
    WhenWindowShown(QStringLiteral("InputForm"), [&](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QCOMPARE(form->findChild<QLabel*>(QStringLiteral("Label0"))->text(),
                 QStringLiteral(" Enter Entry Name:"));
        QCOMPARE(Field(form, 0)->echoMode(), QLineEdit::Password);
        QTest::keyClicks(Field(form, 0), QStringLiteral("Bank"));
        checked = true;
        Button(form, "OkButton")->click();
    });
    QCOMPARE(InputLine(QStringLiteral("Entry Name"), QStringLiteral("* Enter Entry Name:"), {}, nullptr, {},
                       QStringLiteral("="), 0),
             QStringLiteral("Bank"));
    QVERIFY(checked);
}

// Here the allowed set is digits only and the cap is 3. In "12a345" the 'a' is dropped and "45"
// hits the cap, leaving "123".
void TestInputDlg::simpleMaximumLength()
{
    WhenWindowShown(QStringLiteral("InputForm"), [](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QTest::keyClicks(Field(form, 0), QStringLiteral("12a345"));
        QCOMPARE(Field(form, 0)->text(), QStringLiteral("123"));
        Button(form, "OkButton")->click();
    });
    QCOMPARE(InputLine(QStringLiteral("Length"), QStringLiteral("Digits:"), {}, nullptr,
                       QStringLiteral("0123456789"), {}, 3),
             QStringLiteral("123"));
}

void TestInputDlg::emptyResults_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("close box") << "close";
    QTest::newRow("escape") << "escape";
}

// Cancel, the close box and Escape must all give an empty string, even though the field starts
// with the default "Email".
void TestInputDlg::emptyResults()
{
    QFETCH(QString, how);
    // No guard is needed, because each branch itself ends the form.
    WhenWindowShown(QStringLiteral("InputForm"), [how](QWidget* form) {
        if (how == QLatin1String("cancel"))
            Button(form, "CancelButton")->click();
        else if (how == QLatin1String("close"))
            form->close();
        else
            QTest::keyClick(Field(form, 0), Qt::Key_Escape);
    });
    QCOMPARE(InputLine(QStringLiteral("Rename Group"), QStringLiteral("Enter new name:"),
                       QStringLiteral("Email"), nullptr, {}, QStringLiteral("="), 0),
             QString());
}

// Rows pair a type code with whether an empty field blocks OK. In these rows the lower-case s, i
// and l codes block it, while upper-case S and x do not.
void TestInputDlg::requiredField_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("required");
    QTest::newRow("s40 required") << "s40" << true;
    QTest::newRow("S40 optional") << "S40" << false;
    QTest::newRow("i required") << "i5" << true;
    QTest::newRow("l required") << "l10" << true;
    QTest::newRow("x free") << "x" << false;
}

// OK is clicked once with the field empty. When the field is required, an error box appears, is
// answered by MsgBoxAnswer, and the form stays open; the field is then filled with "7" and OK is
// clicked again. When the field is optional, the first click already closes the form with an empty
// value.
void TestInputDlg::requiredField()
{
    QFETCH(QString, code);
    QFETCH(bool, required);
    const QString label = QStringLiteral("Name (%1)").arg(code);
    MsgBoxAnswer answer;
    // Only a required field queues an answer, so an unexpected error box on an optional field
    // leaves an unanswered or extra entry that the checks catch.
    if (required)
        answer.then(MsgOk);
    int clicks = 0;
    WhenWindowShown(QStringLiteral("InputForm"), [&](QWidget* form) {
        const auto guard = CancelOnExit(form);
        Button(form, "OkButton")->click(); // the message box, if any, runs inside this click
        ++clicks;
        if (form->isVisible()) {
            Field(form, 0)->setText(QStringLiteral("7"));
            Button(form, "OkButton")->click();
        }
    });
    const QString result =
        InputFields(QStringLiteral("Typed"), QStringLiteral("|") + label + QStringLiteral("|"), {}, nullptr,
                    {}, {}, InputTypedMode);
    // The callback runs its body once in both cases; the second OK click happens inside the same
    // call.
    QCOMPARE(clicks, 1);
    QVERIFY(answer.allAnswered());
    if (required) {
        QCOMPARE(answer.seen().size(), 1);
        QCOMPARE(answer.seen().at(0).title, QStringLiteral("Error"));
        QCOMPARE(answer.seen().at(0).text,
                 QStringLiteral("ERROR\n\n%1\n\nColumn must be filled in!\n").arg(label));
        QCOMPARE(result, QStringLiteral("|7|"));
    } else {
        QVERIFY(answer.seen().isEmpty());
        QCOMPARE(result, QStringLiteral("||"));
    }
}

// In typed mode the I5 field keeps only digits, S3 caps at three characters, and the '*' of
// "*Free" does not mask the x field.
void TestInputDlg::typedFilters()
{
    WhenWindowShown(QStringLiteral("InputForm"), [](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QTest::keyClicks(Field(form, 0), QStringLiteral("12ab3"));
        QTest::keyClicks(Field(form, 1), QStringLiteral("abcd"));
        QTest::keyClicks(Field(form, 2), QStringLiteral("a=b|c"));
        QCOMPARE(Field(form, 0)->text(), QStringLiteral("123"));
        QCOMPARE(Field(form, 1)->text(), QStringLiteral("abc"));
        // Typed mode: the type code alone decides, the caller's sets do not apply.
        QCOMPARE(Field(form, 2)->text(), QStringLiteral("a=b|c"));
        QCOMPARE(Field(form, 2)->echoMode(), QLineEdit::Normal);
        Button(form, "OkButton")->click();
    });
    // One value holds '|', so the expected result is joined with '^' instead of '|'.
    QCOMPARE(InputFields(QStringLiteral("Typed"), QStringLiteral("|Port (I5)|Code (S3)|*Free (x)|"), {},
                         nullptr, {}, QStringLiteral("="), InputTypedMode),
             QStringLiteral("^123^abc^a=b|c^"));
}

// The helper button follows focus. It is shown for the L40 field, hidden for the digit field and
// the S10 field, and for L40 it reads "GUID" and fills the field with a braced upper-case
// identifier.
void TestInputDlg::guidButton()
{
    WhenWindowShown(QStringLiteral("InputForm"), [](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QPushButton* guid = Button(form, "GuidButton");
        // Focus changes only take effect on an active window, so the test waits for activation
        // before moving focus.
        QVERIFY(QTest::qWaitForWindowActive(form));
        Field(form, 1)->setFocus();
        QTRY_VERIFY(!guid->isVisible()); // digits field
        Field(form, 0)->setFocus();
        QTRY_VERIFY(guid->isVisible());
        QCOMPARE(guid->text(), QStringLiteral("GUID"));
        guid->click();
        QVERIFY(QRegularExpression(
                    QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                    .match(Field(form, 0)->text())
                    .hasMatch());
        Field(form, 2)->setFocus();
        QTRY_VERIFY(!guid->isVisible()); // S10 cannot hold an identifier
        Button(form, "OkButton")->click();
    });
    const QString result =
        InputFields(QStringLiteral("Typed"), QStringLiteral("|Id (L40)|Count (i3)|Short (S10)|"),
                    QStringLiteral("||5||"), nullptr, {}, {}, InputTypedMode);
    // The result is delimiter, 38-character GUID (32 hex digits, 4 dashes, 2 braces), delimiter,
    // "5", delimiter, empty third value, delimiter: 1 + 38 + 1 + 1 + 1 + 1 = 43.
    QCOMPARE(result.size(), 1 + 38 + 1 + 1 + 1 + 1);
}

// A V field turns the same GuidButton into "Open", which opens a file dialog. Choosing a file
// fills the field and the static LastChosenFile. Cancelling the dialog clears both, so the form
// returns an empty value.
void TestInputDlg::openButton()
{
    // The key file only has to exist so that the dialog can select it; it is created empty and
    // removed with the temporary folder.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("key.bin"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    // The file dialog answers: first a file is chosen, then the dialog is cancelled.
    int dialogs = 0;
    WhenWindowShown(QStringLiteral("InputForm"), [&](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QPushButton* open = Button(form, "GuidButton");
        QVERIFY(QTest::qWaitForWindowActive(form));
        Field(form, 0)->setFocus();
        QTRY_COMPARE(open->text(), QStringLiteral("Open"));
        QVERIFY(open->isVisible());
        // The dialog callback is registered from inside the form callback, right before the click
        // that opens the dialog, because the dialog runs modally within click().
        WhenWindowShown(QStringLiteral("OpenFileDialog"), [&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ++dialogs;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Open Binary File"));
            ChooseFile(dialog, file);
        });
        open->click();
        QCOMPARE(Field(form, 0)->text(), file);
        QCOMPARE(TInputForm::LastChosenFile(), file);
        // A second registration is made for the second dialog. The canonical paths are compared so
        // that symlinked temp folders still match.
        WhenWindowShown(QStringLiteral("OpenFileDialog"), [&](QWidget* w) {
            ++dialogs;
            // The last file chosen is where the dialog starts.
            QCOMPARE(QDir(qobject_cast<QFileDialog*>(w)->directory()).canonicalPath(),
                     QDir(dir.path()).canonicalPath());
            qobject_cast<QFileDialog*>(w)->reject();
        });
        open->click();
        QCOMPARE(Field(form, 0)->text(), QString());
        QCOMPARE(TInputForm::LastChosenFile(), QString());
        Button(form, "OkButton")->click();
    });
    QCOMPARE(InputFields(QStringLiteral("Typed"), QStringLiteral("|Key file (V)|"), {}, nullptr, {}, {},
                         InputTypedMode),
             QStringLiteral("||"));
    // Two dialogs prove that each click opened exactly one dialog.
    QCOMPARE(dialogs, 2);
}

// The expected geometry for three fields: the form is 339 by 165 - 45 + 3 * 42 = 246. Labels sit
// at y 40, 82 and 124, fields at y 56, 98 and 140, and each field is 339 - 64 = 275 wide. OK ends
// at 339 / 2 - 10 = 159 and Cancel starts at 179.
void TestInputDlg::layout()
{
    WhenWindowShown(QStringLiteral("InputForm"), [](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QCOMPARE(form->size(), QSize(339, 165 - 45 + 3 * 42));
        for (int i = 0; i < 3; ++i) {
            auto* label = form->findChild<QLabel*>(QStringLiteral("Label%1").arg(i));
            QCOMPARE(label->pos(), QPoint(32, 40 + 42 * i));
            QCOMPARE(Field(form, i)->pos(), QPoint(32, 56 + 42 * i));
            QCOMPARE(Field(form, i)->width(), 339 - 64);
            // Each field carries its index as the "tag" property.
            QCOMPARE(Field(form, i)->property("tag").toInt(), i);
        }
        QCOMPARE(Field(form, 2)->geometry().bottom() < Button(form, "OkButton")->y(), true);
        QCOMPARE(Button(form, "OkButton")->geometry().right() + 1, 339 / 2 - 10);
        QCOMPARE(Button(form, "CancelButton")->x(), 339 / 2 + 10);
        QVERIFY(!Button(form, "GuidButton")->isVisible());
        // The defaults "|a|b|" fill the first two fields in order.
        QCOMPARE(Field(form, 1)->text(), QStringLiteral("b"));
        QCOMPARE(Field(form, 2)->text(), QString()); // missing default
        Button(form, "CancelButton")->click();
    });
    InputFields(QStringLiteral("Three"), QStringLiteral("|A|B|C|"), QStringLiteral("|a|b|"), nullptr, {}, {},
                0);

    WhenWindowShown(QStringLiteral("InputForm"), [](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QCOMPARE(form->width(), 500);
        Button(form, "CancelButton")->click();
    });
    // The eighth argument overrides the form width.
    InputLine(QStringLiteral("Wide"), QStringLiteral("Name:"), {}, nullptr, {}, {}, 0, 500);

    // No labels: no dialog at all.
    QCOMPARE(InputFields(QStringLiteral("None"), QString(), QString(), nullptr, {}, {}, 0), QString());
    // FindShownWindow confirms that the empty label list returned before any form was built.
    QVERIFY(!FindShownWindow(QStringLiteral("InputForm")));
}

void TestInputDlg::resultDelimiter()
{
    // AnswerInputForm answers the next form without a callback. An empty list keeps the defaults,
    // and since "a|b" holds '|', the values come back joined by '^'.
    AnswerInputForm({});
    QCOMPARE(InputFields(QStringLiteral("Two"), QStringLiteral("|A|B|"), QStringLiteral("^a|b^c^"), nullptr,
                         {}, {}, 0),
             QStringLiteral("^a|b^c^"));
    // The given answer still passes through the excluded set, so '=' is removed from "x=y".
    AnswerInputForm({QStringLiteral("x=y")});
    QCOMPARE(InputLine(QStringLiteral("One"), QStringLiteral("A"), {}, nullptr, {}, QStringLiteral("="), 0),
             QStringLiteral("xy"));
}

void TestInputDlg::screenshot()
{
    // For a look by eye: KEYFORT_SCREENSHOT=/tmp/input.png ./test_inputdlg screenshot
    const QString path = qEnvironmentVariable("KEYFORT_SCREENSHOT");
    // The test is skipped unless a target file is named, so normal runs never write an image.
    if (path.isEmpty())
        QSKIP("set KEYFORT_SCREENSHOT to a file name to grab the dialog");
    bool saved = false;
    WhenWindowShown(QStringLiteral("InputForm"), [&](QWidget* form) {
        const auto guard = CancelOnExit(form);
        QVERIFY(QTest::qWaitForWindowActive(form));
        Field(form, 0)->setFocus();
        // The short wait lets focus and painting settle before the grab.
        QTest::qWait(200);
        saved = form->grab().save(path);
    });
    InputFields(QStringLiteral("New Login"), QStringLiteral("|User name (s40)|Port (I5)|Key file (V)|"),
                QStringLiteral("|jdoe|443||"), nullptr, {}, {}, InputTypedMode);
    QVERIFY(saved);
}

KEYFORT_TEST_MAIN_GUI(TestInputDlg)
#include "TestInputDlg.moc"
