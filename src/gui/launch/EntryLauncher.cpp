#include "gui/launch/EntryLauncher.h"

#include "core/common/DebugTrace.h"
#include "core/common/Utils.h"
#include "core/launch/KeyfortUtils.h"
#include "gui/common/QMsgBox.h"
#include "gui/launch/DlgNewEntry.h"
#include "platform/BrowserInfo.h"
#include "platform/DesktopFeedTarget.h"
#include "platform/DesktopWindows.h"
#include "platform/Exec.h"
#include "platform/InputMonitor.h"
#include "platform/Options.h"
#include "platform/Process.h"
#include "platform/ProcessTreeWatch.h"
#include "platform/ProgramHandOver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace keyfort {

namespace {

constexpr int WaitBeforeLaunchMs = 100;
constexpr int LaunchedWindowPollMs = 250;
constexpr qint64 LaunchedWindowWaitMs = 60000;
constexpr int AccessibilityTimeoutMs = 300;
// A browser has joined the accessibility bus by then.
constexpr int BrowserStartMs = 20000;

} // namespace

EntryLauncher::EntryLauncher(std::unique_ptr<LauncherHost> host, std::unique_ptr<FeedTarget> target)
    : QObject(host->HostWindow()), m_host(std::move(host)),
      m_target(target ? std::move(target) : std::make_unique<DesktopFeedTarget>()),
      m_engine(std::make_unique<CredentialEngine>(*m_target)), m_period(*m_engine)
{
    setObjectName(QStringLiteral("EntryLauncher"));
    m_resetToZeroTimer = new QTimer(this);
    m_resetToZeroTimer->setObjectName(QStringLiteral("ResetToZeroTimer"));
    m_resetToZeroTimer->setSingleShot(true);
    connect(m_resetToZeroTimer, &QTimer::timeout, this, &EntryLauncher::ResetToZeroTimerTimer);
    m_handOver = new ProgramHandOver(this);
    connect(m_handOver, &ProgramHandOver::HandedOver, this, [this](const QString& program) {
        LaunchTarget target = m_engine->Target();
        target.program = program;
        m_engine->SetTarget(target);
    });
    // The browser window a launch opened: the first new window of the target.
    m_launchedWindowWatch = new QTimer(this);
    m_launchedWindowWatch->setInterval(LaunchedWindowPollMs);
    connect(m_launchedWindowWatch, &QTimer::timeout, this, &EntryLauncher::FindLaunchedWindow);
    m_accessibilityOff = new QTimer(this);
    m_accessibilityOff->setSingleShot(true);
    m_accessibilityOff->setInterval(BrowserStartMs);
    connect(m_accessibilityOff, &QTimer::timeout, this,
            [] { WithdrawAssistiveTechnology(AccessibilityTimeoutMs); });
    m_treeWatch = new ProcessTreeWatch(this);
    connect(m_treeWatch, &ProcessTreeWatch::TreeEnded, this, &EntryLauncher::TargetEnded);
    // A run ended on its worker: the armed mark of the row may have moved.
    // Not once the window is being destroyed: the run that ends while it goes
    // must not reach its half-destroyed list.
    connect(
        m_engine.get(), &CredentialEngine::FeedEntryDone, this,
        [this] {
            if (!m_closing)
                m_host->RepaintSelection();
        },
        Qt::QueuedConnection);
    connect(m_engine.get(), &CredentialEngine::FeedRefused, this, &EntryLauncher::ShowNotice,
            Qt::QueuedConnection);
    SetEntryDataSource({});
}

EntryLauncher::~EntryLauncher()
{
    // No report may reach this object once it is gone. The engine, destroyed
    // next, ends a run that is still going before the feed target goes.
    m_closing = true;
    RemoveHooks();
    if (m_accessibilityOff->isActive())
        WithdrawAssistiveTechnology(AccessibilityTimeoutMs);
}

EntryData EntryLauncher::SelectedEntryData() const
{
    // No entry selected: fifteen "D" and empty fields.
    const std::optional<Entry> entry = m_host->SelectedEntry();
    return entry ? EntryDataOf(*entry) : EntryData{};
}

void EntryLauncher::SetEntryDataSource(CredentialEngine::EntryDataSource source)
{
    m_source = source ? std::move(source) : [this] { return SelectedEntryData(); };
    m_engine->SetCallbackWindow(m_source);
}

std::optional<QString> EntryLauncher::ArmedWebAddress() const
{
    if (m_engine->FieldIndex() < 0)
        return std::nullopt;
    QString address;
    if (m_editor) {
        address = m_editor->AddressText().trimmed();
    } else if (const std::optional<Entry> entry = m_host->SelectedEntry()) {
        address = DecodeStoredText(entry->address).trimmed();
    }
    if (!IsWebAddress(address))
        return std::nullopt;
    return address;
}

