#pragma once

#include "gui/app/MainWindowParts.h"

#include <memory>

namespace keyfort {

class BrowserLoginHost;
class EntryLauncher;
class LauncherHost;
class TKeyfortForm;

// The parts of the program's main window: shell dialogs, tools, the launcher
// (feeding through the desktop) and the entry editor. Pass it to the window's
// constructor; each feature adds its line here.
MainWindowParts KeyfortParts(TKeyfortForm& form);

// The main window as the launcher's host.
std::unique_ptr<LauncherHost> LauncherHostFor(TKeyfortForm& form);
// The main window and its launcher as the browser side's host.
std::unique_ptr<BrowserLoginHost> BrowserLoginHostFor(TKeyfortForm& form, EntryLauncher& launcher);
// The window's launcher, or none when it was built without one.
EntryLauncher* LauncherOf(const TKeyfortForm& form);

} // namespace keyfort
