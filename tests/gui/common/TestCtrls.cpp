/*
 * Exercises the control helpers from Ctrls.h, one behaviour per slot, each slot building its own
 * widgets on the stack so no state carries over to the next. Checks that send keys go through
 * ShowActive so the clicks reach an active window. The file dialog checks register a
 * WhenWindowShown handler before calling the dialog function, because only that handler can
 * inspect the open dialog and end it. String and menu helpers are checked by exact expected
 * output, including the '|' and '^' separators of the list format.
 */
#include "gui/common/Ctrls.h"
#include "support/DialogAnswer.h"
#include "support/TestMain.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// Shortcuts act in the active window only. The window manager normally activates a new
// window; when it is slow to, Qt is told directly.
bool ShowActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 2000))
        QApplication::setActiveWindow(window);
    // This second wait decides the result, and callers QVERIFY it, so a window that never becomes
    // active fails the test instead of silently losing its key clicks.
    return QTest::qWaitForWindowActive(window, 2000);
}

} // namespace

// QTest runs the private slots in declaration order, and fileDialogFilters_data feeds
// fileDialogFilters one row at a time.
class TestCtrls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeOnEscape();
    void centerInWorkArea();
    void filterEditChars();
    void selectCombo();
    void selectList();
    void clearDefaultCaptions();
    void menuItemText();
    void fillMenuFromList();
    void enableMenuItems();
    void stringsAndLists();
    void fileDialogFilters_data();
    void fileDialogFilters();
    void openFileDialog();
    void saveFileDialog();
    void progress();
    void setCursorDeep();
};

void TestCtrls::closeOnEscape()
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    layout->addWidget(edit);
    // The Escape key goes to the child edit, so the form must catch it from a focused child; on a
    // dialog, Escape has to reject rather than accept.
    CloseOnEscape(&form);
    CloseOnEscape(&form); // a second call adds nothing
    QVERIFY(ShowActive(&form));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Escape);
    QTRY_VERIFY(!form.isVisible());

    QDialog dialog;
    CloseOnEscape(&dialog);
    QVERIFY(ShowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestCtrls::centerInWorkArea()
{
    QWidget form;
    // Odd sizes check rounding: in a 1920-wide area the left edge is left + (1920 - 301) / 2 =
    // left + 809, because integer division drops the half pixel.
    form.resize(301, 201);
    CenterInWorkArea(&form);
    const QRect area = form.screen()->availableGeometry();
    QCOMPARE(form.pos(),
             QPoint(area.left() + (area.width() - 301) / 2, area.top() + (area.height() - 201) / 2));
}

void TestCtrls::filterEditChars()
{
    QLineEdit edit;
    // By what follows, this spec allows only digits and at most three characters, so a fourth key
    // is dropped and the cursor stays at 3.
    AttachEditFilter(&edit, {QStringLiteral("0123456789"), {}, 3});
    QTest::keyClicks(&edit, QStringLiteral("123"));
    QCOMPARE(edit.text(), QStringLiteral("123"));
    QTest::keyClick(&edit, Qt::Key_4);
    QCOMPARE(edit.text(), QStringLiteral("123"));
    QCOMPARE(edit.cursorPosition(), 3);
    edit.clear();
    // Inserted text is filtered as a whole, and the cursor ends after the kept characters, at 2.
    edit.insert(QStringLiteral("1ab2")); // a paste
    QCOMPARE(edit.text(), QStringLiteral("12"));
    QCOMPARE(edit.cursorPosition(), 2);

    QLineEdit plain;
    plain.setText(QStringLiteral("a=b"));
    // With '=' given as the set to strip, the call removes it and returns true; the second call
    // changes nothing and returns false.
    QVERIFY(FilterEditChars(&plain, {}, QStringLiteral("="), 0));
    QCOMPARE(plain.text(), QStringLiteral("ab"));
    QVERIFY(!FilterEditChars(&plain, {}, QStringLiteral("="), 0));

    QComboBox combo;
    combo.setEditable(true);
    combo.setEditText(QStringLiteral("x=y"));
    // The same filtering works on the edit text of an editable combo box.
    QVERIFY(FilterEditChars(&combo, {}, QStringLiteral("="), 0));
    QCOMPARE(combo.currentText(), QStringLiteral("xy"));
}

void TestCtrls::selectCombo()
{
    QComboBox box;
    // Out-of-range indexes clamp: 7 selects the last item (2) and -4 the first, while an empty box
    // stays at -1.
    SelectComboIndex(&box, 3); // empty: nothing
    QCOMPARE(box.currentIndex(), -1);
    box.addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    SelectComboIndex(&box, 7);
    QCOMPARE(box.currentIndex(), 2);
    SelectComboIndex(&box, -4);
    QCOMPARE(box.currentIndex(), 0);
    // Matching ignores case; an unknown text selects index 0 unless the add flag appends it and
    // selects it, and an empty text adds nothing.
    SelectComboText(&box, QStringLiteral("two"), false);
    QCOMPARE(box.currentIndex(), 1);
    SelectComboText(&box, QStringLiteral("Four"), false);
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.count(), 3);
    SelectComboText(&box, QStringLiteral("Four"), true);
    QCOMPARE(box.count(), 4);
    QCOMPARE(box.currentText(), QStringLiteral("Four"));
    SelectComboText(&box, QString(), true);
    QCOMPARE(box.count(), 4);
    QCOMPARE(box.currentIndex(), 0);
}

