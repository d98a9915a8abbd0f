#include "gui/app/KeyfortForm.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/common/SteadyClock.h"
#include "core/common/Utils.h"
#include "core/common/VerInfo.h"
#include "core/database/DatabaseSession.h"
#include "core/database/NameKey.h"
#include "core/database/NameOrder.h"
#include "gui/app/EntryRowPainter.h"
#include "gui/app/ImportCommand.h"
#include "gui/app/LockedHint.h"
#include "gui/app/TrayIcon.h"
#include "gui/app/TrayLockController.h"
#include "gui/common/FormPlacement.h"
#include "gui/common/InputDlg.h"
#include "gui/common/QMsgBox.h"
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
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

namespace keyfort {

namespace {

constexpr int NameRole = Qt::UserRole;

// "Keyfort - <version>" with "-" turned into the bullet and the periods removed.
QString CaptionFromVersion(const QString& version)
{
    QString caption = QStringLiteral("Keyfort - ") + version;
    caption.replace(QLatin1Char('-'), QChar(0x2022));
    caption.remove(QLatin1Char('.'));
    return caption;
}

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/icons/keyfort.svg"));
}

} // namespace

QString TKeyfortForm::DisplayText(const QByteArray& stored)
{
    return DecodeStoredText(stored);
}

TKeyfortForm::TKeyfortForm(const MainWindowPartsFactory& makeParts, QWidget* parent)
    : QMainWindow(parent), m_commands(std::make_unique<DatabaseCommands>(*this))
{
    setObjectName(QStringLiteral("KeyfortForm"));
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    CreateComponents();
    CreateMenus();
    UpdateCaption();
    if (makeParts)
        m_parts = makeParts(*this);
    // The end of the desktop session runs the close query: the placement is saved,
    // and the end is refused while the entry editor is open.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        try {
            SaveFormPlacement(AppRegistry(), this);
        } catch (const std::exception&) {
            TraceException("FormCloseQuery");
        }
        if (EditorOpen() && manager.allowsInteraction())
            manager.cancel();
    });
}

TKeyfortForm::~TKeyfortForm()
{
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
    m_cb1 = new QComboBox(panel);
    m_cb1->setObjectName(QStringLiteral("CB1"));
    m_cb1->setEditable(false);
    m_cb1->setMaxVisibleItems(20);
    top->addWidget(m_cb1, 1);
    layout->addLayout(top);

    m_lb1 = new QListWidget(panel);
    m_lb1->setObjectName(QStringLiteral("LB1"));
    m_lb1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lb1->setUniformItemSizes(true);
    m_lb1->setItemDelegate(new EntryRowPainter(this, m_lb1));
    m_lb1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_lb1->setMouseTracking(true);
    m_lb1->viewport()->installEventFilter(this);
    m_lb1->installEventFilter(this);
    layout->addWidget(m_lb1, 1);
    m_search = new EntrySearchPanel(*this, panel);
    layout->addWidget(m_search, 1);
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

    connect(m_cb1, qOverload<int>(&QComboBox::activated), this, [this] { CB1Click(); });
    // Enter launches; a style that activates rows on a single click must not.
    connect(m_lb1, &QListWidget::itemActivated, this, [this] {
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            LB1DblClick();
    });
    connect(m_lb1, &QListWidget::currentRowChanged, this, [this] {
        // Keyboard moves select as a click does; mouse clicks come through LB1MouseDown.
        if (!m_lb1->property("mouseSelecting").toBool())
            LB1Click();
    });
    connect(m_lb1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!m_lb1->isEnabled())
            return;
        ItemPopupMenuPopup();
        m_itemPopupMenu->exec(m_lb1->viewport()->mapToGlobal(pos));
    });

    m_lbTimer = new QTimer(this);
    m_lbTimer->setObjectName(QStringLiteral("LBTimer"));
    m_lbTimer->setInterval(100);
    connect(m_lbTimer, &QTimer::timeout, this, &TKeyfortForm::LBTimerTimer);
    m_lbTimer->start();

    m_enableDisableTimer = new QTimer(this);
    m_enableDisableTimer->setObjectName(QStringLiteral("EnableDisableTimer"));
    m_enableDisableTimer->setInterval(200);
    connect(m_enableDisableTimer, &QTimer::timeout, this, &TKeyfortForm::EnableDisableTimerTimer);
    m_enableDisableTimer->start();

    m_lock = new TrayLockController(this);
    connect(m_lock, &TrayLockController::minimizeDue, this, &TKeyfortForm::MinimizeToTrayTimerTimer);

    setMinimumSize(220, 200);
    setMaximumWidth(340);
}

namespace {

QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    return action;
}

QAction* AddSeparator(QMenu* menu, const char* name = nullptr)
{
    QAction* separator = menu->addSeparator();
    if (name)
        separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

} // namespace

