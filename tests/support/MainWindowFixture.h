#pragma once

// One main window per test, over a temporary folder of its own. A test class
// derives from it and calls it from init() and cleanup():
//
//   void init()
//   {
//       QVERIFY(Prepare());
//       WriteDatabase(DatabasePath());           // the test's own records
//       UseDatabase();
//       QVERIFY(ShowWindow(KeyfortParts));      // or fake parts, or none
//       QVERIFY(OpenDatabaseFile(Password));
//   }
//   void cleanup() { Reset(); }

#include "core/common/SecureBytes.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/KeyfortForm.h"
#include "platform/AppReg.h"
#include "platform/Options.h"
#include "platform/ProgramFolder.h"
#include "support/DatabaseTestUtils.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace keyfort::test {

class MainWindowFixture
{
public:
    // A new folder: "program" in it is the program folder and "data" the user's
    // data folder (a new user: no database there yet); the settings of this
    // program location and the given sections are empty. DatabasePath() is
    // "test.kfdb" in the folder (not created, not yet the current database).
    [[nodiscard]] bool Prepare(const QStringList& emptySections = {QStringLiteral("Options")})
    {
        Reset();
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid() || !QDir(m_dir->path()).mkpath(QStringLiteral("program/QuickStart")))
            return false;
        SetProgramFolder(Path(QStringLiteral("program")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
        for (const QString& section : emptySections)
            AppRegistry().EraseSection(section);
        AppRegistry().EraseSection(ProgramDriveSection());
        m_database = Path(QStringLiteral("test.kfdb"));
        return true;
    }

    QString Path(const QString& name) const { return m_dir->filePath(name); }
    QString Path(const char* name) const { return Path(QString::fromUtf8(name)); }
    QString ProgramFile(const QString& name) const { return Path(QStringLiteral("program/") + name); }

    // The database the window opens and the test reads back.
    QString DatabasePath() const { return m_database; }
    // Makes it the current database (the one the program opens at start).
    void UseDatabase(const QString& path)
    {
        m_database = path;
        SetDatabaseFileName(path);
    }
    void UseDatabase() { UseDatabase(m_database); }

    // The window, built with the parts given (none: it runs alone), not shown.
    TKeyfortForm& BuildWindow(const MainWindowPartsFactory& parts = {})
    {
        m_form = std::make_unique<TKeyfortForm>(parts);
        return *m_form;
    }
    // Builds the window unless built already, shows it and waits until it is exposed.
    [[nodiscard]] bool ShowWindow(const MainWindowPartsFactory& parts = {})
    {
        if (!m_form)
            BuildWindow(parts);
        m_form->show();
        return QTest::qWaitForWindowExposed(m_form.get(), 30000);
    }
    // Opens the current database with the password and applies the enabling rules.
    [[nodiscard]] bool OpenDatabaseFile(const QByteArray& password)
    {
        if (!m_form->OpenDatabase(m_database, SecureBytes(QByteArrayView(password))))
            return false;
        m_form->EnableDisable();
        return true;
    }

    // The window goes (the next start builds a new one over the same folder).
    void DestroyWindow() { m_form.reset(); }
    // The window goes before the folder it reads.
    void Reset()
    {
        m_form.reset();
        m_dir.reset();
    }

    TKeyfortForm& Form() { return *m_form; }
    QAction* Action(const char* name) { return m_form->findChild<QAction*>(QString::fromLatin1(name)); }
    QListView* LB1() { return m_form->findChild<QListView*>(QStringLiteral("LB1")); }
    // The list's row that shows that name (invalid unless exactly one does).
    static QModelIndex RowIndex(const QListView* list, const QString& name)
    {
        const QAbstractItemModel* model = list->model();
        const QModelIndexList rows =
            model->match(model->index(0, 0), Qt::DisplayRole, name, -1, Qt::MatchExactly);
        return rows.size() == 1 ? rows.first() : QModelIndex();
    }
    QModelIndex RowIndex(const QString& name) { return RowIndex(LB1(), name); }
    QComboBox* CB1() { return m_form->findChild<QComboBox*>(QStringLiteral("CB1")); }

    // The database file as stored now.
    std::unique_ptr<DatabaseSession> FileOnDisk(const QByteArray& password) const
    {
        return OpenDb(m_database, password, OpenMode::ReadOnly);
    }

    // A click on the row of that name, at x pixels from the list's right edge
    // (0: on its name), as the user does it.
    void ClickRow(const QString& name, int fromRight = 0)
    {
        const QModelIndex row = RowIndex(name);
        QVERIFY(row.isValid());
        const QRect rect = LB1()->visualRect(row);
        const int x = fromRight > 0 ? LB1()->viewport()->width() - fromRight : rect.left() + 20;
        QTest::mouseClick(LB1()->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
    }

    // Picks the group in the selector as the user does.
    void PickGroup(const QString& name)
    {
        const int index = CB1()->findText(name);
        QVERIFY2(index >= 0, qPrintable(name));
        CB1()->setCurrentIndex(index);
        Q_EMIT CB1()->activated(index);
    }

    // The rows the list shows for that group (none when the group is not there).
    QStringList Rows(const QString& group)
    {
        if (CB1()->findText(group) < 0)
            return {};
        PickGroup(group);
        return m_form->EntryRows();
    }

    // Runs a menu command as the menu does, with its enabling rules applied.
    void Trigger(const char* name)
    {
        m_form->EnableDisable();
        QAction* action = Action(name);
        QVERIFY2(action, name);
        QVERIFY2(action->isEnabled(), name);
        action->trigger();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TKeyfortForm> m_form;
    QString m_database;
};

} // namespace keyfort::test
