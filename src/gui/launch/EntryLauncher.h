#pragma once

// The main window's side of launching: opening the selected entry, the
// credential engine and its active period, and the input monitor's reports.

#include "core/database/EntryRecord.h"
#include "core/launch/ActivePeriod.h"
#include "core/launch/CredentialGroup.h"
#include "core/launch/KeyfortHooker.h"
#include "gui/common/LaunchService.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;

namespace keyfort {

class FeedTarget;
class ProcessTreeWatch;
class ProgramHandOver;
class TNewEntryForm;

// What the launcher needs from the window that lists the entries: the selected
// entry as stored, and the window's selection drawing and tray timer.
class LauncherHost
{
public:
    virtual ~LauncherHost() = default;

    // The window the launcher lives with (the input monitor reports to it).
    virtual QWidget* HostWindow() = 0;
    // The selected entry of the current group as stored (none with none selected).
    virtual std::optional<Entry> SelectedEntry() const = 0;
    // The armed mark of the selected row changed.
    virtual void RequestRedrawSelection() = 0;
    virtual void RepaintSelection() = 0;
    virtual void RestartMinimizeTimer() = 0;
    // A short word about the launch for the user, where it does not stop them
    // (the status line, or the tray's message while the window is hidden).
    virtual void ShowLaunchNotice(const QString& text) = 0;
};

class EntryLauncher : public QObject, public LaunchService
{
    Q_OBJECT
public:
    // The address and browser to open instead of the stored ones (the entry
    // editor's boxes while it is open in update mode); nullopt-like: `active`
    // false when the stored entry is to be used.
    struct EditedTarget
    {
        bool active = false;
        QString address;
        QString browser;
    };

    // The launcher lives as a child of the host's window and owns the host. Without
    // a feed target, the desktop's (X11) is used.
    explicit EntryLauncher(std::unique_ptr<LauncherHost> host, std::unique_ptr<FeedTarget> target = {});
    ~EntryLauncher() override;

    CredentialEngine& Engine() { return *m_engine; }
    ActivePeriod& Period() { return m_period; }
    QTimer* ResetToZeroTimer() const { return m_resetToZeroTimer; }

    // The double click on an entry: arm, repaint, wait 100 ms, launch.
    void LB1DblClick();
    // Opens the selected entry (or the edited one) and records its program.
    void LaunchEntry();
    void LaunchSelected() override { LB1DblClick(); }
    void ArmEntry() override;
    void DisarmEntry() override;
    bool IsAtGroupStart() override;
    void RestartActivePeriod() override;
    void SetCredentialOptions() override;
    // The main window's hooks (mouse only): the entry data come from the form.
    void InstallHooks() override;
    // The entry editor's hooks while it is open: the engine reads the editor's
    // rows, and a launch uses its address and browser in update mode.
    void InstallEditorHooks(QWidget* editor, bool keyboard);
    void RemoveHooks() override;

    // The entry data the engine feeds: the form's selected entry by default;
    // the entry editor answers instead while it is open (an empty function
    // gives the answer back to the form).
    void SetEntryDataSource(CredentialEngine::EntryDataSource source);

    // The last word about a launch shown to the user (empty when none).
    QString LastNotice() const { return m_lastNotice; }
    // For logins filled by the browser itself:
    // The address of the armed entry when it is a web address: the entry
    // editor's while it is open, else the selected entry's.
    std::optional<QString> ArmedWebAddress() const;
    // A run of the engine is going.
    bool FeedBusy() const { return m_engine->Feeding(); }
    // The next group of the armed entry, taken as a double click would take it:
    // the engine moves on to the next group, the active period counts again and
    // the selected row is redrawn.
    CredentialGroup TakeNextGroup();
    // The entry editor while it is open in Learn mode.
    TNewEntryForm* LearningEditor() const;
    // Browser processes whose windows the extension serves: mouse and key
    // reports over their windows (and their children's) are left alone.
    void SetServedBrowsers(const QList<qint64>& pids) { m_servedBrowsers = pids; }

protected:
    void customEvent(QEvent* event) override;

private:
    void ResetToZeroTimerTimer();
    // Everything the launch that started process `root` started has ended.
    void TargetEnded(qint64 root);
    void AfterEngineActed();
    void ShowNotice(const QString& text);
    void FindLaunchedWindow();
    EntryData SelectedEntryData() const;
    bool ServedBrowserHas(bool cursor) const;

    std::unique_ptr<LauncherHost> m_host;
    std::unique_ptr<FeedTarget> m_target;
    std::unique_ptr<CredentialEngine> m_engine;
    ActivePeriod m_period;
    QTimer* m_resetToZeroTimer = nullptr;
    ProgramHandOver* m_handOver = nullptr;
    ProcessTreeWatch* m_treeWatch = nullptr;
    QTimer* m_launchedWindowWatch = nullptr;
    QTimer* m_accessibilityOff = nullptr;
    QSet<quint64> m_windowsBefore; // the top-level windows before the last launch
    QElapsedTimer m_launchedWindowAge;
    // The editor's boxes while its hooks are in (see InstallEditorHooks).
    std::function<EditedTarget()> m_edited;
    QString m_lastNotice;
    CredentialEngine::EntryDataSource m_source;
    QPointer<TNewEntryForm> m_editor;
    QList<qint64> m_servedBrowsers;
    bool m_closing = false;
    bool m_launching = false;
};

} // namespace keyfort
