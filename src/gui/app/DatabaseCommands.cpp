/*
 * Keeps the path of the current database and of the last backup in the settings section of the
 * program's drive, and runs the file commands on the one open DatabaseSession. Every open or
 * create ends in ShowNewDatabase, which closes the old document, stores the new path, takes over
 * the session and only then asks the window to refill its groups. The window is reached only
 * through DatabaseWindow callbacks: it selects the remembered group and entry, reruns the enabling
 * rules and restarts the minimize timer after each command. Errors from the session are caught
 * here and shown in message boxes, so the menu handlers return normally.
 */
#include "gui/app/DatabaseCommands.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/database/AtomicFile.h"
#include "core/database/DatabaseSession.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/app/DlgPassword.h"
#include "gui/common/Ctrls.h"
#include "gui/common/QMsgBox.h"
#include "platform/AppReg.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <exception>
#include <memory>

namespace keyfort {
namespace {

// Value names inside the drive section returned by ProgramDriveSection.
const QString DatabaseFileNameValue = QStringLiteral("DatabaseFileName");
const QString BackupFileNameValue = QStringLiteral("BackupFileName");

QString FolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString Absolute(const QString& path)
{
    // An empty path stays empty, so a cancelled dialog still reads as no file after conversion.
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// Copies the database file byte for byte; the copy appears complete or not at
// all. Raises FileError with the reason.
void CopyDatabaseFile(const QString& source, const QString& target)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    // The canonical paths are compared only when the target exists, because canonicalFilePath is
    // empty for a missing file.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        throw FileError(QStringLiteral("The file cannot be copied onto itself.").toStdString());
    // The whole source is read into memory first and then written through SaveFileAtomically.
    SaveFileAtomically(target, ReadWholeFile(source));
}

void ShowSaveError(const QString& path, const std::exception& error)
{
    ShowError(0, QStringLiteral("Error Saving File:  ") + path + QStringLiteral("<P><P>") +
                     QString::fromStdString(error.what()));
}

} // namespace

QString DefaultDatabaseFolder()
{
    if (IsPortableCopy())
        return QFileInfo(ProgramFolder()).absoluteFilePath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Keyfort");
}

QString DefaultDatabaseFileName()
{
    // A portable copy opens the database installed with it, whatever its name.
    if (const QString portable = PortableDatabaseFile(); !portable.isEmpty())
        return portable;
    // A database that an earlier version created beside the program stays there.
    const QString beside = QDir(ProgramFolder()).filePath(QLatin1String(DefaultDatabaseName));
    if (QFileInfo::exists(beside))
        return QFileInfo(beside).absoluteFilePath();
    return DefaultDatabaseFolder() + QLatin1Char('/') + QLatin1String(DefaultDatabaseName);
}

QString DatabaseFileName()
{
    // The default looks at the drives: only when nothing is stored.
    const QString section = ProgramDriveSection();
    // Checking for the value first, rather than passing the default to ReadString, keeps
    // DefaultDatabaseFileName from probing the program folder and drives when a path is stored.
    if (!AppRegistry().ValueExists(section, DatabaseFileNameValue))
        return DefaultDatabaseFileName();
    return AppRegistry().ReadString(section, DatabaseFileNameValue, QString());
}

void SetDatabaseFileName(const QString& path)
{
    AppRegistry().WriteString(ProgramDriveSection(), DatabaseFileNameValue, Absolute(path));
}

QString BackupFileName()
{
    // When nothing is stored the home folder plus the default database name is offered.
    return AppRegistry().ReadString(ProgramDriveSection(), BackupFileNameValue,
                                    QDir::homePath() + QLatin1Char('/') + QLatin1String(DefaultDatabaseName));
}

void SetBackupFileName(const QString& path)
{
    AppRegistry().WriteString(ProgramDriveSection(), BackupFileNameValue, Absolute(path));
}

QString WithDatabaseExtension(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden file's name, not an extension.
    const QString base = dot > 0 ? name.left(dot) : name;
    // The folder part is cut from the original text rather than rebuilt, so a relative path and
    // its separators stay as given, e.g. "/a/b/notes.txt" becomes "/a/b/notes.kfdb".
    const QString folder = path.left(path.size() - name.size());
    return folder + base + QStringLiteral(".kfdb");
}

DatabaseCommands::DatabaseCommands(DatabaseWindow& window) : m_window(window) {}

DatabaseCommands::~DatabaseCommands() = default;

bool DatabaseCommands::IsDatabaseOpen() const
{
    return m_session && m_session->IsValid();
}

void DatabaseCommands::ShowNewDatabase(std::unique_ptr<DatabaseSession> session, const QString& path)
{
    // Closing first clears the lists and the unlocked flag; FillGroups runs only after m_session
    // holds the new document, so the window reads the new one.
    CloseDatabase();
    SetDatabaseFileName(path);
    m_session = std::move(session);
    m_window.FillGroups();
}

bool DatabaseCommands::OpenDatabase(const QString& path, const SecureBytes& password)
{
    const QString file = Absolute(path);
    // A missing file (a stick not plugged in) never silently becomes a new,
    // empty database: the user says so, and gives its new password twice.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) {
        const bool create = ConfirmDefaultNo(
            0, file + QStringLiteral("<P><P>The database file does not exist: its drive or stick may not be "
                                     "plugged in.<P><P>Do you want to create a new, empty database there?"));
        bool created = false;
        if (create) {
            const SecureBytes newPassword = AskNewPassword(m_window.DialogOwner(), {}, file);
            // An empty password means the dialog was cancelled; CreateDatabase shows its own
            // errors.
            created = !newPassword.isEmpty() && CreateDatabase(file, newPassword);
            // The window's current group list is written into the new, empty document.
            if (created)
                m_window.SaveGroups();
        }
        m_window.RestartMinimizeTimer();
        m_window.RunEnableRules();
        return created;
    }
    // The new database is opened (by the password dialog, which decrypts the
    // file once to check the password) before the open one is dropped, so a
    // file that fails to load leaves everything as it was.
    std::unique_ptr<DatabaseSession> session;
    try {
        // A failed open leaves session null after the error is shown, so the current document
        // stays open and shown.
        session = password.isEmpty() ? AskOpenDatabase(m_window.DialogOwner(), file)
                                     : DatabaseSession::Open(file, password);
    } catch (const std::exception& error) {
        TraceException("OpenDatabase");
        ShowError(0, file + QStringLiteral("<P><P>") + QString::fromStdString(error.what()));
    }

