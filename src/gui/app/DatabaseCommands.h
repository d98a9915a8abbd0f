#pragma once

#include "core/common/SecureBytes.h"

#include <QString>
#include <exception>
#include <memory>

namespace keyfort {

class DatabaseSession;
class DatabaseWindow;

// Filter of every database file dialog.
inline constexpr char KeyfortFileFilter[] = "Keyfort File (*.kfdb)|*.kfdb|All Files (*.*)|*.*";
inline constexpr char DefaultDatabaseName[] = "keyfort_database.kfdb";

// Where a new database goes by default: the program folder of a portable copy,
// else $XDG_DATA_HOME/Keyfort. A database that an earlier version created beside
// the program is still the default one.
QString DefaultDatabaseFolder();
QString DefaultDatabaseFileName();

// The current database and the last backup path of this program location
// ("Drive-..." settings section). The backup path starts in the home folder.
QString DatabaseFileName();
void SetDatabaseFileName(const QString& path);
QString BackupFileName();
void SetBackupFileName(const QString& path);

// The path with the extension ".kfdb" (an existing extension replaced, a missing one added).
QString WithDatabaseExtension(const QString& path);

// The database file commands of the main window. They own the open document;
// the window shows it through DatabaseWindow. All of it runs on the GUI thread.
class DatabaseCommands
{
public:
    explicit DatabaseCommands(DatabaseWindow& window);
    ~DatabaseCommands();
    DatabaseCommands(const DatabaseCommands&) = delete;
    DatabaseCommands& operator=(const DatabaseCommands&) = delete;

    DatabaseWindow& Window() const { return m_window; }

    // The open database, or null.
    DatabaseSession* Session() const { return m_session.get(); }
    // A document is open and holds a file version.
    bool IsDatabaseOpen() const;
    // The open database was opened or confirmed with its master password.
    bool Unlocked() const { return m_unlocked; }
    void SetUnlocked(bool unlocked) { m_unlocked = unlocked; }

    // Opens and shows a database; an empty password asks for one. A failed or
    // cancelled open changes nothing. A missing file is created as a new
    // database only when the user says so (and gives its password twice). A
    // database that looks damaged is said so; it is repaired (the damaged file
    // kept beside it) only when the user chooses, otherwise opened for reading.
    bool OpenDatabase(const QString& path, const SecureBytes& password);
    // Replaces the file with a new empty database and shows it. When the new file
    // cannot be written the error is shown, the old file is kept and the open
    // database stays; the result is then false.
    bool CreateDatabase(const QString& path, const SecureBytes& password);
    // Drops the open document (nothing is written).
    void CloseDatabase();
    // The dialog flow of a new database; true when one was created.
    bool NewDatabase(const QString& proposedPath, bool ask);
    // The dialog flow of opening; true when a database was opened.
    bool OpenDatabaseDialog();
    // The user re-enters the open database's master password.
    bool ConfirmMasterPassword();
    // Another program saved the open database (a save was refused, or message
    // tells what happened): says so and offers to reload it. The reload runs once
    // the command that was refused has returned, through the open path.
    void OfferReload(const QString& message);
    // A command on the open database failed: a file another program changed
    // offers the reload, any other error is shown. The routine goes to the trace.
    void ShowCommandError(const std::exception& error, const char* routine);
    // Reloads the open database from its file at once (the master password is
    // asked for when the file no longer opens with it); true when it is open.
    bool ReloadDatabase();

    // Menu commands.
    void NewDataFile1Click();
    void OpenDataFile1Click();
    void SaveDataFileAs1Click();
    void BackupDataFile1Click();
    void SetNewPassword1Click();

private:
    // Shows a document that was just opened or created (groups, remembered
    // selection) in place of the open one.
    void ShowNewDatabase(std::unique_ptr<DatabaseSession> session, const QString& path);
    void RepaintOwner();
    void AskAboutDamage(DatabaseSession& session);

    DatabaseWindow& m_window;
    std::unique_ptr<DatabaseSession> m_session;
    bool m_unlocked = false;
};

} // namespace keyfort
