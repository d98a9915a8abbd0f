/*
 * Tests the message box layer: ShowError, ShowAttention, the Confirm and Ask helpers, and the
 * general ShowMessageBox and ExecuteMsgBox. The checks cover titles, bold headings, close-box and
 * time-out answers, keyboard accelerators, sizing and button geometry, one box at a time, calls
 * from a worker thread, and SetRichTextWithBold. Most tests queue answers with MsgBoxAnswer, which
 * answers each box in turn and records what it saw. Tests that inspect geometry instead schedule a
 * zero-delay timer that runs once the modal box's event loop starts, reaches the box through
 * MessageBoxDialog::Current, and ends it with a button click.
 */
#include "gui/common/QMsgBox.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

using namespace keyfort;
using keyfort::test::MsgBoxAnswer;

namespace {

// A failed check inside a callback must not leave the box open.
auto CloseBoxOnExit()
{
    // Clicks the first button to end the box, or closes it when it has no buttons.
    return qScopeGuard([] {
        if (MessageBoxDialog* box = MessageBoxDialog::Current()) {
            if (box->Buttons().isEmpty())
                box->close();
            else
                box->Buttons().first()->click();
        }
    });
}

} // namespace

class TestQMsgBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorBox();
    void attentionTitle();
    void closeBox();
    void closeBoxDisabled();
    void timeout();
    void keyboard_data();
    void keyboard();
    void escapeDoesNothing();
    void realKeyboard();
    void sizing_data();
    void sizing();
    void buttonLayout();
    void oneBoxAtATime();
    void timersKeepRunning();
    void richTextWithBold();
    void fromWorkerThread();
    void shortCaptionList();
    void screenshot();
};

void TestQMsgBox::errorBox()
{
    // One queued answer for one box; allAnswered confirms that the box really appeared and
    // consumed it.
    MsgBoxAnswer answer(MsgOk);
    ShowError(0, QStringLiteral("Wrong Password --- Please try again..."));
    QVERIFY(answer.allAnswered());
    QCOMPARE(answer.seen().size(), 1);
    // A reference into seen(), which the answer object keeps until it is destroyed at the end of
    // the test.
    const test::SeenMsgBox& box = answer.seen().at(0);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.text, QStringLiteral("ERROR\n\nWrong Password --- Please try again...\n"));
    QCOMPARE(box.bold, QStringList{QStringLiteral("ERROR")});
    QCOMPARE(box.buttons, QStringList{QStringLiteral("&OK")});
    QCOMPARE(box.focusedButton, 0);
    QCOMPARE(box.result, int(MsgOk));
}

void TestQMsgBox::attentionTitle()
{
    // Owner code 0 puts the caption in bold as the first line of the text, while owner code 1
    // shows the text alone with no bold part.
    MsgBoxAnswer answer(MsgOk);
    answer.then(MsgOk);
    ShowAttention(0, QStringLiteral("Saved."), QStringLiteral("Backup OK!"));
    ShowAttention(1, QStringLiteral("Saved."), QStringLiteral("Backup OK!"));
    QVERIFY(answer.allAnswered());
    QCOMPARE(answer.seen().size(), 2);
    QCOMPARE(answer.seen().at(0).title, QStringLiteral("Backup OK!"));
    QCOMPARE(answer.seen().at(0).bold, QStringList{QStringLiteral("Backup OK!")});
    QVERIFY(answer.seen().at(0).text.startsWith(QStringLiteral("Backup OK!\n\nSaved.")));
    QCOMPARE(answer.seen().at(1).text, QStringLiteral("Saved."));
    QVERIFY(answer.seen().at(1).bold.isEmpty());
}

void TestQMsgBox::closeBox()
{
    // A close-box answer counts as "no" for ConfirmDefaultNo and comes back as MsgClosed from
    // AskYesNoCancel.
    MsgBoxAnswer answer(MsgClosed);
    answer.then(MsgClosed);
    QVERIFY(!ConfirmDefaultNo(0, QStringLiteral("Delete?")));
    QCOMPARE(AskYesNoCancel(0, QStringLiteral("Save?")), int(MsgClosed));
    QVERIFY(answer.allAnswered());
    QCOMPARE(answer.seen().at(1).buttons,
             (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("&Cancel")}));
}

void TestQMsgBox::closeBoxDisabled()
{
    // The close box of an owner-code-2 box does nothing; only a button ends it.
    MsgBoxAnswer answer(MsgClosed);
    // The first, ignored close-box answer and this MsgNo are both recorded, which is why seen()
    // holds 2 entries.
    answer.then(MsgNo);
    const int result = ShowMessageBox(2, QStringLiteral("Keep?"), QStringLiteral("Confirm"), {}, 0,
                                      MsgStyle::ButtonsYesNo | MsgStyle::IconQuestion, 0);
    QCOMPARE(result, int(MsgNo));
    QCOMPARE(answer.seen().size(), 2);
}

