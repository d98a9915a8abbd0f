#pragma once

#include "core/common/SecureBytes.h"
#include "core/launch/FeedTarget.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace keyfort {

// The macro tags a field may hold instead of a credential.
enum class MacroTag
{
    None,       // an ordinary value
    UserNote,   // "<USER_NOTE>"
    UseKbd,     // "<USE_KBD>"
    UsePaste,   // "<USE_PASTE>"
    AddEnter,   // "<ADD_ENTER>"
    NoAddEnter, // "<NO_ADD_ENTER>"
    SendEnter,  // "<SEND_ENTER>"
    SendTab,    // "<SEND_TAB>"
    DelaySec,   // "<DELAY_SEC=" n ">"
    DelayMs,    // "<DELAY_MS=" n ">"
};

// Which tag the field is. Plain tags are found after removing leading and
// trailing blanks and control characters, ignoring ASCII case; the delay tags
// only as an exact prefix at the first character.
MacroTag ParseMacroTag(QByteArrayView field);

// The number of a delay tag: all decimal digits of the field in order; no digit
// or a number beyond the signed 32-bit range gives 1.
qint64 DelayTagNumber(QByteArrayView field);

// The address is a web address: it begins, in any case, with "http://",
// "https://", "ftp://" or "www.".
bool IsWebAddress(const QString& address);

// The address and title of the page a browser shows.
struct BrowserPage
{
    QString address;
    QString title;
};

// A window title without the browser's own ending (" - Chromium", " - Google
// Chrome", " - Mozilla Firefox" with a hyphen or a dash), cut before its last
// occurrence, ignoring case.
QString CutBrowserTitleSuffix(const QString& title);

// An entry name made from a web address: the host's name label without a
// leading prefix and the top-level label ("https://www.example.com/x" gives
// "example", "shop.example.co.uk" gives "example").
QString NameFromUrl(QString address);

// The path names a batch file: its extension, trimmed and in any case, is
// ".bat" or ".sh".
bool IsBatchFile(const QString& path);

// A stored text as UTF-8: valid UTF-8 stays as it is, anything else is read as
// Windows-1252 (texts of databases written on Windows).
SecureBytes ToUtf8Text(const SecureBytes& text);

// Synthetic keyboard towards the window that has the keyboard focus.
void SendKey(FeedTarget& target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void SendChar(FeedTarget& target, char32_t ch);

// Asked right before each key stroke of a text or a clearing; false stops it
// there, with nothing more sent.
using KeyGate = std::function<bool()>;

// Types the text character by character (read as ToUtf8Text does). With a
// gate, false when the gate stopped it.
bool TypeText(FeedTarget& target, const SecureBytes& text, const KeyGate& gate = {});
// Empties a field of up to 60 characters on either side of the caret. With a
// gate, false when the gate stopped it.
bool ClearTargetField(FeedTarget& target, const KeyGate& gate = {});

inline constexpr int ClearFieldKeyCount = 60;

} // namespace keyfort
