#pragma once

#include "gui/common/WizardFrame.h"
#include "platform/ProgramFolder.h"
#include "platform/RemovableDrives.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTimer;
class QWidget;

namespace keyfort {

class PortableInstall;

// Installs a portable copy of the running program (with its input monitor
// library, keyfort-cli, documents and optionally the current database) into a
// folder on another drive, with shortcuts and an "autorun.inf". Returns true
// when the wizard closed with "&Finish".
bool ShowInstallWizard(QWidget* owner, const QString& databasePath);

class TInstallWizardForm : public QDialog
{
    Q_OBJECT

public:
    enum Page
    {
        PagePreface,
        PageMedia,
        PageOptions,
        PageReady,
        PageCopy,
        PageComplete,
    };

    // drives: where the removable drives are read from (the live system unless a
    // test presents its own).
    TInstallWizardForm(QWidget* owner, QString databasePath, DriveSources drives = {});

    int CurrentPage() const;
    // True once an installation ran and its program files were all copied.
    bool Succeeded() const { return m_succeeded; }

    // The default target of "Any Drive": a folder in the user's home, as for
    // programs installed by hand.
    static QString AnyDriveTarget();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void FormActivate();
    // Reads the removable drives (the mount table and the block devices) and
    // keeps the first two; returns them all.
    QList<RemovableDrive> DetectDrives();
    void SetDefaultTarget();
    void UpdateWizardButtons(bool fromTimer);
    void ShowPage(int index);
    void BrowseButtonClick();
    void NextButtonClick();
    void BackButtonClick();
    void PerformCopyTimerTimer();
    void PerformInstallation();
    // After one file of the copy: the progress steps, or the error is kept.
    bool CopyStep(PortableInstall& install, bool copied);
    QString TargetFolder() const;

    QString m_databasePath;
    DriveSources m_driveSources;
    QElapsedTimer m_lastDriveScan; // the buttons' timer rescans once a second
    std::optional<RemovableDrive> m_drive1;
    std::optional<RemovableDrive> m_drive2;
    bool m_busy = false;
    bool m_succeeded = false;
    bool m_activated = false;
    QString m_errorText;

    WizardFrame m_frame;

    QRadioButton* m_rbFlashmate1 = nullptr;
    QRadioButton* m_rbFlashmate2 = nullptr;
    QRadioButton* m_rbAnyDrive = nullptr;
    QLineEdit* m_edit1 = nullptr;
    QCheckBox* m_cbDeskTopShortcut = nullptr;
    QCheckBox* m_cbQuickLunchShortcut = nullptr;
    QCheckBox* m_cbCopyCurrentDatabase = nullptr;
    QCheckBox* m_cbAutoPlay = nullptr;
    QProgressBar* m_pb1 = nullptr;
    QLabel* m_label4 = nullptr;
    QTimer* m_enableDisableTimer = nullptr;
    QTimer* m_performCopyTimer = nullptr;
};

} // namespace keyfort
