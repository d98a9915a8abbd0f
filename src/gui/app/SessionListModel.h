#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayList>
#include <functional>

namespace keyfort {

class DatabaseSession;

// The groups of the open database, or the entries of one of its groups, as the
// group selector and the entry list show them. Rows keep the names as stored;
// an entry row also tells its address, its kind and whether the engine is armed.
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

    // The open database comes through source each time, as it is replaced when
    // another file opens; armed tells the engine's state.
    using SessionSource = std::function<const DatabaseSession*()>;
    using ArmedProbe = std::function<bool()>;

    SessionListModel(Content content, SessionSource source, QObject* parent = nullptr);

    void SetArmedProbe(ArmedProbe armed) { m_armed = std::move(armed); }

    // Entries: the group whose entries the rows are (as stored).
    void SetGroup(const QByteArray& group) { m_group = group; }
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

    const Content m_content;
    SessionSource m_source;
    ArmedProbe m_armed;
    QByteArray m_group;
    QByteArrayList m_names;
};

} // namespace keyfort
