/*
 * Keeps the main window's group combo box and entry list in step with the open database through
 * two session-backed list models, and turns mouse and keyboard actions on the rows into signals
 * for the window. The models reset when the session or the group changes; the reset handlers
 * remember the selected names beforehand and select them again afterwards. A quiet flag, set for
 * each selection made through SetEntryRow, reserves rowSelected for the user's own keyboard moves.
 * The viewport's event filter takes over presses and double clicks, while TrackHover and the
 * painter share the hover state of the selected row's Edit and GO buttons.
 */
#include "gui/app/EntryList.h"

#include "core/common/DebugTrace.h"
#include "core/common/Utils.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/EntryRowPainter.h"
#include "platform/AppReg.h"

#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>
#include <QScopedValueRollback>

namespace keyfort {

// The painter is the list's delegate and is parented to it, and the filter goes on the viewport so
// presses reach eventFilter before the list handles them.
EntryList::EntryList(QWidget* panel, SessionSource session, SessionListModel::ArmedProbe armed)
    : QObject(panel), m_session(std::move(session)),
      m_groups(new SessionListModel(SessionListModel::Content::Groups, this)),
      m_entries(new SessionListModel(SessionListModel::Content::Entries, this)), m_cb1(new QComboBox(panel)),
      m_lb1(new QListView(panel)), m_painter(new EntryRowPainter(m_lb1))
{
    // Only the entry model gets the armed probe; the painter reads its answer through ArmedRole to
    // pick the armed icon.
    m_entries->SetArmedProbe(std::move(armed));
    m_cb1->setObjectName(QStringLiteral("CB1"));
    m_cb1->setEditable(false);
    m_cb1->setMaxVisibleItems(20);
    m_cb1->setModel(m_groups);

    m_lb1->setObjectName(QStringLiteral("LB1"));
    m_lb1->setModel(m_entries);
    m_lb1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lb1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lb1->setUniformItemSizes(true);
    m_lb1->setItemDelegate(m_painter);
    m_lb1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_lb1->setMouseTracking(true);
    m_lb1->viewport()->installEventFilter(this);

    // The rows follow the session; a list read again keeps its selection while
    // the name is still there (none selected when it went), and that is no
    // click. Commands that select something else do so afterwards.
    connect(m_groups, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_keptGroup = CurrentGroupKey(); });
    // CB1's signals are blocked so restoring the kept group reaches no listener; when that group
    // is gone the combo box keeps whatever index the reset left it.
    connect(m_groups, &QAbstractItemModel::modelReset, this, [this] {
        const QSignalBlocker block(m_cb1);
        if (const int row = m_groups->RowOf(m_keptGroup); row >= 0)
            m_cb1->setCurrentIndex(row);
    });
    // The earlier flag is saved before it is forced on, so a reset inside an already quiet call
    // stays quiet afterwards and the restoring selection never looks like a keyboard move.
    connect(m_entries, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_keptEntry = CurrentEntryKey();
        m_quietBeforeReset = m_quietSelection;
        m_quietSelection = true;
    });
    // A kept entry that is no longer in the group gives row -1, which clears the selection.
    connect(m_entries, &QAbstractItemModel::modelReset, this, [this] {
        SetEntryRow(m_entries->RowOf(m_keptEntry));
        m_quietSelection = m_quietBeforeReset;
    });

    // QComboBox emits activated only for the user's choice, not for setCurrentIndex, so groups
    // selected in code raise no groupPicked.
    connect(m_cb1, qOverload<int>(&QComboBox::activated), this, &EntryList::groupPicked);
    // Enter launches; a style that activates rows on a single click must not.
    connect(m_lb1, &QAbstractItemView::activated, this, [this] {
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            Q_EMIT launchRequested();
    });
    connect(m_lb1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        // Keyboard moves select as a click does; mouse clicks come through rowPressed.
        if (!m_quietSelection)
            Q_EMIT rowSelected();
    });
    // The menu is offered only while the list is enabled, with the click point mapped from
    // viewport to screen coordinates.
    connect(m_lb1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (m_lb1->isEnabled())
            Q_EMIT contextMenuRequested(m_lb1->viewport()->mapToGlobal(pos));
    });
}

// ---------------------------------------------------------------- groups

QByteArray EntryList::CurrentGroupKey() const
{
    // The key is the stored name of the combo box's current row, not its shown text.
    return m_groups->NameAt(m_cb1->currentIndex());
}

QString EntryList::CurrentGroup() const
{
    return m_cb1->currentText();
}

QByteArrayList EntryList::GroupKeys() const
{
    return m_groups->Names();
}

