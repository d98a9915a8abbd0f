/*
 * Text helpers come in QByteArray and QString overloads, each forwarding to one template in the
 * anonymous namespace, so byte texts and UTF-16 texts behave alike; Code gives the unsigned
 * character value that both use. Case handling here is ASCII-only, which keeps lengths and
 * positions unchanged. Positions returned by the Pos functions count from 1, and 0 means not
 * found. Dates are day numbers counted from DateEpoch, with the time of day as the fraction;
 * NumberToDateAndTime converts them back. The rest covers a tick from SystemClock, a delay that
 * pumps events, decoding of stored bytes and reading a single INI value.
 */
#include "core/common/Utils.h"

#include "core/common/DebugTrace.h"
#include "core/common/IniText.h"
#include "core/common/SteadyClock.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringDecoder>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace keyfort {
namespace {

// Unsigned, so a byte from 0x80 up compares as its value and not as a negative number.
inline uint Code(char c)
{
    return static_cast<unsigned char>(c);
}
inline uint Code(QChar c)
{
    return c.unicode();
}

// Removes every character with code 32 or less (space and controls) at both ends; other Unicode
// blanks stay.
template <typename S> S TrimLow(const S& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && Code(text.at(first)) <= 32)
        ++first;
    while (last > first && Code(text.at(last - 1)) <= 32)
        --last;
    return text.mid(first, last - first);
}

// ASCII only; 'ä' or 'ß' is left as it is, so the length never changes.
inline void UpperChar(char& c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
}
inline void UpperChar(QChar& c)
{
    if (c.unicode() >= u'a' && c.unicode() <= u'z')
        c = QChar(static_cast<char16_t>(c.unicode() - 32));
}

template <typename S> S UpperT(const S& text)
{
    S out = text;
    for (auto& c : out)
        UpperChar(c);
    return out;
}

template <typename S> S TextBeforeT(const S& text, const S& separator, const S& def)
{
    // An empty separator counts as not found: TextBefore gives def and TextAfter the whole text.
    const qsizetype p = separator.isEmpty() ? -1 : text.indexOf(separator);
    return p < 0 ? def : text.left(p);
}

template <typename S> S TextAfterT(const S& text, const S& separator)
{
    const qsizetype p = separator.isEmpty() ? -1 : text.indexOf(separator);
    return p < 0 ? text : text.mid(p + separator.size());
}

template <typename S> S UnquoteT(const S& text, bool force)
{
    S s = TrimLow(text);
    // A lone quote gives an empty text.
    if (s.size() == 1 && Code(s.at(0)) == '"')
        return S();
    // Without force, both ends must be quotes; with force, quotes go from whichever end has them.
    // Every quote at either end is removed: '""a""' gives 'a', and '"abc' with force gives 'abc'.
    if (s.size() >= 2 && (force || (Code(s.at(0)) == '"' && Code(s.at(s.size() - 1)) == '"'))) {
        qsizetype first = 0;
        qsizetype last = s.size();
        while (first < last && Code(s.at(first)) == '"')
            ++first;
        while (last > first && Code(s.at(last - 1)) == '"')
            --last;
        return s.mid(first, last - first);
    }
    return s;
}

template <typename S> int DigitsToIntT(const S& text, int def)
{
    // Collects every digit wherever it stands: "a1-2b3" gives 123, and the sign is lost.
    QByteArray digits;
    for (const auto c : text) {
        if (Code(c) >= '0' && Code(c) <= '9')
            digits.append(static_cast<char>(Code(c)));
    }
    bool ok = false;
    // Fails for no digits or for a value past int's range, and def is then returned.
    const int n = digits.toInt(&ok, 10);
    return ok ? n : def;
}

template <typename S> qsizetype PosFromT(const S& part, const S& text, qsizetype start)
{
    // start counts from 1 and any value of 1 or less searches from the beginning: PosFrom("b",
    // "abcb", 3) searches from index 2 and returns 4.
    if (part.isEmpty() || start > text.size())
        return 0;
    // A miss gives -1 + 1, which is 0.
    return text.indexOf(part, std::max<qsizetype>(start, 1) - 1) + 1;
}

