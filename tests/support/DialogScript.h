#pragma once

// Drives modal dialogs in GUI tests. A modal dialog blocks the call that shows it,
// so its answers are queued BEFORE that call; each step runs from the dialog's own
// event loop once the active modal window is of the step's type:
//
//   keyfort::test::DialogScript script;
//   script.then<keyfort::TPasswordForm>([](keyfort::TPasswordForm* form) {
//       keyfort::test::TypeInto(form, "Edit1", "secret1");
//       keyfort::test::ClickButton(form, "OkButton");
//   });
//   QVERIFY(!keyfort::AskFilePassword(path).isEmpty());
//   QVERIFY(script.allDone());
//
// Steps run in order; a step may act on the same dialog as the step before it
// (a wrong password, then the right one), and a dialog that a step opens (a
// button that shows the password dialog) is handled by the next step while that
// step waits. The program's message boxes are answered with MsgBoxAnswer
// (tests/support/MsgBoxAnswer.h), which works alongside: no step runs while a
// message box is open.

#include "gui/common/QMsgBox.h"
#include "support/DialogAnswer.h"
#include "support/ModalLoop.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

namespace keyfort::test {

class DialogScript : public QObject
{
public:
    DialogScript()
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start();
    }

    template <typename T> DialogScript& then(std::function<void(T*)> action)
    {
        m_steps.push_back(Step{[](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                               [action](QWidget* w) { action(qobject_cast<T*>(w)); }});
        return *this;
    }

    bool allDone() const { return m_steps.empty() && !m_scheduled && m_busy.isEmpty(); }
    bool waitAllDone(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return allDone(); }, timeoutMs);
    }

private:
    struct Step
    {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> run;
    };

    void Poll()
    {
        if (m_scheduled || MessageBoxDialog::Current())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        // A failed check inside a step leaves its dialog open; closing it lets the
        // blocked call return so the test reports the failure instead of hanging.
        if (QTest::currentTestFailed() && modal && modal->isVisible() && !m_busy.contains(modal)) {
            modal->close();
            return;
        }
        if (m_steps.empty())
            return;
        // A step still acting on this dialog (its nested event loop is running) is
        // not interrupted; a dialog it opened is the next step's.
        if (!ReadyToAnswer(modal, m_level) || m_busy.contains(modal) || !m_steps.front().matches(modal))
            return;
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_scheduled = true;
        QPointer<DialogScript> self(this);
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, this, [self, target, step] {
            self->m_scheduled = false;
            if (!target) {
                self->m_steps.push_front(step);
                return;
            }
            self->m_busy.append(target.data());
            step.run(target.data());
            if (self)
                self->m_busy.removeOne(target.data());
        });
    }

    const int m_level = EventLoopLevel();
    QTimer m_poll;
    std::deque<Step> m_steps;
    bool m_scheduled = false;
    QList<QWidget*> m_busy;
};

// The window manager of a freshly started display can take seconds to map its
// first window; tests call this once (initTestCase) before timing anything.
inline bool WaitForWindowManager()
{
    QWidget probe;
    probe.resize(40, 40);
    probe.show();
    return QTest::qWaitForWindowExposed(&probe, 60000);
}

template <typename T = QWidget> T* Child(QWidget* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qWarning("no child %s in %s", name, qPrintable(parent->objectName()));
    return child;
}

// Types the text into the named box as key strokes; a character that has no
// key of its own arrives as a key event carrying that text, as an input method sends it.
inline void TypeInto(QWidget* dialog, const char* box, const QString& text)
{
    QLineEdit* edit = Child<QLineEdit>(dialog, box);
    if (!edit)
        return;
    edit->setFocus();
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QApplication::sendEvent(edit, &release);
        }
    }
}

// Clicks the named button with the mouse once its enabling rules have enabled it.
inline void ClickButton(QWidget* dialog, const char* button)
{
    if (QAbstractButton* b = Child<QAbstractButton>(dialog, button)) {
        (void)QTest::qWaitFor([b] { return b->isEnabled(); }, 2000);
        QTest::mouseClick(b, Qt::LeftButton);
    }
}

} // namespace keyfort::test
