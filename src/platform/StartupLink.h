#pragma once

#include <QString>

namespace keyfort {

// The launcher in the user's autostart folder that starts Keyfort at login.
// Creates (or replaces) it for the program (default: the running one), records
// its path in the options and returns it; empty when no autostart folder exists
// or it cannot be written.
QString CreateStartupLink(const QString& program = {});

// Deletes the recorded launcher and forgets its path; true when a file was deleted.
bool RemoveStartupLink();

} // namespace keyfort
