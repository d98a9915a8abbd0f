/*
 * Keeps a folded copy of every entry's name and address, read once from the session, and matches
 * search text against them by substring. FoldForSearch decomposes the text with NFKD, drops
 * nonspacing marks and case-folds it, so "Café" and "cafe" compare equal.
 */
#include "core/database/EntrySearch.h"

#include "core/common/Utils.h"
#include "core/database/DatabaseSession.h"

namespace keyfort {

QString FoldForSearch(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    // Simple case folding keeps the sharp s; "strasse" should still find "Straße".
    return folded.toCaseFolded().replace(QChar(0x00DF), QLatin1StringView("ss"));
}

EntrySearchIndex::EntrySearchIndex(const DatabaseSession& session)
{
    for (const QByteArray& group : session.Groups()) {
        for (const QByteArray& name : session.EntryNames(group)) {
            Item item;
            item.hit = EntryHit{group, name, session.EntryAddress(group, name)};
            // Names and addresses are decoded from their stored bytes and then folded. The hit
            // keeps the stored bytes, so callers can address the session with them.
            item.name = FoldForSearch(DecodeStoredText(name));
            item.address = FoldForSearch(DecodeStoredText(item.hit.address));
            m_items.push_back(std::move(item));
        }
    }
}

QList<EntryHit> EntrySearchIndex::Find(QStringView text) const
{
    QList<EntryHit> hits;
    // The needle is folded the same way as the items, so both sides compare in one form.
    const QString needle = FoldForSearch(text.trimmed());
    if (needle.isEmpty())
        return hits;
    for (const Item& item : m_items)
        if (item.name.contains(needle) || item.address.contains(needle))
            hits.append(item.hit);
    return hits;
}

} // namespace keyfort
