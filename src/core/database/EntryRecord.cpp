#include "core/database/EntryRecord.h"

#include <QTimeZone>
#include <cmath>

namespace keyfort {

namespace {

const QDate& DayZero()
{
    static const QDate zero(1899, 12, 30);
    return zero;
}

constexpr double MsecsPerDay = 86400000.0;

} // namespace

double DateTimeNumber(const QDateTime& local)
{
    const QDateTime value = local.toLocalTime();
    const double days = static_cast<double>(DayZero().daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / MsecsPerDay;
    // Before day zero the fraction counts away from zero as well.
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime DateTimeFromNumber(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        value = 0;
    const double days = std::trunc(value);
    qint64 msecs = std::llround(std::fabs(value - days) * MsecsPerDay);
    qint64 wholeDays = static_cast<qint64>(days);
    if (msecs >= 86400000) {
        msecs -= 86400000;
        wholeDays += value < 0 ? -1 : 1;
    }
    return QDateTime(DayZero().addDays(wholeDays), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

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
    return FormatStamp(DateTimeNumber(QDateTime::currentDateTime()));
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
