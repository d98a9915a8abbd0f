#pragma once

// Drives the login form target program (tests/e2e/targets) for end-to-end
// tests: starts it on the test display, waits until it is in front, and reads
// back what each of its fields received.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>

namespace keyfort::test {

class LoginTarget
{
public:
    static QString programPath() { return QStringLiteral(KEYFORT_TESTS_BIN_DIR "/keyfort-login-target"); }

    LoginTarget() = default;
    LoginTarget(const LoginTarget&) = delete;
    LoginTarget& operator=(const LoginTarget&) = delete;
    ~LoginTarget() { stop(); }

    // Starts the program (or a copy of it at another path) and waits until its
    // window is active with the first field focused.
    bool start(const QString& program = programPath(), const QString& title = QStringLiteral("Login target"))
    {
        m_output = m_dir.filePath(QStringLiteral("state.json"));
        m_process.setProgram(program);
        m_process.setArguments({QStringLiteral("--output"), m_output, QStringLiteral("--title"), title});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const auto ready = [](const QJsonObject& s) {
            return s.value(QStringLiteral("active")).toBool() &&
                   s.value(QStringLiteral("focus")).toString() == QStringLiteral("UserEdit");
        };
        // Generous: a loaded machine can take long to start and show a window.
        if (!waitFor(
                [](const QJsonObject& s) { return !s.value(QStringLiteral("window")).toString().isEmpty(); },
                30000))
            return false;
        if (waitFor(ready, 3000))
            return true;
        // The window manager may hold back the focus from a new window after
        // recent input elsewhere; ask for it as a task bar would.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QString::number(window())});
        if (waitFor(ready, 20000))
            return true;
        qWarning("login target not ready: %s",
                 QJsonDocument(state()).toJson(QJsonDocument::Compact).constData());
        return false;
    }

    // A copy started by the program under test: its arguments write the state
    // to this object's file; stop() then ends it by the process id it reports.
    QStringList watchArguments(const QString& title)
    {
        m_output = m_dir.filePath(QStringLiteral("state.json"));
        m_watched = true;
        return {QStringLiteral("--output"), m_output, QStringLiteral("--title"), title};
    }

    void stop()
    {
        if (m_watched) {
            const qint64 id = state().value(QStringLiteral("pid")).toInteger();
            if (id > 0)
                ::kill(static_cast<pid_t>(id), SIGTERM);
            m_watched = false;
        }
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    QJsonObject state() const
    {
        QFile file(m_output);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    bool waitFor(const std::function<bool(const QJsonObject&)>& condition, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return condition(state()); }, timeoutMs);
    }

    bool waitForField(const QString& name, const QString& value, int timeoutMs = 10000) const
    {
        return waitFor([&](const QJsonObject& s) { return field(s, name) == value; }, timeoutMs);
    }

    static QString field(const QJsonObject& s, const QString& name)
    {
        return s.value(QStringLiteral("fields")).toObject().value(name).toString();
    }
    QString field(const QString& name) const { return field(state(), name); }
    QString focus() const { return state().value(QStringLiteral("focus")).toString(); }
    qint64 pid() const { return m_process.processId(); }
    quint64 window() const { return state().value(QStringLiteral("window")).toString().toULongLong(); }

    // The field's rectangle in screen coordinates.
    QRect fieldRect(const QString& name) const
    {
        const QJsonArray r = state().value(QStringLiteral("geometry")).toObject().value(name).toArray();
        return r.size() == 4 ? QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()) : QRect();
    }

    QProcess& process() { return m_process; }

private:
    QTemporaryDir m_dir;
    QString m_output;
    QProcess m_process;
    bool m_watched = false;
};

// Runs a desktop tool (xdotool, setxkbmap); true when it ran and succeeded.
inline bool RunTool(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess tool;
    tool.start(program, arguments);
    const bool ok =
        tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput());
    return ok;
}

// Remembers the keyboard layout and puts it back when destroyed.
class LayoutGuard
{
public:
    LayoutGuard()
    {
        QString query;
        RunTool(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}, &query);
        for (const QString& line : query.split(QLatin1Char('\n'))) {
            const QString value = line.section(QLatin1Char(':'), 1).trimmed();
            if (line.startsWith(QLatin1String("layout:")))
                m_layout = value;
            else if (line.startsWith(QLatin1String("variant:")))
                m_variant = value;
        }
        if (m_layout.isEmpty())
            m_layout = QStringLiteral("us");
    }
    ~LayoutGuard()
    {
        RunTool(QStringLiteral("setxkbmap"),
                {QStringLiteral("-layout"), m_layout, QStringLiteral("-variant"), m_variant});
    }

private:
    QString m_layout;
    QString m_variant;
};

} // namespace keyfort::test
