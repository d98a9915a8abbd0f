#pragma once

#include "core/database/EntrySearch.h"

#include <QAbstractListModel>
#include <QWidget>

class QLineEdit;
class QListView;

namespace keyfort {

class DatabaseSession;

// What the search needs of the window that lists the entries.
class EntrySearchHost
{
public:
    virtual ~EntrySearchHost() = default;

    // The open, unlocked database; none otherwise.
    virtual const DatabaseSession* SearchedSession() const = 0;
    // Shows the hit's group with the hit selected, as a click on its row would.
    virtual void ShowHit(const EntryHit& hit) = 0;
    // The shown entry: launched as a double click launches it, or opened in the editor.
    virtual void LaunchShown() = 0;
    virtual void EditShown() = 0;
    // The search closed: the entry list is to be shown again as it was.
    virtual void SearchClosed() = 0;
};

// The hits of a search, one row each: the entry's name and its group.
class EntrySearchModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void SetHits(QList<EntryHit> hits);
    const EntryHit* Hit(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<EntryHit> m_hits;
};

// The search over all groups, shown in place of the entry list with Ctrl+F:
// typing filters, Up and Down move, Enter launches the hit, Ctrl+E opens it
// in the editor, Escape gives the group view back as it was.
class EntrySearchPanel : public QWidget
{
    Q_OBJECT
public:
    EntrySearchPanel(EntrySearchHost& host, QWidget* parent);

    // Reads the database's names and addresses and shows the empty search.
    void Open();
    // Hides the search; the host shows its list again.
    void Close();
    bool IsOpen() const { return isVisible(); }

    QLineEdit* Edit() const { return m_edit; }
    QListView* Results() const { return m_results; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Filter(const QString& text);
    void Move(int step);
    const EntryHit* Current() const;
    // Closes the search, shows the current hit in the list, then runs `then` on it.
    void CloseOnHit(void (EntrySearchHost::*then)());
    void Launch();
    void OpenInEditor();

    EntrySearchHost& m_host;
    EntrySearchIndex m_index;
    EntrySearchModel* m_model = nullptr;
    QLineEdit* m_edit = nullptr;
    QListView* m_results = nullptr;
};

} // namespace keyfort
