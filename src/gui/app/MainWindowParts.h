#pragma once

#include "gui/common/EntryEditorMode.h"
#include "gui/common/LaunchService.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace keyfort {

class TKeyfortForm;

// The entry editor as the main window uses it.
class EntryEditorService
{
public:
    virtual ~EntryEditorService() = default;

    // Runs the editor on an entry of the group (an empty name: a new entry)
    // until it closes; the editor stores the entry itself.
    virtual void Run(const QByteArray& group, const QByteArray& entry, EntryEditorMode mode) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool InUpdateMode() const = 0;
    // A click in the list while the editor is open in update mode.
    virtual void LoadEntry(const QByteArray& group, const QByteArray& entry) = 0;
};

// The tools of the File menu. Each runs against the window's open database.
class ToolService
{
public:
    virtual ~ToolService() = default;

    // The generator from the menus, for its clipboard copy.
    virtual void GeneratePassword() = 0;
    // True after OK; the window applies the options itself.
    virtual bool ShowOptionsDialog() = 0;
    virtual void InstallationWizard() = 0;
    // The caller has confirmed the master password.
    virtual void Synchronize() = 0;
    // These ask for the master password themselves.
    virtual void ExportToTxtFile() = 0;
    virtual void ExportToCsvFile() = 0;
    virtual void PrintDatabase() = 0;
};

// The dialogs of the program's shell.
class ShellDialogs
{
public:
    virtual ~ShellDialogs() = default;

    // The first-run dialog; true when a database was opened or created.
    virtual bool ShowWelcome() = 0;
    virtual void ShowAbout() = 0;
    // A shell dialog is open (the minimize-to-tray timer waits for it).
    virtual bool AnyDialogOpen() const = 0;
};

// What the main window is built from. A part left empty leaves its commands
// disabled in every menu.
struct MainWindowParts
{
    std::unique_ptr<ShellDialogs> shell;
    std::unique_ptr<ToolService> tools;
    std::unique_ptr<LaunchService> launcher;
    std::unique_ptr<EntryEditorService> editor;
};

// Builds the parts for a window under construction; each part reaches the
// window only through what it is handed here.
using MainWindowPartsFactory = std::function<MainWindowParts(TKeyfortForm&)>;

} // namespace keyfort
