#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace keyfort {

// Small text helpers shared by the whole program. Each exists for byte strings
// (the database's texts) and for QString (texts shown in windows). Positions
// count from 1; 0 means "not found". "NoCase" folds only the ASCII letters a-z.

// The text before the first separator; def when the separator does not occur.
QByteArray TextBefore(const QByteArray& text, const QByteArray& separator, const QByteArray& def);
QString TextBefore(const QString& text, const QString& separator, const QString& def);
// The text after the first separator; the whole text when it does not occur.
QByteArray TextAfter(const QByteArray& text, const QByteArray& separator);
QString TextAfter(const QString& text, const QString& separator);

QByteArray DeleteChar(const QByteArray& text, char c);
QString DeleteChar(const QString& text, QChar c);

// Trims characters up to code 32; a lone double quote becomes empty; a text of two
// or more characters loses every double quote at both ends when force is set or
// when it both begins and ends with one.
QByteArray Unquote(const QByteArray& text, bool force);
QString Unquote(const QString& text, bool force);

// Every non-digit removed, the rest read as a decimal integer; def when that fails.
int DigitsToInt(const QByteArray& text, int def);
int DigitsToInt(const QString& text, int def);

QByteArray ReverseText(const QByteArray& text);
QString ReverseText(const QString& text);

qsizetype LastPos(const QByteArray& part, const QByteArray& text);
qsizetype LastPos(const QString& part, const QString& text);
qsizetype LastPosNoCase(const QByteArray& part, const QByteArray& text);
qsizetype LastPosNoCase(const QString& part, const QString& text);
qsizetype PosNoCase(const QByteArray& part, const QByteArray& text);
qsizetype PosNoCase(const QString& part, const QString& text);
// Searches from position start (1 = the whole text); a start past the end gives 0.
qsizetype PosFrom(const QByteArray& part, const QByteArray& text, qsizetype start);
qsizetype PosFrom(const QString& part, const QString& text, qsizetype start);

// An empty part never starts a text.
bool StartsWithText(const QByteArray& part, const QByteArray& text, bool ignoreCase);
bool StartsWithText(const QString& part, const QString& text, bool ignoreCase);
// The last characters of text, as many as part has, equal part (an empty part
// always ends a text).
bool EndsWithText(const QByteArray& part, const QByteArray& text, bool ignoreCase);
bool EndsWithText(const QString& part, const QString& text, bool ignoreCase);

// Equal after trimming characters up to code 32, ASCII letter case ignored.
bool SameTextTrim(const QByteArray& a, const QByteArray& b);
bool SameTextTrim(const QString& a, const QString& b);

// Upper-cases only the ASCII letters.
QByteArray AsciiUpper(const QByteArray& text);
QString AsciiUpper(const QString& text);

// Decimal text padded on the left with "0" to width; longer texts are not cut.
QString IntToStrZero(qint64 value, int width);

// Every non-overlapping occurrence of oldText, left to right, replaced by
// newText; the inserted text is never searched again. An empty oldText changes
// nothing.
QByteArray ReplaceAll(const QByteArray& text, const QByteArray& oldText, const QByteArray& newText);
QString ReplaceAll(const QString& text, const QString& oldText, const QString& newText);
QByteArray ReplaceAllNoCase(const QByteArray& text, const QByteArray& oldText, const QByteArray& newText);
QString ReplaceAllNoCase(const QString& text, const QString& oldText, const QString& newText);

// A new random GUID in braces, "{xxxxxxxx-xxxx-...}".
QString NewGuidText(bool upperCase);

// Date-time numbers: days since 30 December 1899 with the time of day as the
// fraction, local time (before that day the fraction still counts forwards from
// midnight of the day, as the stored stamps of the Windows program do).
double DateTimeToNumber(const QDateTime& dateTime);
QDateTime NumberToDateTime(double number);
double NowNumber();

// "dd-MON-yyyy", MON one of JAN ... DEC.
QString DateText(double number);
// DateText, two blanks, "hh:nn:ss" (24 hours).
QString DateTimeText(double number);

qint64 Min64(qint64 a, qint64 b);
qint64 Max64(qint64 a, qint64 b);
qint64 Clamp64(qint64 value, qint64 minimum, qint64 maximum);
void SwapInts(int& a, int& b);

// Milliseconds of a steady clock (never jumps with the wall clock).
qint64 TickCount();

// Handles every event waiting for the calling thread, then sleeps ms.
void PumpMessages(int ms);
// Waits ms milliseconds while handling events in slices of slice ms (0: ms / 10,
// limited to 1..25). At least one round runs, even for ms = 0. Handlers may run
// inside the wait; a caller that must not be re-entered guards itself.
void Delay(int ms, int slice = 0);

// A stored byte string as text: UTF-8 when it is valid UTF-8, else Windows-1252
// (texts written by the Windows program).
QString DecodeStoredText(const QByteArray& bytes);

// The system's text for errno.
QString LastErrorText();

// One value of an INI file; def when the file, section or key is missing.
// Sections and keys compare ignoring case; at most 10240 characters.
QString ReadIniString(const QString& fileName, const QString& section, const QString& key,
                      const QString& def);

} // namespace keyfort
