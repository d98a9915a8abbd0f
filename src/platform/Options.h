#pragma once

#include <QString>

namespace keyfort {

// The user options, kept in the "Options" section of the settings. Each reader
// returns the default when the value is missing or not a number; nothing is
// cached, so a change by the options dialog counts at the next use.

inline constexpr const char* OptionsSection = "Options";

bool GetStayOnTop();
void SetStayOnTop(bool value);
bool GetStartOnWindowsStartup();
void SetStartOnWindowsStartup(bool value);
bool GetStartMinimized();
void SetStartMinimized(bool value);
bool GetAddAutomaticEnter();
void SetAddAutomaticEnter(bool value);
bool GetBeepIsOn();
void SetBeepIsOn(bool value);
bool GetUseContextMenu(); // the mouse-wheel option
void SetUseContextMenu(bool value);
bool GetUseDblClick();
void SetUseDblClick(bool value);
bool GetUseCopyAndPase();
void SetUseCopyAndPase(bool value);
// Seconds; 0 means never.
int GetMinimizeToTrayAfter();
void SetMinimizeToTrayAfter(int seconds);
// Seconds; 0 means on every restore.
int GetQueryPasswordOnRestoreAfter();
void SetQueryPasswordOnRestoreAfter(int seconds);
// Seconds.
int GetEntryIsActiveFor();
void SetEntryIsActiveFor(int seconds);
// 0 minimize to the tray, 1 close.
int GetRedXButtonWill();
void SetRedXButtonWill(int value);
// 0 copy and paste, 1 keyboard sequences.
int GetEnterCredentialsUsing();
void SetEnterCredentialsUsing(int value);
// Seconds after which a password the generator put on the clipboard is taken
// off again; a value below 1 reads as the default, 10.
int GetClearClipboardAfter();
void SetClearClipboardAfter(int seconds);
// Path of the start-up launcher file last created (empty when none).
QString GetStartOnWindowsStartupLinkFileName();
void SetStartOnWindowsStartupLinkFileName(const QString& path);

} // namespace keyfort
