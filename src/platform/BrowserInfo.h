#pragma once

// The page a running browser shows, read through the desktop's accessibility
// interface (AT-SPI2 over D-Bus). Browsers build their accessibility tree only
// when assistive technology is announced: a browser started while the
// accessibility bus's "IsEnabled" switch is on joins the bus, and Chromium fills
// in the page content after the first question for object attributes (from then
// on for the life of that browser process).

#include "core/launch/KeyfortUtils.h"
#include "platform/DesktopWindows.h"

#include <QString>

namespace keyfort {

// The kind of the input field that has the focus in the page.
enum class FocusedField
{
    Unknown,  // no field has the focus, or its kind cannot be read
    Text,     // a text input
    Password, // an input the page declares as a password input
};

// What one reading found.
struct BrowserReading
{
    // The page shown; an empty address when no page was found.
    BrowserPage page;
    // Why no page could be read, in words for the user; empty with a page.
    QString problem;
    // The process of the browser window that was read (0 when none).
    qint64 pid = 0;
    // The reading itself failed (the browser did not answer in time, the page
    // was still loading): what an earlier reading found still holds.
    bool failed = false;
    // The focused input field of the page (QueryBrowserWindow only).
    FocusedField focusedField = FocusedField::Unknown;
};

// Reads the address and title of the web page shown in the topmost browser
// window (windows of this program skipped), and the kind of its focused field. Blocks for at most timeoutMs,
// each question to the browser included: call it off the GUI thread. A browser that does not answer in time
// counts as no page.
BrowserReading QueryBrowserWindow(int timeoutMs);

// Reads the page of one browser window, as QueryBrowserWindow does; no page
// when that window's browser is not on the accessibility bus.
BrowserReading QueryWindowPage(WindowId window, int timeoutMs);

// Turns the accessibility bus's "IsEnabled" switch on when it is off, so that a
// browser started from now on builds its accessibility tree; remembers that it
// did. Blocks for at most timeoutMs; safe from any thread.
void AnnounceAssistiveTechnology(int timeoutMs);

// Puts the switch back off when AnnounceAssistiveTechnology turned it on.
void WithdrawAssistiveTechnology(int timeoutMs);

// At start: a Keyfort that ended without withdrawing (a crash, a kill) left
// the switch on, as the settings remember; puts it back off. A switch that
// Keyfort did not turn on (a screen reader's) is never touched.
void RestoreAssistiveTechnology(int timeoutMs);

// The settings value that remembers that Keyfort turned the switch on.
inline constexpr const char* AccessibilitySwitchSection = "Hook";
inline constexpr const char* AccessibilitySwitchValue = "AccessibilitySwitchedOn";

} // namespace keyfort
