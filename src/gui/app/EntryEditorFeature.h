#pragma once

#include "gui/app/MainWindowParts.h"

#include <functional>
#include <memory>

namespace keyfort {

class DatabaseCommands;
class EntryLauncher;
class EntrySelection;

// The entry editor as a part of the main window: its commands open it, a click
// in the list loads another entry into it in update mode, and it stores through
// the open database of the database commands, whose window owns it. After a
// store the selection shows the stored entry; applyStayOnTop gives the window
// its stay-on-top option back. With a launcher, the engine reads the editor's
// rows while it is open.
std::unique_ptr<EntryEditorService> MakeEntryEditor(DatabaseCommands& database, EntrySelection& selection,
                                                    std::function<void()> applyStayOnTop,
                                                    EntryLauncher* launcher);

} // namespace keyfort
