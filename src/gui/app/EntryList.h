#pragma once

#include "gui/app/EntrySelection.h"
#include "gui/app/SessionListModel.h"

#include <QObject>
#include <QStringList>
#include <functional>

class QComboBox;
class QListView;
class QPoint;
class QWidget;

namespace keyfort {

class DatabaseSession;
class EntryRowPainter;

// The main window's group selector (CB1) and entry list (LB1) over the open
// database: filling them, the selection and its memory per database, the hover
// state of the row buttons and the mouse on the rows. What a click or a key
// means is the window's: the list reports it through its signals.
class EntryList : public QObject, public EntrySelection
{
    Q_OBJECT

public:
    // The open database comes through session, as it is replaced when another
    // file opens (FillGroups and Clear tell the lists).
    using SessionSource = std::function<const DatabaseSession*()>;

    EntryList(QWidget* panel, SessionSource session, SessionListModel::ArmedProbe armed);

    QComboBox* GroupSelector() const { return m_cb1; }
    QListView* List() const { return m_lb1; }

    // EntrySelection.
    QByteArray CurrentGroupKey() const override;
    QString CurrentGroup() const override;
    QByteArray CurrentEntryKey() const override;
    QString CurrentEntry() const override;
    int CurrentEntryRow() const override;
    QByteArrayList GroupKeys() const override;
    void ShowGroups(const QByteArray& selected) override;
    void ShowGroupAt(int index) override;
    void FollowRenamedGroup(const QByteArray& group, const QByteArray& selectedEntry) override;
    void FillEntries() override;
    bool SelectEntryKey(const QByteArray& entry, bool addWhenMissing = false) override;
    void SelectEntryRow(int row) override;
    void WriteDatabaseMemory(const QString& name, const QString& value) override;
    void RequestRedrawSelection() override { m_redrawSelection = true; }

    // The lists show and follow the open database (another one was opened): CB1
    // holds its groups, the first selected; with none open, both are emptied.
    void FillGroups();
    // Selects the group of that name (stored or shown), the first when absent.
    void SelectGroup(const QString& name);
    // Selects the entry shown under that name (ignoring case), the first row when absent.
    void SelectEntry(const QString& name);
    // Both lists emptied.
    void Clear();
    QString ReadDatabaseMemory(const QString& name, const QString& defaultValue) const;
    // The texts shown.
    QStringList GroupItems() const;
    QStringList EntryRows() const;

    // Repaints the selected row at once.
    void RepaintSelection();
    // The hover tick: repaints the selected row when the mouse moved onto or off
    // one of its buttons, or when a repaint was requested.
    void TrackHover();
    // Selects the row under the mouse as a click does; false when there is none.
    bool SelectRowAt(const QPoint& pos);
    enum class RowButton
    {
        None,
        Edit,
        Go
    };
    // The row button under x (the list's right edge measures them).
    RowButton RowButtonAt(const QPoint& pos) const;

Q_SIGNALS:
    // The user picked a group in CB1.
    void groupPicked();
    // The user moved the selection with the keyboard.
    void rowSelected();
    // A mouse button went down on a row (position in the list's viewport).
    void rowPressed(const QPoint& pos);
    // Enter on a row, or a double click on a row outside its buttons.
    void launchRequested();
    void contextMenuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetEntryRow(int row);
    int GroupIndexOf(const QByteArray& name) const;
    QString MemorySection() const;

    SessionSource m_session;
    SessionListModel* m_groups;
    SessionListModel* m_entries;
    QComboBox* m_cb1;
    QListView* m_lb1;
    EntryRowPainter* m_painter;
    bool m_quietSelection = false; // a selection made by code is no click
    bool m_quietBeforeReset = false;
    bool m_redrawSelection = false;
    QByteArray m_keptGroup; // the selections while a list is read again
    QByteArray m_keptEntry;
};

} // namespace keyfort
