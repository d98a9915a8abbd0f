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
// Steps run one after the other; a step may act on the same dialog as the step
// before it (a wrong password, then the right one). The program's message boxes
// are answered with MsgBoxAnswer (tests/support/MsgBoxAnswer.h), which works
// alongside: no step runs while a message box is open.

#include "gui/common/QMsgBox.h"

#include <QAbstractButton>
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
        m_steps.push_back([action](QWidget* modal) {
            T* dialog = qobject_cast<T*>(modal);
            if (!dialog)
                return false;
            action(dialog);
            return true;
        });
        return *this;
    }

    bool allDone() const { return m_steps.empty() && !m_running; }
    bool waitAllDone(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return allDone(); }, timeoutMs);
    }

private:
    void Poll()
    {
        if (m_running || m_steps.empty() || TQMsgBox::Current())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        m_running = true;
        QPointer<DialogScript> self(this);
        QTimer::singleShot(0, modal, [self, modal] {
            if (!self)
                return;
            if (!self->m_steps.empty() && self->m_steps.front()(modal))
                self->m_steps.pop_front();
            if (self)
                self->m_running = false;
        });
    }

    QTimer m_poll;
    std::deque<std::function<bool(QWidget*)>> m_steps;
    bool m_running = false;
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

// Chooses a file in the program's file dialog as a user typing its path would.
inline void ChooseFile(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own accept() checks the choice
}

} // namespace keyfort::test
