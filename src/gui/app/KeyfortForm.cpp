/*
 * Builds and runs the main window: the group selector and entry list, the search panel, the menus,
 * the tray, and the timers that poll hover and command state. The parts made by the factory (shell
 * dialogs, tools, launcher, editor) are checked before each use, so a window built without one
 * keeps its commands off. Start places the window and then opens the database, shows the welcome
 * dialog, or starts in the tray. Hiding to the tray clears the clipboard, removes the launcher's
 * hooks and tells the lock controller. Each restore goes through UnlockAndShow, which asks for the
 * password as the lock rules require before the list shows. EnableDisable runs every 200 ms and
 * before menus open, deriving each action's state from the database, the editor and the parts
 * present.
 */
#include "gui/app/KeyfortForm.h"

#include "core/common/DebugTrace.h"
#include "core/common/SteadyClock.h"
#include "core/common/Utils.h"
#include "core/common/VerInfo.h"
#include "core/database/DatabaseSession.h"
#include "gui/app/EntryCommands.h"
#include "gui/app/ImportCommand.h"
#include "gui/app/LockedHint.h"
#include "gui/app/TrayIcon.h"
#include "gui/app/TrayLockController.h"
#include "gui/common/FormPlacement.h"
#include "gui/help/HelpMenu.h"
#include "platform/AppReg.h"
#include "platform/DesktopWindows.h"
#include "platform/Options.h"
#include "platform/ProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace keyfort {

namespace {

// "Keyfort - <version>" with "-" turned into the bullet and the periods removed.
QString CaptionFromVersion(const QString& version)
{
    // Every hyphen becomes a bullet, including the one after the name. Version "1.2-3" gives
    // "Keyfort • 1.2•3", and with the periods removed, "Keyfort • 12•3".
    QString caption = QStringLiteral("Keyfort - ") + version;
    caption.replace(QLatin1Char('-'), QChar(0x2022));
    caption.remove(QLatin1Char('.'));
    return caption;
}

QIcon ProgramIcon()
{
    // Loaded from the Qt resources each time it is asked for.
    return QIcon(QStringLiteral(":/icons/keyfort.svg"));
}

} // namespace

QString TKeyfortForm::DisplayText(const QByteArray& stored)
{
    return DecodeStoredText(stored);
}

// m_commands is created in the initializer list, before CreateComponents: the lists' callbacks and
// the file menu's commands reach the database through it.
TKeyfortForm::TKeyfortForm(const MainWindowPartsFactory& makeParts, QWidget* parent)
    : QMainWindow(parent), m_commands(std::make_unique<DatabaseCommands>(*this))
{
    setObjectName(QStringLiteral("KeyfortForm"));
    setWindowIcon(ProgramIcon());
    // The hints allow title, system menu, minimize and close, with no maximize. EnableDisable
    // later turns the minimize hint on and off with the database.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    CreateComponents();
    CreateMenus();
    UpdateCaption();
    // Without a factory, every part stays null and its commands stay disabled.
    if (makeParts)
        m_parts = makeParts(*this);
    // Gets the editor and launcher as raw pointers, which may be null. Both are owned by m_parts,
    // a member of the form.
    m_entryCommands =
        std::make_unique<EntryCommands>(*m_commands, *m_list, m_parts.editor.get(), m_parts.launcher.get());
    // The end of the desktop session runs the close query: the placement is saved,
    // and the end is refused while the entry editor is open.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        try {
            SaveFormPlacement(AppRegistry(), this);
        } catch (const std::exception&) {
            TraceException("FormCloseQuery");
        }
        // Only a session manager that allows interaction may be cancelled, so an open editor
        // blocks the session's end only then.
        if (EditorOpen() && manager.allowsInteraction())
            manager.cancel();
    });
}

TKeyfortForm::~TKeyfortForm()
{
    // The timers and the minimize timer are stopped first, so none of them fires into a window
    // that is being destroyed.
    m_lbTimer->stop();
    m_enableDisableTimer->stop();
    m_lock->StopMinimizeTimer();
}

