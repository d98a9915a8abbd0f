#pragma once

namespace keyfort {

// How the entry editor is opened: a new entry, a new entry learnt from the
// program the user logs in to, or the selected entry to change.
enum class EntryEditorMode
{
    New,
    Learn,
    Update
};

} // namespace keyfort