template <typename S> qsizetype LastPosT(const S& part, const S& text)
{
    if (part.isEmpty())
        return 0;
    return text.lastIndexOf(part) + 1;
}

template <typename S> bool StartsWithT(const S& part, const S& text, bool ignoreCase)
{
    if (part.isEmpty() || part.size() > text.size())
        return false;
    return ignoreCase ? UpperT(text.left(part.size())) == UpperT(part) : text.startsWith(part);
}

template <typename S> bool EndsWithT(const S& part, const S& text, bool ignoreCase)
{
    // An empty part ends every text, while StartsWithT refuses an empty part.
    if (part.size() > text.size())
        return false;
    return ignoreCase ? UpperT(text.right(part.size())) == UpperT(part) : text.endsWith(part);
}

// One left-to-right pass; the search runs in a (possibly upper-cased) copy of the
// same length, so the positions match the result's.
template <typename S> S ReplaceT(const S& text, const S& oldText, const S& newText, bool noCase)
{
    if (oldText.isEmpty())
        return text;
    // UpperT keeps the length, so a position in search is also one in text:
    // ReplaceAllNoCase("aXbx", "x", "-") gives "a-b-".
    const S search = noCase ? UpperT(text) : text;
    const S needle = noCase ? UpperT(oldText) : oldText;
    qsizetype p = search.indexOf(needle);
    if (p < 0)
        return text;
    S out;
    qsizetype from = 0;
    while (p >= 0) {
        out += text.mid(from, p - from);
        out += newText;
        from = p + needle.size();
        // The search goes on after the replaced match, so overlaps are not replaced: replacing
        // "aa" in "aaa" gives one replacement.
        p = search.indexOf(needle, from);
    }
    out += text.mid(from);
    return out;
}

const QDate& DateEpoch()
{
    // Day number 0.
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

} // namespace

QByteArray TextBefore(const QByteArray& text, const QByteArray& separator, const QByteArray& def)
{
    return TextBeforeT(text, separator, def);
}
QString TextBefore(const QString& text, const QString& separator, const QString& def)
{
    return TextBeforeT(text, separator, def);
}
QByteArray TextAfter(const QByteArray& text, const QByteArray& separator)
{
    return TextAfterT(text, separator);
}
QString TextAfter(const QString& text, const QString& separator)
{
    return TextAfterT(text, separator);
}

QByteArray DeleteChar(const QByteArray& text, char c)
{
    QByteArray out = text;
    out.replace(QByteArray(1, c), QByteArray());
    return out;
}
QString DeleteChar(const QString& text, QChar c)
{
    QString out = text;
    out.remove(c);
    return out;
}

QByteArray Unquote(const QByteArray& text, bool force)
{
    return UnquoteT(text, force);
}
QString Unquote(const QString& text, bool force)
{
    return UnquoteT(text, force);
}

int DigitsToInt(const QByteArray& text, int def)
{
    return DigitsToIntT(text, def);
}
int DigitsToInt(const QString& text, int def)
{
    return DigitsToIntT(text, def);
}

