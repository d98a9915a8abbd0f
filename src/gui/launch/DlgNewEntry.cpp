/*
 * Runs a non-modal, always-on-top dialog that edits one entry: a name, an address or program path,
 * a fixed number of value rows that each carry an attribute letter (D regular, P masked password,
 * N note), and a browser choice. Each TEd cell passes its focus, key and mouse events to the form,
 * which keeps a current row and an anchor row; the rows between them form the marked block that Up
 * and Down move by swapping contents. Changes are found by comparing the boxes with a snapshot
 * taken on load, on show and after each store, and a 10 ms timer bolds Apply while they differ and
 * steps the EntryLearner in Learn mode. ShowEntryEditor builds the form, installs hooks for the
 * mode, loads the entry and runs a local event loop until the form closes; storing goes through
 * EntryEditorHost, and a changed database file offers reload or save elsewhere.
 */
#include "gui/launch/DlgNewEntry.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"
#include "core/common/Utils.h"
#include "core/database/EntryRecord.h"
#include "core/database/NameKey.h"
#include "gui/common/Ctrls.h"
#include "gui/common/FormPlacement.h"
#include "gui/common/InputDlg.h"
#include "gui/common/QMsgBox.h"
#include "gui/common/WipeText.h"
#include "gui/help/HelpDocuments.h"
#include "gui/launch/EntryLearner.h"
#include "gui/tools/DlgGeneratePass.h"
#include "platform/AppReg.h"
#include "platform/DesktopWindows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace keyfort {

namespace {

// Pixel layout of the client area. Rows advance by RowStep (17) but each cell is CellHeight (18)
// tall, so neighbouring cells overlap by one pixel and share a border line.
constexpr int ClientWidth = 271;
constexpr int ClientHeight = 408;
constexpr int PanelWidth = 59;
constexpr int NumberWidth = 34;
constexpr int CellHeight = 18;
constexpr int RowStep = 17;
// KeepInFront raises the form at most once per FrontCheckMs, and SelectRow keeps the anchor for
// SwapGraceMs after a swap.
constexpr int FrontCheckMs = 500;
constexpr int SwapGraceMs = 100;
// Timeouts handed to the assistive-technology and browser-query calls in ReadBrowserWindow and
// EndBrowserReading.
constexpr int AnnounceTimeoutMs = 300;
constexpr int BrowserReadTimeoutMs = 900;

// Background of the number labels of marked rows in PaintMarks; unmarked rows get white.
const QColor MarkColor(166, 202, 240);

// Icons of the attributes: 0 regular, 1 password, 2 note.
QPixmap AttributeIcon(int index)
{
    // Draws a 9x9 icon on a transparent ground: a circle for 0, a square for 1, a triangle
    // otherwise. index also selects one of three colours, so only 0, 1 and 2 are valid.
    QPixmap pixmap(9, 9);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    static const QColor colors[] = {QColor(90, 160, 90), QColor(200, 60, 60), QColor(70, 110, 200)};
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors[index]);
    if (index == 0)
        painter.drawEllipse(1, 1, 7, 7);
    else if (index == 1)
        painter.drawRect(1, 1, 7, 7);
    else
        painter.drawPolygon(QPolygon({QPoint(4, 0), QPoint(8, 8), QPoint(0, 8)}));
    return pixmap;
}

// Any letter other than "N" or "P", including "D" and the empty string, gives the regular circle.
int IconIndex(const QString& letter)
{
    if (letter == QLatin1String("N"))
        return 2;
    if (letter == QLatin1String("P"))
        return 1;
    return 0;
}

// Maps a menu tag back to its letter, the reverse of the tag choice in CheckAttributeItems;
// unknown tags fall back to "D".
QString LetterOfTag(int tag)
{
    switch (tag) {
    case 1:
        return QStringLiteral("P");
    case 2:
        return QStringLiteral("N");
    default:
        return QStringLiteral("D");
    }
}

// The text of a stored value for a box, and back.
QString Shown(const QByteArray& stored)
{
    // LoadEntryIntoEditor compares the decoded texts with the remembered box texts, so both sides
    // must come from this same decoding.
    return DecodeStoredText(stored);
}

} // namespace

// ---------------------------------------------------------------- host

BrowserReading EntryEditorHost::ReadBrowserWindow()
{
    // EndBrowserReading undoes this announcement. FormClose calls it, so it lasts no longer than
    // the editor does.
    AnnounceAssistiveTechnology(AnnounceTimeoutMs);
    return QueryBrowserWindow(BrowserReadTimeoutMs);
}

void EntryEditorHost::EndBrowserReading()
{
    WithdrawAssistiveTechnology(AnnounceTimeoutMs);
}

qint64 EntryEditorHost::FocusedProcess()
{
    // Returns the process id of the window that currently holds the focus, as reported by
    // FocusWindow.
    return WindowProcessId(FocusWindow());
}

// ---------------------------------------------------------------- value cell

TEd::TEd(TNewEntryForm* editor, int row, QWidget* parent) : QLineEdit(parent), m_editor(editor), m_row(row)
{
    // The frame comes from the stylesheet border below instead, so adjacent rows line up with the
    // number labels.
    setFrame(false);
    setProperty("tag", row);
    // A masked row shows "*" for every character.
    setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; border: 1px inset gray; }"));
}

void TEd::focusInEvent(QFocusEvent* event)
{
    // The base handler runs first so the cell already has focus when the form selects its row.
    QLineEdit::focusInEvent(event);
    m_editor->EditEnter(m_row);
}

void TEd::keyPressEvent(QKeyEvent* event)
{
    // Up and Down are consumed here to move between rows; the line edit never sees them, and every
    // other key goes on to QLineEdit.
    if (m_editor->EditKeyDown(m_row, event))
        return;
    QLineEdit::keyPressEvent(event);
}

void TEd::mousePressEvent(QMouseEvent* event)
{
    // The form updates the row and mark first, with the click's modifiers, so a Shift-click
    // extends the marked block before the cursor is placed.
    m_editor->EditMouseDown(m_row, event->modifiers());
    QLineEdit::mousePressEvent(event);
}

// ---------------------------------------------------------------- editor