void TestQMsgBox::timeout()
{
    // The time-out answers with the leftmost button, whatever the default button.
    QElapsedTimer clock;
    clock.start();
    const int result =
        ShowMessageBox(1, QStringLiteral("Closing soon"), QStringLiteral("Confirm"), {}, 0, 0x123, 400);
    QCOMPARE(result, int(MsgYes));
    QVERIFY(clock.elapsed() >= 400);
    QVERIFY(ConfirmDefaultYes(1, QStringLiteral("Go on?"), {}, {}, 0, 200));
}

void TestQMsgBox::keyboard_data()
{
    QTest::addColumn<quint32>("style");
    QTest::addColumn<QString>("captions");
    QTest::addColumn<MsgBoxAnswer::Keys>("keys");
    QTest::addColumn<int>("expected");
    // The style values are passed as they are; the row names state what each one is expected to
    // show.
    const quint32 yesNoDefaultNo = 0x124;
    const quint32 yesNo = 0x24;
    const quint32 yesNoCancel = 0x23;
    using K = MsgBoxAnswer::Keys;
    QTest::newRow("N answers No") << yesNo << QString() << K{Qt::Key_N} << int(MsgNo);
    QTest::newRow("Alt+Y answers Yes")
        << yesNoDefaultNo << QString() << K{QKeyCombination(Qt::AltModifier, Qt::Key_Y)} << int(MsgYes);
    QTest::newRow("Enter presses the default")
        << yesNoDefaultNo << QString() << K{Qt::Key_Return} << int(MsgNo);
    QTest::newRow("Right then Enter") << yesNo << QString() << K{Qt::Key_Right, Qt::Key_Return} << int(MsgNo);
    QTest::newRow("Down then Enter") << yesNo << QString() << K{Qt::Key_Down, Qt::Key_Enter} << int(MsgNo);
    QTest::newRow("Tab wraps") << yesNoDefaultNo << QString() << K{Qt::Key_Tab, Qt::Key_Return}
                               << int(MsgYes);
    QTest::newRow("Left wraps") << yesNoCancel << QString() << K{Qt::Key_Left, Qt::Key_Return}
                                << int(MsgCancel);
    QTest::newRow("Up moves back") << yesNoCancel << QString() << K{Qt::Key_Right, Qt::Key_Up, Qt::Key_Return}
                                   << int(MsgYes);
    QTest::newRow("C answers Cancel") << yesNoCancel << QString() << K{Qt::Key_C} << int(MsgCancel);
    QTest::newRow("lower-case letter")
        << yesNoCancel << QString() << K{QKeyCombination(Qt::Key_Y)} << int(MsgYes);
    const QString shared = QStringLiteral("|&OK|&Cancel|&Yes|&Yikes|&Abort|&Retry|&Ignore|");
    // The shared caption list gives Yes and No ("&Yikes") the same letter Y. A plain letter picks
    // the rightmost match (No), while Alt plus the letter picks the leftmost (Yes).
    QTest::newRow("letter: rightmost wins") << yesNo << shared << K{Qt::Key_Y} << int(MsgNo);
    QTest::newRow("Alt: leftmost wins")
        << yesNoDefaultNo << shared << K{QKeyCombination(Qt::AltModifier, Qt::Key_Y)} << int(MsgYes);
    QTest::newRow("other language") << yesNo << QStringLiteral("|&OK|&Abbrechen|&Ja|&Nein|&A|&W|&I|")
                                    << K{Qt::Key_J} << int(MsgYes);
    // A letter that no button uses is ignored, so Return then presses the default, Yes.
    QTest::newRow("unknown letter ignored")
        << yesNo << QString() << K{Qt::Key_Q, Qt::Key_Return} << int(MsgYes);
}

void TestQMsgBox::keyboard()
{
    QFETCH(quint32, style);
    QFETCH(QString, captions);
    QFETCH(MsgBoxAnswer::Keys, keys);
    QFETCH(int, expected);
    MsgBoxAnswer answer(keys);
    QCOMPARE(ShowMessageBox(1, QStringLiteral("Question"), QStringLiteral("Confirm"), captions, 0, style, 0),
             expected);
    QVERIFY(answer.allAnswered());
}

void TestQMsgBox::escapeDoesNothing()
{
    // Escape must not end the box, so the second queued answer (OK) is the one that ends it.
    MsgBoxAnswer answer(MsgBoxAnswer::Keys{Qt::Key_Escape});
    answer.then(MsgOk);
    ShowError(1, QStringLiteral("Still here"));
    QCOMPARE(answer.seen().size(), 2);
    QCOMPARE(answer.seen().at(1).result, int(MsgOk));
}

