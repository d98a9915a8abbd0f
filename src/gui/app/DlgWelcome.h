#pragma once

#include <QDialog>

class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;

namespace keyfort {

class DatabaseCommands;

// Greets a user who has no database yet: create a new one, open an existing
// one, or read a quick-start tutorial.
class TWelcomeForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TWelcomeForm(DatabaseCommands& commands);

    // Whether a database was created or opened through the dialog.
    bool Result() const { return m_result; }

    static const QString& WelcomeText();

private:
    void FormCreate();
    void CreateNewButtonClick();
    void OpenExistingButtonClick();
    void TutorialButtonClick();
    void EnableDisableTimerTimer();

    DatabaseCommands& m_commands;
    bool m_result = false;
    QTextEdit* m_richEdit1 = nullptr;
    QPushButton* m_createNew = nullptr;
    QPushButton* m_openExisting = nullptr;
    QPushButton* m_tutorial = nullptr;
    QMenu* m_tutorialPopupMenu = nullptr;
    QTimer* m_enableDisableTimer = nullptr;
};

// Shows the welcome dialog modally, owned by the main window; true when a
// database was created or opened.
bool ShowWelcomeDialog(DatabaseCommands& commands);
// True while the welcome dialog is shown.
bool WelcomeDialogOpen();

} // namespace keyfort