void TestCtrls::selectList()
{
    QListWidget list;
    // A fresh list has no selection, so the text is empty even once items exist.
    QCOMPARE(SelectedListText(&list), QString());
    list.addItems({QStringLiteral("Firefox"), QStringLiteral("Chrome")});
    QCOMPARE(SelectedListText(&list), QString());
    SelectListText(&list, QStringLiteral("chrome"), false);
    QCOMPARE(SelectedListText(&list), QStringLiteral("Chrome"));
    // Same rules as the combo: an unknown name falls back to the first row unless the add flag
    // appends and selects it; index 99 leaves Opera, the last row, selected.
    SelectListText(&list, QStringLiteral("Opera"), false);
    QCOMPARE(SelectedListText(&list), QStringLiteral("Firefox"));
    SelectListText(&list, QStringLiteral("Opera"), true);
    QCOMPARE(list.count(), 3);
    QCOMPARE(SelectedListText(&list), QStringLiteral("Opera"));
    SelectListIndex(&list, 99);
    QCOMPARE(SelectedListText(&list), QStringLiteral("Opera"));
}

void TestCtrls::clearDefaultCaptions()
{
    QWidget form;
    auto* panel = new QLabel(QStringLiteral(" Panel12 "), &form);
    auto* panelWord = new QLabel(QStringLiteral("Panel one"), &form);
    auto* edit = new QLineEdit(QStringLiteral("EDIT1"), &form);
    auto* editSigned = new QLineEdit(QStringLiteral("Edit-1"), &form);
    auto* memo = new QPlainTextEdit(QStringLiteral("Memo3"), &form);
    auto* rich = new QTextEdit(&form);
    rich->setPlainText(QStringLiteral("RichEdit1"));
    auto* caption = new QLabel(QStringLiteral("Name:"), &form);

    // Captions shaped like a control name followed by digits are cleared (' Panel12 ' after
    // trimming, 'EDIT1' in any case), while 'Panel one', 'Edit-1' and 'Name:' don't match and
    // stay. The true flag limits the first pass to labels.
    ClearDefaultCaptions(&form, true);
    QCOMPARE(panel->text(), QString());
    QCOMPARE(edit->text(), QStringLiteral("EDIT1")); // panels only

    ClearDefaultCaptions(&form);
    QCOMPARE(panelWord->text(), QStringLiteral("Panel one"));
    QCOMPARE(edit->text(), QString());
    QCOMPARE(editSigned->text(), QStringLiteral("Edit-1"));
    QCOMPARE(memo->toPlainText(), QString());
    QCOMPARE(rich->toPlainText(), QString());
    QCOMPARE(caption->text(), QStringLiteral("Name:"));
}