void TKeyfortForm::CreateComponents()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel2"));
    setCentralWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(3);

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    auto* image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(ProgramIcon().pixmap(25, 25));
    image->setFixedSize(25, 25);
    top->addWidget(image);
    // Both lists read the open database through the commands, which replace it
    // when another file opens.
    m_list = new EntryList(
        panel, [this]() -> const DatabaseSession* { return Session(); }, [this] { return IsAtGroupStart(); });
    // The selector and list widgets are kept as fields so EnableDisable can enable them and
    // recolor the list directly.
    m_cb1 = m_list->GroupSelector();
    m_lb1 = m_list->List();
    top->addWidget(m_cb1, 1);
    layout->addLayout(top);

    layout->addWidget(m_lb1, 1);
    // The panel sits in the same layout as the list; OpenSearch hides the list while the panel
    // shows.
    m_search = new EntrySearchPanel(*this, panel);
    layout->addWidget(m_search, 1);
    // The hint is placed on the list and calls UnlockAgain through its callback.
    m_lockedHint = new LockedHint(m_lb1, [this] { UnlockAgain(); });
    m_learnNew = new QPushButton(QStringLiteral("Learn New Entry..."), panel);
    m_learnNew->setObjectName(QStringLiteral("LearnNewBitBtn"));
    QFont bold = m_learnNew->font();
    bold.setBold(true);
    m_learnNew->setFont(bold);
    m_learnNew->setIcon(ProgramIcon());
    m_learnNew->setMinimumHeight(25);
    connect(m_learnNew, &QPushButton::clicked, this, &TKeyfortForm::LearnNewEntry1Click);
    layout->addWidget(m_learnNew);

    m_richEdit1 = new QTextEdit(panel);
    m_richEdit1->setObjectName(QStringLiteral("RichEdit1"));
    m_richEdit1->hide();

    connect(m_list, &EntryList::groupPicked, this, &TKeyfortForm::CB1Click);
    connect(m_list, &EntryList::rowSelected, this, &TKeyfortForm::LB1Click);
    connect(m_list, &EntryList::rowPressed, this, &TKeyfortForm::LB1MouseDown);
    connect(m_list, &EntryList::launchRequested, this, &TKeyfortForm::LB1DblClick);
    // Enabling is refreshed and the move submenu refilled before the popup opens at the requested
    // point.
    connect(m_list, &EntryList::contextMenuRequested, this, [this](const QPoint& at) {
        ItemPopupMenuPopup();
        m_actions.itemPopup->exec(at);
    });

    m_lbTimer = new QTimer(this);
    m_lbTimer->setObjectName(QStringLiteral("LBTimer"));
    // Every 100 ms the list's hover state is polled, which drives the row buttons' highlight.
    m_lbTimer->setInterval(100);
    connect(m_lbTimer, &QTimer::timeout, this, &TKeyfortForm::LBTimerTimer);
    m_lbTimer->start();

    m_enableDisableTimer = new QTimer(this);
    m_enableDisableTimer->setObjectName(QStringLiteral("EnableDisableTimer"));
    // Every 200 ms the enabling of the commands is worked out again.
    m_enableDisableTimer->setInterval(200);
    connect(m_enableDisableTimer, &QTimer::timeout, this, &TKeyfortForm::EnableDisableTimerTimer);
    m_enableDisableTimer->start();

    m_lock = new TrayLockController(this);
    connect(m_lock, &TrayLockController::minimizeDue, this, &TKeyfortForm::MinimizeToTrayTimerTimer);

    setMinimumSize(220, 200);
    // Width is bounded by 220 and 340; PlaceInitially's requested width follows these limits.
    setMaximumWidth(340);
}

