#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QTabWidget;
class QTimer;

namespace keyfort {

// Runs the options dialog; true when closed with OK. The caller applies the
// options afterwards (timers, stay on top, credential options).
bool ShowOptionsDialog(QWidget* owner);

class TOptionsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TOptionsForm(QWidget* owner);

    void OkButtonClick();

private:
    void FormCreate();
    void EnableDisableTimerTimer();
    QCheckBox* AddCheck(QWidget* page, const char* name, const QString& caption);
    QButtonGroup* AddRadioGroup(QWidget* page, const char* name, const QString& caption,
                                const QStringList& items);

    QTabWidget* m_pc1 = nullptr;
    QCheckBox* m_stayOnTop = nullptr;
    QCheckBox* m_windowsStartUp = nullptr;
    QCheckBox* m_startMinimized = nullptr;
    QCheckBox* m_addEnter = nullptr;
    QCheckBox* m_beepIsOn = nullptr;
    QCheckBox* m_useCopyAndPaste = nullptr;
    QCheckBox* m_useMouseWheel = nullptr;
    QCheckBox* m_useDblClick = nullptr;
    QButtonGroup* m_minimizeToTray = nullptr;
    QButtonGroup* m_queryPassword = nullptr;
    QButtonGroup* m_redXButton = nullptr;
    QButtonGroup* m_entryIsActiveFor = nullptr;
    QButtonGroup* m_enterCredentialsUsing = nullptr;
    QButtonGroup* m_clearClipboard = nullptr;
    QTimer* m_enableDisableTimer = nullptr;
};

} // namespace keyfort