CredentialGroup EntryLauncher::TakeNextGroup()
{
    CredentialGroup group = PlanCredentialGroup(m_source(), m_engine->FieldIndex(), m_engine->Options());
    m_engine->SetFieldIndex(group.nextFieldIndex);
    m_period.Restart();
    AfterEngineActed();
    m_host->RepaintSelection();
    return group;
}

TNewEntryForm* EntryLauncher::LearningEditor() const
{
    return m_editor && m_editor->EditorMode() == EntryEditorMode::Learn ? m_editor.data() : nullptr;
}

bool EntryLauncher::ServedBrowserHas(bool cursor) const
{
    for (const qint64 pid : m_servedBrowsers) {
        LaunchTarget browser;
        browser.pid = pid;
        if (cursor ? m_target->IsCursorOverTarget(browser) : m_target->IsFocusInTarget(browser))
            return true;
    }
    return false;
}

void EntryLauncher::LB1DblClick()
{
    // The wait below handles events; a second double click inside it must not
    // start a second launch.
    if (m_launching)
        return;
    m_launching = true;
    try {
        ArmEntry();
        m_host->RepaintSelection();
        Delay(WaitBeforeLaunchMs);
        LaunchEntry();
    } catch (const std::exception&) {
        TraceException("LB1DblClick");
    }
    m_launching = false;
}

void EntryLauncher::LaunchEntry()
{
    m_host->RestartMinimizeTimer();
    const std::optional<Entry> entry = m_host->SelectedEntry();
    QString address = entry ? DecodeStoredText(entry->address) : QString();
    QString browser = entry ? DecodeStoredText(entry->browser) : QString();
    if (m_edited) {
        const EditedTarget edited = m_edited();
        if (edited.active) {
            address = edited.address;
            browser = edited.browser;
        }
    }
    OpenBrowserUi ui;
    ui.confirmDefault = [](const QString& question) { return ConfirmDefaultYes(0, question); };
    ui.showError = [](const QString& message) { ShowError(0, message); };
    // A browser that Keyfort starts exposes its page address to the
    // accessibility bus when the switch is on as it starts; it is put back
    // once the browser has had time to start.
    const bool mayStartBrowser = IsWebAddress(address.trimmed()) || BrowserIndex(browser) >= 0;
    if (mayStartBrowser) {
        AnnounceAssistiveTechnology(AccessibilityTimeoutMs);
        m_accessibilityOff->start();
    }
    const QList<WindowId> before = TopLevelWindows();
    LaunchTarget launched;
    DoOpenBrowser(address, browser, ui, &launched);
    m_engine->SetTarget(launched);
    m_windowsBefore = QSet<WindowId>(before.cbegin(), before.cend());
    m_launchedWindowAge.start();
    if (launched.browser)
        m_launchedWindowWatch->start();
    else
        m_launchedWindowWatch->stop();
    m_handOver->Watch(launched.pid, launched.program);
    m_treeWatch->Watch(launched.pid, launched.session, launched.startTime);
}

void EntryLauncher::FindLaunchedWindow()
{
    LaunchTarget target = m_engine->Target();
    if (!target.browser || target.launchedWindow || m_launchedWindowAge.elapsed() > LaunchedWindowWaitMs) {
        m_launchedWindowWatch->stop();
        return;
    }
    // The window the launch opened is the new window of the target that
    // takes the focus: a browser also keeps hidden windows of its own.
    const WindowId window = FocusWindow();
    if (window && !m_windowsBefore.contains(window) && IsWindowOfTarget(window, target)) {
        target.launchedWindow = window;
        m_engine->SetTarget(target);
        m_launchedWindowWatch->stop();
    }
}

void EntryLauncher::TargetEnded(qint64 root)
{
    LaunchTarget target = m_engine->Target();
    if (target.pid != root)
        return; // a later launch has its own target
    if (!IsBatchFile(target.program) && FindProcessByExe(target.program, true, true) != 0) {
        // The started copy handed the address or document over to a copy of
        // the same program that ran before (a browser, a single-instance
        // program) and ended: that copy's windows are the target now; the
        // number of the ended process no longer names anything.
        target.pid = 0;
        target.session = 0;
        target.startTime = 0;
        target.runningProgram = true;
        m_engine->SetTarget(target);
        return;
    }
    TraceLine("TARGET ENDED");
    m_engine->SetTarget(LaunchTarget{});
    DisarmEntry();
    m_host->RequestRedrawSelection();
    m_host->RepaintSelection();
    ShowNotice(QStringLiteral("Nothing to fill in: the program the entry started has ended."));
}

