#include "gui/app/FeatureWiring.h"

#include "gui/app/DlgAbout.h"
#include "gui/app/DlgWelcome.h"
#include "gui/app/EntryEditorFeature.h"
#include "gui/app/KeyfortForm.h"
#include "gui/app/ToolCommands.h"
#include "gui/app/TrayIcon.h"
#include "gui/launch/EntryLauncher.h"

#include <QToolTip>

namespace keyfort {

namespace {

class KeyfortLauncherHost final : public LauncherHost
{
public:
    explicit KeyfortLauncherHost(TKeyfortForm& form) : m_form(form) {}

    QWidget* HostWindow() override { return &m_form; }
    std::optional<Entry> SelectedEntry() const override { return m_form.SelectedEntry(); }
    void RequestRedrawSelection() override { m_form.RequestRedrawSelection(); }
    void RepaintSelection() override { m_form.RepaintSelection(); }
    void RestartMinimizeTimer() override { m_form.RestartMinimizeTimer(); }
    void ShowLaunchNotice(const QString& text) override
    {
        if (m_form.Tray() && m_form.Tray()->Visible() && !m_form.isVisible())
            m_form.Tray()->ShowMessage(QStringLiteral("Keyfort"), text);
        else
            QToolTip::showText(m_form.mapToGlobal(QPoint(m_form.width() / 2, m_form.height() / 2)), text,
                               &m_form, {}, NoticeMs);
    }

private:
    static constexpr int NoticeMs = 8000;
    TKeyfortForm& m_form;
};

class KeyfortShell final : public ShellDialogs
{
public:
    explicit KeyfortShell(TKeyfortForm& form) : m_form(form) {}

    bool ShowWelcome() override { return ShowWelcomeDialog(m_form.Commands()); }
    void ShowAbout() override { About1Click(m_form); }
    bool AnyDialogOpen() const override { return WelcomeDialogOpen() || AboutDialogOpen(); }

private:
    TKeyfortForm& m_form;
};

} // namespace

std::unique_ptr<LauncherHost> LauncherHostFor(TKeyfortForm& form)
{
    return std::make_unique<KeyfortLauncherHost>(form);
}

MainWindowParts KeyfortParts(TKeyfortForm& form)
{
    MainWindowParts parts;
    parts.shell = std::make_unique<KeyfortShell>(form);
    parts.tools = MakeToolCommands(form);
    auto launcher = std::make_unique<EntryLauncher>(LauncherHostFor(form));
    parts.editor = MakeEntryEditor(form, launcher.get());
    parts.launcher = std::move(launcher);
    return parts;
}

EntryLauncher* LauncherOf(const TKeyfortForm& form)
{
    return dynamic_cast<EntryLauncher*>(form.Launcher());
}

} // namespace keyfort
