#pragma once

#include "gui/launch/DlgNewEntry.h"

#include <QApplication>

namespace keyfort::test {

// The entry editor open now (from its creation until it is destroyed), found
// among the application's windows as the user would find it; none when closed.
inline TNewEntryForm* OpenEntryEditor()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* editor = qobject_cast<TNewEntryForm*>(window))
            return editor;
    }
    return nullptr;
}

} // namespace keyfort::test
