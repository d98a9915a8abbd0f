/*
 * Builds the main window's optional parts and the adapters through which those parts reach the
 * window. Three private classes each implement one host interface by forwarding to TKeyfortForm,
 * its launcher or its database commands. KeyfortParts creates the shell dialogs, tools, launcher
 * and entry editor, and ties the browser logins to the launcher. On Wayland it also posts a
 * standing notice to the status bar. The parts are built while the form is still being
 * constructed, after its lists and menus exist, because the hosts reach into them.
 */
#include "gui/app/FeatureWiring.h"

#include "gui/app/DlgAbout.h"
#include "gui/app/DlgWelcome.h"
#include "gui/app/EntryEditorFeature.h"
#include "gui/app/KeyfortForm.h"
#include "gui/app/ToolCommands.h"
#include "gui/app/TrayIcon.h"
#include "gui/browser/BrowserLoginHost.h"
#include "gui/browser/BrowserLogins.h"
#include "gui/launch/EntryLauncher.h"
#include "platform/DesktopSession.h"

#include <QStatusBar>

namespace keyfort {

namespace {

// The launcher's view of the form: each call is forwarded to the form unchanged.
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
        // The status line while the window shows, else the tray's message.
        if (m_form.Tray() && m_form.Tray()->Visible() && !m_form.isVisible())
            m_form.Tray()->ShowMessage(QStringLiteral("Keyfort"), text);
        else
            m_form.statusBar()->showMessage(text, NoticeMs);
    }

private:
    // How long the status-bar notice stays, in milliseconds (15 s).
    static constexpr int NoticeMs = 15000;
    TKeyfortForm& m_form;
};

// For the browser side, combines the form's lock state with the launcher's armed entry and
// credential feed.
class KeyfortBrowserHost final : public BrowserLoginHost
{
public:
    KeyfortBrowserHost(TKeyfortForm& form, EntryLauncher& launcher) : m_form(form), m_launcher(launcher) {}

    // An unlocked flag alone is not enough: with no database open, this never reports unlocked.
    bool Unlocked() const override { return m_form.IsDatabaseOpen() && m_form.Unlocked(); }
    std::optional<QString> ArmedWebAddress() const override { return m_launcher.ArmedWebAddress(); }
    bool FeedBusy() const override { return m_launcher.FeedBusy(); }
    CredentialGroup TakeNextGroup() override { return m_launcher.TakeNextGroup(); }
    TNewEntryForm* LearningEditor() const override { return m_launcher.LearningEditor(); }
    void SetServedBrowsers(const QList<qint64>& pids) override { m_launcher.SetServedBrowsers(pids); }

private:
    TKeyfortForm& m_form;
    EntryLauncher& m_launcher;
};

// Shows the welcome and about dialogs on behalf of the database commands' window.
class KeyfortShell final : public ShellDialogs
{
public:
    explicit KeyfortShell(DatabaseCommands& database) : m_database(database) {}

    bool ShowWelcome() override { return ShowWelcomeDialog(m_database); }
    void ShowAbout() override { About1Click(m_database.Window()); }
    // Covers only these two dialogs; the form's NoDialogOpen adds modal widgets, popups and the
    // editor.
    bool AnyDialogOpen() const override { return WelcomeDialogOpen() || AboutDialogOpen(); }

private:
    DatabaseCommands& m_database;
};

} // namespace

std::unique_ptr<LauncherHost> LauncherHostFor(TKeyfortForm& form)
{
    return std::make_unique<KeyfortLauncherHost>(form);
}

std::unique_ptr<BrowserLoginHost> BrowserLoginHostFor(TKeyfortForm& form, EntryLauncher& launcher)
{
    return std::make_unique<KeyfortBrowserHost>(form, launcher);
}

MainWindowParts KeyfortParts(TKeyfortForm& form)
{
    MainWindowParts parts;
    parts.shell = std::make_unique<KeyfortShell>(form.Commands());
    parts.tools = MakeToolCommands(form.Commands());
    // The launcher is made first so the editor and the browser logins can be given its pointer;
    // ownership moves into the parts only at the end.
    auto launcher = std::make_unique<EntryLauncher>(LauncherHostFor(form));
    // The stay-on-top callback captures the form by reference, so the form must outlive the editor
    // that holds it.
    parts.editor = MakeEntryEditor(
        form.Commands(), form.List(), [&form] { form.ApplyStayOnTop(); }, launcher.get());
    // Web logins through the browser's extension, for as long as the launcher lives.
    new BrowserLogins(BrowserLoginHostFor(form, *launcher), launcher.get());
    // Shown without a timeout, so the message stays until something else is written to the status
    // bar; the tooltip carries the longer explanation.
    if (IsWaylandSession()) {
        // Said once, in the window: what the desktop does not let the program do.
        form.statusBar()->showMessage(QStringLiteral("Wayland: credentials are typed only into X11 programs; "
                                                     "web logins work through the browser extension."));
        form.statusBar()->setToolTip(QStringLiteral(
            "On a Wayland desktop Keyfort cannot see clicks in, nor type into, native Wayland "
            "windows (most browsers and the desktop's own programs). Programs that run through "
            "XWayland are filled as on X11; web pages are filled by Keyfort's browser extension."));
    }
    // Only ownership moves here; the pointers handed out above still point at the same launcher.
    parts.launcher = std::move(launcher);
    return parts;
}

EntryLauncher* LauncherOf(const TKeyfortForm& form)
{
    // Null when the form has no launcher, or when its launcher is not an EntryLauncher.
    return dynamic_cast<EntryLauncher*>(form.Launcher());
}

} // namespace keyfort
