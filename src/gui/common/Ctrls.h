#pragma once

#include "core/common/EditFilter.h"

#include <QCursor>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QObject;
class QProgressBar;
class QWidget;

namespace keyfort {

// Small operations on controls, menus and file dialogs that the windows share.

// Escape pressed anywhere in the form closes it (a dialog then ends as cancelled).
void CloseOnEscape(QWidget* form);

// Moves the form to the middle of the work area (the screen less panels and docks) of its
// screen.
void CenterInWorkArea(QWidget* form);

// Filters a box's text after a change (connect it to textChanged, or use AttachEditFilter):
// characters outside allowed (empty: all) or inside forbidden are removed, a text longer than
// maxLength (> 0) loses the character just typed. Any removal puts the caret back one place
// and beeps. Returns true when the text was changed.
bool FilterEditChars(QLineEdit* edit, const QString& allowed, const QString& forbidden, int maxLength);
bool FilterEditChars(QComboBox* box, const QString& allowed, const QString& forbidden, int maxLength);
// Runs FilterEditChars with this filter on every change of the box's text.
void AttachEditFilter(QLineEdit* edit, const EditCharFilter& filter);

// Enables or disables every top-level item of the menu.
void EnableMenuItems(QMenu* menu, bool enabled);

// Sets the cursor of the control and of every control inside it, then lets pending events run.
void SetCursorDeep(QWidget* control, const QCursor& cursor);

// Selects the item index, clamped to the items; nothing when the box is empty.
void SelectComboIndex(QComboBox* box, int index);
// Selects the item equal to the text (letter case ignored); when it is missing and add is true
// and the text is non-empty, the text is appended first. A text not found selects item 0.
void SelectComboText(QComboBox* box, const QString& text, bool add);
void SelectListIndex(QListWidget* list, int index);
void SelectListText(QListWidget* list, const QString& text, bool add);
// The selected item's text, empty when none is selected.
QString SelectedListText(const QListWidget* list);

// The edit boxes, text boxes and labels whose text is a designer default ("Edit1", "Panel2",
// "Memo1", "RichEdit1") are emptied. panelsOnly: labels and frames only (the main window).
void ClearDefaultCaptions(QWidget* form, bool panelsOnly = false);
// True when text, trimmed, is one of the kinds followed by an integer ("Panel12").
bool IsDefaultCaption(const QString& text, const QStringList& kinds);

// Shows the menu at the mouse position moved right by offset pixels.
void PopupMenuAtMouse(QMenu* menu, int offset);

// Adds or removes the minimize button of the form (the program's main window when null).
void SetMinimizeBox(bool on, QWidget* form = nullptr);

// The caption of a menu item (QAction) with every "&" removed; empty for anything else.
QString MenuItemText(const QObject* item);

// Removes the sub-items of parent and adds one item per list item, in order, each with
// data() = its index and handler(index) on click. A text beginning with "*" gives a checked
// item without the "*".
void FillMenuFromList(const QString& list, QMenu* parent, const std::function<void(int)>& handler);
// The same for a popup menu, without the "*" rule.
void FillPopupFromList(const QString& list, QMenu* popup, const std::function<void(int)>& handler);

// Each line trimmed, in order, blank lines left out unless keepEmpty; a delimited list.
QString StringsToList(const QStringList& lines, bool keepEmpty);
// The list's items in order; unless keepEmpty, items blank after trimming are left out.
QStringList ListToStrings(const QString& list, bool keepEmpty);

// The open and save file dialogs, owned by the active window. Without a start folder the
// dialog opens in the start file's folder. Filter in the form "Text files (*.txt)|*.txt|..."
// (default "Any File (*.*)|*.*"). Returns the chosen file's full path, empty when cancelled.
QString OpenFileDialog(const QString& startFile, const QString& startFolder, const QString& title,
                       const QString& filter = {});
QString SaveFileDialog(const QString& startFile, const QString& startFolder, const QString& title,
                       bool overwritePrompt, const QString& filter = {});
// The open dialog for a program to launch: the items of filter, then "Programs and Scripts"
// (every executable file, and shell scripts whether executable or not), then "All Files (*)".
// It opens on "Programs and Scripts": programs on Linux rarely carry an extension.
QString OpenProgramDialog(const QString& startFile, const QString& startFolder, const QString& title,
                          const QString& filter);
inline constexpr char ProgramsFilterName[] = "Programs and Scripts (*)";
// The filter above as QFileDialog takes it; "*.*" matches every file here.
QStringList FileDialogFilters(const QString& filter);

// Progress bar steps with message-processing waits before and after (milliseconds).
// Nothing happens without a bar.
void ProgressInit(QProgressBar* bar, int maximum, int waitBefore, int waitAfter);
void ProgressStep(QProgressBar* bar, int waitBefore, int waitAfter);
void ProgressReset(QProgressBar* bar, int waitBefore, int waitAfter);

// The periodic repaint of dialogs works around a fault of one old Windows version only;
// on Linux nothing needs repainting, so it does nothing.
inline void RefreshOnVista(QWidget*) {}

} // namespace keyfort
