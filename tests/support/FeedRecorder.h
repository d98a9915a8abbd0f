/*
 * Implements FeedTarget as a recorder. Every key, character, paste, beep and pause becomes one
 * string in a single event list guarded by a mutex, and script() returns that list for tests to
 * compare. The window questions are answered by the public function members and fields, which are
 * set before the run. Pause advances a manual clock rather than sleeping, so timed runs finish at
 * once. Clipboard fetches are counted so tests can check when the clipboard was cleared compared
 * with when the target read it.
 */
#pragma once

// A feed target that records what the credential engine sends, answers the
// window questions as a test sets them, and runs a fake clock that pauses
// advance without waiting.

#include "core/launch/FeedTarget.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>

namespace keyfort::test {

class FeedRecorder : public FeedTarget
{
public:
    // Questions and their answers; set before the engine runs.
    std::function<bool(const LaunchTarget&)> cursorOverTarget = [](const LaunchTarget&) { return true; };
    std::function<bool(const LaunchTarget&)> focusInTarget = [](const LaunchTarget&) { return true; };
    std::function<FocusedPage(const LaunchTarget&)> focusedPage = [](const LaunchTarget&) {
        return FocusedPage{0, QString(), true};
    };
    bool foreignForeground = false;
    int cursorY = 100;
    // Each pause also really waits this long (for tests of a run in progress).
    std::atomic<int> realPauseMs{0};
    // Whether the target reads the clipboard on Ctrl+V, and, when above 0, reads
    // it a second time that many milliseconds later.
    std::atomic<bool> readsClipboard{true};
    std::atomic<int> secondReadAfterMs{0};

    void SendKey(Qt::Key key, Qt::KeyboardModifiers modifiers) override
    {
        std::lock_guard guard(m_lock);
        // Ctrl+V is recorded as "paste:" plus the clipboard text at that moment, not as a key
        // name.
        if (key == Qt::Key_V && modifiers == Qt::ControlModifier) {
            add(QStringLiteral("paste:") + QString::fromUtf8(m_clipboard));
            if (readsClipboard)
                ++m_clipboardReads;
            // Each paste replaces any pending second read. With the clock at 1000000 and
            // secondReadAfterMs at 50, the read is due at 1000050. A value of 0 cancels it.
            m_secondReadAt = secondReadAfterMs > 0 ? m_clock.NowMs() + secondReadAfterMs : 0;
            return;
        }
        QString name;
        switch (key) {
        case Qt::Key_Return:
            name = QStringLiteral("Enter");
            break;
        case Qt::Key_Tab:
            name = QStringLiteral("Tab");
            break;
        case Qt::Key_Delete:
            name = QStringLiteral("Delete");
            break;
        case Qt::Key_Backspace:
            name = QStringLiteral("Backspace");
            break;
        default:
            // Keys without a name are recorded by their Qt::Key number, for example "key65".
            name = QStringLiteral("key%1").arg(int(key));
            break;
        }
        if (modifiers & Qt::ControlModifier)
            name.prepend(QStringLiteral("Ctrl+"));
        add(name);
    }
    void SendChar(char32_t ch) override
    {
        std::lock_guard guard(m_lock);
        const QString text = QString::fromUcs4(&ch, 1);
        // Characters sent in a row join into one entry: 'a' then 'b' gives "type:ab". Any other
        // event in between starts a new entry.
        if (!m_events.isEmpty() && m_events.last().startsWith(QLatin1String("type:")))
            m_events.last() += text;
        else
            add(QStringLiteral("type:") + text);
    }
    void SetClipboardText(const SecureBytes& utf8) override
    {
        std::lock_guard guard(m_lock);
        m_clipboard = QByteArray(utf8.constData(), utf8.size());
    }
    void ClearClipboardText() override
    {
        std::lock_guard guard(m_lock);
        // Stores the fetch count at the moment of clearing, so a test can tell whether the target
        // read the clipboard before it was emptied.
        m_clearedAtReads.append(m_clipboardReads);
        m_clipboard.clear();
    }
    // The fetch count at each ClearClipboardText.
    QList<quint64> clearedAtReads() const
    {
        std::lock_guard guard(m_lock);
        return m_clearedAtReads;
    }
    quint64 ClipboardReads() override
    {
        std::lock_guard guard(m_lock);
        // The delayed second read is counted only once, on the first query made after the clock
        // reaches the due time.
        if (m_secondReadAt > 0 && m_clock.NowMs() >= m_secondReadAt) {
            m_secondReadAt = 0;
            ++m_clipboardReads;
        }
        return m_clipboardReads;
    }
    void Beep() override
    {
        std::lock_guard guard(m_lock);
        add(QStringLiteral("beep"));
    }
    bool IsCursorOverTarget(const LaunchTarget& target) override { return cursorOverTarget(target); }
    bool IsFocusInTarget(const LaunchTarget& target) override
    {
        std::lock_guard guard(m_lock);
        m_focusChecks++;
        return focusInTarget(target);
    }
    FocusedPage ReadFocusedPage(const LaunchTarget& target) override { return focusedPage(target); }
    bool IsForeignForeground() override { return foreignForeground; }
    int CursorScreenY() override { return cursorY; }
    // Moves only when the engine pauses or the test advances it.
    const SteadyClock& Clock() const override { return m_clock; }
    qint64 TickCount() const { return m_clock.NowMs(); }
    void Pause(int milliseconds) override
    {
        // The real sleep happens before the lock is taken, so other calls are not held up while it
        // lasts.
        if (realPauseMs > 0)
            QThread::msleep(static_cast<unsigned long>(realPauseMs.load()));
        std::lock_guard guard(m_lock);
        m_clock.Advance(milliseconds);
        // Pauses in a row add up: Pause(30) then Pause(20) leaves "wait:50". mid(5) drops the
        // "wait:" prefix before the sum.
        if (!m_events.isEmpty() && m_events.last().startsWith(QLatin1String("wait:")))
            m_events.last() =
                QStringLiteral("wait:%1").arg(m_events.last().mid(5).toLongLong() + milliseconds);
        else
            add(QStringLiteral("wait:%1").arg(milliseconds));
    }

