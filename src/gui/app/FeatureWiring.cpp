#include "gui/app/FeatureWiring.h"

#include "gui/app/DlgAbout.h"
#include "gui/app/DlgWelcome.h"
#include "gui/app/KeyfortForm.h"
#include "gui/app/ToolCommands.h"
#include "gui/launch/EntryEditorFeature.h"
#include "gui/launch/EntryLauncher.h"
#include "gui/tools/DlgGeneratePass.h"

namespace keyfort {

void WireFeatures(TKeyfortForm& form)
{
    TKeyfortFeatures& f = form.Features();
    TKeyfortForm* window = &form;
    f.showWelcomeDialog = [window] { return ShowWelcomeDialog(window->Commands()); };
    f.showAboutDialog = [window] { About1Click(*window); };
    f.anyDialogOpen = [] { return WelcomeDialogOpen() || AboutDialogOpen(); };
    WireToolCommands(form);
    WireLaunching(form);
    PlugEntryEditor(form);
    // The generator from the menus serves for its clipboard copy; the text is not used.
    f.generatePassword = [window] {
        window->StopMinimizeTimer();
        GeneratePasswordDialog(window);
        window->RestartMinimizeTimer();
    };
}

} // namespace keyfort
