#pragma once

#include <memory>

namespace keyfort {

class FeedTarget;
class LauncherHost;
class TEntryLauncher;
class TKeyfortForm;

// Plugs the windows and services built outside the main window into it (entry
// editor, launcher, tools, shell dialogs). Each feature adds its line here.
void WireFeatures(TKeyfortForm& form);

// The main window as the launcher's host.
std::unique_ptr<LauncherHost> LauncherHostFor(TKeyfortForm& form);
// Creates the launcher for the form and plugs it into the form's features.
TEntryLauncher& WireLaunching(TKeyfortForm& form, std::unique_ptr<FeedTarget> target = {});
// The form's launcher, or none before WireLaunching.
TEntryLauncher* EntryLauncher(const TKeyfortForm& form);

} // namespace keyfort
