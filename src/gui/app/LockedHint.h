#pragma once

#include <QLabel>
#include <functional>

class QAbstractScrollArea;

namespace keyfort {

// The one line shown in the empty entry list after the master password was not
// given back on a restore: the database stays closed, and a click asks for the
// password again (the same as File > Open Database File... on the current file).
class LockedHint final : public QLabel
{
    Q_OBJECT

public:
    LockedHint(QAbstractScrollArea* list, std::function<void()> unlock);

    void SetLocked(bool locked);
    bool Locked() const { return m_locked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FitList();

    QAbstractScrollArea* m_list;
    std::function<void()> m_unlock;
    bool m_locked = false;
};

} // namespace keyfort
