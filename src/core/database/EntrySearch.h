#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <vector>

namespace keyfort {

class DatabaseSession;

// An entry found by a search, under its stored group and entry name.
struct EntryHit
{
    QByteArray group;
    QByteArray name;
    QByteArray address;
};

// A text as searches compare it: letter case folded as names fold it, accents
// dropped ("Café" and "cafe" are the same).
QString FoldForSearch(QStringView text);

// Finding any entry of any group by a few letters of its name or address. The
// index reads the database once (names and addresses only, never a field), so
// that each keystroke of a search only compares folded texts.
class EntrySearchIndex
{
public:
    EntrySearchIndex() = default;
    explicit EntrySearchIndex(const DatabaseSession& session);

    // Every entry whose name or address holds the text (folded; blanks at
    // either end ignored), in group order and, within a group, in name order.
    // An empty text finds nothing.
    QList<EntryHit> Find(QStringView text) const;

    qsizetype size() const { return static_cast<qsizetype>(m_items.size()); }

private:
    struct Item
    {
        QString name;    // folded
        QString address; // folded
        EntryHit hit;
    };
    std::vector<Item> m_items;
};

} // namespace keyfort
