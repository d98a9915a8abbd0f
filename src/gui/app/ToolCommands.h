#pragma once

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

// Plugs the commands above into the window's features.
void WireToolCommands(TKeyfortForm& form);

} // namespace keyfort
