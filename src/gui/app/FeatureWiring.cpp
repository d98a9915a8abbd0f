#include "gui/app/FeatureWiring.h"

#include "gui/app/DlgAbout.h"
#include "gui/app/DlgWelcome.h"
#include "gui/app/EntryEditorFeature.h"
#include "gui/app/KeyfortForm.h"
#include "gui/app/ToolCommands.h"
#include "gui/launch/EntryLauncher.h"
#include "gui/tools/DlgGeneratePass.h"

namespace keyfort {

namespace {

class KeyfortLauncherHost final : public LauncherHost
{
public:
    explicit KeyfortLauncherHost(TKeyfortForm& form) : m_form(form) {}

    QWidget* HostWindow() override { return &m_form; }
    QByteArray CurrentEntryKey() const override { return m_form.CurrentEntryKey(); }
    QByteArray GetEntryAttributes() const override { return m_form.GetEntryAttributes(); }
    QByteArray GetEntryFields() const override { return m_form.GetEntryFields(); }
    QByteArray GetEntryURL() const override { return m_form.GetEntryURL(); }
    QByteArray GetEntryBrowser() const override { return m_form.GetEntryBrowser(); }
    void RequestRedrawSelection() override { m_form.RequestRedrawSelection(); }
    void RepaintSelection() override { m_form.RepaintSelection(); }
    void RestartMinimizeTimer() override { m_form.RestartMinimizeTimer(); }

private:
    TKeyfortForm& m_form;
};

} // namespace

std::unique_ptr<LauncherHost> LauncherHostFor(TKeyfortForm& form)
{
    return std::make_unique<KeyfortLauncherHost>(form);
}

TEntryLauncher& WireLaunching(TKeyfortForm& form, std::unique_ptr<FeedTarget> target)
{
    auto* launcher = new TEntryLauncher(LauncherHostFor(form), std::move(target)); // a child of the form
    form.SetLauncher(launcher);
    TKeyfortFeatures& f = form.Features();
    f.launchEntry = [launcher] { launcher->LB1DblClick(); };
    f.armEntry = [launcher] { launcher->ArmEntry(); };
    f.disarmEntry = [launcher] { launcher->DisarmEntry(); };
    f.isAtGroupStart = [launcher] { return launcher->Engine().IsAtGroupStart(); };
    f.restartActivePeriod = [launcher] { launcher->RestartActivePeriod(); };
    f.installHooks = [launcher] { launcher->InstallHooks(); };
    f.removeHooks = [launcher] { launcher->RemoveHooks(); };
    f.setCredentialOptions = [launcher] { launcher->SetCredentialOptions(); };
    return *launcher;
}

TEntryLauncher* EntryLauncher(const TKeyfortForm& form)
{
    return form.Launcher();
}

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
