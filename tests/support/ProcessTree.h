#pragma once

// Ends a program and every process it started: browsers start helpers (zygotes,
// renderers, the native host) that outlive a signal to the first process alone.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>
#include <csignal>
#include <sys/types.h>

namespace keyfort::test {

// The processes below root (root included), found through their parents.
inline QSet<pid_t> ProcessTree(pid_t root)
{
    QHash<pid_t, pid_t> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, static_cast<pid_t>(fields.at(1).toInt()));
    }
    QSet<pid_t> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
            if (tree.contains(it.value()) && !tree.contains(it.key())) {
                tree.insert(it.key());
                grew = true;
            }
        }
    }
    return tree;
}

inline bool Alive(pid_t pid)
{
    // A zombie has ended; its parent just has not collected it yet.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// SIGTERM to the tree and its process group, then SIGKILL to what is left
// after timeoutMs. Returns when none of them runs any more (bounded).
inline void EndProcessTree(pid_t root, int timeoutMs = 5000)
{
    if (root <= 0)
        return;
    QSet<pid_t> tree = ProcessTree(root);
    for (pid_t pid : tree)
        ::kill(pid, SIGTERM);
    ::kill(-root, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    const auto anyAlive = [&tree] {
        for (pid_t pid : tree)
            if (Alive(pid))
                return true;
        return false;
    };
    while (anyAlive() && clock.elapsed() < timeoutMs) {
        tree.unite(ProcessTree(root));
        QThread::msleep(50);
    }
    for (pid_t pid : tree)
        ::kill(pid, SIGKILL);
    ::kill(-root, SIGKILL);
    clock.restart();
    while (anyAlive() && clock.elapsed() < 3000)
        QThread::msleep(20);
}

} // namespace keyfort::test
