#pragma once

// A question that must be seen while another program (the browser) has the
// focus: the window manager may keep that program in front of a new window of
// ours, so the box is asked in front again once it shows.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace keyfort {

// Shows and raises the window and asks for it in front; waits up to a second
// for it to get there (events keep running: the window may go meanwhile).
void BringToFront(QWidget* window);

// While it lives (two seconds at most), a modal box of this program that shows
// behind another program's window is asked in front.
class KeepBoxInFront : public QObject
{
    Q_OBJECT

public:
    KeepBoxInFront();

private:
    QTimer m_timer;
    QElapsedTimer m_for;
};

} // namespace keyfort