// Skipped when xdotool is missing, since no other tool here can type real keys.
void TestQMsgBox::realKeyboard()
{
    // Keys typed on the X server, not posted to the widget: the box must be the active window
    // and take the accelerator from the real keyboard path.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        QSKIP("xdotool is not installed");
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool sent = false;
    // Every 20 ms the poll waits until the box is the active window, then types Alt+N once. The
    // sent flag keeps further ticks from typing again.
    connect(&poll, &QTimer::timeout, this, [&] {
        MessageBoxDialog* box = MessageBoxDialog::Current();
        if (sent || !box || !box->isActiveWindow())
            return;
        sent = true;
        QProcess::startDetached(xdotool, {QStringLiteral("key"), QStringLiteral("alt+n")});
    });
    poll.start(20);
    QTimer safety;
    safety.setSingleShot(true);
    // After 15 s the safety timer ends the box with its first button, so a lost key cannot hang
    // the test; the later checks then fail.
    connect(&safety, &QTimer::timeout, this, [] {
        if (MessageBoxDialog* box = MessageBoxDialog::Current())
            box->Buttons().first()->click();
    });
    safety.start(15000);
    const bool yes = ConfirmDefaultYes(0, QStringLiteral("Real keys?"));
    QVERIFY(sent);
    QVERIFY(!yes);
}

// Rows flag whether the box should stay at the minimum width. "long line" turns 300 'x' into 300
// "word " (1500 characters), and "many lines" repeats "line<P>" 40 times.
void TestQMsgBox::sizing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("minimumWidth");
    QTest::newRow("short") << "Hi" << true;
    QTest::newRow("long line")
        << QString(300, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word ")) << false;
    QTest::newRow("long bold line") << QStringLiteral("<B>") + QString(200, QLatin1Char('W')) +
                                           QStringLiteral("</B> and more words")
                                    << false;
    QTest::newRow("many lines")
        << QString(40, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("line<P>")) << false;
    QTest::newRow("tabs") << "a<T>b<T>c<P>d<T><B>bold</B>" << true;
}

void TestQMsgBox::sizing()
{
    QFETCH(QString, text);
    QFETCH(bool, minimumWidth);
    bool checked = false;
    // A zero-delay timer fires inside the modal box's own event loop, after ShowMessageBox has
    // shown the box.
    QTimer::singleShot(0, this, [&] {
        const auto guard = CloseBoxOnExit();
        MessageBoxDialog* box = MessageBoxDialog::Current();
        QVERIFY(box);
        QTextEdit* edit = box->TextControl();
        if (minimumWidth)
            QCOMPARE(box->width(), MsgLayout::MinimumWidth);
        QVERIFY(box->width() >= MsgLayout::MinimumWidth);
        if (!box->HasBoldText())
            QVERIFY2(edit->width() <= 610, qPrintable(QString::number(edit->width())));
        // The whole text is visible: nothing to scroll.
        QVERIFY(!edit->verticalScrollBar()->isVisible());
        const qreal docHeight = edit->document()->documentLayout()->documentSize().height();
        QVERIFY2(docHeight <= edit->viewport()->height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(docHeight).arg(edit->viewport()->height())));
        // The text stays right of the band and inside the box.
        QVERIFY(edit->x() >= MsgLayout::BandWidth);
        QVERIFY(edit->geometry().right() < box->width());
        // The 36 pixels below the text are left for the button row.
        QVERIFY(edit->geometry().bottom() < box->height() - 36);
        checked = true;
        box->Buttons().first()->click();
    });
    ShowMessageBox(1, text, QStringLiteral("Attention"), {}, 0, 0x30, 0);
    QVERIFY(checked);
}

void TestQMsgBox::buttonLayout()
{
    bool checked = false;
    // Three buttons are 70 by 23 at y = height - 29, stepped 70 apart with no gap. Their x values
    // are width - 220, width - 150 and width - 80.
    QTimer::singleShot(0, this, [&] {
        const auto guard = CloseBoxOnExit();
        MessageBoxDialog* box = MessageBoxDialog::Current();
        QVERIFY(box);
        const QList<QPushButton*> buttons = box->Buttons();
        QCOMPARE(buttons.size(), 3);
        const int cw = box->width();
        const int ch = box->height();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(buttons.at(i)->size(), QSize(70, 23));
            QCOMPARE(buttons.at(i)->y(), ch - 29);
            QCOMPARE(buttons.at(i)->x(), cw - 80 - 70 * (2 - i));
        }
        QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("AbortButton"));
        // Default button index 2 of 3.
        QVERIFY(buttons.at(2)->hasFocus() || buttons.at(2)->isDefault());
        checked = true;
        // The middle button of this set is Retry, which is what ShowMessageBox must return.
        buttons.at(1)->click();
    });
    QCOMPARE(ShowMessageBox(1, QStringLiteral("Disk?"), QStringLiteral("Attention"), {}, 0, 0x232, 0),
             int(MsgRetry));
    QVERIFY(checked);
}