void TestCtrls::menuItemText()
{
    QAction action(QStringLiteral("<USE_PASTE> - Run this entry using Copy && Paste"));
    // '&&' is removed and leaves its two surrounding spaces, and a single '&' accelerator mark is
    // dropped; an object that is not an action, or null, gives an empty string.
    QCOMPARE(MenuItemText(&action), QStringLiteral("<USE_PASTE> - Run this entry using Copy  Paste"));
    QAction accel(QStringLiteral("E&xit"));
    QCOMPARE(MenuItemText(&accel), QStringLiteral("Exit"));
    QObject other;
    QCOMPARE(MenuItemText(&other), QString());
    QCOMPARE(MenuItemText(nullptr), QString());
}

void TestCtrls::fillMenuFromList()
{
    QMenu menu;
    menu.addAction(QStringLiteral("old"));
    int clicked = -1;
    // The first character of the string is the separator. Empty fields are skipped, a leading '*'
    // marks the item checked and is stripped, each action's data holds its index, and the existing
    // 'old' action is removed first.
    FillMenuFromList(QStringLiteral("|One|*Two|"), &menu, [&](int index) { clicked = index; });
    const QList<QAction*> actions = menu.actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("One"));
    QCOMPARE(actions.at(0)->data().toInt(), 0);
    QVERIFY(!actions.at(0)->isChecked());
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Two"));
    QCOMPARE(actions.at(1)->data().toInt(), 1);
    QVERIFY(actions.at(1)->isChecked());
    // Triggering an action passes its index to the callback.
    actions.at(1)->trigger();
    QCOMPARE(clicked, 1);

    QMenu popup;
    // With '^' as the separator, '|' is kept as text, and here '*' is kept literally rather than
    // read as a check mark.
    FillPopupFromList(QStringLiteral("^a|b^*c^"), &popup, {});
    QCOMPARE(popup.actions().size(), 2);
    QCOMPARE(popup.actions().at(0)->text(), QStringLiteral("a|b"));
    QCOMPARE(popup.actions().at(1)->text(), QStringLiteral("*c"));
    QVERIFY(!popup.actions().at(1)->isChecked());
}

void TestCtrls::enableMenuItems()
{
    QMenu menu;
    QAction* a = menu.addAction(QStringLiteral("a"));
    QMenu* sub = menu.addMenu(QStringLiteral("sub"));
    QAction* inner = sub->addAction(QStringLiteral("inner"));
    // Disabling reaches the submenu's own action but not the actions inside the submenu; a null
    // menu is passed only to show the call does not crash.
    EnableMenuItems(&menu, false);
    QVERIFY(!a->isEnabled());
    QVERIFY(!sub->menuAction()->isEnabled());
    QVERIFY(inner->isEnabled()); // top level only
    EnableMenuItems(&menu, true);
    QVERIFY(a->isEnabled());
    EnableMenuItems(nullptr, true);
}

void TestCtrls::stringsAndLists()
{
    const QStringList lines{QStringLiteral(" a "), QString(), QStringLiteral("b|c"), QStringLiteral("  ")};
    // Lines are trimmed, and without the flag blank results are dropped. The separator is '^' here
    // because a line holds '|'. With the flag, blank lines stay as empty fields: '^a^^b|c^^'. An
    // empty list gives a bare '|'.
    QCOMPARE(StringsToList(lines, false), QStringLiteral("^a^b|c^"));
    QCOMPARE(StringsToList(lines, true), QStringLiteral("^a^^b|c^^"));
    QCOMPARE(StringsToList({}, false), QStringLiteral("|"));
    // Without the flag, empty and blank fields are dropped; with it, ' ' and the empty field
    // before the closing separator are kept. Non-ASCII text passes through unchanged.
    QCOMPARE(ListToStrings(QStringLiteral("|a| |b||"), false),
             (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(ListToStrings(QStringLiteral("|a| |b||"), true),
             (QStringList{QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("b"), QString()}));
    QCOMPARE(ListToStrings(QString::fromUtf8("|Grüße|€|"), true),
             (QStringList{QString::fromUtf8("Grüße"), QString::fromUtf8("€")}));
}

void TestCtrls::fileDialogFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // Description|pattern pairs become Qt name filters: '*.*' becomes '*', semicolons between
    // patterns become spaces, a description without parentheses gets its patterns appended, and an
    // empty filter yields one catch-all entry.
    QTest::newRow("default") << QString() << QStringList{QStringLiteral("Any File (*)")};
    QTest::newRow("any") << "All files (*.*)|*.*" << QStringList{QStringLiteral("All files (*)")};
    QTest::newRow("two patterns") << "Text files (*.txt;*.csv)|*.txt;*.csv|Any File (*.*)|*.*"
                                  << QStringList{QStringLiteral("Text files (*.txt *.csv)"),
                                                 QStringLiteral("Any File (*)")};
    QTest::newRow("no parentheses") << "Keyfort database|*.kfdb"
                                    << QStringList{QStringLiteral("Keyfort database (*.kfdb)")};
}

void TestCtrls::fileDialogFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(FileDialogFilters(filter), expected);
}

