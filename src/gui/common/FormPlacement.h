#pragma once

class QWidget;

namespace keyfort {

class TAppRegIniFile;

// Window placement kept in the settings section named after the form's
// objectName: "XYWH" = "top,left,width,height" in screen pixels (the position is
// the outer frame's, the size the client area's) and "WindowState" = 0 normal,
// 1 minimized, 2 maximized.

// Applies a stored placement. Numbers that are missing or unreadable keep the
// form's current value; only resizable forms take the stored size, never below
// their minimum. With keepInside the window is pulled back into the work area of
// its screen (right and bottom edges first, then left and top), again once its
// frame is known after it is first shown.
void RestoreFormPlacement(TAppRegIniFile& settings, QWidget* form, bool keepInside);

// Pulls the form back into the work area whenever it appears in the normal
// state, once the window manager has framed it (its frame's size is unknown before).
void KeepInsideWhenFramed(QWidget* form);

// Stores "WindowState", and "XYWH" only while the form is in the normal state,
// so a minimized or maximized form keeps its last normal placement.
void SaveFormPlacement(TAppRegIniFile& settings, QWidget* form);

} // namespace keyfort