    // Moves the clock without adding a wait event to the list.
    void advance(qint64 milliseconds) { m_clock.Advance(milliseconds); }
    // The events so far; 60 Delete and 60 Backspace in a row read as "clear".
    QStringList script() const
    {
        std::lock_guard guard(m_lock);
        QStringList out;
        for (qsizetype i = 0; i < m_events.size(); ++i) {
            // Only an exact run of 60 Delete followed by 60 Backspace collapses. Adding 119 here,
            // plus the loop's own step, skips all 120 entries. A shorter run stays as separate
            // keys.
            if (m_events[i] == QLatin1String("Delete") && i + 120 <= m_events.size() &&
                m_events.mid(i, 60) == QStringList(60, QStringLiteral("Delete")) &&
                m_events.mid(i + 60, 60) == QStringList(60, QStringLiteral("Backspace"))) {
                out.append(QStringLiteral("clear"));
                i += 119;
                continue;
            }
            out.append(m_events[i]);
        }
        return out;
    }
    QByteArray clipboard() const
    {
        std::lock_guard guard(m_lock);
        return m_clipboard;
    }
    int focusChecks() const
    {
        std::lock_guard guard(m_lock);
        return m_focusChecks;
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }

private:
    // Callers must already hold m_lock.
    void add(const QString& event) { m_events.append(event); }

    mutable std::mutex m_lock;
    QStringList m_events;
    QByteArray m_clipboard;
    ManualClock m_clock{1000000};
    QList<quint64> m_clearedAtReads;
    int m_focusChecks = 0;
    quint64 m_clipboardReads = 0;
    // A value of 0 means no second read is pending.
    qint64 m_secondReadAt = 0;
};

} // namespace keyfort::test
