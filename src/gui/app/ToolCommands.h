#pragma once

#include "gui/app/MainWindowParts.h"

#include <memory>

namespace keyfort {

class TKeyfortForm;

// The main window's tool commands: options, synchronization, installation, export
// and print.
// Each runs against the window's open database and refreshes the window after.

// Runs the options dialog with the minimize-to-tray timer stopped; true after OK.
// The window applies the options itself once this returns.
bool OptionsDialog1Click(TKeyfortForm& form);

// Runs the synchronization wizard on the open (primary) database, then opens it
// again so the window shows what the merge brought in. The caller has confirmed
// the master password.
void SynchronizeDatabase(TKeyfortForm& form);

// Runs the installation wizard, handing it the current database for the copy
// onto the other drive.
void InstallationWizard1Click(TKeyfortForm& form);

// Each asks for the master password first; a wrong or cancelled password ends
// the command without output.
void ExportToTxtFile1Click(TKeyfortForm& form);
void ExportToCsvFile1Click(TKeyfortForm& form);
void PrintDatabase1Click(TKeyfortForm& form);

// The commands above, with the password generator, as the window's tools.
std::unique_ptr<ToolService> MakeToolCommands(TKeyfortForm& form);

} // namespace keyfort
