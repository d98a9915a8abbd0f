#pragma once

// A launch's target is the process it started and everything descending from
// it. This watch follows that tree on the event loop and reports once nothing
// of it runs any more, so the entry stops waiting for windows that are gone.

#include <QObject>
#include <QTimer>

namespace keyfort {

class ProcessTreeWatch : public QObject
{
    Q_OBJECT
public:
    explicit ProcessTreeWatch(QObject* parent = nullptr);

    // Follows the tree of process `root`, started in `session` (see
    // IsInProcessTree) at `rootStart` (its start time, 0 unknown); 0 watches
    // nothing. A new call replaces the watch before it.
    void Watch(qint64 root, qint64 session = 0, qint64 rootStart = 0);
    void Stop();

Q_SIGNALS:
    // The started process and all its descendants have ended.
    void TreeEnded(qint64 root);

private:
    void Poll();

    QTimer m_timer;
    qint64 m_root = 0;
    qint64 m_session = 0;
    qint64 m_rootStart = 0;
};

} // namespace keyfort
