#include "core/database/NameOrder.h"

#include "core/common/Utils.h"

#include <QCollator>
#include <algorithm>
#include <vector>

namespace keyfort {

void SortNames(QByteArrayList& names)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Folding first keeps the order case-blind also where the collator ignores
    // the case setting (the C locale). Sort keys once per name: comparing decoded texts pairwise would decode
    // and collate each name log(n) times.
    struct Keyed
    {
        QCollatorSortKey key;
        qsizetype position;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        keyed.push_back({collator.sortKey(DecodeStoredText(names[i]).toCaseFolded()), i});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
    QByteArrayList sorted;
    sorted.reserve(names.size());
    for (const Keyed& k : keyed)
        sorted.append(std::move(names[k.position]));
    names = std::move(sorted);
}

} // namespace keyfort
