#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayList>
#include <QPointer>
#include <functional>

namespace keyfort {

class DatabaseSession;

// The groups of the open database, or the entries of one of its groups, as the
// group selector and the entry list show them. Rows keep the names as stored;
// an entry row also tells its address, its kind and whether the engine is armed.
// The rows follow the session: what it tells after a save or a reload (groups
// changed, entries of the shown group changed, reloaded) reads them again.
class SessionListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        NameRole = Qt::UserRole, // QByteArray: the name as stored
        AddressRole,             // QString: the entry's address
        KindRole,                // int: a Kind
        ArmedRole,               // bool: the engine waits at the start of a field group
    };
    enum class Kind
    {
        None,
        Web,
        Program
    };
    enum class Content
    {
        Groups,
        Entries
    };

    // Armed tells the engine's state.
    using ArmedProbe = std::function<bool()>;

    explicit SessionListModel(Content content, QObject* parent = nullptr);

    void SetArmedProbe(ArmedProbe armed) { m_armed = std::move(armed); }

    // The database the rows show and follow from now on (another file opened),
    // read at once; none: the rows are emptied. A session that goes away leaves
    // the rows as they are, without addresses.
    void SetSession(const DatabaseSession* session);
    const DatabaseSession* Session() const;

    // Entries: the group whose entries the rows are (as stored); another group
    // is read at once.
    void SetGroup(const QByteArray& group);
    const QByteArray& Group() const { return m_group; }

    // Reads the rows again (no database: the rows stay as they are).
    void Reload();
    void Clear();
    // A row of that name, placed in name order, shown until the next reload.
    int AddRow(const QByteArray& name);

    QByteArray NameAt(int row) const;
    const QByteArrayList& Names() const { return m_names; }
    // The row of that name as names compare, -1 when absent.
    int RowOf(const QByteArray& name) const;
    // The row whose shown text equals text ignoring case, -1 when absent.
    int RowOfText(const QString& text) const;

    // The kind an address gives its entry: none for at most 4 characters.
    static Kind KindOf(const QString& address);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void SetNames(QByteArrayList names);
    void OnEntriesChanged(const QByteArray& group);

    const Content m_content;
    QPointer<const DatabaseSession> m_session;
    QList<QMetaObject::Connection> m_followed;
    ArmedProbe m_armed;
    QByteArray m_group;
    QByteArrayList m_names;
};

} // namespace keyfort
