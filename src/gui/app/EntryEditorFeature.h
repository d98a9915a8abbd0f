#pragma once

#include "gui/app/MainWindowParts.h"

#include <memory>

namespace keyfort {

class EntryLauncher;
class TKeyfortForm;

// The entry editor as a part of the main window: its commands open it, a click
// in the list loads another entry into it in update mode, and it stores through
// the window's open database. With a launcher, the engine reads the editor's rows
// while it is open.
std::unique_ptr<EntryEditorService> MakeEntryEditor(TKeyfortForm& form, EntryLauncher* launcher);

} // namespace keyfort
