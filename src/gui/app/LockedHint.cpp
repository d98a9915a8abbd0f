#include "gui/app/LockedHint.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace keyfort {

LockedHint::LockedHint(QAbstractScrollArea* list, std::function<void()> unlock)
    : QLabel(QStringLiteral("Locked: File > Open Database File... or click here to unlock"),
             list->parentWidget()),
      m_list(list), m_unlock(std::move(unlock))
{
    setObjectName(QStringLiteral("LockedHint"));
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setWordWrap(true);
    setMargin(12);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // reachable by keyboard: Enter or Space unlocks
    setForegroundRole(QPalette::Link);
    // Beside the list, not inside it: the list is disabled while no database is
    // open, and a disabled list would take the click away from its children.
    m_list->installEventFilter(this);
    hide();
}

void LockedHint::SetLocked(bool locked)
{
    m_locked = locked;
    if (locked) {
        FitList();
        raise();
    }
    setVisible(locked);
}

bool LockedHint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        FitList();
    return QLabel::eventFilter(watched, event);
}

void LockedHint::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // the release comes here, not to the list below
}

void LockedHint::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_unlock)
        m_unlock();
}

void LockedHint::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        m_unlock) {
        m_unlock();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LockedHint::FitList()
{
    // Over the list's empty area, inside its frame.
    const QWidget* viewport = m_list->viewport();
    setGeometry(QRect(viewport->mapTo(parentWidget(), QPoint(0, 0)), viewport->size()));
}

} // namespace keyfort
