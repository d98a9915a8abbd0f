/*
 * Implements the File menu's tools against a DatabaseCommands. Each function reaches the window
 * through database.Window(), for the dialogs' owner and the minimize-to-tray timer, and the open
 * database through database.Session(). KeyfortTools wraps these functions as the window's
 * ToolService while holding only a reference. So the DatabaseCommands given to MakeToolCommands
 * must outlive the returned object.
 */
#include "gui/app/ToolCommands.h"

#include "core/database/DatabaseSession.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/database/ExportCommand.h"
#include "gui/database/PrintDatabase.h"
#include "gui/database/WizardSynchronize.h"
#include "gui/tools/DlgGeneratePass.h"
#include "gui/tools/DlgOptions.h"
#include "gui/tools/WizardInstall.h"

#include <QFileInfo>

namespace keyfort {
namespace {

void ExportDatabase(DatabaseCommands& database, ExportFormat format)
{
    // The password is confirmed before the session is checked. Either failing returns without
    // asking for a file or writing anything.
    if (!database.ConfirmMasterPassword() || !database.Session())
        return;
    ExportDatabaseCommand(database.Window().DialogOwner(), *database.Session(), DatabaseFileName(), format);
}

} // namespace

bool OptionsDialog1Click(DatabaseCommands& database)
{
    // The timer is left stopped on return. Restarting it is left to the window once it has applied
    // the options.
    database.Window().StopMinimizeTimer();
    return ShowOptionsDialog(database.Window().DialogOwner());
}

void SynchronizeDatabase(DatabaseCommands& database)
{
    if (!database.Session())
        return;
    // The path and password are taken before the wizard runs, so the reopen below uses the same
    // file and the same password whatever the wizard changes.
    const QString path = DatabaseFileName();
    const SecureBytes password = database.Session()->Password();
    database.Window().StopMinimizeTimer();
    ShowSyncWizard(database.Window().DialogOwner(), path, password);
    // Whatever the wizard did, the window shows the file as it now is.
    database.OpenDatabase(path, password);
    database.Window().RestartMinimizeTimer();
}

void InstallationWizard1Click(DatabaseCommands& database)
{
    database.Window().StopMinimizeTimer();
    // The current database, open or not; none when its file does not exist yet.
    const QString path = DatabaseFileName();
    // A file that does not exist is passed as an empty path, so the wizard gets no source to copy.
    ShowInstallWizard(database.Window().DialogOwner(), QFileInfo::exists(path) ? path : QString());
    database.Window().RestartMinimizeTimer();
}

void ExportToTxtFile1Click(DatabaseCommands& database)
{
    ExportDatabase(database, ExportFormat::Text);
}

void ExportToCsvFile1Click(DatabaseCommands& database)
{
    ExportDatabase(database, ExportFormat::Csv);
}

void PrintDatabase1Click(DatabaseCommands& database)
{
    if (!database.ConfirmMasterPassword() || !database.Session())
        return;
    PrintDatabase(database.Window().DialogOwner(), *database.Session(), DatabaseFileName());
}

namespace {

class KeyfortTools final : public ToolService
{
public:
    explicit KeyfortTools(DatabaseCommands& database) : m_database(database) {}

    // The text is not used: the generator serves here for its clipboard copy.
    void GeneratePassword() override
    {
        // The timer is stopped while the generator is open, so the window is not hidden under the
        // dialog. It is restarted after the dialog closes.
        m_database.Window().StopMinimizeTimer();
        GeneratePasswordDialog(m_database.Window().DialogOwner());
        m_database.Window().RestartMinimizeTimer();
    }
    bool ShowOptionsDialog() override { return OptionsDialog1Click(m_database); }
    void InstallationWizard() override { InstallationWizard1Click(m_database); }
    void Synchronize() override { SynchronizeDatabase(m_database); }
    void ExportToTxtFile() override { ExportToTxtFile1Click(m_database); }
    void ExportToCsvFile() override { ExportToCsvFile1Click(m_database); }
    void PrintDatabase() override { PrintDatabase1Click(m_database); }

private:
    // This is a reference, not ownership: the DatabaseCommands must outlive this object.
    DatabaseCommands& m_database;
};

} // namespace

std::unique_ptr<ToolService> MakeToolCommands(DatabaseCommands& database)
{
    // The caller owns the returned service.
    return std::make_unique<KeyfortTools>(database);
}

} // namespace keyfort