void TestQMsgBox::oneBoxAtATime()
{
    int second = -1;
    // After 50 ms, while the first box is still up, a second box is requested. It must return
    // MsgClosed at once without showing, and the callback then ends the first box.
    QTimer::singleShot(50, this, [&] {
        second = ExecuteMsgBox(nullptr, QStringLiteral("second"), QStringLiteral("Error"), 0, 0x10, {});
        if (MessageBoxDialog* box = MessageBoxDialog::Current())
            box->Buttons().first()->click();
    });
    QCOMPARE(ShowMessageBox(1, QStringLiteral("first"), QStringLiteral("Error"), {}, 0, 0x10, 0), int(MsgOk));
    QCOMPARE(second, int(MsgClosed));
}

void TestQMsgBox::timersKeepRunning()
{
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    // The box's event loop must keep serving other timers. QTRY_VERIFY waits for three ticks of
    // the 10 ms timer before the box is ended.
    QTimer::singleShot(0, this, [&] {
        const auto guard = CloseBoxOnExit();
        QTRY_VERIFY(ticks >= 3);
        MessageBoxDialog::Current()->Buttons().first()->click();
    });
    ShowAttention(1, QStringLiteral("Waiting"));
    QVERIFY(ticks >= 3);
}

void TestQMsgBox::richTextWithBold()
{
    QTextEdit edit;
    edit.setPlainText(QStringLiteral("Start "));
    // The tags match in any case ("<b>…</B>"). The converted text goes after the existing "Start
    // ", and the cursor is put back at position 0.
    SetRichTextWithBold(&edit, QStringLiteral("one <B>two</B> three <b>four</B>"));
    QCOMPARE(edit.toPlainText(), QStringLiteral("Start one two three four"));
    QStringList bold;
    // The fragments are walked in the first block, and those with bold weight are collected.
    for (auto it = edit.document()->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
            bold.append(it.fragment().text());
    QCOMPARE(bold, (QStringList{QStringLiteral("two"), QStringLiteral("four")}));
    QCOMPARE(edit.textCursor().position(), 0);
}

void TestQMsgBox::fromWorkerThread()
{
    MsgBoxAnswer answer(MsgYes);
    std::atomic<int> result{-1};
    // The box is requested from a non-GUI thread. QTRY_COMPARE keeps the main event loop running
    // so that the box can be shown there and answered; 1 means Yes was taken as confirmation.
    std::unique_ptr<QThread> worker(
        QThread::create([&] { result = ConfirmDefaultNo(1, QStringLiteral("From a worker")) ? 1 : 0; }));
    worker->start();
    QTRY_COMPARE(result.load(), 1);
    QVERIFY(worker->wait(5000));
    QCOMPARE(answer.seen().size(), 1);
}

void TestQMsgBox::shortCaptionList()
{
    // Missing captions fall back to the standard ones.
    MsgBoxAnswer answer(MsgCancel);
    // A caption list with only two entries replaces the captions of the first two slots. In this
    // box only the Cancel caption comes from the list, Yes and No keep the standard ones, and an
    // empty title becomes "Attention".
    QCOMPARE(ShowMessageBox(1, QStringLiteral("x"), {}, QStringLiteral("|&Okay|&Abbruch|"), 0, 0x3, 0),
             int(MsgCancel));
    QCOMPARE(answer.seen().at(0).buttons,
             (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("&Abbruch")}));
    QCOMPARE(answer.seen().at(0).title, QStringLiteral("Attention"));
}

void TestQMsgBox::screenshot()
{
    // For a look at the box by eye: KEYFORT_SCREENSHOT=/tmp/box.png ./test_qmsgbox screenshot
    const QString path = qEnvironmentVariable("KEYFORT_SCREENSHOT");
    if (path.isEmpty())
        QSKIP("set KEYFORT_SCREENSHOT to a file name to grab a box");
    bool saved = false;
    // The box is ended with its last button, Cancel, after the grab.
    QTimer::singleShot(0, this, [&] {
        const auto guard = CloseBoxOnExit();
        MessageBoxDialog* box = MessageBoxDialog::Current();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::qWait(200);
        saved = box->grab().save(path);
        box->Buttons().last()->click();
    });
    AskYesNoCancel(0, QStringLiteral("The database <B>keyfort_database.kfdb</B> has changed on disk."
                                     "<P><P>Reload it now?<T>(<b>unsaved</b> changes are kept)"));
    QVERIFY(saved);
}

KEYFORT_TEST_MAIN_GUI(TestQMsgBox)
#include "TestQMsgBox.moc"
