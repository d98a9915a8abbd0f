#pragma once

// The main window's side of launching: opening the selected entry, the
// credential engine and its active period, and the input monitor's reports.

#include "core/launch/ActivePeriod.h"
#include "core/launch/KeyfortHooker.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;

namespace keyfort {

class FeedTarget;
class ProcessTreeWatch;
class ProgramHandOver;
class TKeyfortForm;

class TEntryLauncher : public QObject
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

    // The launcher plugs into the form and lives as its child. Without a feed
    // target, the desktop's (X11) is used.
    explicit TEntryLauncher(TKeyfortForm& form, std::unique_ptr<FeedTarget> target = {});
    ~TEntryLauncher() override;

    TKeyfortHooker& Engine() { return *m_engine; }
    TActivePeriod& Period() { return m_period; }
    QTimer* ResetToZeroTimer() const { return m_resetToZeroTimer; }

    // The double click on an entry: arm, repaint, wait 100 ms, launch.
    void LB1DblClick();
    // Opens the selected entry (or the edited one) and records its program.
    void LaunchEntry();
    void ArmEntry();
    void DisarmEntry();
    void RestartActivePeriod();
    void SetCredentialOptions();
    // The main window's hooks (mouse only): the entry data come from the form.
    void InstallHooks();
    // The entry editor's hooks while it is open: the engine reads the editor's
    // rows, and a launch uses its address and browser in update mode.
    void InstallEditorHooks(QWidget* editor, bool keyboard);
    void RemoveHooks();

    // The entry editor hands in its boxes while it is open.
    void SetEditedTarget(std::function<EditedTarget()> edited) { m_edited = std::move(edited); }
    // The entry data the engine feeds: the form's selected entry by default;
    // the entry editor answers instead while it is open (an empty function
    // gives the answer back to the form).
    void SetEntryDataSource(TKeyfortHooker::EntryDataSource source);

protected:
    void customEvent(QEvent* event) override;

private:
    void ResetToZeroTimerTimer();
    // Everything the launch that started process `root` started has ended.
    void TargetEnded(qint64 root);
    void AfterEngineActed();
    EntryData SelectedEntryData() const;

    TKeyfortForm& m_form;
    std::unique_ptr<FeedTarget> m_target;
    std::unique_ptr<TKeyfortHooker> m_engine;
    TActivePeriod m_period;
    QTimer* m_resetToZeroTimer = nullptr;
    ProgramHandOver* m_handOver = nullptr;
    ProcessTreeWatch* m_treeWatch = nullptr;
    std::function<EditedTarget()> m_edited;
    bool m_closing = false;
    bool m_launching = false;
};

// Creates the launcher for the form and plugs it into the form's features.
TEntryLauncher& WireLaunching(TKeyfortForm& form, std::unique_ptr<FeedTarget> target = {});
// The form's launcher, or none before WireLaunching.
TEntryLauncher* EntryLauncher(const TKeyfortForm& form);

} // namespace keyfort
