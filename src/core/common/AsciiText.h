#pragma once

#include <QByteArrayView>

namespace keyfort {

// Small tests on byte strings that never copy them (the text may be a secret).

// The text without leading and trailing characters of code 32 or below.
inline QByteArrayView TrimLowControls(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

// Equal ignoring the case of the ASCII letters a to z only.
inline bool SameTextAscii(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

} // namespace keyfort
