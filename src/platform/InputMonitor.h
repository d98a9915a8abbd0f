#pragma once

// The input monitor: reports the user's mouse buttons and key releases anywhere
// on the desktop to one window of the program, the callback window. The work is
// done by the monitor library beside the program (libkeyfort-hook.so), loaded
// at run time; without it, without an X display or without the Record
// extension no hooks are set and nothing is reported.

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

// Mouse report numbers: left down, left up, left double click, right down, right up.
inline constexpr int MouseLeftDown = 513;
inline constexpr int MouseLeftUp = 514;
inline constexpr int MouseLeftDoubleClick = 515;
inline constexpr int MouseRightDown = 516;
inline constexpr int MouseRightUp = 517;
// Key report number: key up.
inline constexpr int KeyUp = 257;

// A key event: virtual-key number (0 when the key has none), scan code (the X
// key code), flags (0x80 key up, 0x20 Alt held), server time in ms, and the
// Unicode character the key produced (0 when none).
struct KeyRecord
{
    quint32 vkCode = 0;
    quint32 scanCode = 0;
    quint32 flags = 0;
    quint32 time = 0;
    quint32 extraInfo = 0;
};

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
    HookReportEvent(int message, const KeyRecord& record, std::shared_ptr<Completion> completion);
    ~HookReportEvent() override;

    int message() const { return m_message; }
    QPoint position() const { return m_position; } // screen position of a mouse report
    const KeyRecord& record() const { return m_record; }

private:
    int m_message;
    QPoint m_position;
    KeyRecord m_record;
    std::shared_ptr<Completion> m_completion;
};

// Removes hooks set before, then reports to window what the mask asks for
// (HookMouse, HookKeyboard). True when the hooks are set.
bool InstallHooks(QObject* window, int mask);

// Stops the reports and unloads the monitor library; no report arrives after it
// returns. Safe to call while a report is being handled.
void RemoveHooks();

bool HooksInstalled();

// The monitor library to load: by default the one beside the program, else the
// system's library search. Tests point it elsewhere.
void SetInputMonitorLibrary(const QString& path);
QString InputMonitorLibrary();

} // namespace keyfort
