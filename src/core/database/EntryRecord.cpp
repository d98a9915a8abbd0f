#include "core/database/EntryRecord.h"

#include "core/common/Utils.h"

#include <cmath>

namespace keyfort {

QByteArray FormatStamp(double value, const QLocale& locale)
{
    // Rounded to 18 significant digits before the fixed-point rendering.
    const double rounded = QByteArray::number(value, 'g', 18).toDouble();
    QByteArray text = QByteArray::number(rounded, 'f', 13);
    const QByteArray separator = locale.decimalPoint().toUtf8();
    if (separator != ".")
        text.replace('.', separator);
    return text;
}

QByteArray FormatStamp()
{
    return FormatStamp(NowNumber());
}

double ParseStamp(QByteArrayView stamp, const QLocale& locale)
{
    QByteArray text = stamp.trimmed().toByteArray();
    if (text.isEmpty())
        return 0;
    const QByteArray separator = locale.decimalPoint().toUtf8();
    if (separator != "." && separator != ",")
        text.replace(separator, ".");
    text.replace(',', '.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

QByteArray TrimAttributes(QByteArrayView letters)
{
    qsizetype size = letters.size();
    while (size > 0 && letters[size - 1] != 'N' && letters[size - 1] != 'P')
        --size;
    return letters.first(size).toByteArray();
}

} // namespace keyfort
