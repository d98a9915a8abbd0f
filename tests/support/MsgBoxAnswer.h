#pragma once

// Answers the program's message boxes (ShowError, ConfirmDefaultNo, ...) in GUI tests.
// A box is modal: the call that shows it returns only when it is answered. Create a
// MsgBoxAnswer BEFORE that call; it watches for the open box and answers it from the event loop
// the box runs, then records what the box showed:
//
//   keyfort::test::MsgBoxAnswer answer(keyfort::MsgYes);    // presses the "Yes" button
//   QVERIFY(ConfirmDefaultNo(0, QStringLiteral("Delete?")));
//   QCOMPARE(answer.seen().size(), 1);
//   QCOMPARE(answer.seen().at(0).title, QStringLiteral("Confirm"));
//   QVERIFY(answer.seen().at(0).text.contains(QStringLiteral("Delete?")));
//
// More boxes in a row: answer.then(keyfort::MsgNo).then(keyfort::MsgClosed) answers the next
// ones in order. MsgClosed closes the box through its close box (what the window manager's
// close does). Keys instead of a button: MsgBoxAnswer::Keys({Qt::Key_Right, Qt::Key_Return})
// or {QKeyCombination(Qt::AltModifier, Qt::Key_Y)}; they go to the box's focused button
// through the box's keyboard rules.
//
// A box that is never opened leaves its answer pending: QVERIFY(answer.allAnswered()) catches
// that, and waitAllAnswered() waits for boxes opened later from the event loop. A box opened
// with no answer left stays open until the test's time-out; queue one answer per box.

#include "gui/common/QMsgBox.h"
#include "support/ModalLoop.h"

#include <QApplication>
#include <QKeyCombination>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <deque>
#include <utility>
#include <variant>

namespace keyfort::test {

struct SeenMsgBox
{
    QString title;       // window caption
    QString text;        // plain text as shown (the bold title line included)
    QStringList bold;    // the bold pieces of the text, in order
    QStringList buttons; // captions left to right
    int focusedButton = -1;
    int result = -1; // what the box returned (-1 while open)
};

class MsgBoxAnswer : public QObject
{
public:
    using Keys = QList<QKeyCombination>;

    MsgBoxAnswer() { StartPolling(); }
    explicit MsgBoxAnswer(int result) : MsgBoxAnswer() { then(result); }
    explicit MsgBoxAnswer(const Keys& keys) : MsgBoxAnswer() { then(keys); }

    MsgBoxAnswer& then(int result)
    {
        m_answers.push_back(result);
        return *this;
    }
    MsgBoxAnswer& then(const Keys& keys)
    {
        m_answers.push_back(keys);
        return *this;
    }

    const QList<SeenMsgBox>& seen() const { return m_seen; }
    bool allAnswered() const
    {
        return m_answers.empty() && (m_answered.isNull() || !m_answered->isVisible());
    }
    bool waitAllAnswered(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return allAnswered(); }, timeoutMs);
    }

private:
    void StartPolling()
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start();
    }

    static SeenMsgBox Describe(MessageBoxDialog* box)
    {
        SeenMsgBox seen;
        seen.title = box->windowTitle();
        seen.text = box->PlainText();
        const QList<QPushButton*> buttons = box->Buttons();
        for (int i = 0; i < buttons.size(); ++i) {
            seen.buttons.append(buttons.at(i)->text());
            if (buttons.at(i) == box->focusWidget())
                seen.focusedButton = i;
        }
        QString piece;
        for (QTextBlock block = box->TextControl()->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().fontWeight() >= QFont::Bold)
                    piece += fragment.text();
                else if (!piece.isEmpty())
                    seen.bold.append(std::exchange(piece, QString()));
            }
            if (!piece.isEmpty())
                seen.bold.append(std::exchange(piece, QString()));
        }
        return seen;
    }

    void Poll()
    {
        MessageBoxDialog* box = MessageBoxDialog::Current();
        if (!ReadyToAnswer(box, m_level) || box == m_answered || m_answers.empty())
            return;
        m_answered = box;
        m_seen.append(Describe(box));
        const qsizetype index = m_seen.size() - 1;
        QObject::connect(box, &QDialog::finished, this,
                         [this, index, box] { m_seen[index].result = box->ResultCode(); });
        const auto answer = m_answers.front();
        m_answers.pop_front();
        // Answered from a fresh event-loop round, not from inside the poll.
        QPointer<MsgBoxAnswer> self(this);
        QTimer::singleShot(0, box, [self, box, answer] {
            Apply(box, answer);
            // An answer that left the box open (Escape, the disabled close box): the next
            // answer goes to the same box.
            if (self && box && MessageBoxDialog::Current() == box && box->isVisible())
                self->m_answered = nullptr;
        });
    }

    static void Apply(MessageBoxDialog* box, const std::variant<int, Keys>& answer)
    {
        if (const int* result = std::get_if<int>(&answer)) {
            if (*result == MsgClosed) {
                box->close();
                return;
            }
            const QList<QPushButton*> buttons = box->Buttons();
            for (QPushButton* button : buttons)
                if (button->property("msgResult").toInt() == *result) {
                    button->click();
                    return;
                }
            qWarning("MsgBoxAnswer: the box has no button for result %d; closing it", *result);
            box->close();
            return;
        }
        for (const QKeyCombination& key : std::get<Keys>(answer)) {
            if (MessageBoxDialog::Current() != box)
                break;
            QWidget* target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
        }
    }

    const int m_level = EventLoopLevel();
    QTimer m_poll;
    std::deque<std::variant<int, Keys>> m_answers;
    QList<SeenMsgBox> m_seen;
    QPointer<MessageBoxDialog> m_answered;
};

} // namespace keyfort::test
