/*
 * Searches the entries of every group and lets the keyboard pick one. EntrySearchModel holds the
 * hits as list rows, and EntrySearchPanel pairs a search box with a list view over that model.
 * Open builds an EntrySearchIndex from the host's session, and each text change refills the model
 * from that index. The event filter on the search box turns keys into moves, launches and closes.
 * Picking a hit copies it and closes the panel, which empties the model and index and tells the
 * host; the host is then asked to show the hit and launch or edit it.
 */
#include "gui/app/EntrySearchPanel.h"

#include "core/common/Utils.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

namespace keyfort {

void EntrySearchModel::SetHits(QList<EntryHit> hits)
{
    // A full reset, not row inserts: every caller hands over a whole new list, and the view's
    // current index is cleared until Filter sets it again.
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
}

const EntryHit* EntrySearchModel::Hit(int row) const
{
    // Out-of-range rows give null, including -1 from an invalid current index. The pointer is
    // valid only until the next SetHits.
    return row >= 0 && row < m_hits.size() ? &m_hits[row] : nullptr;
}

int EntrySearchModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

QVariant EntrySearchModel::data(const QModelIndex& index, int role) const
{
    const EntryHit* hit = Hit(index.row());
    if (!hit)
        return {};
    // Names and groups are stored encoded and are decoded for display; a hit named Mail in group
    // Work shows as "Mail   — Work".
    if (role == Qt::DisplayRole)
        return DecodeStoredText(hit->name) + QStringLiteral("   \u2014 ") + DecodeStoredText(hit->group);
    // The entry's address shows only as the row's tooltip.
    if (role == Qt::ToolTipRole)
        return DecodeStoredText(hit->address);
    return {};
}

EntrySearchPanel::EntrySearchPanel(EntrySearchHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("SearchPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("SearchEdit"));
    m_edit->setPlaceholderText(QStringLiteral("Find an entry of any group"));
    m_edit->setClearButtonEnabled(true);
    // Keys reach eventFilter before the line edit handles them.
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit);
    m_model = new EntrySearchModel(this);
    m_results = new QListView(this);
    m_results->setObjectName(QStringLiteral("SearchResults"));
    m_results->setModel(m_model);
    m_results->setUniformItemSizes(true);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setFocusPolicy(Qt::NoFocus); // the keys stay with the search box
    layout->addWidget(m_results, 1);
    connect(m_edit, &QLineEdit::textChanged, this, &EntrySearchPanel::Filter);
    // Activating a row launches whichever hit is current.
    connect(m_results, &QListView::activated, this, [this] { Launch(); });
    // Hidden until Open; meanwhile the host's entry list shows.
    hide();
}

void EntrySearchPanel::Open()
{
    const DatabaseSession* session = m_host.SearchedSession();
    if (!session)
        return;
    // Rebuilt from the session's contents on each open. With no session, nothing opens.
    m_index = EntrySearchIndex(*session);
    m_edit->clear();
    m_model->SetHits({});
    show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
}

void EntrySearchPanel::Close()
{
    // Returns early when already hidden, so the host gets SearchClosed once per open, even when
    // Escape and the window's enabling rules both close the panel.
    if (!isVisible())
        return;
    hide();
    m_edit->clear();
    m_model->SetHits({});
    // An empty index replaces the one built by Open.
    m_index = EntrySearchIndex();
    m_host.SearchClosed();
}

void EntrySearchPanel::Filter(const QString& text)
{
    // Each keystroke searches the whole index again. The first hit becomes current, so Enter
    // launches it without a move.
    m_model->SetHits(m_index.Find(text));
    if (m_model->rowCount() > 0)
        m_results->setCurrentIndex(m_model->index(0));
}

void EntrySearchPanel::Move(int step)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // Clamped to the rows: from row 3 of 8, PageDown (+10) gives 7 and PageUp (-10) gives 0. With
    // no current row (-1), Down gives 0.
    const int row = std::clamp(m_results->currentIndex().row() + step, 0, rows - 1);
    m_results->setCurrentIndex(m_model->index(row));
}

const EntryHit* EntrySearchPanel::Current() const
{
    // An invalid current index has row -1, which Hit turns into null.
    return m_model->Hit(m_results->currentIndex().row());
}

void EntrySearchPanel::CloseOnHit(void (EntrySearchHost::*then)())
{
    const EntryHit* current = Current();
    if (!current)
        return;
    const EntryHit hit = *current; // Close() empties the model
    // The panel is closed before ShowHit, so the host's list is back when it selects the hit.
    Close();
    m_host.ShowHit(hit);
    (m_host.*then)();
}

void EntrySearchPanel::Launch()
{
    CloseOnHit(&EntrySearchHost::LaunchShown);
}

void EntrySearchPanel::OpenInEditor()
{
    CloseOnHit(&EntrySearchHost::EditShown);
}

bool EntrySearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+E and Escape are the window's shortcuts elsewhere; in the search box they are its own.
    if (watched == m_edit && event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override stops the window's shortcut and delivers the key to the search
        // box as a KeyPress, where the switch below handles it.
        if (key->key() == Qt::Key_Escape ||
            (key->key() == Qt::Key_E && key->modifiers() == Qt::ControlModifier)) {
            event->accept();
            return true;
        }
    }
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            Close();
            return true;
        case Qt::Key_Up:
            Move(-1);
            return true;
        case Qt::Key_Down:
            Move(1);
            return true;
        case Qt::Key_PageUp:
            Move(-10);
            return true;
        case Qt::Key_PageDown:
            Move(10);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Launch();
            return true;
        case Qt::Key_E:
            // A plain E falls through to the line edit as typed text.
            if (key->modifiers() == Qt::ControlModifier) {
                OpenInEditor();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace keyfort