    // The damage question is put before the document replaces the open one.
    if (session && !session->Damage().isEmpty())
        AskAboutDamage(*session);
    const bool opened = session != nullptr;
    if (session) {
        ShowNewDatabase(std::move(session), file);
        m_window.SelectGroup(
            m_window.ReadDatabaseMemory(QStringLiteral("_DefaultTab"), QStringLiteral("WebSite")));
        m_window.FillEntries();
        m_window.SelectEntry(m_window.ReadDatabaseMemory(m_window.CurrentGroup(), QString()));
        // Set only on a successful open, since the password was given or checked here.
        m_unlocked = true;
    }
    m_window.RestartMinimizeTimer();
    m_window.RunEnableRules();
    return opened;
}

bool DatabaseCommands::CreateDatabase(const QString& path, const SecureBytes& password)
{
    const QString file = Absolute(path);
    // A file of that name is moved aside and removed only once the new database
    // stands, so a failed creation loses nothing.
    const QString aside = file + QStringLiteral(".replaced");
    const bool replacing = QFileInfo::exists(file) || QFileInfo(file).isSymLink();
    std::unique_ptr<DatabaseSession> session;
    try {
        if (replacing) {
            // A stale file from an earlier failed replacement would block the rename.
            QFile::remove(aside);
            QFile old(file);
            if (!old.rename(aside)) // a rename within one folder fails for the folder's sake
                throw FileError(QStringLiteral("Cannot replace the file \"%1\": the folder \"%2\" cannot be "
                                               "written: %3")
                                    .arg(file, FolderOf(file), old.errorString())
                                    .toStdString());
        }
        QDir().mkpath(FolderOf(file));
        session = DatabaseSession::Create(file, password);
    } catch (const std::exception& error) {
        TraceException("CreateDatabase");
        if (replacing) {
            // The partly written new file is removed before the old one is renamed back into
            // place.
            QFile::remove(file);
            QFile::rename(aside, file);
        }
        ShowSaveError(file, error);
        m_window.RunEnableRules();
        return false;
    }
    if (replacing)
        QFile::remove(aside);
    ShowNewDatabase(std::move(session), file);
    m_window.SelectGroup(QStringLiteral("WebSite"));
    m_window.FillEntries();
    m_unlocked = true;
    m_window.RunEnableRules();
    return true;
}