void TestCtrls::openFileDialog()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db.kfdb"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    bool checked = false;
    // The handler is registered before the call and must end the dialog, by reject or by
    // ChooseFile, for OpenFileDialog to return.
    WhenWindowShown(QStringLiteral("OpenFileDialog"), [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        // No start folder: the start file's folder.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Open Database"));
        checked = true;
        dialog->reject();
    });
    // Rejecting the dialog returns an empty string.
    QCOMPARE(OpenFileDialog(file, {}, QStringLiteral("Open Database")), QString());
    QVERIFY(checked);

    // Chosen once the window manager has activated the dialog and its name box has the focus, as
    // on a new display; choosing by selectFile() then left the dialog open.
    WhenWindowShown(QStringLiteral("OpenFileDialog"), [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        ChooseFile(dialog, file);
    });
    // Here the start folder is given and the start file is empty, and the pipe-form filter goes
    // through the conversion checked above.
    QCOMPARE(OpenFileDialog({}, dir.path(), {}, QStringLiteral("Database (*.kfdb)|*.kfdb")), file);
}

void TestCtrls::saveFileDialog()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("export.txt"));
    // Both values of prompt are tried: overwrite confirmation is on only when prompt is true. The
    // file was never created, so choosing it returns the path without any confirmation box.
    for (const bool prompt : {false, true}) {
        bool checked = false;
        WhenWindowShown(QStringLiteral("SaveFileDialog"), [&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->testOption(QFileDialog::DontConfirmOverwrite), !prompt);
            checked = true;
            ChooseFile(dialog, file);
        });
        QCOMPARE(SaveFileDialog(file, {}, QStringLiteral("Export"), prompt), file);
        QVERIFY(checked);
    }
}

void TestCtrls::progress()
{
    QProgressBar bar;
    // The range becomes 0..3, and the five steps below stop at the maximum of 3 instead of running
    // past it.
    ProgressInit(&bar, 3, 0, 5);
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 3);
    QCOMPARE(bar.value(), 0);
    for (int i = 0; i < 5; ++i)
        ProgressStep(&bar, 0, 0);
    QCOMPARE(bar.value(), 3);
    ProgressReset(&bar, 1, 0);
    QCOMPARE(bar.value(), 0);
    // Null bars are accepted by all three functions.
    ProgressInit(nullptr, 3, 0, 0);
    ProgressStep(nullptr, 0, 0);
    ProgressReset(nullptr, 0, 0);

    // The waits keep events flowing.
    bool fired = false;
    // A zero-delay timer fires only while events are processed, so a step given 20 must process
    // them before it returns.
    QTimer::singleShot(0, this, [&] { fired = true; });
    ProgressStep(&bar, 20, 0);
    QVERIFY(fired);
}

void TestCtrls::setCursorDeep()
{
    QWidget form;
    auto* child = new QWidget(&form);
    auto* grandChild = new QLineEdit(child);
    // The shape is set on the form and on every widget below it, here a grandchild under a plain
    // child, and a later call replaces the earlier shape.
    SetCursorDeep(&form, Qt::WaitCursor);
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    QCOMPARE(grandChild->cursor().shape(), Qt::WaitCursor);
    SetCursorDeep(&form, Qt::ArrowCursor);
    QCOMPARE(child->cursor().shape(), Qt::ArrowCursor);
}

// Expands to the GUI test's main(); the moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
KEYFORT_TEST_MAIN_GUI(TestCtrls)
#include "TestCtrls.moc"
