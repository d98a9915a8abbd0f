#pragma once

namespace keyfort {

class TKeyfortForm;

// Plugs the windows and services built outside the main window into it (entry
// editor, launcher, tools, shell dialogs). Each feature adds its line here.
void WireFeatures(TKeyfortForm& form);

} // namespace keyfort