void DatabaseCommands::CloseDatabase()
{
    // The flag is cleared and the session dropped before the window is cleared; an exception is
    // only traced so the callers, such as ShowNewDatabase, go on.
    try {
        m_unlocked = false;
        m_session.reset();
        m_window.ClearGroupsAndEntries();
    } catch (const std::exception&) {
        TraceException("_DoCloseDataFile");
    }
}

bool DatabaseCommands::NewDatabase(const QString& proposedPath, bool ask)
{
    QString path = proposedPath;
    // An existing file is never overwritten without the save dialog.
    if (QFileInfo::exists(path))
        ask = true;
    if (ask) {
        path = SaveFileDialog(proposedPath, DefaultDatabaseFolder(), QStringLiteral("New Keyfort File"),
                              false, QLatin1String(KeyfortFileFilter));
        RepaintOwner();
    }
    if (path.isEmpty())
        return false;
    // The extension is applied after the dialog, so the overwrite question below sees the final
    // name.
    path = Absolute(WithDatabaseExtension(path));

    if (QFileInfo::exists(path) &&
        !ConfirmDefaultNo(0, path + QStringLiteral("<P><P>File Already Exists!<P><P>Do you want to overwrite "
                                                   "this file?")))
        return false;

    const SecureBytes password = AskNewPassword(m_window.DialogOwner(), {}, path);
    if (password.isEmpty())
        return false;
    if (!CreateDatabase(path, password))
        return false;
    // The new document gets the window's group list, as after creating a missing file in
    // OpenDatabase.
    m_window.SaveGroups();
    return true;
}

bool DatabaseCommands::OpenDatabaseDialog()
{
    QString current = DatabaseFileName();
    // A stored path whose file is gone would start the dialog in a missing folder; the default
    // folder is used instead.
    if (!QFileInfo::exists(current))
        current.clear();
    const QString folder = current.isEmpty() ? DefaultDatabaseFolder() : FolderOf(current);
    const QString chosen = OpenFileDialog(current, folder, QStringLiteral("Open Keyfort File"),
                                          QLatin1String(KeyfortFileFilter));
    RepaintOwner();
    // A folder or a vanished file is refused before any open is tried.
    if (chosen.isEmpty() || !QFileInfo(chosen).isFile())
        return false;
    // The empty password makes OpenDatabase show the password dialog.
    return OpenDatabase(chosen, {});
}

bool DatabaseCommands::ConfirmMasterPassword()
{
    if (!IsDatabaseOpen())
        return false;
    // The entry is checked against the password the open session holds.
    return AskKnownPassword(m_window.DialogOwner(), m_session->Password(), DatabaseFileName());
}

void DatabaseCommands::OfferReload(const QString& message)
{
    if (!IsDatabaseOpen())
        return;
    if (!ConfirmDefaultYes(0, message +
                                  QStringLiteral("<P><P>Reload the database now to see the other change?")))
        return;
    // The refused command may still hold the document: replace it only afterwards.
    QTimer::singleShot(0, m_window.DialogOwner(), [this] { ReloadDatabase(); });
}

void DatabaseCommands::ShowCommandError(const std::exception& error, const char* routine)
{
    TraceException(routine);
    // The dynamic_cast picks out a file changed by another program, which gets the reload offer
    // instead of a plain error.
    if (dynamic_cast<const FileChangedError*>(&error))
        OfferReload(QString::fromUtf8(error.what()));
    else
        ShowError(0, QString::fromUtf8(error.what()));
}

bool DatabaseCommands::ReloadDatabase()
{
    if (!m_session)
        return false;
    const QString path = DatabaseFileName();
    // The other program may have changed the master password: then it is asked for.
    return OpenDatabase(path, m_session->Password()) || OpenDatabase(path, {});
}

