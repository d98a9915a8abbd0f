#pragma once

namespace keyfort {

class TKeyfortForm;

// Plugs the entry editor into the main window: its commands open it, a click in
// the list loads another entry into it in update mode, and it stores through the
// window's open database.
void PlugEntryEditor(TKeyfortForm& form);

} // namespace keyfort
