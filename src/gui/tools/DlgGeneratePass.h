#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace keyfort {

// Shows the password generator modally and returns the text of its result box
// when closed with OK, else an empty text.
QString GeneratePasswordDialog(QWidget* owner);

class TGeneratePassForm : public QDialog
{
    Q_OBJECT

public:
    explicit TGeneratePassForm(QWidget* owner);
    ~TGeneratePassForm() override;

    QString Result() const;

    void GenerateButtonClick();
    void SyncTrackBarToEdit();

protected:
    void done(int result) override;

private:
    void LoadSettings();
    void SaveSettings();
    void TB1Change(int position);
    void Edit1Change();

    bool m_trackBarLinked = true;
    QCheckBox* m_upCase = nullptr;
    QCheckBox* m_loCase = nullptr;
    QCheckBox* m_numbers = nullptr;
    QCheckBox* m_special = nullptr;
    QCheckBox* m_copyToClip = nullptr;
    QLineEdit* m_edit1 = nullptr;
    QLineEdit* m_edit2 = nullptr;
    QSlider* m_tb1 = nullptr;
    QTimer* m_updateTrackBarTimer = nullptr;
};

} // namespace keyfort