void DatabaseCommands::AskAboutDamage(DatabaseSession& session)
{
    const QString damage = session.Damage();
    TraceLine("OpenDatabase: the database appears damaged");
    // Answering No returns at once and leaves the document as it was opened.
    if (!ConfirmDefaultNo(0, damage + QStringLiteral("<P><P>Do you want to repair it: keep the damaged file "
                                                     "beside it and save your changes into what could be "
                                                     "read?<P><P>No opens it for reading only.")))
        return;
    try {
        const QString kept = session.KeepDamagedCopy();
        ShowAttention(0, QStringLiteral("The damaged file is kept as:<P>") + kept);
    } catch (const std::exception& error) {
        TraceException("KeepDamagedCopy");
        ShowSaveError(session.FileName(), error);
    }
}

void DatabaseCommands::NewDataFile1Click()
{
    // With a database open no path is proposed; otherwise the default database file is proposed.
    NewDatabase(IsDatabaseOpen() ? QString() : DefaultDatabaseFileName(), true);
}

void DatabaseCommands::OpenDataFile1Click()
{
    OpenDatabaseDialog();
}

void DatabaseCommands::SaveDataFileAs1Click()
{
    if (!IsDatabaseOpen())
        return;
    const QString current = DatabaseFileName();
    QString chosen = SaveFileDialog(current, FolderOf(current), QStringLiteral("Save Keyfort File As"), false,
                                    QLatin1String(KeyfortFileFilter));
    RepaintOwner();
    if (chosen.isEmpty())
        return;
    chosen = Absolute(WithDatabaseExtension(chosen));
    try {
        // The file on disk is copied, not the document in memory; the copy is then opened in place
        // of the current one.
        CopyDatabaseFile(current, chosen);
    } catch (const std::exception& error) {
        TraceException("SaveDataFileAs1Click");
        ShowSaveError(chosen, error);
        return;
    }
    ShowAttention(0, chosen + QStringLiteral("<P><P>Data File Saved OK!"));
    // A database that carries its password (never one written here) opens the
    // copy with it; otherwise the password dialog asks for it.
    const SecureBytes stored = m_session->CarriedPassword();
    // An empty carried password makes OpenDatabase show the password dialog.
    OpenDatabase(chosen, stored);
}

void DatabaseCommands::BackupDataFile1Click()
{
    if (!IsDatabaseOpen())
        return;
    const QString current = DatabaseFileName();
    // The proposal joins the folder of the last backup with the current database's file name.
    const QString proposed = FolderOf(BackupFileName()) + QLatin1Char('/') + QFileInfo(current).fileName();
    const QString chosen =
        Absolute(SaveFileDialog(proposed, FolderOf(proposed), QStringLiteral("Backup Keyfort File"), false,
                                QLatin1String(KeyfortFileFilter)));
    RepaintOwner();
    if (chosen.isEmpty())
        return;
    // The chosen path is stored before copying, so it is offered next time even when the copy
    // fails.
    SetBackupFileName(chosen);
    try {
        CopyDatabaseFile(current, chosen);
    } catch (const std::exception& error) {
        TraceException("BackupDataFile1Click");
        ShowSaveError(chosen, error);
        return;
    }
    ShowAttention(0, QStringLiteral("Backup File:  ") + chosen, QStringLiteral("Backup OK!"));
}

void DatabaseCommands::SetNewPassword1Click()
{
    if (!IsDatabaseOpen())
        return;
    const SecureBytes password =
        AskNewPassword(m_window.DialogOwner(), m_session->Password(), DatabaseFileName());
    if (password.isEmpty())
        return;
    try {
        m_session->ChangePassword(password);
    } catch (const FileChangedError& error) {
        TraceException("SetNewPassword1Click");
        OfferReload(QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        // The file and the document keep the old password.
        TraceException("SetNewPassword1Click");
        ShowSaveError(DatabaseFileName(), error);
    }
}

void DatabaseCommands::RepaintOwner()
{
    if (QWidget* owner = m_window.DialogOwner())
        owner->update();
}

} // namespace keyfort