TNewEntryForm::TNewEntryForm(EntryEditorHost& host, const QByteArray& group, EntryEditorMode mode)
    : QDialog(host.HostWindow()), m_host(host), m_group(group), m_mode(mode)
{
    setObjectName(QStringLiteral("NewEntryForm"));
    setWindowTitle(QStringLiteral("New Entry"));
    // WindowStaysOnTopHint and non-modality let the user go on working in the browser or main
    // window while the editor stays visible.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setModal(false);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    // The widgets must exist before ApplyModeLayout, the size calls and the learner below can use
    // them.
    CreateComponents();
    ClearDefaultCaptions(this);

    // The width follows the user; the height is that of the rows and buttons.
    setMinimumWidth(220);
    // The height is fixed both before and after RestoreFormPlacement. Whatever height the restore
    // leaves, the second call puts ClientHeight back, so only the position and width can come from
    // the stored placement.
    setFixedHeight(ClientHeight);
    resize(ClientWidth, ClientHeight);
    // Sets a default position next to the main window; a stored placement restored afterwards
    // overrides it.
    PlaceNextToHost();
    RestoreFormPlacement(AppRegistry(), this, true);
    setFixedHeight(ClientHeight);
    m_currentRow = m_anchorRow = 0;
    // The lambda captures the host's address rather than the form, so the learner reads the
    // browser window through the host.
    m_learner = new EntryLearner(*this, [host = &m_host] { return host->ReadBrowserWindow(); });
    // Each browser reading reports a problem text here; an empty text hides the problem label.
    connect(m_learner, &EntryLearner::BrowserRead, this, &TNewEntryForm::ShowBrowserProblem);
    ApplyModeLayout();
    // An invalid timer means SelectRow never treats the first selection as coming just after a
    // swap.
    m_lastSwap.invalidate();
}

// The remembered entry wipes its fields itself; the rows' own texts are
// overwritten here.
TNewEntryForm::~TNewEntryForm()
{
    // Each row's text is wiped in place before the widgets are destroyed with the dialog.
    for (const Row& row : m_rows)
        WipeLineEdit(row.value);
}

