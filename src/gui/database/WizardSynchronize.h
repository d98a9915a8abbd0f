#pragma once

#include "core/common/SecureBytes.h"
#include "gui/common/WizardFrame.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QTabWidget;
class QTimer;
class QWidget;

namespace keyfort {

// The synchronization wizard: the open (primary) database and a second file the
// user picks are merged entry by entry, the newer entry winning. Returns true
// when the wizard closed with "&Finish" (a merge ran).
bool ShowSyncWizard(QWidget* owner, const QString& primaryPath, const SecureBytes& primaryPassword);

class TSynchronizeWizardForm : public QDialog
{
    Q_OBJECT

public:
    enum Page
    {
        PagePreface,
        PageOpenSecondary,
        PageOptions,
        PageReady,
        PageSynchronize,
        PageComplete,
    };

    TSynchronizeWizardForm(QWidget* owner, QString primaryPath, SecureBytes primaryPassword);
    ~TSynchronizeWizardForm() override;

    int CurrentPage() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void FormActivate();
    void UpdateSyncButtons(bool fromTimer);
    void SetPageTitle();
    void FocusFileBox();
    void AskPasswordAgain();
    void ShowPage(int index);
    void BrowseButtonClick();
    void NextButtonClick();
    void BackButtonClick();
    void PerformSyncTimerTimer();
    void PerformSync(const QString& secondaryPath, const SecureBytes& secondaryPassword);
    QWidget* BuildPanel2();

    QString m_primaryPath;
    SecureBytes m_primaryPassword;
    SecureBytes m_secondaryPassword; // as stored, once Next found it right
    bool m_syncRunning = false;

    WizardFrame m_frame;

    QTabWidget* m_pc1 = nullptr;
    QWidget* m_panel2 = nullptr;
    QLabel* m_label4 = nullptr; // "Secondary Database File:"
    QLineEdit* m_edit1 = nullptr;
    QLineEdit* m_edit2 = nullptr;
    QLineEdit* m_edit3 = nullptr;
    QLineEdit* m_edit4 = nullptr;
    QButtonGroup* m_syncWhat = nullptr;
    QButtonGroup* m_storeTo = nullptr;
    QProgressBar* m_pb1 = nullptr;
    QLabel* m_label01 = nullptr;
    QLabel* m_label02 = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QTimer* m_enableDisableTimer = nullptr;
    QTimer* m_performSyncTimer = nullptr;
};

} // namespace keyfort