void EntryLauncher::ShowNotice(const QString& text)
{
    m_lastNotice = text;
    if (!m_closing)
        m_host->ShowLaunchNotice(text);
}

bool EntryLauncher::IsAtGroupStart()
{
    return m_engine->IsAtGroupStart();
}

void EntryLauncher::ArmEntry()
{
    m_period.SetPeriodSeconds(GetEntryIsActiveFor());
    m_period.ArmEntry();
    m_resetToZeroTimer->start(m_period.MillisecondsLeft());
}

void EntryLauncher::DisarmEntry()
{
    m_period.DisarmEntry();
    m_resetToZeroTimer->stop();
}

void EntryLauncher::RestartActivePeriod()
{
    // After the options dialog: the period may have a new length.
    m_period.SetPeriodSeconds(GetEntryIsActiveFor());
    m_period.Restart();
    m_resetToZeroTimer->start(m_period.MillisecondsLeft());
}

void EntryLauncher::ResetToZeroTimerTimer()
{
    if (m_period.Expire()) {
        m_host->RequestRedrawSelection();
        m_host->RepaintSelection();
    } else if (m_period.IsActive()) {
        m_resetToZeroTimer->start(m_period.MillisecondsLeft());
    }
}

void EntryLauncher::SetCredentialOptions()
{
    CredentialOptions options;
    options.addEnter = GetAddAutomaticEnter();
    options.useContextMenu = GetUseContextMenu();
    options.useDblClick = GetUseDblClick();
    options.beepIsOn = GetBeepIsOn();
    options.enterCredentialsUsing = GetEnterCredentialsUsing();
    m_engine->SetCredentialOptions(options);
    m_period.SetPeriodSeconds(GetEntryIsActiveFor());
}

void EntryLauncher::InstallHooks()
{
    m_editor = nullptr;
    SetEntryDataSource({});
    m_engine->SetLearnClickHandler({});
    m_engine->SetLearnedKeyHandler({});
    keyfort::InstallHooks(this, HookMouse, m_host->HostWindow()->winId());
}

void EntryLauncher::InstallEditorHooks(QWidget* editor, bool keyboard)
{
    QPointer<TNewEntryForm> form = qobject_cast<TNewEntryForm*>(editor);
    if (!form)
        return;
    m_editor = form;
    SetEntryDataSource([form] {
        // The editor closed while a run was asking: no entry.
        return form ? EntryDataOf(form->EditedEntry()) : EntryData{};
    });
    // A launch while the editor is open in update mode tries what it shows.
    m_edited = [form] {
        EditedTarget edited;
        if (form && form->EditorMode() == EntryEditorMode::Update) {
            edited.active = true;
            edited.address = form->AddressText();
            edited.browser = form->BrowserText();
        }
        return edited;
    };
    // Clicks and keys in other programs go to the editor's learning.
    m_engine->SetLearnClickHandler([form] {
        if (form)
            form->LearnClick();
    });
    m_engine->SetLearnedKeyHandler([form](const KbdHookRecord& record) {
        if (!form)
            return;
        if (IsLearnedPasteKey(record))
            form->LearnPaste(QGuiApplication::clipboard()->text()); // what the page received
        else if (const char32_t ch = TranslateLearnedKey(record))
            form->LearnKey(ch);
    });
    keyfort::InstallHooks(this, keyboard ? HookMouse | HookKeyboard : HookMouse, editor->winId());
}

void EntryLauncher::RemoveHooks()
{
    keyfort::RemoveHooks();
    m_engine->SetLearnClickHandler({});
    m_engine->SetLearnedKeyHandler({});
}

void EntryLauncher::AfterEngineActed()
{
    // The period counts again from this use.
    m_resetToZeroTimer->start(m_period.MillisecondsLeft());
    m_host->RequestRedrawSelection();
}

void EntryLauncher::customEvent(QEvent* event)
{
    // The browser's extension fills and learns in the windows it serves; the
    // reports of those windows would type or learn everything a second time.
    if (event->type() == HookReportEvent::MouseType) {
        if (!m_servedBrowsers.isEmpty() && ServedBrowserHas(true))
            return;
        if (m_period.HandleMouseHookMessage(static_cast<HookReportEvent*>(event)->message()))
            AfterEngineActed();
    } else if (event->type() == HookReportEvent::KeyType) {
        const auto* report = static_cast<HookReportEvent*>(event);
        if (!m_servedBrowsers.isEmpty() && ServedBrowserHas(false))
            return;
        if (m_period.HandleKbdHookMessage(report->message(), report->record()))
            AfterEngineActed();
    }
}

} // namespace keyfort
