#pragma once

// A launcher script (chromium's, google-chrome's) hands over to the real
// program by exec. A launch waits for that only a moment; on a busy machine the
// script may still run then, and the recorded target would be the script,
// whose windows never appear. This watch follows the started process on the
// event loop and reports the program it runs once the script has handed over.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace keyfort {

class ProgramHandOver : public QObject
{
    Q_OBJECT
public:
    explicit ProgramHandOver(QObject* parent = nullptr);

    // Follows process `pid`, started as `program`, while that is a launcher
    // script that still runs; otherwise, and for pid 0, watches nothing. A new
    // call replaces the watch before it.
    void Watch(qint64 pid, const QString& program);
    void Stop();
    bool Watching() const { return m_timer.isActive(); }

Q_SIGNALS:
    // The script has handed over to this program (symbolic links resolved).
    void HandedOver(const QString& program);

private:
    void Poll();

    QTimer m_timer;
    QElapsedTimer m_age;
    qint64 m_pid = 0;
};

} // namespace keyfort
