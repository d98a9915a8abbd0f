#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace keyfort {

class DatabaseWindow;

// The program's name and version, a few facts about the computer, thanks and
// the maker's contact.
class TAboutForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* owner);

    void SetTitle(const QString& title);
    void SetSubtitle(const QString& subtitle);
    void SetThanks(const QString& thanks);

    // The maker's contact address shown on the "Contact" page (a setting).
    static QString ContactAddress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void Label104Click();

    QTabWidget* m_pc1 = nullptr;
    QLabel* m_label00 = nullptr;
    QLabel* m_labels[8] = {};
    QLabel* m_label104 = nullptr;
    QPlainTextEdit* m_memo1 = nullptr;
};

// Shows the about dialog modally; empty arguments keep the defaults.
void ShowAboutDialog(DatabaseWindow& window, const QString& title, const QString& subtitle,
                     const QString& thanks);
// "About..." of the main menu and the tray menu.
void About1Click(DatabaseWindow& window);
// True while the about dialog is shown.
bool AboutDialogOpen();

} // namespace keyfort
