#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>

namespace keyfort {

// Character classes, always used in this order. Letters O/o and the digit 0 are
// left out (easily mistaken); each digit stands twice so digits weigh 18/77 in
// the pool of all four classes.
inline constexpr char UpperCaseChars[] = "ABCDEFGHIJKLMNPQRSTUVWXYZ";
inline constexpr char LowerCaseChars[] = "abcdefghijklmnpqrstuvwxyz";
inline constexpr char NumberChars[] = "123456789123456789";
inline constexpr char SpecialChars[] = "~@#$%^&*?";

// The lengths the generator's track bar offers, by position 0 to 10.
inline constexpr std::array<int, 11> LengthStops = {6, 8, 10, 12, 16, 24, 32, 48, 64, 96, 128};

// A uniform draw from 0 to n-1 (n > 0).
using RandomBelow = std::function<std::uint32_t(std::uint32_t n)>;

// Draws from the system's cryptographic random source, without modulo bias.
std::uint32_t SystemRandomBelow(std::uint32_t n);

// One character per selected class (upper, lower, numbers, special, in that
// order), then characters from the pool of all selected classes up to length,
// then four times the first character moved before a uniformly chosen one of the
// remaining characters (never behind the last). No class selected gives "Z"s.
QByteArray GeneratePassword(int length, bool upper, bool lower, bool numbers, bool special,
                            const RandomBelow& random = SystemRandomBelow);

// One character of text, every position equally likely; "Z" for an empty text.
char PickRandomChar(const QByteArray& text, const RandomBelow& random = SystemRandomBelow);

// Takes the first character off and inserts it before a uniformly chosen
// character of the rest; a text of fewer than two characters stays as it is.
void MoveFirstCharToRandomPlace(QByteArray& text, const RandomBelow& random = SystemRandomBelow);

// The track-bar position for a length: the nearer stop, a tie going to the
// larger; below 6 position 0, above 128 position 10.
int LengthStopPosition(int length);

} // namespace keyfort