QStringList EntryList::GroupItems() const
{
    QStringList items;
    // Each stored name is decoded to the text the user sees, in the model's order.
    for (const QByteArray& group : m_groups->Names())
        items << DecodeStoredText(group);
    return items;
}

int EntryList::GroupIndexOf(const QByteArray& name) const
{
    return m_groups->RowOf(name);
}

void EntryList::FillGroups()
{
    // Another database: both lists follow it from now on.
    const DatabaseSession* session = m_session();
    // Both models take the same session, so groups and entries always come from the same database.
    m_groups->SetSession(session);
    m_entries->SetSession(session);
    // Without a session no index is set here; with one, the first group is picked, or -1 when the
    // database has no groups.
    if (session)
        m_cb1->setCurrentIndex(m_cb1->count() > 0 ? 0 : -1);
}

void EntryList::SelectGroup(const QString& name)
{
    // The stored key is tried first, then the shown text, so either form of a name finds its
    // group; with neither, the first group, or -1 when there are none.
    int found = GroupIndexOf(name.toUtf8());
    if (found < 0)
        found = m_groups->RowOfText(name);
    m_cb1->setCurrentIndex(found >= 0 ? found : (m_cb1->count() > 0 ? 0 : -1));
}

void EntryList::ShowGroups(const QByteArray& selected)
{
    // Blocked so this selection in code raises no signal. A name not found selects the last group:
    // with three groups, index 2; with none, -1.
    const QSignalBlocker block(m_cb1);
    const int index = GroupIndexOf(selected);
    m_cb1->setCurrentIndex(index >= 0 ? index : m_cb1->count() - 1);
}

void EntryList::ShowGroupAt(int index)
{
    // The index is capped at the last group: 5 with three groups gives 2. An empty selector gets
    // -1, and the entry model is then emptied as no group is left to show.
    m_cb1->setCurrentIndex(m_cb1->count() == 0 ? -1 : qMin(index, m_cb1->count() - 1));
    FillEntries();
    if (m_cb1->count() == 0)
        m_entries->Clear();
}

void EntryList::FollowRenamedGroup(const QByteArray& group, const QByteArray& selectedEntry)
{
    // The model switches to the renamed group before the lookup, so the entry is searched among
    // the new group's rows.
    m_entries->SetGroup(group);
    SelectEntryKey(selectedEntry);
}

// ---------------------------------------------------------------- entries

int EntryList::CurrentEntryRow() const
{
    const QModelIndex current = m_lb1->currentIndex();
    // A current index that is not selected counts as no row, so the key and name readers give
    // nothing once the selection was cleared.
    return current.isValid() && m_lb1->selectionModel()->isSelected(current) ? current.row() : -1;
}

QByteArray EntryList::CurrentEntryKey() const
{
    return m_entries->NameAt(CurrentEntryRow());
}

QString EntryList::CurrentEntry() const
{
    return DecodeStoredText(CurrentEntryKey());
}

QStringList EntryList::EntryRows() const
{
    QStringList rows;
    for (const QByteArray& entry : m_entries->Names())
        rows << DecodeStoredText(entry);
    return rows;
}

void EntryList::SetEntryRow(int row)
{
    // The rollback restores the flag's earlier value on return, so nested quiet calls stay quiet.
    const QScopedValueRollback quiet(m_quietSelection, true);
    // An invalid index clears the selection too.
    m_lb1->selectionModel()->setCurrentIndex(m_entries->index(row), QItemSelectionModel::ClearAndSelect);
}

void EntryList::SelectEntryRow(int row)
{
    const int count = m_entries->rowCount();
    // A row past the end selects the last row: row 4 with three rows gives 2; an empty list clears
    // the selection.
    SetEntryRow(count == 0 ? -1 : qMin(row, count - 1));
}

void EntryList::FillEntries()
{
    // With no database open the list stays as it is.
    if (!m_session())
        return;
    // Quiet for the whole refill: switching the group resets the model and its handler restores
    // the old entry's name, and the SetEntryRow(-1) after it leaves the new group with nothing
    // selected.
    const QScopedValueRollback quiet(m_quietSelection, true);
    m_entries->SetGroup(CurrentGroupKey());
    SetEntryRow(-1);
}

bool EntryList::SelectEntryKey(const QByteArray& entry, bool addWhenMissing)
{
    const int row = m_entries->RowOf(entry);
    if (row >= 0) {
        SetEntryRow(row);
        return true;
    }
    // An empty name is never added as a row, even when adding was asked for.
    if (!addWhenMissing || entry.isEmpty())
        return false;
    // The row AddRow returns for the new name is the one selected.
    SetEntryRow(m_entries->AddRow(entry));
    return true;
}

