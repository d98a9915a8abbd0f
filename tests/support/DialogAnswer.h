#pragma once

// Driving modal dialogs in GUI tests. A modal dialog's exec() returns only when the dialog
// closes, so the test arranges its answer BEFORE the call that opens it:
//
//   keyfort::test::WhenWindowShown(QStringLiteral("InputForm"), [](QWidget* form) {
//       form->findChild<QLineEdit*>(QStringLiteral("Edit0"))->setText(QStringLiteral("Email"));
//       form->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
//   });
//   const QString name = InputLine(...);
//
// For the input dialog (InputLine / InputFields) AnswerInputForm does exactly that:
//
//   keyfort::test::AnswerInputForm({QStringLiteral("Email")});        // types and presses OK
//   keyfort::test::AnswerInputForm({}, false);                        // presses Cancel
//
// Message boxes have their own helper: MsgBoxAnswer.h.

#include "support/ModalLoop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace keyfort::test {

// The visible top-level window with this objectName, or null.
inline QWidget* FindShownWindow(const QString& objectName)
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

// Closes the window when it is still open graceMs from now and fails the test: a helper that
// answers a dialog leaves it closed, or the call that opened it never returns.
inline void CloseWhenLeftOpen(const QPointer<QWidget>& window, const QString& objectName, int graceMs)
{
    if (!window || !window->isVisible())
        return;
    auto* check = new QTimer(qApp);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    check->setInterval(10);
    QObject::connect(check, &QTimer::timeout, check, [=] {
        const bool open = window && window->isVisible();
        if (open && waited->elapsed() < graceMs && !QTest::currentTestFailed())
            return;
        check->stop();
        check->deleteLater();
        if (!open)
            return;
        if (!QTest::currentTestFailed())
            QTest::qFail(qPrintable(QStringLiteral("window \"%1\" still open %2 ms after it was answered")
                                        .arg(objectName)
                                        .arg(graceMs)),
                         __FILE__, __LINE__);
        window->close();
        // A dialog whose close is refused (a check of its own) is ended directly.
        if (auto* dialog = qobject_cast<QDialog*>(window.data()); dialog && dialog->isVisible())
            dialog->reject();
    });
    check->start();
}

// Runs action(window) once, from the window's own event loop, as soon as the top-level window
// with this objectName is shown. The action is expected to close the window: one still open
// closeGraceMs after the action returned (at once when the action failed a check) is closed and
// the test fails, so the call that opened it returns instead of waiting for the CTest time-out.
// A window that does not appear within timeoutMs fails the test as well.
inline void WhenWindowShown(const QString& objectName, std::function<void(QWidget*)> action,
                            int timeoutMs = 10000, int closeGraceMs = 5000)
{
    const int callerLevel = EventLoopLevel();
    auto* poll = new QTimer(qApp);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        QWidget* window = FindShownWindow(objectName);
        if (!ReadyToAnswer(window, callerLevel)) {
            if (waited->elapsed() < timeoutMs)
                return;
            poll->stop();
            poll->deleteLater();
            QTest::qFail(
                qPrintable(
                    QStringLiteral("no window \"%1\" appeared within %2 ms").arg(objectName).arg(timeoutMs)),
                __FILE__, __LINE__);
            if (window)
                window->close();
            return;
        }
        poll->stop();
        poll->deleteLater();
        const QPointer<QWidget> target(window);
        action(window);
        CloseWhenLeftOpen(target, objectName, QTest::currentTestFailed() ? 0 : closeGraceMs);
    });
    poll->start();
}

// Chooses a file in a file dialog as a user typing its full path into the file name box
// would. Selecting it with QFileDialog::selectFile() is not enough: while the name box has
// the keyboard focus (the window manager has activated the dialog) selectFile() leaves the box
// as it is and only selects the file in the list, which may still be loading; accept() then
// finds no file, takes the folder as the choice, opens it and leaves the dialog open.
inline void ChooseFile(QFileDialog* dialog, const QString& path)
{
    QLineEdit* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        dialog->selectFile(path);
    } else {
        // What the dialog pre-selected in its list would be chosen as well.
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
            view->clearSelection();
        name->setText(path);
    }
    // QFileDialog::accept() (protected, reached through QDialog) checks the file exists when it
    // opens one, as for a user.
    static_cast<QDialog*>(dialog)->accept();
}

// Answers the next input dialog: fills its fields in order with texts (fields beyond them keep
// their text) and presses OK, or Cancel when accept is false.
inline void AnswerInputForm(const QStringList& texts, bool accept = true)
{
    WhenWindowShown(QStringLiteral("InputForm"), [texts, accept](QWidget* form) {
        for (int i = 0; i < texts.size(); ++i)
            if (auto* edit = form->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i)))
                edit->setText(texts.at(i));
        const QString button = accept ? QStringLiteral("OkButton") : QStringLiteral("CancelButton");
        if (auto* b = form->findChild<QPushButton*>(button))
            b->click();
    });
}

} // namespace keyfort::test
