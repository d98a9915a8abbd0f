#pragma once

#include "core/common/SecureBytes.h"

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace keyfort {

class DatabaseSession;

// What the master password dialog asks for.
enum class PasswordMode
{
    Enter = 0,  // the password that opens a data file
    Verify = 1, // the password of the open database, again
    New = 2,    // the password of a new database, twice
    Change = 3, // the current password, then the new one twice
};

inline constexpr int MinPasswordLength = 6;

// The master password dialog. It checks the typed text itself and closes with
// OK only when it is right, so callers get a correct password or nothing.
// Passwords are read from the boxes as UTF-8 bytes; the boxes are emptied as
// soon as the dialog has its answer.
class TPasswordForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TPasswordForm(QWidget* owner);
    ~TPasswordForm() override;

    void SetDataFile(const QString& path);
    void SetMode(PasswordMode mode);
    void SetKnownPassword(const SecureBytes& password) { m_knownPassword = password; }
    PasswordMode Mode() const { return m_mode; }

    // The accepted password (empty until the dialog closed with OK).
    const SecureBytes& AcceptedPassword() const { return m_acceptedPassword; }
    // In Enter mode, the database that the accepted password opened (checking
    // the password is opening it, so the file is decrypted once).
    std::unique_ptr<DatabaseSession> TakeSession();

    // The data file as shown: a drive and the file name when the path has a
    // drive, otherwise the file name alone.
    static QString ShortDataFileName(const QString& path);

    // The dialog being shown, or null.
    static TPasswordForm* Current();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void EnableDisableTimerTimer();
    void OkButtonClick();
    void ClearBoxes();

    QWidget* m_panel0 = nullptr;
    QWidget* m_panel1 = nullptr;
    QWidget* m_panel2 = nullptr;
    QWidget* m_panel3 = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_label5 = nullptr;
    QLineEdit* m_edit0 = nullptr;
    QLineEdit* m_edit1 = nullptr;
    QLineEdit* m_edit2 = nullptr;
    QLineEdit* m_edit3 = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QTimer* m_enableDisableTimer = nullptr;

    QString m_dataFile;
    PasswordMode m_mode = PasswordMode::Enter;
    SecureBytes m_knownPassword;
    SecureBytes m_acceptedPassword;
    std::unique_ptr<DatabaseSession> m_session;
};

struct PasswordAnswer
{
    PasswordAnswer();
    PasswordAnswer(PasswordAnswer&&) noexcept;
    PasswordAnswer& operator=(PasswordAnswer&&) noexcept;
    ~PasswordAnswer();

    bool accepted = false;
    SecureBytes password;
    std::unique_ptr<DatabaseSession> session; // Enter mode: the opened database
};

// Shows the dialog modally. With the main window as owner (a DatabaseWindow)
// its minimize-to-tray timer is stopped meanwhile.
PasswordAnswer PasswordDialog(QWidget* owner, const SecureBytes& knownPassword, const QString& dataFile,
                              PasswordMode mode);

// The password that opens the file; empty when cancelled.
SecureBytes AskFilePassword(QWidget* owner, const QString& dataFile);
// The database opened with the password the user typed; null when cancelled.
std::unique_ptr<DatabaseSession> AskOpenDatabase(QWidget* owner, const QString& dataFile);
// True when the user typed the known password and pressed OK.
bool AskKnownPassword(QWidget* owner, const SecureBytes& knownPassword, const QString& dataFile);
// A new password (mode Change when a current one is given, else New); empty when cancelled.
SecureBytes AskNewPassword(QWidget* owner, const SecureBytes& currentPassword, const QString& dataFile);

// True while a master password dialog is shown.
bool PasswordDialogOpen();

} // namespace keyfort
