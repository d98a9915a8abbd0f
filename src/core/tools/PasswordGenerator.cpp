/*
 * Builds random passwords from up to four character classes and maps a length to the nearest
 * track-bar stop. Every random choice goes through a RandomBelow callback, by default
 * SystemRandomBelow, so a caller can supply a fixed sequence. GeneratePassword first takes one
 * character from each selected class, then fills up to the length from the joined pool with
 * PickRandomChar, then moves the leading characters to random places with
 * MoveFirstCharToRandomPlace.
 */
#include "core/tools/PasswordGenerator.h"

#include <QRandomGenerator>

namespace keyfort {

std::uint32_t SystemRandomBelow(std::uint32_t n)
{
    // Rejection sampling: values in the top partial range would favour small results.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % n;
    std::uint32_t value;
    do {
        value = QRandomGenerator::system()->generate();
    } while (value >= limit);
    // With n = 10 the limit is 4294967290, so the accepted values 0 to 4294967289 give each
    // remainder exactly 429496729 times; n must be above 0 or the modulo divides by zero.
    return value % n;
}

char PickRandomChar(const QByteArray& text, const RandomBelow& random)
{
    if (text.isEmpty())
        return 'Z';
    return text.at(static_cast<qsizetype>(random(static_cast<std::uint32_t>(text.size()))));
}

void MoveFirstCharToRandomPlace(QByteArray& text, const RandomBelow& random)
{
    if (text.size() < 2)
        return;
    const char first = text.front();
    text.remove(0, 1);
    // After the removal the size is one less, so the draw lands before one of the remaining
    // characters and never at the end; each of GeneratePassword's four calls moves whatever is
    // first at that moment.
    text.insert(static_cast<qsizetype>(random(static_cast<std::uint32_t>(text.size()))), first);
}

QByteArray GeneratePassword(int length, bool upper, bool lower, bool numbers, bool special,
                            const RandomBelow& random)
{
    const std::pair<bool, QByteArray> classes[] = {
        {upper, UpperCaseChars}, {lower, LowerCaseChars}, {numbers, NumberChars}, {special, SpecialChars}};
    QByteArray result;
    QByteArray pool;
    for (const auto& [selected, chars] : classes) {
        if (!selected)
            continue;
        result.append(PickRandomChar(chars, random));
        pool.append(chars);
    }
    if (length > 0)
        result.reserve(length);
    // The result is never shorter than the number of selected classes, even when length is
    // smaller; with no class selected the pool is empty and every fill character is 'Z'.
    while (result.size() < length)
        result.append(PickRandomChar(pool, random));
    for (int i = 0; i < 4; ++i)
        MoveFirstCharToRandomPlace(result, random);
    return result;
}

int LengthStopPosition(int length)
{
    if (length < LengthStops.front())
        return 0;
    if (length > LengthStops.back())
        return static_cast<int>(LengthStops.size()) - 1;
    for (std::size_t i = 1; i < LengthStops.size(); ++i) {
        const int low = LengthStops[i - 1], high = LengthStops[i];
        if (low <= length && length <= high)
            return static_cast<int>(length - low < high - length ? i - 1 : i);
    }
    return 0;
}

} // namespace keyfort