QByteArray ReverseText(const QByteArray& text)
{
    QByteArray out = text;
    std::reverse(out.begin(), out.end());
    return out;
}
QString ReverseText(const QString& text)
{
    // Reverses characters, keeping each surrogate pair in its order.
    QString out;
    out.reserve(text.size());
    // Walks backwards; a low surrogate with its high surrogate before it is copied as a pair in
    // its original order, so characters outside the BMP stay whole.
    for (qsizetype i = text.size(); i > 0;) {
        --i;
        if (i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate()) {
            out += text.at(i - 1);
            out += text.at(i);
            --i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

qsizetype LastPos(const QByteArray& part, const QByteArray& text)
{
    return LastPosT(part, text);
}
qsizetype LastPos(const QString& part, const QString& text)
{
    return LastPosT(part, text);
}
qsizetype LastPosNoCase(const QByteArray& part, const QByteArray& text)
{
    // Both texts are upper-cased before the search; ASCII upper-casing keeps the positions.
    return LastPosT(UpperT(part), UpperT(text));
}
qsizetype LastPosNoCase(const QString& part, const QString& text)
{
    return LastPosT(UpperT(part), UpperT(text));
}
qsizetype PosNoCase(const QByteArray& part, const QByteArray& text)
{
    return PosFromT(UpperT(part), UpperT(text), 1);
}
qsizetype PosNoCase(const QString& part, const QString& text)
{
    return PosFromT(UpperT(part), UpperT(text), 1);
}
qsizetype PosFrom(const QByteArray& part, const QByteArray& text, qsizetype start)
{
    return PosFromT(part, text, start);
}
qsizetype PosFrom(const QString& part, const QString& text, qsizetype start)
{
    return PosFromT(part, text, start);
}

bool StartsWithText(const QByteArray& part, const QByteArray& text, bool ignoreCase)
{
    return StartsWithT(part, text, ignoreCase);
}
bool StartsWithText(const QString& part, const QString& text, bool ignoreCase)
{
    return StartsWithT(part, text, ignoreCase);
}
bool EndsWithText(const QByteArray& part, const QByteArray& text, bool ignoreCase)
{
    return EndsWithT(part, text, ignoreCase);
}
bool EndsWithText(const QString& part, const QString& text, bool ignoreCase)
{
    return EndsWithT(part, text, ignoreCase);
}

bool SameTextTrim(const QByteArray& a, const QByteArray& b)
{
    // Trims low characters and ASCII-upper-cases both sides before comparing.
    return UpperT(TrimLow(a)) == UpperT(TrimLow(b));
}
bool SameTextTrim(const QString& a, const QString& b)
{
    return UpperT(TrimLow(a)) == UpperT(TrimLow(b));
}

QByteArray AsciiUpper(const QByteArray& text)
{
    return UpperT(text);
}
QString AsciiUpper(const QString& text)
{
    return UpperT(text);
}

QString IntToStrZero(qint64 value, int width)
{
    // The width includes the sign: IntToStrZero(-5, 3) gives "-05".
    if (value < 0) // the sign stays in front of the zeros
        return QLatin1Char('-') + QString::number(-value).rightJustified(std::max(width - 1, 0), u'0');
    // A longer value is never cut: IntToStrZero(12345, 2) gives "12345".
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

QByteArray ReplaceAll(const QByteArray& text, const QByteArray& oldText, const QByteArray& newText)
{
    return ReplaceT(text, oldText, newText, false);
}
QString ReplaceAll(const QString& text, const QString& oldText, const QString& newText)
{
    return ReplaceT(text, oldText, newText, false);
}
QByteArray ReplaceAllNoCase(const QByteArray& text, const QByteArray& oldText, const QByteArray& newText)
{
    return ReplaceT(text, oldText, newText, true);
}
QString ReplaceAllNoCase(const QString& text, const QString& oldText, const QString& newText)
{
    return ReplaceT(text, oldText, newText, true);
}

QString NewGuidText(bool upperCase)
{
    const QString text = QUuid::createUuid().toString(QUuid::WithBraces);
    // A 38-character text in braces.
    return upperCase ? text.toUpper() : text.toLower();
}

double DateTimeToNumber(const QDateTime& dateTime)
{
    // Local date and time of day; the fraction is the milliseconds since midnight divided by a
    // day's 86400000.
    const QDateTime local = dateTime.toLocalTime();
    const double days = static_cast<double>(DateEpoch().daysTo(local.date()));
    const double time = local.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the time is subtracted, so the fraction's size is always the time of day:
    // 6:00 on day -1 gives -1.25.
    return days >= 0 ? days + time : days - time;
}

namespace {

// The date and the time of day a number stands for, as written (no time zone
// is asked: a text of them needs none).
std::optional<std::pair<QDate, QTime>> NumberToDateAndTime(double number)
{
    if (!std::isfinite(number) || std::fabs(number) > 3.0e6) // beyond year 9999
        return std::nullopt;
    const double days = std::trunc(number);
    // The sign belongs to the day and the magnitude of the fraction is the time: -1.25 gives day
    // -1 at 6:00.
    qint64 ms = std::llround(std::fabs(number - days) * 86400000.0);
    QDate date = DateEpoch().addDays(static_cast<qint64>(days));
    // Rounding can reach a whole day (0.9999999999 gives 86400000 ms), so this becomes midnight of
    // the next day.
    if (ms >= 86400000) {
        ms = 0;
        date = date.addDays(1);
    }
    if (!date.isValid())
        return std::nullopt;
    return std::pair{date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms))};
}

} // namespace

QDateTime NumberToDateTime(double number)
{
    const auto dateAndTime = NumberToDateAndTime(number);
    if (!dateAndTime)
        return QDateTime();
    // QDateTime built from a date and a time is in local time.
    return QDateTime(dateAndTime->first, dateAndTime->second);
}

double NowNumber()
{
    return DateTimeToNumber(QDateTime::currentDateTime());
}

QString DateText(double number)
{
    // Month names are fixed upper-case English whatever the locale; the text is the day as two
    // digits, the month name and the year as four digits.
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const auto dateAndTime = NumberToDateAndTime(number);
    if (!dateAndTime)
        return QString();
    const QDate& date = dateAndTime->first;
    return IntToStrZero(date.day(), 2) + QLatin1Char('-') + QLatin1String(months[date.month() - 1]) +
           QLatin1Char('-') + IntToStrZero(date.year(), 4);
}

QString DateTimeText(double number)
{
    const auto dateAndTime = NumberToDateAndTime(number);
    if (!dateAndTime)
        return QString();
    // Two spaces separate the date from the 24-hour time.
    return DateText(number) + QLatin1String("  ") + dateAndTime->second.toString(QStringLiteral("HH:mm:ss"));
}

qint64 Min64(qint64 a, qint64 b)
{
    return a < b ? a : b;
}
qint64 Max64(qint64 a, qint64 b)
{
    return a > b ? a : b;
}
qint64 Clamp64(qint64 value, qint64 minimum, qint64 maximum)
{
    if (value < minimum)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}
void SwapInts(int& a, int& b)
{
    std::swap(a, b);
}

qint64 TickCount()
{
    // Never 0 and never going back, so differences of two readings are never negative.
    return SystemClock().NowMs();
}

void PumpMessages(int ms)
{
    // Without an application object this only sleeps.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents); // the calling thread's events
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void Delay(int ms, int slice)
{
    if (ms < 0)
        ms = 0;
    // By default a slice is a tenth of ms, kept between 1 and 25: Delay(100) sleeps in slices of
    // 10, Delay(1000) in slices of 25 and Delay(5) in slices of 1.
    if (slice <= 0)
        slice = std::clamp(ms / 10, 1, 25);
    const qint64 end = TickCount() + ms;
    // do-while: events are pumped at least once even for 0 ms, and the delay may run up to one
    // slice past end.
    do {
        PumpMessages(slice);
    } while (TickCount() < end);
}

QString DecodeStoredText(const QByteArray& bytes)
{
    // Stateless decodes the whole array at once; one invalid sequence sends the entire text to the
    // Windows-1252 branch, so a text is never decoded partly one way and partly the other.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Windows-1252: Latin-1 except for the printable characters at 0x80-0x9F.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const uint u = Code(c);
        // Bytes outside 0x80 to 0x9F become the code point of the same value.
        text += (u >= 0x80 && u < 0xA0) ? QChar(high[u - 0x80]) : QChar(static_cast<char16_t>(u));
    }
    return text;
}

QString LastErrorText()
{
    // Reads errno when called, so it must come before any call that may change errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString ReadIniString(const QString& fileName, const QString& section, const QString& key, const QString& def)
{
    IniText ini;
    if (!ini.LoadFile(fileName)) {
        // A missing file is quiet; other failures are traced with the reason taken from the errno
        // that LoadFile set.
        if (errno != ENOENT)
            TraceLine(QByteArray("EXCEPTION --- Utils.ReadIniString()  ") + LastErrorText().toUtf8());
        return def;
    }
    // The value is cut to 10240 characters.
    return ini.ReadString(section, key, def).left(10240);
}

} // namespace keyfort
