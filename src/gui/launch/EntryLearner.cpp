#include "gui/launch/EntryLearner.h"

#include "core/common/SecureBytes.h"
#include "core/common/Utils.h"
#include "core/launch/KeyfortUtils.h"
#include "gui/common/FrontBox.h"
#include "gui/common/QMsgBox.h"
#include "gui/launch/DlgNewEntry.h"
#include "platform/DesktopWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <algorithm>
#include <thread>
#include <vector>

namespace keyfort {

namespace {

constexpr int LastRow = TNewEntryForm::RowCount - 1;

} // namespace

// The worker of the reading that runs, and what waits for its result.
struct EntryLearner::Channel
{
    std::thread worker;
    std::vector<std::function<void()>> then;
};

EntryLearner::EntryLearner(TNewEntryForm& editor, BrowserReader reader)
    : QObject(&editor), m_editor(editor), m_reader(std::move(reader)), m_channel(std::make_shared<Channel>())
{
    setObjectName(QStringLiteral("EntryLearner"));
}

EntryLearner::~EntryLearner()
{
    Stop();
    SecureWipe(m_pendingKeys.data(), m_pendingKeys.size() * sizeof(char32_t));
}

void EntryLearner::Stop()
{
    // A reading ends within its own time limit; its result is dropped.
    if (m_channel->worker.joinable())
        m_channel->worker.join();
    m_channel->then.clear();
}

bool EntryLearner::Learning() const
{
    return m_editor.EditorMode() == EntryEditorMode::Learn;
}

bool EntryLearner::PollBrowser(std::function<void()> then)
{
    if (then)
        m_channel->then.push_back(std::move(then));
    if (m_reading)
        return false;
    m_reading = true;
    m_lastPoll.start();
    m_rowAtRead = m_editor.CurrentRow();
    if (m_channel->worker.joinable())
        m_channel->worker.join(); // ended already: its result has been delivered
    m_channel->worker = std::thread([this, reader = m_reader] {
        BrowserReading reading;
        try {
            if (reader)
                reading = reader();
        } catch (const std::exception&) {
            reading = {};
            reading.problem = QStringLiteral("reading the browser failed");
        }
        // Delivered on the GUI thread; dropped by Qt when the learner is gone by then.
        QMetaObject::invokeMethod(
            this, [this, reading] { Store(reading); }, Qt::QueuedConnection);
    });
    return true;
}

void EntryLearner::Store(const BrowserReading& reading)
{
    const QString address = reading.page.address.trimmed();
    QString problem;
    m_lastReadingFailed = reading.failed;
    if (IsWebAddress(address)) {
        m_browserUrl = address;
        m_browserTitle = reading.page.title.trimmed();
        m_browserPid = reading.pid;
        // The row being typed into takes the kind of the page's field: the
        // page declares its password inputs. Only when the row is the same
        // as when the reading began, so a Tab in between does not mislead.
        const int row = m_editor.CurrentRow();
        if (Learning() && reading.focusedField != FocusedField::Unknown && row == m_rowAtRead &&
            !m_editor.RowValue(row).isEmpty())
            m_editor.SetRowAttribute(row, reading.focusedField == FocusedField::Password
                                              ? QStringLiteral("P")
                                              : QStringLiteral("D"));
    } else if (reading.failed && IsWebAddress(m_browserUrl) &&
               (reading.pid == 0 || reading.pid == m_browserPid)) {
        // One reading that failed does not forget the page of that window:
        // the keys typed into it meanwhile count.
    } else if (reading.failed && m_browserUrl.isEmpty()) {
        problem = reading.problem;
    } else {
        m_browserUrl.clear();
        m_browserTitle.clear();
        problem = reading.problem.isEmpty() && !address.isEmpty()
                      ? QStringLiteral("the page shown is no web page")
                      : reading.problem;
        m_browserPid = 0;
    }
    m_reading = false;
    if (!m_lastReadingFailed) {
        // The keys held while the readings failed go to the page now read,
        // or nowhere when none was found.
        std::vector<char32_t> pending;
        pending.swap(m_pendingKeys);
        for (const char32_t ch : pending)
            LearnKey(ch);
        SecureWipe(pending.data(), pending.size() * sizeof(char32_t));
    }
    std::vector<std::function<void()>> then;
    then.swap(m_channel->then);
    for (const auto& step : then)
        step();
    Q_EMIT BrowserRead(problem);
}

void EntryLearner::FillFromBrowser(bool clear)
{
    if (IsWebAddress(m_browserUrl)) {
        if (m_browserUrl != m_editor.AddressText() && !m_browserTitle.isEmpty())
            m_editor.SetEntryNameText(m_browserTitle);
        if (m_editor.EntryNameText().trimmed().isEmpty())
            m_editor.SetEntryNameText(NameFromUrl(m_browserUrl));
        m_editor.SetAddressText(m_browserUrl);
        // What came from the browser alone is no change to save.
        m_editor.RememberBoxes();
    } else if (clear) {
        m_editor.SetEntryNameText({});
        m_editor.SetAddressText({});
    }
}

void EntryLearner::LearnClick()
{
    if (!Learning() || m_editor.EntryNameText().trimmed().isEmpty() ||
        !IsWebAddress(m_editor.AddressText()) || !FromReadBrowser())
        return;
    int row = m_editor.CurrentRow();
    if (m_editor.RowValue(row).size() > 3 && row < LastRow)
        ++row;
    // The row also takes the editor's focus, so it stays current when the
    // editor comes in front.
    m_editor.FocusRow(row);
    ++m_learnClicks;
}

bool EntryLearner::FromReadBrowser() const
{
    return m_browserPid > 0 && m_editor.Host().FocusedProcess() == m_browserPid;
}

void EntryLearner::LearnText(const QString& text)
{
    for (const char32_t ch : text.toUcs4())
        if (ch >= 32 && ch != 127)
            LearnKey(ch);
}

void EntryLearner::LearnKey(char32_t ch)
{
    if (m_inLearnKey || m_asking || !Learning())
        return;
    if (!IsWebAddress(m_browserUrl)) {
        // No page known because the readings failed so far: the key waits
        // for the next reading instead of being lost.
        constexpr std::size_t MaxPending = 256;
        if (m_lastReadingFailed && m_pendingKeys.size() < MaxPending)
            m_pendingKeys.push_back(ch);
        return;
    }
    // Keys typed into another program (a terminal, the desktop) are none of
    // the login's.
    if (!FromReadBrowser())
        return;
    m_inLearnKey = true;
    const auto done = qScopeGuard([this] { m_inLearnKey = false; });
    const QPointer<TNewEntryForm> editor(&m_editor);

    m_learnClicks = 0;
    m_urlAtLastKey = m_browserUrl;
    int row = m_editor.CurrentRow();
    const QString value = m_editor.RowValue(row);
    if (ch == 8) {
        if (!value.isEmpty()) {
            // The last character, a surrogate pair as one.
            const qsizetype cut = value.size() >= 2 && value.back().isLowSurrogate() ? 2 : 1;
            m_editor.SetRowValue(row, value.left(value.size() - cut));
        }
    } else if (ch == 9) {
        if (value.size() > 3 && row < LastRow)
            ++row;
    } else if (ch == 13) {
        // Asked once the key report is done, so the input monitor is not held up
        // while the question waits.
        if (value.size() > 3 && row > 0)
            QMetaObject::invokeMethod(
                this, [this] { AskStoreLearned(500); }, Qt::QueuedConnection);
    } else if (ch >= 32) {
        m_editor.SetRowValue(row, value + QString::fromUcs4(&ch, 1));
        FillFromBrowser(false);
    }
    if (editor)
        m_editor.FocusRow(row);
}

void EntryLearner::CheckLearnedSubmit()
{
    if (!m_urlAtLastKey.isEmpty() && !m_browserUrl.isEmpty() && m_urlAtLastKey != m_browserUrl &&
        m_editor.CurrentRow() > 0)
        AskStoreLearned(1000);
}

void EntryLearner::AskStoreLearned(int delayMs)
{
    if (m_asking)
        return;
    m_asking = true;
    const auto done = qScopeGuard([this] { m_asking = false; });
    const QPointer<TNewEntryForm> editor(&m_editor);
    Delay(delayMs);
    if (!editor)
        return;
    DesktopBeep();
    // The question comes in front of the browser, over the editor.
    BringToFront(&m_editor);
    if (!editor)
        return;
    const KeepBoxInFront front;
    if (ConfirmDefaultYes(0,
                          QStringLiteral("Do you want to store the new Entry in <B>Keyfort</B> database?")) &&
        editor && m_editor.ApplyEntry())
        m_editor.close();
    m_urlAtLastKey.clear();
}

void EntryLearner::LearnForm(const QString& address, const QString& title, const QList<LearnedField>& fields)
{
    if (!Learning() || m_asking || !IsWebAddress(address.trimmed()))
        return;
    int last = -1;
    for (int row = 0; row < TNewEntryForm::RowCount; ++row) {
        if (!m_editor.RowValue(row).isEmpty())
            last = row;
    }
    if (last < 0) {
        m_browserUrl = address.trimmed();
        m_browserTitle = title.trimmed();
        FillFromBrowser(false);
    }
    int row = last < 0 ? 0 : last + 2;
    if (last >= 0 && last < LastRow)
        m_editor.SetRowAttribute(last + 1, QStringLiteral("D"));
    bool password = false;
    for (const LearnedField& field : fields) {
        // An empty value would end the group.
        if (field.value.isEmpty() || row > LastRow)
            continue;
        m_editor.SetRowValue(row, field.value);
        m_editor.SetRowAttribute(row, field.password ? QStringLiteral("P") : QStringLiteral("D"));
        password = password || field.password;
        ++row;
    }
    m_editor.FocusRow(std::min(row, LastRow));
    if (password)
        QMetaObject::invokeMethod(
            this, [this] { AskStoreLearned(0); }, Qt::QueuedConnection);
}

void EntryLearner::ResetButtonClick()
{
    if (m_resetting)
        return;
    m_resetting = true;
    const auto done = qScopeGuard([this] { m_resetting = false; });
    const QPointer<TNewEntryForm> editor(&m_editor);
    for (int row = 0; row < TNewEntryForm::RowCount; ++row) {
        m_editor.SetRowValue(row, {});
        m_editor.SetRowAttribute(row, QStringLiteral("D"));
    }
    m_editor.FocusRow(0);
    m_editor.SetEntryNameText({});
    m_editor.SetAddressText({});
    Delay(100);
    if (!editor)
        return;
    PollBrowser([this] {
        FillFromBrowser(true);
        m_editor.RememberCurrent();
        m_learnClicks = 0;
    });
}

void EntryLearner::GetUrl()
{
    PollBrowser([this] {
        FillFromBrowser(true);
        m_editor.RememberBoxes();
        m_editor.FocusRow(0);
        m_editor.ValueCell(0)->home(false);
    });
}

void EntryLearner::TimerStep()
{
    if (!Learning())
        return;
    if (!m_reading && (!m_lastPoll.isValid() || m_lastPoll.elapsed() >= PollIntervalMs))
        PollBrowser();
    const QPointer<TNewEntryForm> editor(&m_editor);
    if (m_learnClicks == 1)
        CheckLearnedSubmit();
    if (editor && m_editor.isVisible() &&
        (m_editor.EntryNameText().isEmpty() || m_editor.AddressText().isEmpty()))
        FillFromBrowser(false);
}

} // namespace keyfort
