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

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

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

// Runs action(window) once, from the event loop, as soon as the top-level window with this
// objectName is shown; gives up with a warning after timeoutMs.
inline void WhenWindowShown(const QString& objectName, std::function<void(QWidget*)> action,
                            int timeoutMs = 10000)
{
    auto* poll = new QTimer(qApp);
    auto* waited = new int(0);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, objectName, action, timeoutMs] {
        QWidget* window = FindShownWindow(objectName);
        *waited += 10;
        if (!window && *waited < timeoutMs)
            return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (!window) {
            qWarning("WhenWindowShown: no window \"%s\" appeared", qPrintable(objectName));
            return;
        }
        action(window);
    });
    poll->start();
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