void TKeyfortForm::CreateMenus()
{
    MainWindowActions& a = m_actions;
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    // File
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->menuAction()->setObjectName(QStringLiteral("File1"));
    connect(file, &QMenu::aboutToShow, this, &TKeyfortForm::AnyMenuClick);
    a.newDataFile = AddItem(file, "NewDataFile1", QStringLiteral("New Database File..."), QKeySequence::New);
    connect(a.newDataFile, &QAction::triggered, this, [this] { m_commands->NewDataFile1Click(); });
    a.openDataFile =
        AddItem(file, "OpenDataFile1", QStringLiteral("Open Database File..."), QKeySequence::Open);
    connect(a.openDataFile, &QAction::triggered, this, [this] { m_commands->OpenDataFile1Click(); });
    a.saveDataFileAs =
        AddItem(file, "SaveDataFileAs1", QStringLiteral("Save Database File As..."), QKeySequence::SaveAs);
    connect(a.saveDataFileAs, &QAction::triggered, this, [this] { m_commands->SaveDataFileAs1Click(); });
    a.backupDataFile = AddItem(file, "BackupDataFile1", QStringLiteral("Backup Database File..."),
                               QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(a.backupDataFile, &QAction::triggered, this, [this] { m_commands->BackupDataFile1Click(); });
    AddSeparator(file);
    a.setNewPassword = AddItem(file, "SetNewPassword1", QStringLiteral("Set New Password..."));
    connect(a.setNewPassword, &QAction::triggered, this, [this] { m_commands->SetNewPassword1Click(); });
    a.generatePassword = AddItem(file, "GeneratePassword1", QStringLiteral("Generate Password..."),
                                 QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(a.generatePassword, &QAction::triggered, this, &TKeyfortForm::GeneratePassword1Click);
    a.options =
        AddItem(file, "OptionsDialog1", QStringLiteral("Options..."), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(a.options, &QAction::triggered, this, &TKeyfortForm::OptionsDialog1Click);
    AddSeparator(file, "N11");
    a.installationWizard = AddItem(file, "InstallationWizard1", QStringLiteral("Installation Wizard..."));
    connect(a.installationWizard, &QAction::triggered, this, [this] {
        if (m_parts.tools)
            m_parts.tools->InstallationWizard();
    });
    a.synchronize = AddItem(file, "Synchronize1", QStringLiteral("Synchronize..."));
    connect(a.synchronize, &QAction::triggered, this, &TKeyfortForm::Synchronize1Click);
    QMenu* exportMenu = file->addMenu(QStringLiteral("Export"));
    exportMenu->setObjectName(QStringLiteral("Export1"));
    exportMenu->menuAction()->setObjectName(QStringLiteral("Export1"));
    a.exportToTxtFile = AddItem(exportMenu, "ExportToTxtFile1", QStringLiteral("Export to TXT File..."));
    connect(a.exportToTxtFile, &QAction::triggered, this, [this] {
        if (m_parts.tools)
            m_parts.tools->ExportToTxtFile();
    });
    a.exportToCsvFile = AddItem(exportMenu, "ExportToCsvFile1", QStringLiteral("Export to CSV File..."));
    connect(a.exportToCsvFile, &QAction::triggered, this, [this] {
        if (m_parts.tools)
            m_parts.tools->ExportToCsvFile();
    });
    a.importFile = AddItem(file, "Import1", QStringLiteral("Import..."));
    connect(a.importFile, &QAction::triggered, this, &TKeyfortForm::Import1Click);
    // Ctrl+F belongs to no menu: the search box stays out of sight until asked for.
    a.find = new QAction(QStringLiteral("Find Entry"), this);
    a.find->setObjectName(QStringLiteral("FindEntry1"));
    a.find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    a.find->setShortcutContext(Qt::WindowShortcut);
    addAction(a.find);
    connect(a.find, &QAction::triggered, this, &TKeyfortForm::OpenSearch);
    a.print = AddItem(file, "PrintDatabase1", QStringLiteral("Print..."), QKeySequence::Print);
    connect(a.print, &QAction::triggered, this, [this] {
        if (m_parts.tools)
            m_parts.tools->PrintDatabase();
    });
    AddSeparator(file, "N6");
    a.exit = AddItem(file, "ExitApp1", QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QFont defaultFont = a.exit->font();
    defaultFont.setBold(true);
    a.exit->setFont(defaultFont);
    connect(a.exit, &QAction::triggered, this, &QWidget::close);

    // Group
    QMenu* group = bar->addMenu(QStringLiteral("&Group"));
    group->setObjectName(QStringLiteral("GroupMenu1"));
    a.groupMenu = group->menuAction();
    a.groupMenu->setObjectName(QStringLiteral("GroupMenu1"));
    connect(group, &QMenu::aboutToShow, this, &TKeyfortForm::AnyMenuClick);
    a.newGroup = AddItem(group, "NewGroup1", QStringLiteral("New Group..."),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(a.newGroup, &QAction::triggered, this, &TKeyfortForm::NewGroup1Click);
    a.deleteGroup = AddItem(group, "DeleteGroup1", QStringLiteral("Delete Group..."),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    connect(a.deleteGroup, &QAction::triggered, this, &TKeyfortForm::DeleteGroup1Click);
    a.renameGroup = AddItem(group, "RenameGroup1", QStringLiteral("Rename Group..."),
                            QKeySequence(Qt::SHIFT | Qt::Key_F2));
    connect(a.renameGroup, &QAction::triggered, this, &TKeyfortForm::RenameGroup1Click);

    // Entry
    QMenu* entry = bar->addMenu(QStringLiteral("&Entry"));
    entry->setObjectName(QStringLiteral("EntryMenu1"));
    a.entryMenu = entry->menuAction();
    a.entryMenu->setObjectName(QStringLiteral("EntryMenu1"));
    connect(entry, &QMenu::aboutToShow, this, &TKeyfortForm::EntryMenu1Click);
    a.newEntry = AddItem(entry, "NewEntry1", QStringLiteral("New Entry..."), QKeySequence(Qt::Key_Insert));
    connect(a.newEntry, &QAction::triggered, this, &TKeyfortForm::NewEntry1Click);
    a.learnNewEntry = AddItem(entry, "LearnNewEntry2", QStringLiteral("Learn New Entry..."),
                              QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(a.learnNewEntry, &QAction::triggered, this, &TKeyfortForm::LearnNewEntry1Click);
    a.updateEntry =
        AddItem(entry, "UpdateEntry1", QStringLiteral("Update Entry..."), QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(a.updateEntry, &QAction::triggered, this, &TKeyfortForm::UpdateEntry1Click);
    AddSeparator(entry, "N2");
    a.deleteEntry =
        AddItem(entry, "DeleteEntry1", QStringLiteral("Delete Entry..."), QKeySequence(Qt::Key_Delete));
    connect(a.deleteEntry, &QAction::triggered, this, &TKeyfortForm::DeleteEntry1Click);
    a.renameEntry =
        AddItem(entry, "RenameEntry1", QStringLiteral("Rename Entry..."), QKeySequence(Qt::Key_F2));
    connect(a.renameEntry, &QAction::triggered, this, &TKeyfortForm::RenameEntry1Click);
    m_moveEntry1 = entry->addMenu(QStringLiteral("Move Entry"));
    m_moveEntry1->setObjectName(QStringLiteral("MoveEntry1"));
    a.moveEntry = m_moveEntry1->menuAction();
    a.moveEntry->setObjectName(QStringLiteral("MoveEntry1"));

    // Help
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->menuAction()->setObjectName(QStringLiteral("Help1"));
    connect(help, &QMenu::aboutToShow, this, &TKeyfortForm::Help1Click);
    m_quickStart = help->addMenu(QStringLiteral("Quick Start Tutorial"));
    m_quickStart->setObjectName(QStringLiteral("QuickStartTutorial1"));
    m_quickStart->menuAction()->setObjectName(QStringLiteral("QuickStartTutorial1"));
    a.manual =
        AddItem(help, "KeyfortManual1", QStringLiteral("Keyfort Manual..."), QKeySequence::HelpContents);
    connect(a.manual, &QAction::triggered, this, &TKeyfortForm::KeyfortManual1Click);
    a.homePage = AddItem(help, "Keyfortwebsite1", QStringLiteral("Keyfort Homepage..."));
    connect(a.homePage, &QAction::triggered, this, &TKeyfortForm::Keyfortwebsite1Click);
    AddSeparator(help, "N8");
    a.about = AddItem(help, "About2", QStringLiteral("About..."));
    connect(a.about, &QAction::triggered, this, &TKeyfortForm::About1Click);

    // Context menu of the list; its commands are those of the main menu.
    m_itemPopupMenu = new QMenu(this);
    m_itemPopupMenu->setObjectName(QStringLiteral("ItemPopupMenu"));
    a.go = AddItem(m_itemPopupMenu, "GoEntry1", QStringLiteral("Go!"));
    QFont goFont = a.go->font();
    goFont.setBold(true);
    a.go->setFont(goFont);
    connect(a.go, &QAction::triggered, this, &TKeyfortForm::LB1DblClick);
    AddSeparator(m_itemPopupMenu);
    a.newEntryPopup = AddItem(m_itemPopupMenu, "NewEntry2", QStringLiteral("New Entry..."));
    connect(a.newEntryPopup, &QAction::triggered, this, &TKeyfortForm::NewEntry1Click);
    a.updateEntryPopup = AddItem(m_itemPopupMenu, "UpdateEntry2", QStringLiteral("Update Entry..."));
    connect(a.updateEntryPopup, &QAction::triggered, this, &TKeyfortForm::UpdateEntry1Click);
    AddSeparator(m_itemPopupMenu);
    a.deleteEntryPopup = AddItem(m_itemPopupMenu, "DeleteEntry2", QStringLiteral("Delete Entry..."));
    connect(a.deleteEntryPopup, &QAction::triggered, this, &TKeyfortForm::DeleteEntry1Click);
    a.renameEntryPopup = AddItem(m_itemPopupMenu, "RenameEntry2", QStringLiteral("Rename Entry..."));
    connect(a.renameEntryPopup, &QAction::triggered, this, &TKeyfortForm::RenameEntry1Click);
    m_moveEntry2 = m_itemPopupMenu->addMenu(QStringLiteral("Move Entry"));
    m_moveEntry2->setObjectName(QStringLiteral("MoveEntry2"));
    a.moveEntryPopup = m_moveEntry2->menuAction();
    a.moveEntryPopup->setObjectName(QStringLiteral("MoveEntry2"));

    // Tray menu.
    m_trayPopupMenu = new QMenu(this);
    m_trayPopupMenu->setObjectName(QStringLiteral("TrayPopupMenu"));
    a.aboutTray = AddItem(m_trayPopupMenu, "About1", QStringLiteral("About..."));
    connect(a.aboutTray, &QAction::triggered, this, &TKeyfortForm::About1Click);
    AddSeparator(m_trayPopupMenu);
    a.optionsTray = AddItem(m_trayPopupMenu, "OptionsDialog2", QStringLiteral("Options..."));
    a.optionsTray->setVisible(false);
    connect(a.optionsTray, &QAction::triggered, this, &TKeyfortForm::OptionsDialog1Click);
    a.newDataFileTray = AddItem(m_trayPopupMenu, "NewDataFile2", QStringLiteral("New Data File..."));
    connect(a.newDataFileTray, &QAction::triggered, this, [this] { m_commands->NewDataFile1Click(); });
    a.openDataFileTray = AddItem(m_trayPopupMenu, "OpenDataFile2", QStringLiteral("Open Data File..."));
    connect(a.openDataFileTray, &QAction::triggered, this, [this] { m_commands->OpenDataFile1Click(); });
    AddSeparator(m_trayPopupMenu, "N12");
    a.learnNewEntryTray = AddItem(m_trayPopupMenu, "LearnNewEntry1", QStringLiteral("Learn New Entry..."));
    connect(a.learnNewEntryTray, &QAction::triggered, this, &TKeyfortForm::LearnNewEntry1Click);
    a.generatePasswordTray =
        AddItem(m_trayPopupMenu, "GeneratePassword2", QStringLiteral("Generate Password..."));
    connect(a.generatePasswordTray, &QAction::triggered, this, &TKeyfortForm::GeneratePassword1Click);
    AddSeparator(m_trayPopupMenu);
    a.restore = AddItem(m_trayPopupMenu, "Restore1", QStringLiteral("&Restore"));
    connect(a.restore, &QAction::triggered, this, &TKeyfortForm::RestoreFromTray);
    a.minimize = AddItem(m_trayPopupMenu, "Minimize1", QStringLiteral("Minimize"));
    connect(a.minimize, &QAction::triggered, this, &TKeyfortForm::MinimizeToTray);
    AddSeparator(m_trayPopupMenu);
    a.exitTray = AddItem(m_trayPopupMenu, "ExitApp2", QStringLiteral("E&xit"));
    a.exitTray->setFont(defaultFont);
    connect(a.exitTray, &QAction::triggered, this, &QWidget::close);

    // Keys on the list: Enter launches (itemActivated), the context-menu key opens the menu.
    auto* go2 = new QAction(this);
    go2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    go2->setShortcutContext(Qt::WindowShortcut);
    connect(go2, &QAction::triggered, this, &TKeyfortForm::LB1DblClick);
    addAction(go2);
}

// ---------------------------------------------------------------- start and stop

void TKeyfortForm::PlaceInitially()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    resize(qBound(minimumWidth(), 212, maximumWidth()), 300);
    // The frame is not known before the window is mapped; keep its size in mind.
    const QRect frame = frameGeometry();
    const int extraW = qMax(0, frame.width() - width());
    const int extraH = qMax(0, frame.height() - height());
    move(work.right() + 1 - width() - extraW, work.bottom() + 1 - height() - extraH);
    KeepInsideWhenFramed(this);
}

bool TKeyfortForm::Start(const QStringList& arguments)
{
    TraceLine("");
    PlaceInitially();
    RestoreFormPlacement(AppRegistry(), this, true);
    if (m_parts.launcher)
        m_parts.launcher->SetCredentialOptions();
    UpdateCaption();
    m_tray = TrayIconAdd(this, ProgramIcon(), QStringLiteral(" Keyfort "));
    connect(m_tray.get(), &TrayIcon::leftClicked, this, &TKeyfortForm::ToggleTray);
    connect(m_tray.get(), &TrayIcon::rightClicked, this, [this] {
        EnableDisable();
        PopupAtCursor(m_trayPopupMenu);
    });

    if (!arguments.isEmpty() && QFileInfo(arguments.first()).isFile())
        keyfort::SetDatabaseFileName(QFileInfo(arguments.first()).absoluteFilePath());

    const QString file = DatabaseFileName();
    if (!QFileInfo::exists(file)) {
        // First run: the welcome dialog comes before the window.
        if (m_parts.shell)
            m_parts.shell->ShowWelcome();
        show();
        EnableDisable();
        return true;
    }
    if (GetStartMinimized() && GetStartOnWindowsStartup()) {
        // Only the tray icon (or the task bar without a tray); the database opens at
        // the first restore. Nothing of ours can be on the clipboard yet: leave it.
        m_minimizeHandled = true;
        m_lock->WentOutOfSight();
        if (m_parts.launcher)
            m_parts.launcher->RemoveHooks();
        if (!TrayIcon::Available())
            showMinimized();
        EnableDisable();
        return false;
    }
    OpenDatabase(file);
    show();
    EnableDisable();
    return true;
}

void TKeyfortForm::closeEvent(QCloseEvent* event)
{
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
    if (m_parts.launcher)
        m_parts.launcher->RemoveHooks();
    TrayIconDelete(m_tray);
    event->accept();
    Q_EMIT closed();
}

void TKeyfortForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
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
    const Qt::WindowFlags flags = on ? (windowFlags() | flag) : (windowFlags() & ~flag);
    if (flags == windowFlags())
        return;
    // Changing the flags of a shown window through QWidget would unmap it; the
    // platform window takes them while mapped.
    overrideWindowFlags(flags);
    if (QWindow* handle = windowHandle())
        handle->setFlags(flags);
}

void TKeyfortForm::ApplyStayOnTop()
{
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

DatabaseSession* TKeyfortForm::Session() const
{
    return m_commands->Session();
}

bool TKeyfortForm::IsDatabaseOpen() const
{
    return m_commands->IsDatabaseOpen();
}

bool TKeyfortForm::Unlocked() const
{
    return m_commands->Unlocked();
}

QString TKeyfortForm::DatabaseFileName() const
{
    return keyfort::DatabaseFileName();
}

bool TKeyfortForm::OpenDatabase(const QString& path, const SecureBytes& password)
{
    return m_commands->OpenDatabase(path, password);
}

void TKeyfortForm::CloseDatabase()
{
    m_commands->CloseDatabase();
}

bool TKeyfortForm::ConfirmMasterPassword()
{
    return m_commands->ConfirmMasterPassword();
}

bool TKeyfortForm::ReloadDatabase()
{
    return m_commands->ReloadDatabase();
}

void TKeyfortForm::ShowCommandError(const std::exception& error, const char* routine)
{
    TraceException(routine);
    if (dynamic_cast<const FileChangedError*>(&error))
        m_commands->OfferReload(QString::fromUtf8(error.what()));
    else
        ShowError(0, QString::fromUtf8(error.what()));
}

// ---------------------------------------------------------------- groups and entries

QByteArray TKeyfortForm::CurrentGroupKey() const
{
    return m_cb1->currentIndex() < 0 ? QByteArray() : m_cb1->currentData(NameRole).toByteArray();
}

QString TKeyfortForm::CurrentGroup() const
{
    return m_cb1->currentText();
}

QByteArray TKeyfortForm::CurrentEntryKey() const
{
    const QListWidgetItem* item = m_lb1->currentItem();
    return item && item->isSelected() ? item->data(NameRole).toByteArray() : QByteArray();
}

QString TKeyfortForm::CurrentEntry() const
{
    const QListWidgetItem* item = m_lb1->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

QStringList TKeyfortForm::GroupItems() const
{
    QStringList items;
    for (int i = 0; i < m_cb1->count(); ++i)
        items << m_cb1->itemText(i);
    return items;
}

QStringList TKeyfortForm::EntryRows() const
{
    QStringList rows;
    for (int i = 0; i < m_lb1->count(); ++i)
        rows << m_lb1->item(i)->text();
    return rows;
}

std::optional<Entry> TKeyfortForm::SelectedEntry() const
{
    const QByteArray entry = CurrentEntryKey();
    if (!Session() || entry.isEmpty())
        return std::nullopt;
    return Session()->ReadEntry(CurrentGroupKey(), entry);
}

void TKeyfortForm::FillGroups()
{
    m_cb1->clear();
    if (!Session())
        return;
    for (const QByteArray& group : Session()->Groups())
        m_cb1->addItem(DisplayText(group), group);
    m_cb1->setCurrentIndex(m_cb1->count() > 0 ? 0 : -1);
}

int TKeyfortForm::GroupIndexOf(const QByteArray& name) const
{
    // Names compare as the group list compares them.
    QByteArrayList items;
    for (int i = 0; i < m_cb1->count(); ++i)
        items << m_cb1->itemData(i, NameRole).toByteArray();
    return int(IndexOfName(items, name));
}

void TKeyfortForm::SelectGroup(const QString& name)
{
    const int index = GroupIndexOf(name.toUtf8());
    int found = index;
    if (found < 0) {
        for (int i = 0; i < m_cb1->count(); ++i) {
            if (m_cb1->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
    }
    m_cb1->setCurrentIndex(found >= 0 ? found : (m_cb1->count() > 0 ? 0 : -1));
}

int TKeyfortForm::InsertEntryRow(const QByteArray& entry)
{
    // Rows stay in the order of the entry names; the new one goes after those
    // that sort equal to it.
    QByteArrayList names;
    for (int i = 0; i < m_lb1->count(); ++i)
        names << m_lb1->item(i)->data(NameRole).toByteArray();
    names << entry;
    SortNames(names);
    const int row = int(names.lastIndexOf(entry));
    auto* item = new QListWidgetItem(DisplayText(entry));
    item->setData(NameRole, entry);
    m_lb1->insertItem(row, item);
    return row;
}

void TKeyfortForm::FillEntries()
{
    if (!Session())
        return;
    const QSignalBlocker block(m_lb1);
    m_lb1->clear();
    for (const QByteArray& name : Session()->EntryNames(CurrentGroupKey())) {
        auto* item = new QListWidgetItem(DisplayText(name));
        item->setData(NameRole, name);
        m_lb1->addItem(item);
    }
    m_lb1->setCurrentRow(-1);
}

bool TKeyfortForm::SelectEntryKey(const QByteArray& entry, bool addWhenMissing)
{
    const QSignalBlocker block(m_lb1);
    for (int i = 0; i < m_lb1->count(); ++i) {
        if (SameName(m_lb1->item(i)->data(NameRole).toByteArray(), entry)) {
            m_lb1->setCurrentRow(i);
            return true;
        }
    }
    if (!addWhenMissing || entry.isEmpty())
        return false;
    m_lb1->setCurrentRow(InsertEntryRow(entry));
    return true;
}

void TKeyfortForm::SelectEntry(const QString& name)
{
    const QSignalBlocker block(m_lb1);
    for (int i = 0; i < m_lb1->count(); ++i) {
        if (!name.isEmpty() && m_lb1->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            m_lb1->setCurrentRow(i);
            return;
        }
    }
    m_lb1->setCurrentRow(m_lb1->count() > 0 ? 0 : -1);
}

void TKeyfortForm::SaveGroups()
{
    if (!Session())
        return;
    QByteArrayList items;
    for (int i = 0; i < m_cb1->count(); ++i)
        items << m_cb1->itemData(i, NameRole).toByteArray();
    Session()->SetGroups(items);
}

void TKeyfortForm::ClearGroupsAndEntries()
{
    const QSignalBlocker blockList(m_lb1);
    const QSignalBlocker blockGroups(m_cb1);
    m_lb1->clear();
    m_cb1->clear();
}

QString TKeyfortForm::MemorySection() const
{
    return ProgramDriveSection() + QStringLiteral("\\Default\\") + QFileInfo(DatabaseFileName()).fileName();
}

QString TKeyfortForm::ReadDatabaseMemory(const QString& name, const QString& defaultValue)
{
    return AppRegistry().ReadString(MemorySection(), name, defaultValue);
}

void TKeyfortForm::WriteDatabaseMemory(const QString& name, const QString& value)
{
    try {
        AppRegistry().WriteString(MemorySection(), name, value);
    } catch (const std::exception&) {
        // Losing the remembered selection is no reason to stop the user.
        TraceException("WriteDatabaseMemory");
    }
}

void TKeyfortForm::CB1Click()
{
    FillEntries();
    WriteDatabaseMemory(QStringLiteral("_DefaultTab"), CurrentGroup());
    const QString remembered = ReadDatabaseMemory(CurrentGroup(), QString());
    SelectEntry(remembered);
    LB1Click();
}

void TKeyfortForm::LB1Click()
{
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
    QListWidgetItem* item = m_lb1->itemAt(pos);
    if (!item)
        return;
    {
        m_lb1->setProperty("mouseSelecting", true);
        m_lb1->setCurrentItem(item);
        item->setSelected(true);
        m_lb1->setProperty("mouseSelecting", false);
    }
    LB1Click();
    const int button = OverEditButton(pos) ? 1 : OverGoButton(pos) ? 2 : 0;
    if (button == 0)
        return;
    // The second press of a double click on a row button repeats nothing.
    const int row = m_lb1->row(item);
    const bool repeat = button == m_lastRowButton && row == m_lastRowButtonRow &&
                        m_lastRowButtonPress.isValid() &&
                        m_lastRowButtonPress.elapsed() < QApplication::doubleClickInterval();
    m_lastRowButton = button;
    m_lastRowButtonRow = row;
    m_lastRowButtonPress.start();
    if (repeat)
        return;
    if (button == 1)
        UpdateEntry1Click();
    else
        LB1DblClick();
}

bool TKeyfortForm::OverEditButton(const QPoint& pos) const
{
    const int w = m_lb1->viewport()->width();
    return w - EntryRowPainter::EditLeft < pos.x() && pos.x() < w - EntryRowPainter::EditRight;
}

bool TKeyfortForm::OverGoButton(const QPoint& pos) const
{
    const int w = m_lb1->viewport()->width();
    return w - EntryRowPainter::GoLeft < pos.x() && pos.x() < w - EntryRowPainter::GoRight;
}

bool TKeyfortForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_lb1->viewport() && event->type() == QEvent::MouseButtonPress && m_lb1->isEnabled()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_lb1->itemAt(mouse->position().toPoint())) {
            LB1MouseDown(mouse->position().toPoint());
            if (mouse->button() != Qt::RightButton)
                return true; // selection done here; the list must not start a drag
        }
    }
    // The list never sees the press above, so it would not report the double
    // click itself: a double click on a row launches; below the last row, nothing.
    if (watched == m_lb1->viewport() && event->type() == QEvent::MouseButtonDblClick && m_lb1->isEnabled()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The row buttons act on their press; a double click on one is one action.
        const QPoint pos = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton && m_lb1->itemAt(pos) && !OverEditButton(pos) &&
            !OverGoButton(pos))
            LB1DblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TKeyfortForm::LB1DblClick()
{
    if (CurrentEntryKey().isEmpty() || !m_parts.launcher)
        return;
    m_parts.launcher->LaunchSelected();
    RestartMinimizeTimer();
}

void TKeyfortForm::OpenSearch()
{
    if (!IsDatabaseOpen() || !Unlocked() || EditorOpen())
        return;
    m_lb1->hide();
    m_search->Open();
}

void TKeyfortForm::SearchClosed()
{
    m_lb1->show();
    m_lb1->setFocus();
}

const DatabaseSession* TKeyfortForm::SearchedSession() const
{
    return Unlocked() ? Session() : nullptr;
}

void TKeyfortForm::ShowHit(const EntryHit& hit)
{
    SelectGroup(DisplayText(hit.group));
    CB1Click();
    if (SelectEntryKey(hit.name))
        LB1Click();
}

void TKeyfortForm::Import1Click()
{
    if (!IsDatabaseOpen() || EditorOpen())
        return;
    ImportCommand(*this, [this] { return Unlocked() ? Session() : nullptr; }).Run();
}

bool TKeyfortForm::IsAtGroupStart() const
{
    return m_parts.launcher && m_parts.launcher->IsAtGroupStart();
}

void TKeyfortForm::RepaintSelection()
{
    if (QListWidgetItem* item = m_lb1->currentItem())
        m_lb1->viewport()->update(m_lb1->visualItemRect(item));
}

void TKeyfortForm::LBTimerTimer()
{
    try {
        const QPoint pos = m_lb1->viewport()->mapFromGlobal(QCursor::pos());
        const QListWidgetItem* item = m_lb1->itemAt(pos);
        bool overEdit = false;
        bool overGo = false;
        if (item && item == m_lb1->currentItem() && item->isSelected()) {
            const int r = m_lb1->visualItemRect(item).right() + 1;
            overEdit = r - EntryRowPainter::EditLeft < pos.x() && pos.x() < r - EntryRowPainter::EditRight;
            overGo = r - EntryRowPainter::GoLeft < pos.x() && pos.x() < r - EntryRowPainter::GoRight;
        }
        if (overEdit == m_hoverEdit && overGo == m_hoverGo && !m_redrawSelection)
            return;
        m_redrawSelection = false;
        m_hoverEdit = overEdit;
        m_hoverGo = overGo;
        RepaintSelection();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- enabling rules

bool TKeyfortForm::EditorOpen() const
{
    return m_parts.editor && m_parts.editor->IsOpen();
}

bool TKeyfortForm::EditorInUpdateMode() const
{
    return EditorOpen() && m_parts.editor->InUpdateMode();
}

void TKeyfortForm::EnableDisableTimerTimer()
{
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
    if (open && m_lockedHint && m_lockedHint->Locked())
        m_lockedHint->SetLocked(false);
    const bool editor = EditorOpen();
    const bool updateEditor = EditorInUpdateMode();
    const bool haveEntry = !CurrentEntryKey().isEmpty();

    SetWindowFlagLive(Qt::WindowMinimizeButtonHint, open);

    const MainWindowActions& a = m_actions;
    const bool editing = bool(m_parts.editor);
    const bool launching = bool(m_parts.launcher);
    const bool tools = bool(m_parts.tools);
    const bool shell = bool(m_parts.shell);

    // Tray menu: everything off while the entry editor is open.
    for (QAction* action : m_trayPopupMenu->actions())
        action->setEnabled(!editor);
    a.generatePasswordTray->setEnabled(!editor && tools);
    a.aboutTray->setEnabled(!editor && shell);
    a.optionsTray->setEnabled(!editor && tools);
    a.learnNewEntryTray->setEnabled(!editor && open && editing);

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
    a.deleteGroup->setEnabled(fileOps && m_cb1->currentIndex() >= 0);
    a.renameGroup->setEnabled(fileOps && m_cb1->currentIndex() >= 0);
    for (QAction* action : {a.newEntry, a.learnNewEntry, a.newEntryPopup})
        action->setEnabled(fileOps && editing);
    for (QAction* action : {a.updateEntry, a.updateEntryPopup})
        action->setEnabled(fileOps && haveEntry && editing);
    for (QAction* action : {a.deleteEntry, a.renameEntry, a.moveEntry, a.deleteEntryPopup, a.renameEntryPopup,
                            a.moveEntryPopup})
        action->setEnabled(fileOps && haveEntry);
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
    a.find->setEnabled(fileOps && Unlocked());
    if (m_search->IsOpen() && !(fileOps && Unlocked()))
        m_search->Close();
    a.about->setEnabled(shell);

    const bool listUsable = open && (!editor || updateEditor);
    m_lb1->setEnabled(listUsable);
    m_cb1->setEnabled(listUsable);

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

void TKeyfortForm::AnyMenuClick()
{
    RestartMinimizeTimer();
}

void TKeyfortForm::EntryMenu1Click()
{
    EnableDisable();
    BuildMoveMenu(m_moveEntry1);
    RestartMinimizeTimer();
}

void TKeyfortForm::ItemPopupMenuPopup()
{
    EnableDisable();
    BuildMoveMenu(m_moveEntry2);
    RestartMinimizeTimer();
}

void TKeyfortForm::BuildMoveMenu(QMenu* menu)
{
    menu->clear();
    const int current = GroupIndexOf(CurrentGroupKey());
    for (int i = 0; i < m_cb1->count(); ++i) {
        const QByteArray group = m_cb1->itemData(i, NameRole).toByteArray();
        QAction* action = menu->addAction(m_cb1->itemText(i));
        action->setEnabled(i != current);
        connect(action, &QAction::triggered, this, [this, group] { MoveEntryTo(group); });
    }
}

void TKeyfortForm::Help1Click()
{
    RestartMinimizeTimer();
    m_quickStart->clear();
    for (const QString& caption : TutorialCaptions()) {
        QAction* action = m_quickStart->addAction(caption);
        connect(action, &QAction::triggered, this, [caption] { OpenTutorial(caption); });
    }
}

void TKeyfortForm::KeyfortManual1Click()
{
    OpenManual();
}

void TKeyfortForm::Keyfortwebsite1Click()
{
    OpenHomePage();
}

void TKeyfortForm::About1Click()
{
    if (m_parts.shell)
        m_parts.shell->ShowAbout();
}

void TKeyfortForm::GeneratePassword1Click()
{
    if (m_parts.tools)
        m_parts.tools->GeneratePassword();
}

void TKeyfortForm::OptionsDialog1Click()
{
    if (!m_parts.tools)
        return;
    m_parts.tools->ShowOptionsDialog();
    if (m_parts.launcher)
        m_parts.launcher->RestartActivePeriod();
    ApplyStayOnTop();
    if (m_parts.launcher)
        m_parts.launcher->SetCredentialOptions();
    RestartMinimizeTimer();
}

void TKeyfortForm::Synchronize1Click()
{
    if (!m_parts.tools)
        return;
    if (ConfirmMasterPassword())
        m_parts.tools->Synchronize();
}

// ---------------------------------------------------------------- group commands

// The input dialog with the minimize-to-tray timer held while it is open.
QString TKeyfortForm::AskName(const QString& caption, const QString& label, const QString& defaultText,
                              const QString& excluded)
{
    StopMinimizeTimer();
    const QString name = InputLine(caption, label, defaultText, this, QString(), excluded, 0, 0);
    RestartMinimizeTimer();
    return name;
}

void TKeyfortForm::NewGroup1Click()
{
    if (!IsDatabaseOpen())
        return;
    // Group names are stored trimmed; the list shows them as stored.
    const QString name =
        AskName(QStringLiteral("Add Goup"), QStringLiteral("Add Group:"), QString(), QStringLiteral("="))
            .trimmed();
    if (name.isEmpty())
        return;
    const QByteArray stored = name.toUtf8();
    try {
        // Refused with "--- Group Already Exists!" when the list has it.
        Session()->AddGroup(stored);
    } catch (const std::exception& error) {
        ShowCommandError(error, "NewGroup1Click");
        return;
    }
    m_cb1->addItem(name, stored);
    m_cb1->setCurrentIndex(m_cb1->count() - 1);
    FillEntries();
    WriteDatabaseMemory(QStringLiteral("_DefaultTab"), CurrentGroup());
}

void TKeyfortForm::DeleteGroup1Click()
{
    if (!IsDatabaseOpen() || m_cb1->currentIndex() < 0)
        return;
    if (!ConfirmDefaultNo(0, CurrentGroup() +
                                 QStringLiteral(" --- Delete Group? (this operation can not be undone!)")))
        return;
    const int index = m_cb1->currentIndex();
    const QByteArray stored = m_cb1->itemData(index, NameRole).toByteArray();
    try {
        Session()->RemoveGroup(stored);
    } catch (const std::exception& error) {
        ShowCommandError(error, "DeleteGroup1Click");
        return;
    }
    m_cb1->removeItem(index);
    m_cb1->setCurrentIndex(m_cb1->count() == 0 ? -1 : qMin(index, m_cb1->count() - 1));
    FillEntries();
    if (m_cb1->count() == 0)
        m_lb1->clear();
}

void TKeyfortForm::RenameGroup1Click()
{
    if (!IsDatabaseOpen() || m_cb1->currentIndex() < 0)
        return;
    const QString name =
        AskName(QStringLiteral("Rename Group"), QStringLiteral("Enter new name:"), CurrentGroup(), QString())
            .trimmed();
    if (name.isEmpty())
        return;
    const int index = m_cb1->currentIndex();
    const QByteArray oldName = CurrentGroupKey();
    const QByteArray newName = name.toUtf8();
    try {
        // The entries move and the list changes in one save, or nothing changes;
        // refused when another group has the name.
        Session()->RenameGroup(oldName, newName);
    } catch (const std::exception& error) {
        ShowCommandError(error, "RenameGroup1Click");
        return;
    }
    {
        const QSignalBlocker block(m_cb1);
        m_cb1->removeItem(index);
        m_cb1->addItem(name, newName);
        m_cb1->setCurrentIndex(m_cb1->count() - 1);
    }
    WriteDatabaseMemory(QStringLiteral("_DefaultTab"), CurrentGroup());
}

// ---------------------------------------------------------------- entry commands

void TKeyfortForm::RunEntryEditor(const QByteArray& entry, EntryEditorMode mode)
{
    StopMinimizeTimer();
    m_parts.editor->Run(CurrentGroupKey(), entry, mode);
    // The editor told of a save refused because another program changed the file.
    if (Session() && Session()->ChangedOnDisk())
        m_commands->OfferReload(
            QStringLiteral("The database \"%1\" was changed by another program since it was opened here.")
                .arg(DatabaseFileName()));
    // The editor took the hooks while open; they come back to this window.
    if (m_parts.launcher)
        m_parts.launcher->InstallHooks();
    if (m_parts.launcher)
        m_parts.launcher->ArmEntry();
    if (mode != EntryEditorMode::Update)
        m_redrawSelection = true;
    RestartMinimizeTimer();
}

void TKeyfortForm::NewEntry1Click()
{
    if (IsDatabaseOpen() && m_parts.editor)
        RunEntryEditor(QByteArray(), EntryEditorMode::New);
}

void TKeyfortForm::LearnNewEntry1Click()
{
    if (IsDatabaseOpen() && m_parts.editor)
        RunEntryEditor(QByteArray(), EntryEditorMode::Learn);
}

void TKeyfortForm::UpdateEntry1Click()
{
    if (IsDatabaseOpen() && m_parts.editor && !CurrentEntryKey().isEmpty())
        RunEntryEditor(CurrentEntryKey(), EntryEditorMode::Update);
}

void TKeyfortForm::DeleteEntry1Click()
{
    const QByteArray entry = CurrentEntryKey();
    if (!IsDatabaseOpen() || entry.isEmpty())
        return;
    if (!ConfirmDefaultYes(0, CurrentEntry() + QStringLiteral("<P><P>Delete Entry?")))
        return;
    try {
        Session()->DeleteEntry(CurrentGroupKey(), entry);
    } catch (const std::exception& error) {
        ShowCommandError(error, "DeleteEntry1Click");
        return;
    }
    const QSignalBlocker block(m_lb1);
    delete m_lb1->takeItem(m_lb1->currentRow());
    m_lb1->setCurrentRow(-1);
    m_lb1->clearSelection();
}

void TKeyfortForm::RenameEntry1Click()
{
    const QByteArray oldName = CurrentEntryKey();
    if (!IsDatabaseOpen() || oldName.isEmpty())
        return;
    const QString name = AskName(QStringLiteral("Rename Entry"), QStringLiteral("Enter new name:"),
                                 CurrentEntry(), QStringLiteral("="));
    if (name.isEmpty())
        return;
    const QByteArray newName = name.toUtf8();
    const QByteArray group = CurrentGroupKey();
    if (!SameName(oldName, newName) && Session()->HasEntry(group, newName) &&
        !ConfirmDefaultNo(0,
                          QStringLiteral("An entry by the name: \"%1\" already exists in the group: "
                                         "\"%2\".\r\n\r\nDo you want to overwrite the existing entry?")
                              .arg(name, CurrentGroup()),
                          QStringLiteral("Attention")))
        return;
    try {
        Session()->RenameEntry(group, oldName, newName);
    } catch (const std::exception& error) {
        ShowCommandError(error, "RenameEntry1Click");
        return;
    }
    FillEntries();
    SelectEntryKey(newName, true);
    WriteDatabaseMemory(CurrentGroup(), CurrentEntry());
}

void TKeyfortForm::MoveEntryTo(const QByteArray& targetGroup)
{
    const QByteArray entry = CurrentEntryKey();
    if (!IsDatabaseOpen() || entry.isEmpty() || SameName(targetGroup, CurrentGroupKey()))
        return;
    const int row = m_lb1->currentRow();
    if (Session()->HasEntry(targetGroup, entry)) {
        if (!ConfirmDefaultNo(0,
                              QStringLiteral("An entry by the name: \"%1\" already exists in the group: "
                                             "\"%2\".\r\n\r\nDo you want to overwrite the existing entry?")
                                  .arg(CurrentEntry(), DisplayText(targetGroup)),
                              QStringLiteral("Attention")))
            return;
    }
    try {
        Session()->MoveEntry(CurrentGroupKey(), targetGroup, entry, entry);
    } catch (const std::exception& error) {
        ShowCommandError(error, "MoveEntryTo");
        return;
    }
    FillEntries();
    {
        const QSignalBlocker block(m_lb1);
        m_lb1->setCurrentRow(m_lb1->count() == 0 ? -1 : qMin(row, m_lb1->count() - 1));
    }
    WriteDatabaseMemory(CurrentGroup(), CurrentEntry());
}

// ---------------------------------------------------------------- tray, minimizing, locking

bool TKeyfortForm::IsMinimized() const
{
    return isHidden() || isMinimized();
}

void TKeyfortForm::StopMinimizeTimer()
{
    m_lock->StopMinimizeTimer();
}

void TKeyfortForm::RestartMinimizeTimer()
{
    m_lock->RestartMinimizeTimer();
}

bool TKeyfortForm::NoDialogOpen() const
{
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    if (EditorOpen())
        return false;
    return !(m_parts.shell && m_parts.shell->AnyDialogOpen());
}

void TKeyfortForm::MinimizeToTrayTimerTimer()
{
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
    m_lock->CountToggle();
    ShowOrHideApplication(false);
}

void TKeyfortForm::RestoreFromTray()
{
    if (!IsMinimized() || m_restoreRunning)
        return;
    m_restoreRunning = true;
    // An iconic window (no tray) is withdrawn first: the password dialog then
    // comes up alone, as from the tray, and the list shows only once unlocked.
    if (!isHidden())
        hide();
    UnlockAndShow();
}

void TKeyfortForm::ShowOrHideApplication(bool show)
{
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
    if (isMinimized()) {
        if (!IsDatabaseOpen() && !m_minimizeHandled) {
            // No database: no minimizing (the title bar offers none either).
            QTimer::singleShot(0, this, [this] { showNormal(); });
            return;
        }
        OnMinimized();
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
    if (m_restoreRunning || IsMinimized() || !m_minimizeHandled)
        return;
    m_restoreRunning = true;
    // Keep the list out of sight until the lock rules are satisfied.
    m_inTrayAction = true;
    hide();
    m_inTrayAction = false;
    UnlockAndShow();
}

// The window is hidden while this runs: the list shows only once the lock rules
// are satisfied (or with the database closed).
void TKeyfortForm::UnlockAndShow()
{
    try {
        if (IsDatabaseOpen()) {
            if (!Unlock())
                CloseDatabase();
        } else {
            OpenDatabase(DatabaseFileName());
        }
    } catch (const std::exception&) {
        TraceException("RestoreFromTray");
    }
    // The window comes back grey and empty; the list says how to get in again.
    m_lockedHint->SetLocked(!IsDatabaseOpen());
    m_lock->CountToggle();
    ShowOrHideApplication(true);
    EnableDisable();
    m_restoreRunning = false;
}

void TKeyfortForm::UnlockAgain()
{
    if (IsDatabaseOpen() || !NoDialogOpen())
        return;
    StopMinimizeTimer();
    try {
        const bool opened = OpenDatabase(DatabaseFileName());
        m_commands->SetUnlocked(opened);
        if (opened)
            m_lock->PasswordConfirmed();
    } catch (const std::exception& error) {
        ShowCommandError(error, "UnlockAgain");
    }
    RestartMinimizeTimer();
    EnableDisable();
}

bool TKeyfortForm::Unlock()
{
    if (m_lock->MustAskOnRestore(Unlocked())) {
        if (IsDatabaseOpen()) {
            const bool ok = ConfirmMasterPassword();
            m_commands->SetUnlocked(ok);
            if (ok)
                m_lock->PasswordConfirmed();
        } else {
            m_commands->SetUnlocked(OpenDatabase(DatabaseFileName()));
        }
    }
    return Unlocked();
}

} // namespace keyfort
