/*
 * Serves the names of a DatabaseSession's groups, or of one group's entries, to views as a flat
 * list. SetSession swaps the signal connections kept in m_followed and reads the rows at once.
 * After that, Reloaded, plus GroupsChanged or EntriesChanged depending on the content, calls
 * Reload, which replaces the whole list through a model reset. Addresses and kinds are not stored:
 * data() asks the session for them on each call.
 */
#include "gui/app/SessionListModel.h"

#include "core/common/Utils.h"
#include "core/database/DatabaseSession.h"
#include "core/database/NameKey.h"
#include "core/database/NameOrder.h"
#include "core/launch/KeyfortUtils.h"

namespace keyfort {

SessionListModel::SessionListModel(Content content, QObject* parent)
    : QAbstractListModel(parent), m_content(content)
{}

void SessionListModel::SetSession(const DatabaseSession* session)
{
    // The old connections are dropped first, so a previous session's signals can no longer reload
    // these rows. A null session then empties the rows.
    for (const QMetaObject::Connection& connection : m_followed)
        disconnect(connection);
    m_followed.clear();
    m_session = session;
    if (!session) {
        Clear();
        return;
    }
    m_followed << connect(session, &DatabaseSession::Reloaded, this, &SessionListModel::Reload);
    // The Content fixed at construction picks which change signal is followed. Entry changes are
    // filtered by group in OnEntriesChanged.
    if (m_content == Content::Groups)
        m_followed << connect(session, &DatabaseSession::GroupsChanged, this, &SessionListModel::Reload);
    else
        m_followed << connect(session, &DatabaseSession::EntriesChanged, this,
                              &SessionListModel::OnEntriesChanged);
    Reload();
}

const DatabaseSession* SessionListModel::Session() const
{
    return m_session;
}

void SessionListModel::SetGroup(const QByteArray& group)
{
    // Names are compared before assigning, so setting the same group again skips the read. This
    // test is an exact byte comparison, unlike SameName.
    const bool other = group != m_group;
    m_group = group;
    if (other)
        Reload();
}

void SessionListModel::OnEntriesChanged(const QByteArray& group)
{
    // The session names the group as its caller spelled it.
    if (SameName(group, m_group))
        Reload();
}

void SessionListModel::Reload()
{
    if (!m_session)
        return;
    // A groups model ignores m_group.
    SetNames(m_content == Content::Groups ? m_session->Groups() : m_session->EntryNames(m_group));
}

void SessionListModel::Clear()
{
    SetNames({});
}

void SessionListModel::SetNames(QByteArrayList names)
{
    // A reset invalidates every index and selection the views hold, which matters to callers that
    // reselect a row afterwards.
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

int SessionListModel::AddRow(const QByteArray& name)
{
    // The new row goes after the names that sort equal to it.
    QByteArrayList names = m_names;
    names << name;
    SortNames(names);
    // lastIndexOf finds the added copy after any equal names. For example, if adding b to [a, b,
    // b] sorts to [a, b, b, b], row 3 is returned and b is inserted there.
    const int row = int(names.lastIndexOf(name));
    beginInsertRows({}, row, row);
    m_names.insert(row, name);
    endInsertRows();
    return row;
}

QByteArray SessionListModel::NameAt(int row) const
{
    // Any row outside 0..size-1 gives an empty array rather than asserting.
    return row >= 0 && row < m_names.size() ? m_names.at(row) : QByteArray();
}

int SessionListModel::RowOf(const QByteArray& name) const
{
    if (m_content == Content::Groups)
        return int(IndexOfName(m_names, name)); // trimmed, as the group list compares
    // Entries use SameName and return the first matching row.
    for (int row = 0; row < m_names.size(); ++row) {
        if (SameName(m_names.at(row), name))
            return row;
    }
    return -1;
}

int SessionListModel::RowOfText(const QString& text) const
{
    for (int row = 0; row < m_names.size(); ++row) {
        // The decoded shown text is compared, not the stored bytes, and the first match wins.
        if (DecodeStoredText(m_names.at(row)).compare(text, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

SessionListModel::Kind SessionListModel::KindOf(const QString& address)
{
    // For example, "abcd" gives None, while "abcde" goes on to IsWebAddress.
    if (address.size() <= 4)
        return Kind::None;
    return IsWebAddress(address) ? Kind::Web : Kind::Program;
}

int SessionListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    const QByteArray& name = m_names.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return DecodeStoredText(name);
    case NameRole:
        return name;
    case AddressRole:
    case KindRole: {
        // Read at each paint: the file may have changed since the rows were read.
        const QString address = m_content == Content::Entries && m_session
                                    ? DecodeStoredText(m_session->EntryAddress(m_group, name))
                                    : QString();
        if (role == AddressRole)
            return address;
        return int(KindOf(address));
    }
    case ArmedRole:
        // This is false unless this is an entries model, a probe was set and the probe returns
        // true.
        return m_content == Content::Entries && m_armed && m_armed();
    default:
        return {};
    }
}

} // namespace keyfort