void TNewEntryForm::CreateComponents()
{
    // panelLeft = 271 - 59 = 212 is where the button column starts; the boxes fill the space to
    // its left.
    const int panelLeft = ClientWidth - PanelWidth;

    auto* panel1 = m_panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setGeometry(panelLeft, 0, PanelWidth, ClientHeight);

    // Each button is 51 px wide and 25 px tall. autoDefault is off, so focusing a button does not
    // make it the Enter target; only Apply is the default.
    auto button = [panel1](const char* name, const QString& caption, int top) {
        auto* b = new QPushButton(caption, panel1);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(4, top, PanelWidth - 8, 25);
        b->setAutoDefault(false);
        return b;
    };
    m_getUrlButton = button("GetUrlButton", QStringLiteral("Get URL"), 8);
    m_getExeButton = button("GetExeButton", QStringLiteral("Get EXE"), 38);
    m_upBitBtn = button("UpBitBtn", QStringLiteral("Up"), 80);
    m_downBitBtn = button("DownBitBtn", QStringLiteral("Down"), 110);
    // Help and Reset share the tops of Get URL and Get EXE and stay hidden until ApplyModeLayout
    // swaps them in for Learn mode.
    m_helpBitBtn = button("HelpBitBtn", QStringLiteral("Help"), 8);
    m_resetButton = button("ResetButton", QStringLiteral("Reset"), 38);
    m_helpBitBtn->hide();
    m_resetButton->hide();
    m_image1 = new QLabel(panel1);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(13, 250, 32, 32);
    m_image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    // Apply and Close are placed from the bottom edge, at 342 and 372 for a height of 408.
    m_applyButton = button("ApplyButton", QStringLiteral("Apply"), ClientHeight - 66);
    m_applyButton->setDefault(true);
    m_closeButton = button("CloseButton", QStringLiteral("Close"), ClientHeight - 36);

    const int left = 8;
    // For the initial width this gives 212 - 8 - 4 = 200 px for the name, address and row boxes.
    const int boxWidth = panelLeft - left - 4;
    auto* label1 = new QLabel(QStringLiteral("Entry Name: "), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(left, 4, boxWidth, 14);
    m_edit1 = new QLineEdit(this);
    m_edit1->setObjectName(QStringLiteral("Edit1"));
    m_edit1->setGeometry(left, 18, boxWidth, 21);
    AttachEditFilter(m_edit1, EditCharFilter{QString(), QStringLiteral("="), 0});
    label1->setBuddy(m_edit1);

    auto* label2 = new QLabel(QStringLiteral("URL/EXE: "), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(left, 42, boxWidth, 14);
    m_edit2 = new QLineEdit(this);
    m_edit2->setObjectName(QStringLiteral("Edit2"));
    m_edit2->setGeometry(left, 56, boxWidth, 21);
    label2->setBuddy(m_edit2);

    m_vlePanel = new QWidget(this);
    m_vlePanel->setObjectName(QStringLiteral("VLE_Panel"));
    // Every row but the last advances by RowStep, and the last is a full CellHeight tall.
    const int panelHeight = RowStep * (RowCount - 1) + CellHeight;
    m_vlePanel->setGeometry(left, 84, boxWidth, panelHeight);

    // Right-click menu for the number and icon labels. Its attribute actions carry tags 0 to 2 as
    // data, and they go into m_attributeItems together with the ellipsis menu's copies, so one
    // pass of CheckAttributeItems ticks both menus.
    m_vlePopupMenu2 = new QMenu(this);
    m_vlePopupMenu2->setObjectName(QStringLiteral("VLE_PopupMenu2"));
    const char* names2[] = {"Regular2", "Password2", "Note2"};
    const QString captions[] = {QStringLiteral("Regular"), QStringLiteral("Password"),
                                QStringLiteral("Note")};
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = m_vlePopupMenu2->addAction(captions[tag]);
        a->setObjectName(QLatin1String(names2[tag]));
        a->setCheckable(true);
        a->setData(tag);
        m_attributeItems << a;
        connect(a, &QAction::triggered, this, [this, tag] { AttributeClick(tag); });
    }
    connect(m_vlePopupMenu2, &QMenu::aboutToShow, this, &TNewEntryForm::CheckAttributeItems);

    // Each row is a framed number label, a child icon label and a TEd cell. The event filter on
    // both labels turns clicks on them into row selection, and autoFillBackground lets PaintMarks'
    // Window colour show.
    for (int i = 0; i < RowCount; ++i) {
        Row& row = m_rows[i];
        row.number = new QLabel(QString::number(i + 1), m_vlePanel);
        row.number->setObjectName(QStringLiteral("Number%1").arg(i + 1));
        row.number->setGeometry(0, i * RowStep, NumberWidth, CellHeight);
        row.number->setFrameStyle(QFrame::Box | QFrame::Plain);
        row.number->setIndent(3);
        row.number->setAutoFillBackground(true);
        row.number->setContextMenuPolicy(Qt::CustomContextMenu);
        row.number->installEventFilter(this);
        row.icon = new QLabel(row.number);
        row.icon->setObjectName(QStringLiteral("Icon%1").arg(i + 1));
        row.icon->setGeometry(18, 3, 9, 9);
        row.icon->setAttribute(Qt::WA_TranslucentBackground);
        row.icon->setContextMenuPolicy(Qt::CustomContextMenu);
        row.icon->installEventFilter(this);
        for (QLabel* cell : {row.number, row.icon}) {
            connect(cell, &QWidget::customContextMenuRequested, this,
                    [this, cell](const QPoint& pos) { m_vlePopupMenu2->popup(cell->mapToGlobal(pos)); });
        }
        // The cell starts one pixel inside the number box so their borders overlap; with boxWidth
        // 200 it is 200 - 34 + 1 = 167 px wide.
        row.value = new TEd(this, i, m_vlePanel);
        row.value->setObjectName(QStringLiteral("Value%1").arg(i + 1));
        row.value->setGeometry(NumberWidth - 1, i * RowStep, boxWidth - NumberWidth + 1, CellHeight);
        // Every row starts as regular: unmasked and showing the circle.
        SetRowAttribute(i, QStringLiteral("D"));
    }
    // Tab walks the name, the address, the rows in order, then the browser.
    QWidget::setTabOrder(m_edit1, m_edit2);
    // After this loop previous is the last row's cell, and the combo box is chained after it
    // further down.
    QWidget* previous = m_edit2;
    for (Row& row : m_rows) {
        QWidget::setTabOrder(previous, row.value);
        previous = row.value;
    }

    // NoFocus keeps a click on "..." from taking focus from the current row. PlaceEllipsis later
    // sets its position over that row's right end.
    m_ellipsisButton1 = new QToolButton(m_vlePanel);
    m_ellipsisButton1->setObjectName(QStringLiteral("EllipsisButton1"));
    m_ellipsisButton1->setText(QStringLiteral("..."));
    QFont bold = m_ellipsisButton1->font();
    bold.setBold(true);
    m_ellipsisButton1->setFont(bold);
    m_ellipsisButton1->setFocusPolicy(Qt::NoFocus);
    connect(m_ellipsisButton1, &QToolButton::clicked, this, &TNewEntryForm::EllipsisButton1Click);

    auto* label5 = new QLabel(QStringLiteral("Browser:"), this);
    label5->setObjectName(QStringLiteral("Label5"));
    // The browser line sits 8 px below the last row.
    const int browserTop = 84 + panelHeight + 8;
    label5->setGeometry(left, browserTop + 3, 50, 16);
    m_cb1 = new QComboBox(this);
    m_cb1->setObjectName(QStringLiteral("CB1"));
    m_cb1->setEditable(false);
    // Items are added in EntryBrowsers order, so a combo index is the same as an index from
    // EntryBrowserIndex.
    for (const QByteArrayView browser : EntryBrowsers)
        m_cb1->addItem(QString::fromLatin1(browser));
    m_cb1->setCurrentIndex(0);
    m_cb1->setGeometry(left + 52, browserTop, boxWidth - 52, 21);
    label5->setBuddy(m_cb1);
    QWidget::setTabOrder(previous, m_cb1);

    // Why the browser's address cannot be read, when it cannot.
    m_browserProblem = new QLabel(this);
    // Its bottom ends 2 px above the client area, the same margin that FitBrowserProblem uses to
    // compute room.
    m_browserProblem->setObjectName(QStringLiteral("BrowserProblem"));
    m_browserProblem->setWordWrap(true);
    m_browserProblem->setGeometry(left, browserTop + 24, boxWidth, ClientHeight - browserTop - 26);
    m_browserProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_browserProblem->hide();

    // Menu of the "..." button: password generation, a third set of attribute items and macro
    // inserts.
    m_vlePopupMenu = new QMenu(this);
    m_vlePopupMenu->setObjectName(QStringLiteral("VLE_PopupMenu"));
    QAction* generate = m_vlePopupMenu->addAction(QStringLiteral("Generate Password..."));
    generate->setObjectName(QStringLiteral("GeneratePassword1"));
    connect(generate, &QAction::triggered, this, &TNewEntryForm::GeneratePassword1Click);
    QMenu* attributes = m_vlePopupMenu->addMenu(QStringLiteral("Attributes"));
    attributes->setObjectName(QStringLiteral("Attributes1"));
    const char* names3[] = {"Regular3", "Password3", "Note3"};
    for (int tag = 0; tag < 3; ++tag) {
        QAction* a = attributes->addAction(captions[tag]);
        a->setObjectName(QLatin1String(names3[tag]));
        a->setCheckable(true);
        a->setData(tag);
        m_attributeItems << a;
        connect(a, &QAction::triggered, this, [this, tag] { AttributeClick(tag); });
    }
    QMenu* macros = m_vlePopupMenu->addMenu(QStringLiteral("Macros"));
    macros->setObjectName(QStringLiteral("Macros1"));
    // MacroClick keeps only the first space-separated word of a caption, such as "<DELAY_MS=100>".
    // The "&&" shows as a single "&" in the menu.
    static const char* const macroItems[][2] = {
        {"Regular1", "<USE_KBD> - Run this entry using keyboard sequences"},
        {"Password1", "<USE_PASTE> - Run this entry using Copy && Paste"},
        {"Note1", "<ADD_ENTER> - Enable sending Enter at the end of this entry"},
        {"NOADDENTERDisablesendingEnterattheendofthisentry1",
         "<NO_ADD_ENTER> - Disable sending Enter at the end of this entry"},
        {"SENDENTERSendEntertothebrowsernow1", "<SEND_ENTER> - Send Enter to the browser now"},
        {"SENDTABSendTABtothebrowsernow1", "<SEND_TAB> - Send Tab to the browser now"},
        {"DELAYPausethesequencefor1second1", "<DELAY_SEC=1> - Pause the sequence for 1 second"},
        {"DELAYMS100Pausethesequencefor100milliseconds1",
         "<DELAY_MS=100> - Pause the sequence for 100 milliseconds"},
    };
    // Each action captures itself so MacroClick can read its own caption.
    for (const auto& item : macroItems) {
        QAction* a = macros->addAction(QString::fromLatin1(item[1]));
        a->setObjectName(QLatin1String(item[0]));
        connect(a, &QAction::triggered, this, [this, a] { MacroClick(a); });
    }
    connect(m_vlePopupMenu, &QMenu::aboutToShow, this, &TNewEntryForm::CheckAttributeItems);

    connect(m_upBitBtn, &QPushButton::clicked, this, &TNewEntryForm::UpBitBtnClick);
    connect(m_downBitBtn, &QPushButton::clicked, this, &TNewEntryForm::DownBitBtnClick);
    connect(m_getUrlButton, &QPushButton::clicked, this, &TNewEntryForm::GetUrlButtonClick);
    connect(m_getExeButton, &QPushButton::clicked, this, &TNewEntryForm::GetExeButtonClick);
    connect(m_helpBitBtn, &QPushButton::clicked, this, &TNewEntryForm::HelpBitBtnClick);
    connect(m_resetButton, &QPushButton::clicked, this, &TNewEntryForm::ResetButtonClick);
    connect(m_applyButton, &QPushButton::clicked, this, &TNewEntryForm::ApplyButtonClick);
    // Close goes through close(), so closeEvent still asks whether to save.
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    // The 10 ms tick runs from construction until FormClose stops it.
    m_enableDisableTimer = new QTimer(this);
    m_enableDisableTimer->setObjectName(QStringLiteral("EnableDisableTimer"));
    m_enableDisableTimer->setInterval(10);
    connect(m_enableDisableTimer, &QTimer::timeout, this, &TNewEntryForm::EnableDisableTimerTimer);
    m_enableDisableTimer->start();

    // Started only by RunUntilClosed, while the editor is actually running.
    m_frontTimer = new QTimer(this);
    m_frontTimer->setInterval(30);
    connect(m_frontTimer, &QTimer::timeout, this, &TNewEntryForm::KeepInFront);
}

void TNewEntryForm::PlaceNextToHost()
{
    // Without a host window or a screen, the form keeps its current position.
    QWidget* host = m_host.HostWindow();
    QScreen* screen = host ? host->screen() : QGuiApplication::primaryScreen();
    if (!host || !screen)
        return;
    const QRect work = screen->availableGeometry();
    // The editor's own frame is not known before it is shown, so its outer size is estimated from
    // the host's frame-minus-client margins. For example, margins of 8 by 31 give 279 by 439.
    const QRect hostFrame = host->frameGeometry();
    // The editor's frame is known only once it is shown; the main window's is alike.
    const QSize outer = size() + (hostFrame.size() - host->size());
    // Above the main window where there is room, else beside it, else below its
    // title bar: the main window's title bar stays in sight.
    QPoint pos(hostFrame.left(), host->geometry().top());
    // The first fit wins: above the host, then right of it, then left of it. If none fits, the
    // form keeps the default place at the top of the host's client area, below its title bar.
    if (hostFrame.top() - outer.height() >= work.top())
        pos = QPoint(hostFrame.left(), hostFrame.top() - outer.height());
    else if (hostFrame.right() + outer.width() <= work.right())
        pos = QPoint(hostFrame.right() + 1, hostFrame.top());
    else if (hostFrame.left() - outer.width() >= work.left())
        pos = QPoint(hostFrame.left() - outer.width(), hostFrame.top());
    // The result is clamped into the work area. std::max keeps the upper bound at least the lower
    // one when the form is larger than the screen, which std::clamp requires; then the left or top
    // edge wins. For example, work 0..1919 and width 279 allow lefts 0 to 1641.
    const int left =
        std::clamp(pos.x(), work.left(), std::max(work.left(), work.right() + 1 - outer.width()));
    const int top = std::clamp(pos.y(), work.top(), std::max(work.top(), work.bottom() + 1 - outer.height()));
    move(left, top);
}

void TNewEntryForm::ApplyModeLayout()
{
    // New and Update change only the title. Learn puts Help and Reset where Get URL and Get EXE
    // were, moves the icon up and relabels Apply as OK.
    switch (m_mode) {
    case EntryEditorMode::New:
        setWindowTitle(QStringLiteral("New Entry"));
        break;
    case EntryEditorMode::Update:
        setWindowTitle(QStringLiteral("Update Entry"));
        break;
    case EntryEditorMode::Learn:
        setWindowTitle(QStringLiteral("Learn New Entry"));
        m_getUrlButton->hide();
        m_getExeButton->hide();
        m_upBitBtn->hide();
        m_downBitBtn->hide();
        m_helpBitBtn->move(m_helpBitBtn->x(), m_getUrlButton->y());
        m_resetButton->move(m_resetButton->x(), m_getExeButton->y());
        m_helpBitBtn->show();
        m_resetButton->show();
        m_image1->move(m_image1->x(), 150);
        m_applyButton->setText(QStringLiteral("OK"));
        m_closeButton->setText(QStringLiteral("Close"));
        break;
    }
}

// ---------------------------------------------------------------- rows

QString TNewEntryForm::RowValue(int row) const
{
    return m_rows[row].value->text();
}

void TNewEntryForm::SetRowValue(int row, const QString& value)
{
    m_rows[row].value->setText(value);
}

QString TNewEntryForm::RowAttribute(int row) const
{
    // An empty or blank letter reads as "D", so callers such as EditedEntry can take at(0) without
    // a check.
    const QString letter = m_rows[row].letter.trimmed();
    return letter.isEmpty() ? QStringLiteral("D") : letter;
}

void TNewEntryForm::SetRowAttribute(int row, const QString& letter)
{
    Row& r = m_rows[row];
    r.letter = letter;
    // Only "P" masks. The stylesheet in TEd shows each masked character as "*".
    const bool masked = letter.trimmed() == QLatin1String("P");
    r.value->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    r.icon->setPixmap(AttributeIcon(IconIndex(letter.trimmed())));
}

bool TNewEntryForm::RowMarked(int row) const
{
    // The marked block runs inclusively between current and anchor in either order; current 2 and
    // anchor 5 mark rows 2 to 5.
    return row >= std::min(m_currentRow, m_anchorRow) && row <= std::max(m_currentRow, m_anchorRow);
}

Entry TNewEntryForm::EditedEntry() const
{
    // Builds the entry from the boxes as UTF-8, one attribute byte per row, and the combo text.
    // ApplyEntry replaces the name with the stored key bytes when the name is unchanged.
    Entry entry;
    entry.name = m_edit1->text().toUtf8();
    entry.address = m_edit2->text().toUtf8();
    for (int i = 0; i < RowCount; ++i) {
        entry.fields[std::size_t(i)] = m_rows[i].value->text().toUtf8();
        entry.attributes[i] = RowAttribute(i).at(0).toLatin1();
    }
    entry.browser = m_cb1->currentText().toUtf8();
    return entry;
}

QString TNewEntryForm::AddressText() const
{
    return m_edit2->text();
}

QString TNewEntryForm::BrowserText() const
{
    return m_cb1->currentText();
}

QString TNewEntryForm::EntryNameText() const
{
    return m_edit1->text();
}

// Returns true without loading when the decoded name or the decoded address equals the remembered
// one. Returns false when the user cancels the save question or the save fails, which leaves the
// form as it was.
bool TNewEntryForm::LoadEntryIntoEditor(const QByteArray& group, const Entry& entry)
{
    const QString shownName = Shown(entry.name);
    const QString shownAddress = Shown(entry.address);
    // Another entry of the same address is most likely the same login: what is
    // being edited stays.
    if (shownName == m_rememberedName || shownAddress == m_rememberedUrl)
        return true;
    // Typed work is not dropped by a click in the list.
    if (isVisible() && !AskToSaveChanges())
        return false;
    // The group and key switch only after the save question, so a save made there still goes to
    // the old group under the old key.
    m_group = group;
    m_rememberedKey = entry.name;

    m_edit1->setText(shownName);
    m_edit2->setText(shownAddress);
    for (int i = 0; i < RowCount; ++i) {
        // The entry's accessors count rows from 1, and the rows here count from 0.
        SetRowAttribute(i, QString(QLatin1Char(entry.Attribute(i + 1))));
        SetRowValue(i, Shown(entry.Field(i + 1)));
    }
    // FocusRow may select the row with the anchor kept (Shift held, a recent swap), so both are
    // reset afterwards to mark row 0 alone.
    FocusRow(0);
    m_currentRow = m_anchorRow = 0;
    PaintMarks();
    // The list holds EntryBrowsers in order; an unknown name shows the default.
    m_cb1->setCurrentIndex(std::max(0, EntryBrowserIndex(entry.browser)));
    // Remembered as the boxes show it, so a list stored in another form (fewer
    // items, another delimiter) does not count as a change.
    RememberCurrent();
    // These stay the decoded stored texts that the early return compares against.
    m_rememberedName = shownName;
    m_rememberedUrl = shownAddress;
    return true;
}

void TNewEntryForm::SetAddressText(const QString& address)
{
    m_edit2->setText(address);
}

void TNewEntryForm::SetEntryNameText(const QString& name)
{
    m_edit1->setText(name);
}

void TNewEntryForm::RememberBoxes()
{
    // Unlike RememberCurrent, this leaves the field snapshot untouched.
    m_rememberedName = m_edit1->text();
    m_rememberedUrl = m_edit2->text();
}

void TNewEntryForm::RememberCurrent()
{
    m_rememberedName = m_edit1->text();
    m_rememberedUrl = m_edit2->text();
    m_rememberedEntry = EditedEntry();
}

bool TNewEntryForm::IsEntryChanged() const
{
    // With every row empty, nothing counts as changed, even a typed name or address.
    bool anyText = false;
    for (const Row& row : m_rows)
        anyText = anyText || !row.value->text().isEmpty();
    if (!anyText)
        return false;
    // Without a snapshot any row text counts as a change; name and address are compared as shown
    // text, not as stored bytes.
    if (!m_rememberedEntry || m_edit1->text() != m_rememberedName || m_edit2->text() != m_rememberedUrl)
        return true;
    const Entry edited = EditedEntry();
    return edited.fields != m_rememberedEntry->fields || edited.browser != m_rememberedEntry->browser ||
           edited.attributes != m_rememberedEntry->attributes;
}

// ---------------------------------------------------------------- focus and marking

void TNewEntryForm::FocusRow(int row)
{
    // Rows out of range and disabled cells are ignored.
    if (row < 0 || row >= RowCount)
        return;
    TEd* cell = m_rows[row].value;
    if (!cell->isEnabled())
        return;
    // A focus event arrives only while the window is active; if the focus did not land, the row is
    // selected directly so it still becomes current.
    cell->setFocus(Qt::OtherFocusReason);
    // The focus event arrives only while the window is active; the row counts as
    // current either way.
    if (QApplication::focusWidget() != cell)
        SelectRow(row);
}

void TNewEntryForm::EditEnter(int row)
{
    SelectRow(row);
}

void TNewEntryForm::EditMouseDown(int row, Qt::KeyboardModifiers modifiers)
{
    // These flags make SelectRow use this click's Shift state rather than the application's. The
    // same path serves clicks on number and icon labels from eventFilter.
    m_shiftClick = modifiers.testFlag(Qt::ShiftModifier);
    m_eventModifiers = true;
    FocusRow(row);
    // A click on a cell that already has focus produces no focus-in event, so the row is selected
    // here if it is not yet current.
    if (QApplication::focusWidget() == m_rows[row].value && m_currentRow != row)
        SelectRow(row);
    m_shiftClick = false;
    m_eventModifiers = false;
}

bool TNewEntryForm::EditKeyDown(int row, QKeyEvent* event)
{
    m_shiftClick = event->modifiers().testFlag(Qt::ShiftModifier);
    m_eventModifiers = true;
    // Clears both flags on every return path.
    const auto done = qScopeGuard([this] { m_shiftClick = m_eventModifiers = false; });
    // Up on the first row and Down on the last are still consumed, doing nothing. With Shift held,
    // SelectRow keeps the anchor and the mark grows.
    if (event->key() == Qt::Key_Up) {
        if (row > 0)
            FocusRow(row - 1);
        return true;
    }
    if (event->key() == Qt::Key_Down) {
        if (row < RowCount - 1)
            FocusRow(row + 1);
        return true;
    }
    return false;
}

void TNewEntryForm::SelectRow(int row)
{
    if (row < 0 || row >= RowCount)
        return;
    m_currentRow = row;
    // A click or key tells its own modifiers; focus from elsewhere asks the application.
    const bool shift =
        m_eventModifiers ? m_shiftClick : QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    // The grace period covers focus events that arrive just after a swap, once m_moving is already
    // cleared, so the moved block stays marked.
    const bool justSwapped = m_lastSwap.isValid() && m_lastSwap.elapsed() < SwapGraceMs;
    if (!shift && !justSwapped && !m_moving)
        m_anchorRow = row;
    PaintMarks();
    PlaceEllipsis();
}

void TNewEntryForm::PaintMarks()
{
    for (int i = 0; i < RowCount; ++i) {
        // The colour shows only because autoFillBackground was set on each number label.
        QPalette palette = m_rows[i].number->palette();
        palette.setColor(QPalette::Window, RowMarked(i) ? MarkColor : QColor(Qt::white));
        m_rows[i].number->setPalette(palette);
    }
}

void TNewEntryForm::PlaceEllipsis()
{
    // A square of CellHeight whose right edge meets the cell's and which sits one pixel higher,
    // raised above the line edit.
    const QRect cell = m_rows[m_currentRow].value->geometry();
    const int side = CellHeight;
    m_ellipsisButton1->setGeometry(cell.right() + 2 - side, cell.top() - 1, side, side);
    m_ellipsisButton1->raise();
}

void TNewEntryForm::SwapRows(int i, int j)
{
    // The letter goes through SetRowAttribute so the mask and icon follow the moved value.
    const QString value = RowValue(i);
    const QString letter = m_rows[i].letter;
    SetRowValue(i, RowValue(j));
    SetRowAttribute(i, m_rows[j].letter);
    SetRowValue(j, value);
    SetRowAttribute(j, letter);
    m_lastSwap.start();
}

void TNewEntryForm::UpBitBtnClick()
{
    // m_moving stops re-entry and tells SelectRow not to move the anchor during the focus change.
    // Swapping from the top down moves the block up by one and the row above it to below it: block
    // 2..4 swaps (2,1), (3,2), (4,3), so old row 1 ends at 4 and the block at 1..3. At the top
    // nothing happens.
    if (m_moving)
        return;
    m_moving = true;
    const int first = std::min(m_currentRow, m_anchorRow);
    const int last = std::max(m_currentRow, m_anchorRow);
    if (first > 0) {
        --m_currentRow;
        --m_anchorRow;
        for (int a = first; a <= last; ++a)
            SwapRows(a, a - 1);
        FocusRow(m_currentRow);
        PaintMarks();
        PlaceEllipsis();
    }
    m_moving = false;
}

void TNewEntryForm::DownBitBtnClick()
{
    if (m_moving)
        return;
    // This mirrors UpBitBtnClick: swapping from the bottom up moves the block down one, and
    // nothing happens when the block already reaches the last row.
    m_moving = true;
    const int first = std::min(m_currentRow, m_anchorRow);
    const int last = std::max(m_currentRow, m_anchorRow);
    if (last < RowCount - 1) {
        ++m_currentRow;
        ++m_anchorRow;
        for (int a = last; a >= first; --a)
            SwapRows(a, a + 1);
        FocusRow(m_currentRow);
        PaintMarks();
        PlaceEllipsis();
    }
    m_moving = false;
}

// ---------------------------------------------------------------- menus

void TNewEntryForm::CheckAttributeItems()
{
    const QString letter = RowAttribute(m_currentRow);
    // The same tag numbering as LetterOfTag. One item in each menu ends up checked.
    const int tag = letter == QLatin1String("P") ? 1 : letter == QLatin1String("N") ? 2 : 0;
    for (QAction* item : std::as_const(m_attributeItems))
        item->setChecked(item->data().toInt() == tag);
}

void TNewEntryForm::AttributeClick(int tag)
{
    const QString letter = LetterOfTag(tag);
    const int row = m_currentRow;
    // Unmasking a stored password needs the master password.
    if (RowAttribute(row) == QLatin1String("P") && letter != QLatin1String("P") && !RowValue(row).isEmpty() &&
        !m_host.ConfirmMasterPassword(this)) {
        // Clicking a checkable item toggled it already, so on refusal the checks are reset to the
        // row's unchanged letter. Empty rows and changes to "P" need no confirmation.
        CheckAttributeItems();
        return;
    }
    SetRowAttribute(row, letter);
}

void TNewEntryForm::MacroClick(const QObject* item)
{
    // Takes the caption's first space-separated word, such as "<SEND_TAB>" from "<SEND_TAB> - Send
    // Tab to the browser now", and it replaces the row's whole value.
    const QString caption = MenuItemText(item);
    const QString tag = caption.section(QLatin1Char(' '), 0, 0);
    if (!tag.isEmpty())
        SetRowValue(m_currentRow, tag);
}

void TNewEntryForm::GeneratePassword1Click()
{
    // The row is taken before the dialog opens. An empty result means no change; otherwise the
    // value is set and the row becomes a masked password.
    const int row = m_currentRow;
    const QString password = GeneratePasswordDialog(this);
    if (password.isEmpty())
        return;
    SetRowValue(row, password);
    SetRowAttribute(row, QStringLiteral("P"));
}

void TNewEntryForm::EllipsisButton1Click()
{
    PopupMenuAtMouse(m_vlePopupMenu, 0);
}

// ---------------------------------------------------------------- buttons

void TNewEntryForm::GetExeButtonClick()
{
    // The file dialog opens in the folder of the current path. An empty result is a cancel and
    // changes nothing.
    const QString current = m_edit2->text();
    const QString path =
        OpenProgramDialog(current, QFileInfo(current).absolutePath(), QStringLiteral("Select Executable"),
                          QStringLiteral("Executable Files (*.exe;*.bat)|*.exe;*.bat"));
    if (path.isEmpty())
        return;
    m_edit2->setText(path);
    if (m_edit1->text().isEmpty()) {
        const QString fileName = QFileInfo(path).fileName();
        // The name is cut at the first dot: "my.app.exe" gives "my". A leading dot (index 0) keeps
        // the whole name.
        const int dot = fileName.indexOf(QLatin1Char('.'));
        m_edit1->setText(dot > 0 ? fileName.left(dot) : fileName);
    }
}

void TNewEntryForm::GetUrlButtonClick()
{
    // In Learn mode this button is hidden and the call resets the learning instead.
    if (m_mode == EntryEditorMode::Learn)
        ResetButtonClick();
    else
        m_learner->GetUrl();
}

void TNewEntryForm::ResetButtonClick()
{
    m_learner->ResetButtonClick();
}

void TNewEntryForm::LearnClick()
{
    m_learner->LearnClick();
}

void TNewEntryForm::LearnKey(char32_t ch)
{
    m_learner->LearnKey(ch);
}

void TNewEntryForm::LearnPaste(const QString& text)
{
    m_learner->LearnText(text);
}

QString TNewEntryForm::BrowserProblemText() const
{
    // Returns empty while no problem is shown.
    return m_browserProblem->isHidden() ? QString() : m_browserProblem->text();
}

void TNewEntryForm::ShowBrowserProblem(const QString& problem)
{
    // For example, "timeout" becomes "The address cannot be read: timeout."; an empty problem
    // hides the label.
    m_browserProblem->setText(
        problem.isEmpty() ? QString() : QStringLiteral("The address cannot be read: ") + problem + '.');
    m_browserProblem->setVisible(!problem.isEmpty());
    FitBrowserProblem();
}

void TNewEntryForm::FitBrowserProblem()
{
    // The whole text shows: the editor grows below its rows for a long one.
    const int room = ClientHeight - m_browserProblem->y() - 2;
    // needed comes from the word-wrapped height at the current width. With room 40 and needed 70
    // the form grows by 30 px, and the label takes the larger of the two.
    const int needed =
        m_browserProblem->isHidden() ? 0 : m_browserProblem->heightForWidth(m_browserProblem->width());
    const int height = ClientHeight + std::max(0, needed - room);
    m_browserProblem->resize(m_browserProblem->width(), std::max(room, needed));
    // The height is set only when it differs, so repeated calls from resizeEvent do not set it
    // again.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

void TNewEntryForm::HelpBitBtnClick()
{
    // The document of the chosen language; Ctrl held asks for the English one.
    m_host.ShowHelp(
        LearnNewEntryDocument(QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier)));
}

bool TNewEntryForm::ApplyEntry()
{
    // A blank name prompts for one. A blank answer puts the focus on the name box and stores
    // nothing.
    if (m_edit1->text().trimmed().isEmpty()) {
        m_edit1->setText(InputLine(QStringLiteral("Entry Name"), QStringLiteral("* Enter Entry Name:"),
                                   QString(), this, QString(), QString(), 0)
                             .trimmed());
        if (m_edit1->text().isEmpty()) {
            m_edit1->setFocus();
            return false;
        }
    }
    const QString nameText = m_edit1->text();
    // The name as stored: an unchanged name keeps the bytes it was stored with.
    const QByteArray name =
        nameText == m_rememberedName && !m_rememberedKey.isEmpty() ? m_rememberedKey : nameText.toUtf8();
    // Empty for an entry not stored yet, otherwise the key it was stored under, which
    // StoreEditedEntry uses to find the old entry.
    const QByteArray remembered = m_rememberedKey;
    Entry entry = EditedEntry();
    entry.name = name;
    try {
        // The duplicate check runs only for a new entry or a changed name, so saving an entry
        // under its own name never asks to replace it. The question defaults to No.
        if ((remembered.isEmpty() || !SameName(remembered, name)) && m_host.EntryExists(m_group, name)) {
            if (!ConfirmDefaultNo(0, QStringLiteral("An entry named <B>%1</B> already exists in this group."
                                                    "<P><P>Do you want to replace it?")
                                         .arg(nameText))) {
                m_edit1->setFocus();
                return false;
            }
        }
        m_host.StoreEditedEntry(m_group, remembered, entry);
    } catch (const FileChangedError& error) {
        TraceException("ApplyEntry");
        return StoreAfterRefusal(QString::fromStdString(error.what()), remembered, entry);
    } catch (const std::exception& error) {
        TraceException("ApplyEntry");
        ShowError(0,
                  QStringLiteral("The entry was not stored.<P><P>") + QString::fromStdString(error.what()));
        return false;
    }
    // After a store, the new name is the key and the snapshot matches the boxes, so Apply is no
    // longer bold.
    m_rememberedKey = name;
    RememberCurrent();
    return true;
}

bool TNewEntryForm::StoreAfterRefusal(const QString& reason, const QByteArray& remembered, const Entry& entry)
{
    // The text calls Yes "Reload" and No "Save As..."; every other answer keeps the entry in the
    // editor and returns false.
    const int answer = AskYesNoCancel(
        0,
        QStringLiteral("The entry was not stored.<P><P>") + reason +
            QStringLiteral("<P><P><B>Reload</B> reads the database again and stores this entry "
                           "into it.<P><B>Save As...</B> stores it into another database file."
                           "<P><B>Cancel</B> keeps it here in the editor."),
        {}, QStringLiteral("|&OK|&Cancel|&Reload|Save &As...|&Abort|&Retry|&Ignore|"));
    try {
        if (answer == MsgYes) {
            if (!m_host.ReloadAndStore(m_group, remembered, entry))
                return false;
            // The reloaded database now holds the entry under its new name.
            m_rememberedKey = entry.name;
            RememberCurrent();
            return true;
        }
        if (answer == MsgNo) {
            if (!m_host.StoreElsewhere(this, m_group, entry))
                return false;
            // Stored elsewhere: closing no longer asks; the open database is unchanged.
            RememberCurrent();
            return true;
        }
    } catch (const std::exception& error) {
        TraceException("StoreAfterRefusal");
        ShowError(0,
                  QStringLiteral("The entry was not stored.<P><P>") + QString::fromStdString(error.what()));
    }
    return false;
}

// ---------------------------------------------------------------- timers and lifecycle

void TNewEntryForm::EnableDisableTimerTimer()
{
    // A tick that arrives while the previous one still runs returns at once.
    if (m_timerRunning)
        return;
    m_timerRunning = true;
    QFont font = m_applyButton->font();
    const bool changed = IsEntryChanged();
    // The font is set only when the bold state flips, not on every 10 ms tick.
    if (font.bold() != changed) {
        font.setBold(changed);
        m_applyButton->setFont(font);
    }
    if (m_mode == EntryEditorMode::Learn)
        m_learner->TimerStep();
    m_timerRunning = false;
}

void TNewEntryForm::KeepInFront()
{
    // Nothing is raised while the form is active, help is shown or a modal dialog is open, and at
    // most once per FrontCheckMs.
    if (isActiveWindow() || m_host.HelpVisible() || QApplication::activeModalWidget())
        return;
    if (m_lastFrontCheck.isValid() && m_lastFrontCheck.elapsed() < FrontCheckMs)
        return;
    m_lastFrontCheck.start();
    raise();
}

void TNewEntryForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The buttons keep to the right edge; the boxes and rows take the width.
    const int panelLeft = width() - PanelWidth;
    m_panel1->move(panelLeft, 0);
    const int boxWidth = std::max(NumberWidth + 20, panelLeft - m_edit1->x() - 4);
    for (QWidget* box : {static_cast<QWidget*>(m_edit1), static_cast<QWidget*>(m_edit2), m_vlePanel})
        box->resize(boxWidth, box->height());
    for (Row& row : m_rows)
        row.value->resize(boxWidth - NumberWidth + 1, CellHeight);
    // The combo keeps its 52 px offset for the "Browser:" label.
    m_cb1->resize(boxWidth - (m_cb1->x() - m_edit1->x()), m_cb1->height());
    m_browserProblem->resize(boxWidth, m_browserProblem->height());
    FitBrowserProblem();
    PlaceEllipsis();
}

