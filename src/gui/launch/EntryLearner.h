#pragma once

// The entry editor's learning from the browser: the address and title of the
// page the browser shows become the entry's address and name, and what the user
// types into that page goes into the editor's rows, until the login is
// submitted and the editor offers to store the entry. "Get URL" and "Reset" use
// the same reading of the browser.

#include "platform/BrowserInfo.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace keyfort {

class TNewEntryForm;

class EntryLearner : public QObject
{
    Q_OBJECT

public:
    // Reads the browser; called on a worker thread of its own, once a second at
    // most, and must come back within a second or so.
    using BrowserReader = std::function<BrowserReading()>;

    static constexpr int PollIntervalMs = 1000;

    EntryLearner(TNewEntryForm& editor, BrowserReader reader);
    ~EntryLearner() override;

    QString UrlAtLastKey() const { return m_urlAtLastKey; }
    int LearnClicks() const { return m_learnClicks; }
    bool Reading() const { return m_reading; }

    // Starts a reading of the browser off the GUI thread unless one runs;
    // then (optional) runs on the GUI thread once the result is stored. False
    // when a reading was already running (then is dropped).
    bool PollBrowser(std::function<void()> then = {});
    void FillFromBrowser(bool clear);
    void LearnClick();
    void LearnKey(char32_t ch);
    // Text pasted into the page: its characters as if typed (line breaks and
    // other controls dropped).
    void LearnText(const QString& text);
    void CheckLearnedSubmit();
    void AskStoreLearned(int delayMs);
    void ResetButtonClick();
    // "Get URL" outside learning: reads the browser and fills the name and address.
    void GetUrl();

    // A login form the browser's extension saw submitted while learning.
    struct LearnedField
    {
        QString value;
        bool password = false; // the page declared it a password input
    };
    // The fields go into the rows after those learned before, one empty row
    // between the two groups (a login over two pages); password inputs get the
    // password attribute, the others the regular one. The first form names the
    // entry and gives its address. A form with a password field completes the
    // login: the editor offers to store the entry.
    void LearnForm(const QString& address, const QString& title, const QList<LearnedField>& fields);

    // The learning steps of the editor's 10 ms timer.
    void TimerStep();
    // Waits for a reading that runs (bounded by the reader's own time limit)
    // and drops its result.
    void Stop();

Q_SIGNALS:
    // A reading ended; problem is empty when it found a page.
    void BrowserRead(const QString& problem);

private:
    struct Channel;

    void Store(const BrowserReading& reading);
    bool Learning() const;
    // The key comes from the browser window whose page was read.
    bool FromReadBrowser() const;
    void RecordKey(char32_t ch);

    TNewEntryForm& m_editor;
    BrowserReader m_reader;
    std::shared_ptr<Channel> m_channel;

    QString m_browserUrl;
    QString m_browserTitle;
    qint64 m_browserPid = 0;
    // Keys typed while the readings failed before any page was known: kept
    // until a reading finds the page (a few at most), never dropped for a
    // reading that failed.
    std::vector<char32_t> m_pendingKeys;
    bool m_lastReadingFailed = false;
    int m_rowAtRead = -1; // the editor's row when the running reading began
    QString m_urlAtLastKey;
    int m_learnClicks = 0;
    bool m_reading = false;
    bool m_inLearnKey = false;
    bool m_asking = false;
    bool m_resetting = false;
    QElapsedTimer m_lastPoll;
};

} // namespace keyfort
