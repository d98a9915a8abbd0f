#pragma once

// When a test helper may answer a modal dialog.
//
// QDialog::exec() shows the dialog and only then starts the event loop that done() ends. Anything
// that processes events while the dialog is being shown (the first dialog of a process loading
// its icons and the file system model, a window manager that is slow to map it) gives a helper's
// polling timer a chance to see the dialog visible before that loop runs; a dialog closed then is
// hidden with no loop to end, and exec() never returns. A modal dialog is therefore answered only
// from an event loop nested deeper than the one the test was in when it queued the answer.

#include <QThread>
#include <QWidget>

namespace keyfort::test {

// How deep the event loops of this thread are nested right now.
inline int EventLoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

// Whether the window can be answered now: not modal, or its own event loop runs (deeper than
// callerLevel, the level at which the answer was queued).
inline bool ReadyToAnswer(const QWidget* window, int callerLevel)
{
    return window && window->isVisible() && (!window->isModal() || EventLoopLevel() > callerLevel);
}

} // namespace keyfort::test
