#pragma once

#include "gui/app/MainWindowParts.h"

#include <memory>

namespace keyfort {

class LauncherHost;
class EntryLauncher;
class TKeyfortForm;

// The parts of the program's main window: shell dialogs, tools, the launcher
// (feeding through the desktop) and the entry editor. Pass it to the window's
// constructor; each feature adds its line here.
MainWindowParts KeyfortParts(TKeyfortForm& form);

// The main window as the launcher's host.
std::unique_ptr<LauncherHost> LauncherHostFor(TKeyfortForm& form);
// The window's launcher, or none when it was built without one.
EntryLauncher* LauncherOf(const TKeyfortForm& form);

} // namespace keyfort