void EntryList::SelectEntry(const QString& name)
{
    // An empty name, or one not shown, falls back to the first row, so only an empty list ends
    // with nothing selected.
    const int row = name.isEmpty() ? -1 : m_entries->RowOfText(name);
    SetEntryRow(row >= 0 ? row : (m_entries->rowCount() > 0 ? 0 : -1));
}

void EntryList::Clear()
{
    // The quiet flag and the blocked CB1 keep the emptying of the models from raising rowSelected
    // or the combo box's signals.
    const QScopedValueRollback quiet(m_quietSelection, true);
    const QSignalBlocker blockGroups(m_cb1);
    m_entries->SetSession(nullptr);
    m_entries->SetGroup(QByteArray());
    m_groups->SetSession(nullptr);
}

// ---------------------------------------------------------------- selection memory

QString EntryList::MemorySection() const
{
    // The section is keyed by the database's file name without its folder, so files of the same
    // name in different folders share their remembered selection.
    return ProgramDriveSection() + QStringLiteral("\\Default\\") + QFileInfo(DatabaseFileName()).fileName();
}

QString EntryList::ReadDatabaseMemory(const QString& name, const QString& defaultValue) const
{
    return AppRegistry().ReadString(MemorySection(), name, defaultValue);
}

void EntryList::WriteDatabaseMemory(const QString& name, const QString& value)
{
    try {
        AppRegistry().WriteString(MemorySection(), name, value);
    } catch (const std::exception&) {
        // Losing the remembered selection is no reason to stop the user.
        TraceException("WriteDatabaseMemory");
    }
}

// ---------------------------------------------------------------- mouse and drawing

bool EntryList::SelectRowAt(const QPoint& pos)
{
    const QModelIndex index = m_lb1->indexAt(pos);
    if (!index.isValid())
        return false;
    // Selected quietly like any selection in code; the click itself reaches the window through
    // rowPressed.
    SetEntryRow(index.row());
    return true;
}

EntryList::RowButton EntryList::RowButtonAt(const QPoint& pos) const
{
    const int w = m_lb1->viewport()->width();
    // Both bounds are exclusive, so a pixel on either border belongs to no button; Edit is tested
    // first, so it wins wherever the two ranges would meet.
    if (w - EntryRowPainter::EditLeft < pos.x() && pos.x() < w - EntryRowPainter::EditRight)
        return RowButton::Edit;
    if (w - EntryRowPainter::GoLeft < pos.x() && pos.x() < w - EntryRowPainter::GoRight)
        return RowButton::Go;
    return RowButton::None;
}

bool EntryList::eventFilter(QObject* watched, QEvent* event)
{
    // Other watched objects, and any event while the list is disabled, get the default handling,
    // so a disabled list reacts to no press or double click here.
    if (watched != m_lb1->viewport() || !m_lb1->isEnabled())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_lb1->indexAt(mouse->position().toPoint()).isValid()) {
            Q_EMIT rowPressed(mouse->position().toPoint());
            // A right press also goes on to the list, which handles it itself.
            if (mouse->button() != Qt::RightButton)
                return true; // selection done here; the list must not start a drag
        }
    }
    // The list never sees the press above, so it would not report the double
    // click itself: a double click on a row launches; below the last row, nothing.
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The row buttons act on their press; a double click on one is one action.
        const QPoint pos = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton && m_lb1->indexAt(pos).isValid() &&
            RowButtonAt(pos) == RowButton::None)
            Q_EMIT launchRequested();
        // Double clicks on the viewport are always consumed, whether they launch or not.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void EntryList::RepaintSelection()
{
    // Only the current row's rectangle is repainted, not the whole viewport.
    if (const QModelIndex current = m_lb1->currentIndex(); current.isValid())
        m_lb1->viewport()->update(m_lb1->visualRect(current));
}

void EntryList::TrackHover()
{
    const QPoint pos = m_lb1->viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex index = m_lb1->indexAt(pos);
    bool overEdit = false;
    bool overGo = false;
    // Hover counts only on the selected row, the only one that draws buttons.
    if (index.isValid() && index.row() == CurrentEntryRow()) {
        // The row's right edge plus one is its exclusive end, from which the button offsets are
        // taken as in RowButtonAt.
        const int r = m_lb1->visualRect(index).right() + 1;
        overEdit = r - EntryRowPainter::EditLeft < pos.x() && pos.x() < r - EntryRowPainter::EditRight;
        overGo = r - EntryRowPainter::GoLeft < pos.x() && pos.x() < r - EntryRowPainter::GoRight;
    }
    // SetHover tells whether either state changed; with no change and no pending request nothing
    // is drawn, and the request is cleared once served.
    if (!m_painter->SetHover(overEdit, overGo) && !m_redrawSelection)
        return;
    m_redrawSelection = false;
    RepaintSelection();
}

} // namespace keyfort
