#pragma once

#include "gui/app/MainWindowParts.h"

#include <memory>

namespace keyfort {

class DatabaseCommands;

// The main window's tool commands: options, synchronization, installation, export
// and print. Each runs against the open database of the database commands, with
// the window (DatabaseCommands::Window()) as its dialogs' owner.

// Runs the options dialog with the minimize-to-tray timer stopped; true after OK.
// The window applies the options itself once this returns.
bool OptionsDialog1Click(DatabaseCommands& database);

// Runs the synchronization wizard on the open (primary) database, then opens it
// again so the window shows what the merge brought in. The caller has confirmed
// the master password.
void SynchronizeDatabase(DatabaseCommands& database);

// Runs the installation wizard, handing it the current database for the copy
// onto the other drive.
void InstallationWizard1Click(DatabaseCommands& database);

// Each asks for the master password first; a wrong or cancelled password ends
// the command without output.
void ExportToTxtFile1Click(DatabaseCommands& database);
void ExportToCsvFile1Click(DatabaseCommands& database);
void PrintDatabase1Click(DatabaseCommands& database);

// The commands above, with the password generator, as the window's tools.
std::unique_ptr<ToolService> MakeToolCommands(DatabaseCommands& database);

} // namespace keyfort
