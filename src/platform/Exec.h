#pragma once

// Opening an entry's address: in the browser the entry names, with the
// desktop's default program, or by starting the program or script it names.
// Programs are always started with an argument vector, never through a shell
// command line; the program that was started is handed back so that the
// credential engine can watch its windows.

#include "core/launch/FeedTarget.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace keyfort {

// The index of a browser an entry can name among Explorer, Firefox, Chrome and
// Opera (EntryBrowsers without "Default"; trimmed, ASCII case ignored), or -1:
// "Default" or any other name means the desktop's default handling.
int BrowserIndex(const QString& browser);

// The usual program names of a browser of BrowserIndex on Linux, in the order
// they are looked for. Explorer has none.
QStringList BrowserProgramNames(int browserIndex);

// What stands for "%SystemRoot%" in an address: the system's program tree, "/usr".
QString SystemRootFolder();

// The outcome of starting a program.
struct ProgramStart
{
    bool started = false;
    qint64 pid = 0;
    QString program; // the program file that runs (symbolic links resolved)
    QString error;   // the system's reason when the start failed
};

// Whether the program file is a script (it starts with "#!").
bool IsLauncherScript(const QString& program);

// The program a started launcher script runs now: the real program once the
// script has handed over (exec), else empty. `running` tells whether the
// process still runs.
QString HandedOverProgram(qint64 pid, bool* running = nullptr);

// Starts a program detached from this one, with an argument vector. For a
// launcher script, waits a moment for it to hand over to the real program.
ProgramStart StartProgram(const QString& program, const QStringList& arguments,
                          const QString& workingFolder = {});

// Runs a batch file (".bat" or ".sh") with /bin/sh in its own folder; the
// command may be wrapped in double quotes. True when it was started; `pid`,
// when given, receives the started shell's process.
bool ExecuteCommand(const QString& command, QString* error = nullptr, qint64* pid = nullptr);

// The program file named at the start of a command line (quoted or up to the
// first blank; a bare name is looked up on PATH), when it is an executable
// program or script; empty otherwise.
QString ExtractExePath(const QString& commandLine);
bool IsExeTarget(const QString& text);

// The program of the desktop's default web browser, empty when none is set.
QString GetDefaultBrowserPath();
// The program of a browser of BrowserIndex found on PATH, empty when it is not installed.
QString GetRegisteredAppPath(int browserIndex);
// The program is a web browser (one of those an entry can name, or the
// desktop's default browser).
bool IsBrowserProgram(const QString& program);
// The program the desktop opens a document with, empty when none.
QString FindAssociatedProgram(const QString& document);
// The program that opens a target: the program it names, the default browser
// for a web address, else the program associated with the document.
QString FindProgramFor(const QString& target);

// A command of a desktop entry's Exec key with the target put in place of its
// field code (appended when it has none). The target always stays one argument.
struct DesktopCommand
{
    QString program;
    QStringList arguments;
};
DesktopCommand DesktopExecCommand(const QString& execValue, const QString& target);
// The Exec value of the desktop entry with this id ("firefox-esr.desktop"),
// found in the applications folders of the XDG data folders; empty when none.
QString DesktopEntryExec(const QString& desktopId);

// The questions and messages opening may need; the main window shows them
// with its message boxes (the texts are markup).
struct OpenBrowserUi
{
    std::function<bool(const QString& question)> confirmDefault; // ConfirmDefaultYes
    std::function<void(const QString& message)> showError;       // ShowError
};

// "The <B>Chrome</B> browser is not installed on your PC!<P><P>Do you want to use the default browser?"
QString BrowserMissingQuestion(const QString& browser);

// Opens the address in the named browser (or with the default handling) and
// returns the program that handles it; empty when nothing was opened or the
// program is not known. A batch file's own path is returned for a started
// batch file.
// `launched`, when given, receives the launch target for the credential
// engine: that program, the started process (0 for none), and whether a
// running copy of the program may take the address over (a browser).
QString DoOpenBrowser(const QString& address, const QString& browser, const OpenBrowserUi& ui,
                      LaunchTarget* launched = nullptr);

// The program loader an ELF program names (its PT_INTERP entry, such as
// "/lib64/ld-linux-x86-64.so.2"); empty for another file or a static program.
// Through it a program runs from a medium that hides execute permission (FAT
// sticks as the desktop mounts them).
QString ProgramInterpreter(const QString& program);

} // namespace keyfort
