#include "core/common/DebugTrace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace keyfort;

// A listening socket in the test's private runtime folder, standing in for keyfort-trace.
class Monitor
{
public:
    Monitor()
    {
        const QByteArray path = QFile::encodeName(DebugTraceSocketPath());
        ::unlink(path.constData());
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.constData(), static_cast<size_t>(path.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        m_path = path;
    }
    ~Monitor()
    {
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
    bool bound() const { return m_bound; }
    QList<QByteArray> pieces()
    {
        QList<QByteArray> out;
        char buf[1024];
        ssize_t n;
        while ((n = ::recv(m_fd, buf, sizeof buf, 0)) >= 0)
            out.append(QByteArray(buf, n));
        return out;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    QByteArray m_path;
};

class TestDebugTrace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noMonitorCostsNothing()
    {
        // No socket at the path: every write returns at once and raises nothing.
        for (int i = 0; i < 100; ++i)
            TraceLine("nobody listens");
        QVERIFY(!QFile::exists(DebugTraceSocketPath()));
    }

    void lineArrivesWithBreak()
    {
        Monitor m;
        QVERIFY(m.bound());
        TraceLine("Copy");
        QCOMPARE(m.pieces(), QList<QByteArray>{"Copy\r\n"});
    }

    void longLineIsSplitIntoPieces()
    {
        Monitor m;
        const QByteArray line(300, 'x');
        TraceLine(line);
        const QList<QByteArray> pieces = m.pieces();
        QCOMPARE(pieces.size(), 3);
        QCOMPARE(pieces[0].size(), 128);
        QCOMPARE(pieces[1].size(), 128);
        QCOMPARE(pieces[2], QByteArray(44, 'x') + "\r\n");
    }

    void exceptionLine()
    {
        Monitor m;
        TraceException("DoOpenBrowser");
        QCOMPARE(m.pieces(), QList<QByteArray>{"KEYFORT Exception ---- DoOpenBrowser()\r\n"});
    }

    // Without a runtime folder the socket goes into a folder of our own in the
    // temporary folder, where no other user can take its name first.
    void withoutRuntimeFolderAPrivateFolder()
    {
        QTemporaryDir temp;
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const QString folder = temp.filePath(QStringLiteral("keyfort-%1").arg(::getuid()));
        const QString path = DebugTraceSocketPath();
        struct stat info
        {
        };
        const bool made = ::lstat(QFile::encodeName(folder).constData(), &info) == 0;
        // A folder of that name that others may write to is not used.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        const QString refused = DebugTraceSocketPath();
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(temp.path(), folder)); // nor a link to somewhere else
        const QString linked = DebugTraceSocketPath();
        qputenv("XDG_RUNTIME_DIR", runtime);
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);

        QCOMPARE(path, folder + QStringLiteral("/trace.socket"));
        QVERIFY(made && S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 07777, 0700u);
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(refused, QString());
        QCOMPARE(linked, QString());
    }
};

KEYFORT_TEST_MAIN_CORE(TestDebugTrace)
#include "TestDebugTrace.moc"