void TKeyfortForm::CreateMenus()
{
    m_actions = CreateMainWindowMenus(this);
    const MainWindowActions& a = m_actions;
    // File and Group only restart nothing: AnyMenuClick runs before they open, while Entry and
    // Help rebuild their own contents.
    connect(a.file, &QMenu::aboutToShow, this, &TKeyfortForm::AnyMenuClick);
    connect(a.group, &QMenu::aboutToShow, this, &TKeyfortForm::AnyMenuClick);
    connect(a.entry, &QMenu::aboutToShow, this, &TKeyfortForm::EntryMenu1Click);
    connect(a.help, &QMenu::aboutToShow, this, &TKeyfortForm::Help1Click);

    using Command = void (TKeyfortForm::*)();
    // Each action is paired with a member slot. Menu bar, tray and popup variants of one command
    // share the same slot.
    const std::pair<QAction*, Command> commands[] = {
        {a.generatePassword, &TKeyfortForm::GeneratePassword1Click},
        {a.generatePasswordTray, &TKeyfortForm::GeneratePassword1Click},
        {a.options, &TKeyfortForm::OptionsDialog1Click},
        {a.optionsTray, &TKeyfortForm::OptionsDialog1Click},
        {a.synchronize, &TKeyfortForm::Synchronize1Click},
        {a.importFile, &TKeyfortForm::Import1Click},
        {a.find, &TKeyfortForm::OpenSearch},
        {a.newGroup, &TKeyfortForm::NewGroup1Click},
        {a.deleteGroup, &TKeyfortForm::DeleteGroup1Click},
        {a.renameGroup, &TKeyfortForm::RenameGroup1Click},
        {a.newEntry, &TKeyfortForm::NewEntry1Click},
        {a.newEntryPopup, &TKeyfortForm::NewEntry1Click},
        {a.learnNewEntry, &TKeyfortForm::LearnNewEntry1Click},
        {a.learnNewEntryTray, &TKeyfortForm::LearnNewEntry1Click},
        {a.updateEntry, &TKeyfortForm::UpdateEntry1Click},
        {a.updateEntryPopup, &TKeyfortForm::UpdateEntry1Click},
        {a.deleteEntry, &TKeyfortForm::DeleteEntry1Click},
        {a.deleteEntryPopup, &TKeyfortForm::DeleteEntry1Click},
        {a.renameEntry, &TKeyfortForm::RenameEntry1Click},
        {a.renameEntryPopup, &TKeyfortForm::RenameEntry1Click},
        {a.manual, &TKeyfortForm::KeyfortManual1Click},
        {a.homePage, &TKeyfortForm::Keyfortwebsite1Click},
        {a.about, &TKeyfortForm::About1Click},
        {a.aboutTray, &TKeyfortForm::About1Click},
        {a.go, &TKeyfortForm::LB1DblClick},
        {a.goKey, &TKeyfortForm::LB1DblClick},
        {a.restore, &TKeyfortForm::RestoreFromTray},
        {a.minimize, &TKeyfortForm::MinimizeToTray},
    };
    for (const auto& [action, command] : commands)
        connect(action, &QAction::triggered, this, command);
    // Exit goes through close(), so closeEvent can still refuse it while the editor is open.
    for (QAction* exit : {a.exit, a.exitTray})
        connect(exit, &QAction::triggered, this, &QWidget::close);

    using FileCommand = void (DatabaseCommands::*)();
    const std::pair<QAction*, FileCommand> fileCommands[] = {
        {a.newDataFile, &DatabaseCommands::NewDataFile1Click},
        {a.newDataFileTray, &DatabaseCommands::NewDataFile1Click},
        {a.openDataFile, &DatabaseCommands::OpenDataFile1Click},
        {a.openDataFileTray, &DatabaseCommands::OpenDataFile1Click},
        {a.saveDataFileAs, &DatabaseCommands::SaveDataFileAs1Click},
        {a.backupDataFile, &DatabaseCommands::BackupDataFile1Click},
        {a.setNewPassword, &DatabaseCommands::SetNewPassword1Click},
    };
    for (const auto& [action, command] : fileCommands)
        connect(action, &QAction::triggered, this, [this, command] { (m_commands.get()->*command)(); });

    // Tools the window was built without stay disabled.
    using Tool = void (ToolService::*)();
    const std::pair<QAction*, Tool> tools[] = {
        {a.installationWizard, &ToolService::InstallationWizard},
        {a.exportToTxtFile, &ToolService::ExportToTxtFile},
        {a.exportToCsvFile, &ToolService::ExportToCsvFile},
        {a.print, &ToolService::PrintDatabase},
    };
    for (const auto& [action, tool] : tools)
        connect(action, &QAction::triggered, this, [this, tool] {
            // Checked on each trigger, so a window without tools ignores these actions even if
            // they were somehow enabled.
            if (m_parts.tools)
                (m_parts.tools.get()->*tool)();
        });
}

// ---------------------------------------------------------------- start and stop

void TKeyfortForm::PlaceInitially()
{
    // With no primary screen, the window keeps the size and place Qt gives it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    // Width 212 bounded by the minimum 220 and maximum 340 gives 220; height is 300.
    resize(qBound(minimumWidth(), 212, maximumWidth()), 300);
    // The frame is not known before the window is mapped; keep its size in mind.
    const QRect frame = frameGeometry();
    // Clamped at 0 in case the frame is reported smaller than the client area.
    const int extraW = qMax(0, frame.width() - width());
    const int extraH = qMax(0, frame.height() - height());
    // Bottom-right of the work area: with a work area ending at x 1919 and no frame, the left edge
    // is 1920 − 220 = 1700.
    move(work.right() + 1 - width() - extraW, work.bottom() + 1 - height() - extraH);
    KeepInsideWhenFramed(this);
}