void TNewEntryForm::showEvent(QShowEvent* event)
{
    // A fresh snapshot on each show means the form opens counting as unchanged.
    QDialog::showEvent(event);
    RememberCurrent();
    FocusRow(0);
    PlaceEllipsis();
}

void TNewEntryForm::keyPressEvent(QKeyEvent* event)
{
    // Esc does not close the editor: typed work is not thrown away by a key.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TNewEntryForm::reject()
{
    close();
}

bool TNewEntryForm::eventFilter(QObject* watched, QEvent* event)
{
    // Presses on a row's number or icon select that row; the event still goes on to QDialog.
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < RowCount; ++i) {
            if (watched == m_rows[i].number || watched == m_rows[i].icon) {
                EditMouseDown(i, static_cast<QMouseEvent*>(event)->modifiers());
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TNewEntryForm::AskToSaveChanges()
{
    // No change means go on. Yes stores and goes on only if storing worked, No discards, and
    // Cancel stays.
    if (!IsEntryChanged())
        return true;
    const int answer = AskYesNoCancel(0, QStringLiteral("Entry data changed but not saved!<P><P>"
                                                        "Do you want to save the entry?"));
    if (answer == MsgYes)
        return ApplyEntry();
    return answer == MsgNo;
}

void TNewEntryForm::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the form open with its text.
    if (!AskToSaveChanges()) {
        event->ignore();
        return;
    }
    FormClose();
    // Not QDialog's close: it would run reject(), which closes again.
    QWidget::closeEvent(event);
    event->accept();
}

void TNewEntryForm::FormClose()
{
    // A failure to save the placement is only traced, so closing still proceeds.
    try {
        SaveFormPlacement(AppRegistry(), this);
    } catch (const std::exception&) {
        TraceException("TNewEntryForm::FormClose");
    }
    // Whatever was copied while editing (a generated password, a field) does not
    // outlive the editor.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(new QMimeData);
    // Stops the timers, the learner and browser reading. m_closed then ends the loop in
    // RunUntilClosed.
    m_enableDisableTimer->stop();
    m_frontTimer->stop();
    m_learner->Stop();
    m_host.EndBrowserReading();
    m_closed = true;
}

void TNewEntryForm::RunUntilClosed()
{
    // Blocks the caller in a local event loop while the form stays interactive. A 30 ms check ends
    // it once the form is closed or hidden.
    m_closed = false;
    show();
    raise();
    activateWindow();
    m_frontTimer->start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(30);
    // The loop is polled instead of quit from FormClose, so a hide without a close also ends it.
    connect(&check, &QTimer::timeout, &loop, [this, &loop] {
        if (m_closed || !isVisible())
            loop.quit();
    });
    check.start();
    loop.exec();
    hide();
}

// ---------------------------------------------------------------- opening

void ShowEntryEditor(EntryEditorHost& host, const QByteArray& group, const Entry& entry, EntryEditorMode mode)
{
    // The host's minimize timer and on-top state are put back after the editor ends.
    host.StopMinimizeTimer();
    host.SetHostOnTop(false);
    auto editor = std::make_unique<TNewEntryForm>(host, group, mode);
    host.EditorShown(editor.get());
    // Clears the host's editor pointer on any exit, including an exception. Scope guards run in
    // reverse order, so the host is told before the form is deleted.
    auto closed = qScopeGuard([&host] { host.EditorShown(nullptr); });
    host.RemoveHooks();
    // The editor's hooks (the key monitor of learning above all) go however it ends.
    auto unhook = qScopeGuard([&host] { host.RemoveHooks(); });
    // Learn and Update install hooks with different flags; New installs none.
    if (mode == EntryEditorMode::Learn)
        host.InstallEditorHooks(editor.get(), true);
    else if (mode == EntryEditorMode::Update)
        host.InstallEditorHooks(editor.get(), false);

    // The form is not yet visible, so loading never asks to save, and the result is not needed.
    editor->LoadEntryIntoEditor(group, entry);

    editor->RunUntilClosed();

    if (host.HelpVisible())
        host.HideHelp();
    // Hooks are removed explicitly here so it happens before the host goes back on top.
    unhook.dismiss();
    host.RemoveHooks();
    host.SetHostOnTop(true);
    host.RestartMinimizeTimer();
}

} // namespace keyfort
