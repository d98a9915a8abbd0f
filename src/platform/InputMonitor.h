#pragma once

// The input monitor: reports the user's mouse buttons and key releases anywhere
// on the desktop to one window of the program, the callback window. The work is
// done by the monitor library beside the program (libkeyfort-inputmonitor.so), loaded
// at run time; without it, without an X display or without the Record
// extension no hooks are set and nothing is reported.

#include "core/launch/KeyfortHooker.h"

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>

namespace keyfort {

// The report numbers of the callback window.
inline constexpr int WM_MOUSECALLBACK = 2447;
inline constexpr int WM_KBDCALLBACK = 2448;

// Mask bits of InstallHooks.
inline constexpr int HookMouse = 1;
inline constexpr int HookKeyboard = 2;

// The report numbers (WM_LBUTTONDOWN 513, WM_LBUTTONUP 514, WM_LBUTTONDBLCLK
// 515, WM_RBUTTONDOWN 516, and 517 for the right button's release; WM_KEYUP
// 257) and the key record are the credential engine's.

// What the callback window receives, in its customEvent() on its own thread.
// Mouse reports are posted; a key report is handled while the monitor waits, as
// the report of a key must be read before the next key is reported.
class HookReportEvent : public QEvent
{
public:
    static constexpr QEvent::Type MouseType = static_cast<QEvent::Type>(QEvent::User + WM_MOUSECALLBACK);
    static constexpr QEvent::Type KeyType = static_cast<QEvent::Type>(QEvent::User + WM_KBDCALLBACK);

    struct Completion;
    HookReportEvent(int message, QPoint position);
    HookReportEvent(int message, const KbdHookRecord& record, std::shared_ptr<Completion> completion);
    ~HookReportEvent() override;

    int message() const { return m_message; }
    QPoint position() const { return m_position; }           // screen position of a mouse report
    const KbdHookRecord& record() const { return m_record; } // of a key report

private:
    int m_message;
    QPoint m_position;
    KbdHookRecord m_record;
    std::shared_ptr<Completion> m_completion;
};

// Removes hooks set before, then reports to window what the mask asks for
// (HookMouse, HookKeyboard). True when the hooks are set; their values are then
// written to the "Hook" settings section (nativeWindow: the callback window's
// X window id, written as "CallBackHWnd").
bool InstallHooks(QObject* window, int mask, quint64 nativeWindow = 0);

// Stops the reports and unloads the monitor library; no report arrives after it
// returns. Safe to call while a report is being handled.
void RemoveHooks();

bool HooksInstalled();

// The monitor library to load: by default the one beside the program, else the
// system's library search. Tests point it elsewhere.
void SetInputMonitorLibrary(const QString& path);
QString InputMonitorLibrary();

} // namespace keyfort