bool TKeyfortForm::Start(const QStringList& arguments)
{
    TraceLine("");
    PlaceInitially();
    // A saved placement, if there is one, replaces the default just computed.
    RestoreFormPlacement(AppRegistry(), this, true);
    if (m_parts.launcher)
        m_parts.launcher->SetCredentialOptions();
    UpdateCaption();
    // The tray icon is made here rather than in the constructor, and closeEvent deletes it.
    m_tray = TrayIconAdd(this, ProgramIcon(), QStringLiteral(" Keyfort "));
    connect(m_tray.get(), &TrayIcon::leftClicked, this, &TKeyfortForm::ToggleTray);
    connect(m_tray.get(), &TrayIcon::rightClicked, this, [this] {
        EnableDisable();
        PopupAtCursor(m_actions.trayPopup);
    });

    // A first argument naming an existing file becomes the database file, as an absolute path.
    if (!arguments.isEmpty() && QFileInfo(arguments.first()).isFile())
        keyfort::SetDatabaseFileName(QFileInfo(arguments.first()).absoluteFilePath());

    const QString file = DatabaseFileName();
    // A database file that does not exist counts as a first run, and true is returned without
    // opening anything.
    if (!QFileInfo::exists(file)) {
        // First run: the welcome dialog comes before the window.
        if (m_parts.shell)
            m_parts.shell->ShowWelcome();
        show();
        EnableDisable();
        return true;
    }
    // Both options must be set to start hidden. The database stays closed and false is returned.
    if (GetStartMinimized() && GetStartOnWindowsStartup()) {
        // Only the tray icon (or the task bar without a tray); the database opens at
        // the first restore. Nothing of ours can be on the clipboard yet: leave it.
        m_minimizeHandled = true;
        m_lock->WentOutOfSight();
        if (m_parts.launcher)
            m_parts.launcher->RemoveHooks();
        // With no tray, the window is shown minimized so the task bar can restore it.
        if (!TrayIcon::Available())
            showMinimized();
        EnableDisable();
        return false;
    }
    // Opens the configured file before showing; the return value of Start is true whether or not
    // the open succeeded.
    OpenDatabase(file);
    show();
    EnableDisable();
    return true;
}

void TKeyfortForm::closeEvent(QCloseEvent* event)
{
    // A failure while saving the placement is traced and never blocks the close.
    bool allow = true;
    try {
        SaveFormPlacement(AppRegistry(), this);
        allow = !EditorOpen();
    } catch (const std::exception&) {
        TraceException("FormCloseQuery");
        allow = true;
    }
    if (!allow) {
        event->ignore();
        return;
    }
    // Hooks are removed and the tray icon deleted only once the close is accepted.
    if (m_parts.launcher)
        m_parts.launcher->RemoveHooks();
    TrayIconDelete(m_tray);
    event->accept();
    // Sent last, after the event is accepted, so receivers see a window that is closing.
    Q_EMIT closed();
}

void TKeyfortForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Each show applies the stay-on-top option again, installs the launcher's hooks and disarms
    // any entry armed before.
    ApplyStayOnTop();
    if (m_parts.launcher)
        m_parts.launcher->InstallHooks();
    if (m_parts.launcher)
        m_parts.launcher->DisarmEntry();
}

void TKeyfortForm::UpdateCaption()
{
    setWindowTitle(CaptionFromVersion(GetFileVersionText()));
}

void TKeyfortForm::SetWindowFlagLive(Qt::WindowType flag, bool on)
{
    // A no-op when the flag already has the wanted state, so EnableDisable can call this on every
    // tick without touching the window.
    const Qt::WindowFlags flags = on ? (windowFlags() | flag) : (windowFlags() & ~flag);
    if (flags == windowFlags())
        return;
    // Changing the flags of a shown window through QWidget would unmap it; the
    // platform window takes them while mapped.
    overrideWindowFlags(flags);
    // Before the first show there is no platform window; overrideWindowFlags alone then records
    // the flags.
    if (QWindow* handle = windowHandle())
        handle->setFlags(flags);
}

