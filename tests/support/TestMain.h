/*
 * Each test's main() builds a PrivateEnvironment before anything else. It makes a temporary folder
 * with five subfolders and points HOME and the XDG variables into them. The two macros then create
 * the application object and the test object and hand the test object to QTest::qExec. Locals are
 * destroyed in reverse order, so the folder is removed only after the test object and the
 * application are gone.
 */
#pragma once

// The main() of a test program: each test process gets a private HOME and XDG
// folders, so no test touches the user's settings, database or clipboard, and
// tests running side by side never share a settings file.

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace keyfort::test {

class PrivateEnvironment
{
public:
    PrivateEnvironment()
    {
        // The folder, with everything the tests wrote under it, is deleted when the environment is
        // destroyed at the end of main().
        m_root.setAutoRemove(true);
        const QString root = m_root.path();
        for (const char* sub : {"home", "config", "data", "runtime", "cache"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
        // Owner-only access for the runtime folder, the mode the XDG base directory rules require
        // of XDG_RUNTIME_DIR.
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString root() const { return m_root.path(); }

private:
    // QTemporaryDir replaces XXXXXX with a unique name, so processes running side by side each get
    // a folder of their own.
    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/keyfort-unit-XXXXXX")};
};

} // namespace keyfort::test

// The environment is declared first so the variables are already set when the application and the
// test object are constructed.
#define KEYFORT_TEST_MAIN_CORE(TestObject)                                                                   \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        keyfort::test::PrivateEnvironment environment;                                                       \
        QCoreApplication app(argc, argv);                                                                    \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

#ifdef QT_WIDGETS_LIB
// Same order as the core variant, with a QApplication for widget tests; defined only when Qt
// Widgets is part of the build.
#define KEYFORT_TEST_MAIN_GUI(TestObject)                                                                    \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        keyfort::test::PrivateEnvironment environment;                                                       \
        QApplication app(argc, argv);                                                                        \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
#endif
