/*
 * Text and key helpers for the credential feed. ParseMacroTag and DelayTagNumber read the tags a
 * field may hold, and ToUtf8Text converts stored bytes to UTF-8. TypeText and ClearTargetField
 * send key strokes to a FeedTarget, asking an optional gate before each one and stopping at the
 * first refusal. ForEachCodePoint decodes text for both ToUtf8Text and TypeText, so pasted and
 * typed values are read the same way. The remaining functions are small address, title and path
 * checks.
 */
#include "core/launch/KeyfortUtils.h"

#include "core/common/AsciiText.h"

#include <array>
#include <limits>

namespace keyfort {
namespace {

struct PlainTag
{
    const char* text;
    MacroTag tag;
};

// Delay tags are absent here because they carry a number; ParseMacroTag tests them as prefixes
// before matching these whole.
constexpr std::array<PlainTag, 7> PlainTags{{
    {"<USER_NOTE>", MacroTag::UserNote},
    {"<USE_KBD>", MacroTag::UseKbd},
    {"<USE_PASTE>", MacroTag::UsePaste},
    {"<ADD_ENTER>", MacroTag::AddEnter},
    {"<NO_ADD_ENTER>", MacroTag::NoAddEnter},
    {"<SEND_ENTER>", MacroTag::SendEnter},
    {"<SEND_TAB>", MacroTag::SendTab},
}};

// Code points 0x80 to 0x9F of Windows-1252; the five unassigned ones map to themselves.
constexpr std::array<char32_t, 32> Cp1252High{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Calls f for each character of the stored text, without building a copy of it.
template <typename F> void ForEachCodePoint(QByteArrayView text, F&& f)
{
    // The decoding below checks no continuation bytes and no bounds; it relies on isValidUtf8
    // having passed, so every lead byte is followed by its full set. Example: bytes C3 A9 give
    // extra=1, cp=0x03, then (0x03<<6)|0x29 = 0xE9.
    if (text.isValidUtf8()) {
        qsizetype i = 0;
        while (i < text.size()) {
            const auto b = static_cast<unsigned char>(text[i]);
            int extra = 0;
            char32_t cp = b;
            if (b >= 0xF0) {
                extra = 3;
                cp = b & 0x07;
            } else if (b >= 0xE0) {
                extra = 2;
                cp = b & 0x0F;
            } else if (b >= 0xC0) {
                extra = 1;
                cp = b & 0x1F;
            }
            for (int k = 1; k <= extra; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += extra + 1;
            f(cp);
        }
        return;
    }
    // Not valid UTF-8: each byte is one character; bytes 0x80 to 0x9F go through the table and
    // every other byte is its own code point.
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        f(b >= 0x80 && b <= 0x9F ? Cp1252High[b - 0x80] : char32_t(b));
    }
}

// One to four bytes, chosen by range; 0xE9 becomes C3 A9.
void AppendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.append(static_cast<char>(0xC0 | (cp >> 6)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(static_cast<char>(0xE0 | (cp >> 12)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (cp >> 18)));
        out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

MacroTag ParseMacroTag(QByteArrayView field)
{
    // Delay tags match only at byte 0 and in exact case, with no trimming, so " <DELAY_MS=5>"
    // falls through to the plain tags and gives None.
    if (field.startsWith("<DELAY_SEC="))
        return MacroTag::DelaySec;
    if (field.startsWith("<DELAY_MS="))
        return MacroTag::DelayMs;
    const QByteArrayView trimmed = TrimLowControls(field);
    for (const PlainTag& plain : PlainTags) {
        if (SameTextAscii(trimmed, QByteArrayView(plain.text)))
            return plain.tag;
    }
    return MacroTag::None;
}

// Every digit anywhere in the field counts, in order: "<DELAY_MS=1a2>" gives 12. The check after
// each digit keeps n below 2^31 before the next multiply, so the arithmetic cannot overflow.
qint64 DelayTagNumber(QByteArrayView field)
{
    qint64 n = 0;
    bool anyDigit = false;
    for (char c : field) {
        if (c < '0' || c > '9')
            continue;
        anyDigit = true;
        n = n * 10 + (c - '0');
        if (n > std::numeric_limits<qint32>::max())
            return 1;
    }
    return anyDigit ? n : 1;
}

bool IsWebAddress(const QString& address)
{
    for (const char* prefix : {"http://", "https://", "ftp://", "www."}) {
        if (address.startsWith(QLatin1StringView(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The first suffix of this list found anywhere in the title wins, not the one nearest its end.
QString CutBrowserTitleSuffix(const QString& title)
{
    static const char16_t* const suffixes[] = {u" - Google Chrome", u" - Chromium",
                                               u" \u2014 Mozilla Firefox", u" - Mozilla Firefox"};
    for (const char16_t* suffix : suffixes) {
        const qsizetype at = title.lastIndexOf(QStringView(suffix), -1, Qt::CaseInsensitive);
        if (at >= 0)
            return title.left(at);
    }
    return title;
}

QString NameFromUrl(QString address)
{
    const qsizetype slashes = address.indexOf(QLatin1StringView("//"));
    if (slashes >= 0)
        address = address.mid(slashes + 2);
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        address.truncate(slash);
    if (address.contains(QLatin1Char('.')))
        address.truncate(address.lastIndexOf(QLatin1Char('.')));
    if (!address.contains(QLatin1Char('.')))
        return address;
    const QString tail = address.mid(address.lastIndexOf(QLatin1Char('.')) + 1);
    // A second-level label of the common kinds ("co" in a country domain) is not the name.
    if (!QLatin1StringView("|com|net|org|co|").contains(tail, Qt::CaseInsensitive))
        return tail;
    address.truncate(address.lastIndexOf(QLatin1Char('.')));
    const qsizetype dot = address.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? address.mid(dot + 1) : address;
}

bool IsBatchFile(const QString& path)
{
    const QString trimmed = path.trimmed();
    return trimmed.endsWith(QLatin1StringView(".bat"), Qt::CaseInsensitive) ||
           trimmed.endsWith(QLatin1StringView(".sh"), Qt::CaseInsensitive);
}

SecureBytes ToUtf8Text(const SecureBytes& text)
{
    // Valid UTF-8 is returned as it is; otherwise each byte becomes at most three UTF-8 bytes,
    // hence the reservation.
    if (text.view().isValidUtf8())
        return text;
    QByteArray out;
    out.reserve(text.size() * 3);
    ForEachCodePoint(text.view(), [&](char32_t cp) { AppendUtf8(out, cp); });
    return SecureBytes::adopt(std::move(out));
}

void SendKey(FeedTarget& target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    target.SendKey(key, modifiers);
}

void SendChar(FeedTarget& target, char32_t ch)
{
    target.SendChar(ch);
}

bool TypeText(FeedTarget& target, const SecureBytes& text, const KeyGate& gate)
{
    bool go = true;
    // ForEachCodePoint cannot stop early, so after a refusal the remaining characters are skipped
    // here; PrepareChar runs before the gate is asked.
    ForEachCodePoint(text.view(), [&](char32_t cp) {
        if (!go)
            return;
        target.PrepareChar(cp);
        go = !gate || gate();
        if (go)
            target.SendChar(cp);
    });
    return go;
}

bool ClearTargetField(FeedTarget& target, const KeyGate& gate)
{
    // Sixty Deletes, then sixty Backspaces, clear up to 60 characters after and before the caret;
    // the gate is asked before each of the 120 keys.
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        for (int i = 0; i < ClearFieldKeyCount; ++i) {
            if (gate && !gate())
                return false;
            target.SendKey(key);
        }
    }
    return true;
}

} // namespace keyfort