void TKeyfortForm::ApplyStayOnTop()
{
    // Read before SetWindowFlagLive changes the flag, so the window manager is asked again only on
    // an actual change.
    const bool changed = windowFlags().testFlag(Qt::WindowStaysOnTopHint) != GetStayOnTop();
    SetWindowFlagLive(Qt::WindowStaysOnTopHint, GetStayOnTop());
    if (changed)
        ReassertStayOnTop();
}

void TKeyfortForm::ReassertStayOnTop()
{
    // A window manager reads the band a window asks for when it maps the window;
    // after a hide to the tray (or a change while shown) it must be asked again.
    // The platform window's id: the widget's own may name a window since replaced.
    if (QWindow* handle = windowHandle(); handle && handle->isExposed())
        SetWindowAbove(WindowId(handle->winId()), windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// ---------------------------------------------------------------- database

// ---------------------------------------------------------------- groups and entries

std::optional<Entry> TKeyfortForm::SelectedEntry() const
{
    // Without a session or a selected row there is no entry; otherwise the entry is read from the
    // session by group and name.
    const QByteArray entry = CurrentEntryKey();
    if (!Session() || entry.isEmpty())
        return std::nullopt;
    return Session()->ReadEntry(CurrentGroupKey(), entry);
}

void TKeyfortForm::SaveGroups()
{
    // Writes the groups to the session in the order the selector lists them.
    if (Session())
        Session()->SetGroups(m_list->GroupKeys());
}

void TKeyfortForm::CB1Click()
{
    FillEntries();
    // "_DefaultTab" holds the last group picked. Each group's own name is the key for its last
    // selected entry.
    WriteDatabaseMemory(QStringLiteral("_DefaultTab"), CurrentGroup());
    const QString remembered = ReadDatabaseMemory(CurrentGroup(), QString());
    // With nothing remembered, an empty name is passed and the selection stays as FillEntries left
    // it.
    SelectEntry(remembered);
    // Run even when nothing was remembered, so the editor and the launcher follow the newly picked
    // group.
    LB1Click();
}

void TKeyfortForm::LB1Click()
{
    // While the editor updates an entry, a row click loads that row into it; the selection is
    // remembered only outside update mode.
    if (EditorInUpdateMode()) {
        m_parts.editor->LoadEntry(CurrentGroupKey(), CurrentEntryKey());
    } else {
        WriteDatabaseMemory(CurrentGroup(), CurrentEntry());
    }
    if (m_parts.launcher)
        m_parts.launcher->ArmEntry();
    RestartMinimizeTimer();
    RepaintSelection();
}

void TKeyfortForm::LB1MouseDown(const QPoint& pos)
{
    // A press outside every row does nothing.
    if (!m_list->SelectRowAt(pos))
        return;
    LB1Click();
    // 0 means the press was not on a row button.
    const int button = int(m_list->RowButtonAt(pos));
    if (button == 0)
        return;
    // The second press of a double click on a row button repeats nothing.
    const int row = m_list->CurrentEntryRow();
    // Same button, same row, within the double-click interval: two presses 150 ms apart on GO,
    // with a 400 ms interval, launch once.
    const bool repeat = button == m_lastRowButton && row == m_lastRowButtonRow &&
                        m_lastRowButtonPress.isValid() &&
                        m_lastRowButtonPress.elapsed() < QApplication::doubleClickInterval();
    m_lastRowButton = button;
    m_lastRowButtonRow = row;
    m_lastRowButtonPress.start();
    if (repeat)
        return;
    // The edit button opens the editor; GO launches as a double click does.
    if (button == int(EntryList::RowButton::Edit))
        UpdateEntry1Click();
    else
        LB1DblClick();
}

void TKeyfortForm::LB1DblClick()
{
    // With no selected row or no launcher, a double click or GO does nothing.
    if (CurrentEntryKey().isEmpty() || !m_parts.launcher)
        return;
    m_parts.launcher->LaunchSelected();
    RestartMinimizeTimer();
}

void TKeyfortForm::OpenSearch()
{
    // Search needs an open, unlocked database and no editor. The list is hidden while the panel
    // shows, and the host's SearchClosed brings it back.
    if (!IsDatabaseOpen() || !Unlocked() || EditorOpen())
        return;
    m_lb1->hide();
    m_search->Open();
}

void TKeyfortForm::ShowHit(const EntryHit& hit)
{
    // The hit's stored group name is decoded to the text the selector shows.
    SelectGroup(DisplayText(hit.group));
    // CB1Click refills the list and selects that group's remembered row, which the hit then
    // replaces when its name is found.
    CB1Click();
    if (SelectEntryKey(hit.name))
        LB1Click();
}

void TKeyfortForm::Import1Click()
{
    if (!IsDatabaseOpen() || EditorOpen())
        return;
    // The session source returns null while locked, so the import stops before asking for a file.
    ImportCommand(*this, [this] { return Unlocked() ? Session() : nullptr; }).Run();
}

void TKeyfortForm::LBTimerTimer()
{
    try {
        // Exceptions from hover tracking are dropped so the timer goes on firing.
        m_list->TrackHover();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- enabling rules

void TKeyfortForm::EnableDisableTimerTimer()
{
    // Skips a tick while the previous EnableDisable is still running.
    if (m_enableDisableRunning)
        return;
    m_enableDisableRunning = true;
    try {
        EnableDisable();
    } catch (...) {
    }
    m_enableDisableRunning = false;
}

void TKeyfortForm::EnableDisable()
{
    const bool open = IsDatabaseOpen();
    // An open database removes the locked hint from the list.
    if (open && m_lockedHint && m_lockedHint->Locked())
        m_lockedHint->SetLocked(false);
    const bool editor = EditorOpen();
    const bool updateEditor = EditorInUpdateMode();
    const bool haveEntry = !CurrentEntryKey().isEmpty();

    // No minimize button without a database; changeEvent also undoes a minimize in that state.
    SetWindowFlagLive(Qt::WindowMinimizeButtonHint, open);

    const MainWindowActions& a = m_actions;
    const bool editing = bool(m_parts.editor);
    const bool launching = bool(m_parts.launcher);
    const bool tools = bool(m_parts.tools);
    const bool shell = bool(m_parts.shell);

    // Tray menu: everything off while the entry editor is open.
    for (QAction* action : m_actions.trayPopup->actions())
        action->setEnabled(!editor);
    a.generatePasswordTray->setEnabled(!editor && tools);
    a.aboutTray->setEnabled(!editor && shell);
    a.optionsTray->setEnabled(!editor && tools);
    a.learnNewEntryTray->setEnabled(!editor && open && editing);

    // File, group and entry commands need an open database and a closed editor; New and Open need
    // only the closed editor.
    const bool fileOps = open && !editor;
    a.groupMenu->setEnabled(fileOps);
    a.entryMenu->setEnabled(fileOps);
    a.saveDataFileAs->setEnabled(fileOps);
    a.backupDataFile->setEnabled(fileOps);
    a.setNewPassword->setEnabled(fileOps);
    m_learnNew->setEnabled(fileOps && editing);
    a.newDataFile->setEnabled(!editor);
    a.openDataFile->setEnabled(!editor);

    // Group and entry commands follow their menus (their shortcuts act without opening them).
    a.newGroup->setEnabled(fileOps);
    // Delete and rename of a group need a selected group, that is an index of 0 or more.
    a.deleteGroup->setEnabled(fileOps && m_cb1->currentIndex() >= 0);
    a.renameGroup->setEnabled(fileOps && m_cb1->currentIndex() >= 0);
    for (QAction* action : {a.newEntry, a.learnNewEntry, a.newEntryPopup})
        action->setEnabled(fileOps && editing);
    for (QAction* action : {a.updateEntry, a.updateEntryPopup})
        action->setEnabled(fileOps && haveEntry && editing);
    for (QAction* action : {a.deleteEntry, a.renameEntry, a.moveEntry, a.deleteEntryPopup, a.renameEntryPopup,
                            a.moveEntryPopup})
        action->setEnabled(fileOps && haveEntry);
    // GO needs a selected entry and a launcher but not fileOps, so it stays on while the editor is
    // open.
    a.go->setEnabled(open && haveEntry && launching);

    // Parts the window was built without stay off.
    a.generatePassword->setEnabled(tools);
    a.options->setEnabled(tools);
    a.installationWizard->setEnabled(tools);
    a.synchronize->setEnabled(open && tools);
    a.exportToTxtFile->setEnabled(open && tools);
    a.exportToCsvFile->setEnabled(open && tools);
    a.print->setEnabled(open && tools);
    a.importFile->setEnabled(fileOps);
    // Find also needs the database unlocked. If that stops holding while the panel is open, this
    // tick closes the panel.
    a.find->setEnabled(fileOps && Unlocked());
    if (m_search->IsOpen() && !(fileOps && Unlocked()))
        m_search->Close();
    a.about->setEnabled(shell);

    // With the editor open, the list stays usable only in update mode, where row clicks load the
    // editor.
    const bool listUsable = open && (!editor || updateEditor);
    m_lb1->setEnabled(listUsable);
    m_cb1->setEnabled(listUsable);

    // Runs only when the open state changes: closing clears the lists and greys the list's
    // background, and opening restores the palette's base color.
    if (open != m_listLooksOpen) {
        if (!open)
            ClearGroupsAndEntries();
        QPalette palette = m_lb1->palette();
        palette.setColor(QPalette::Base,
                         open ? QApplication::palette().color(QPalette::Base) : QColor(171, 171, 171));
        m_lb1->setPalette(palette);
        m_lb1->viewport()->update();
        m_listLooksOpen = open;
    }
}

// ---------------------------------------------------------------- menus

void TKeyfortForm::EntryMenu1Click()
{
    EnableDisable();
    // The move submenu is rebuilt each time, from the groups as they are now.
    m_entryCommands->BuildMoveMenu(m_actions.moveEntry1);
    RestartMinimizeTimer();
}

void TKeyfortForm::ItemPopupMenuPopup()
{
    EnableDisable();
    m_entryCommands->BuildMoveMenu(m_actions.moveEntry2);
    RestartMinimizeTimer();
}

void TKeyfortForm::Help1Click()
{
    RestartMinimizeTimer();
    // The tutorial entries are rebuilt on each opening; clear removes the old ones first.
    m_actions.quickStart->clear();
    for (const QString& caption : TutorialCaptions()) {
        QAction* action = m_actions.quickStart->addAction(caption);
        connect(action, &QAction::triggered, this, [caption] { OpenTutorial(caption); });
    }
}

void TKeyfortForm::OptionsDialog1Click()
{
    if (!m_parts.tools)
        return;
    // After the dialog, settings it may have changed are applied: the launcher's active period,
    // stay on top and the credential options.
    m_parts.tools->ShowOptionsDialog();
    if (m_parts.launcher)
        m_parts.launcher->RestartActivePeriod();
    ApplyStayOnTop();
    if (m_parts.launcher)
        m_parts.launcher->SetCredentialOptions();
    RestartMinimizeTimer();
}

// ---------------------------------------------------------------- tray, minimizing, locking

bool TKeyfortForm::NoDialogOpen() const
{
    // Any modal dialog or popup counts, not only the program's own.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    if (EditorOpen())
        return false;
    return !(m_parts.shell && m_parts.shell->AnyDialogOpen());
}

void TKeyfortForm::MinimizeToTrayTimerTimer()
{
    // The minimize timer hides the window only with a database open and no dialog in the way.
    if (!IsMinimized() && NoDialogOpen() && IsDatabaseOpen())
        MinimizeToTray();
}

void TKeyfortForm::ToggleTray()
{
    if (IsMinimized())
        RestoreFromTray();
    else
        MinimizeToTray();
}

void TKeyfortForm::MinimizeToTray()
{
    if (IsMinimized() || !IsDatabaseOpen())
        return;
    // Each trip to or from the tray is counted by the lock controller before the window changes.
    m_lock->CountToggle();
    ShowOrHideApplication(false);
}

void TKeyfortForm::RestoreFromTray()
{
    // m_restoreRunning blocks a second restore while the first one is still waiting for the
    // password.
    if (!IsMinimized() || m_restoreRunning)
        return;
    m_restoreRunning = true;
    // An iconic window (no tray) is withdrawn first: the password dialog then
    // comes up alone, as from the tray, and the list shows only once unlocked.
    if (!isHidden())
        hide();
    // The password question and the showing happen in UnlockAndShow, while the window is hidden.
    UnlockAndShow();
}

void TKeyfortForm::ShowOrHideApplication(bool show)
{
    // Raised so changeEvent ignores the state changes this method causes itself.
    m_inTrayAction = true;
    if (!show) {
        OnMinimized();
        if (TrayIcon::Available())
            hide();
        else
            showMinimized(); // no tray: the task bar keeps the window reachable
    } else {
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        showNormal();
        // The window manager takes an activation only for a mapped window.
        for (int waited = 0; waited < 1000 && !(windowHandle() && windowHandle()->isExposed()); waited += 20)
            Delay(20);
        ReassertStayOnTop();
        raise();
        activateWindow();
        OnRestored();
    }
    m_inTrayAction = false;
}

void TKeyfortForm::OnMinimized()
{
    // Runs once per trip out of sight, although changeEvent and ShowOrHideApplication can both
    // call it.
    if (m_minimizeHandled)
        return;
    m_minimizeHandled = true;
    if (m_parts.launcher)
        m_parts.launcher->RemoveHooks();
    // A password the engine left on the clipboard must not outlive the visible window.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(new QMimeData);
    m_lock->WentOutOfSight();
}

void TKeyfortForm::OnRestored()
{
    // Cleared so the next minimize is handled again.
    m_minimizeHandled = false;
    if (m_parts.launcher)
        m_parts.launcher->InstallHooks();
    if (m_parts.launcher)
        m_parts.launcher->DisarmEntry();
    RestartMinimizeTimer();
}

void TKeyfortForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || m_inTrayAction)
        return;
    // A minimize that came from the window manager, not through the tray methods.
    if (isMinimized()) {
        if (!IsDatabaseOpen() && !m_minimizeHandled) {
            // No database: no minimizing (the title bar offers none either).
            QTimer::singleShot(0, this, [this] { showNormal(); });
            return;
        }
        OnMinimized();
        // Hidden on the next pass of the event loop, and only if the window is still minimized by
        // then.
        if (TrayIcon::Available())
            QTimer::singleShot(0, this, [this] {
                if (isMinimized())
                    hide();
            });
    } else if (m_minimizeHandled && isVisible()) {
        // Brought back by the window manager (no tray): the lock rules apply as for the tray.
        QTimer::singleShot(0, this, &TKeyfortForm::AfterWindowManagerRestore);
    }
}

void TKeyfortForm::AfterWindowManagerRestore()
{
    // Skipped if a restore is already running, if the window was minimized again, or if the
    // minimize was already undone.
    if (m_restoreRunning || IsMinimized() || !m_minimizeHandled)
        return;
    m_restoreRunning = true;
    // Keep the list out of sight until the lock rules are satisfied.
    m_inTrayAction = true;
    // The flag is raised around this hide, as in the tray's own actions, so changeEvent passes
    // over it.
    hide();
    m_inTrayAction = false;
    UnlockAndShow();
}

// The window is hidden while this runs: the list shows only once the lock rules
// are satisfied (or with the database closed).
void TKeyfortForm::UnlockAndShow()
{
    try {
        // With the database open, a failed unlock closes it; with it closed, it is opened again
        // from its file name.
        if (IsDatabaseOpen()) {
            if (!Unlock())
                CloseDatabase();
        } else {
            OpenDatabase(DatabaseFileName());
        }
    } catch (const std::exception&) {
        // After an exception the window is still shown, with the locked hint if the database
        // stayed closed.
        TraceException("RestoreFromTray");
    }
    // The window comes back grey and empty; the list says how to get in again.
    m_lockedHint->SetLocked(!IsDatabaseOpen());
    // Counts the return from the tray before the window is shown again.
    m_lock->CountToggle();
    ShowOrHideApplication(true);
    EnableDisable();
    m_restoreRunning = false;
}

void TKeyfortForm::UnlockAgain()
{
    // Acts only from a closed database, and only with no dialog open.
    if (IsDatabaseOpen() || !NoDialogOpen())
        return;
    StopMinimizeTimer();
    try {
        const bool opened = OpenDatabase(DatabaseFileName());
        // The unlocked state follows the open's outcome; only a success tells the lock controller
        // that the password was confirmed.
        m_commands->SetUnlocked(opened);
        if (opened)
            m_lock->PasswordConfirmed();
    } catch (const std::exception& error) {
        m_commands->ShowCommandError(error, "UnlockAgain");
    }
    RestartMinimizeTimer();
    EnableDisable();
}

bool TKeyfortForm::Unlock()
{
    // The lock controller decides from the current unlocked state whether a password is needed; if
    // it is not, the state is left as it is.
    if (m_lock->MustAskOnRestore(Unlocked())) {
        if (IsDatabaseOpen()) {
            const bool ok = ConfirmMasterPassword();
            m_commands->SetUnlocked(ok);
            if (ok)
                m_lock->PasswordConfirmed();
        } else {
            // With the database closed, a successful open counts as unlocked.
            m_commands->SetUnlocked(OpenDatabase(DatabaseFileName()));
        }
    }
    return Unlocked();
}

} // namespace keyfort
