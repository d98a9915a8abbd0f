/*
 * Checks that SelectFolder returns the folder picked in its QFileDialog and opens that dialog at
 * 560x520. A later call with an empty folder must start in the folder chosen last time, at the
 * place the dialog was moved to, while AnswerNextDialog works the dialog from a zero-delay timer
 * during the blocking call.
 */
#include "gui/tools/SelFolder.h"
#include "support/TestMain.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

using namespace keyfort;

namespace {

// Answers the next folder dialog: moves it, then chooses the folder (or cancels).
void AnswerNextDialog(const QString& choose, QPoint moveTo, QString* startedIn, QRect* openedAt)
{
    // The zero-delay timer fires inside the modal dialog's event loop. If the active modal widget
    // is not a QFileDialog yet, the lambda queues itself again until one appears; the pointers it
    // writes through must outlive the dialog.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            AnswerNextDialog(choose, moveTo, startedIn, openedAt);
            return;
        }
        *startedIn = dialog->directory().absolutePath();
        *openedAt = dialog->geometry();
        dialog->move(moveTo);
        if (choose.isEmpty()) {
            dialog->reject();
        } else {
            // Opening the parent folder and selecting the chosen name within it makes the accepted
            // result the chosen folder itself.
            dialog->setDirectory(QFileInfo(choose).absolutePath());
            dialog->selectFile(choose);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
}

} // namespace

class TestSelFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void remembersFolderAndPlace()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("first/inner"));
        const QString first = dir.filePath(QStringLiteral("first"));
        QString started;
        QRect openedAt;

        QString folder = dir.path();
        AnswerNextDialog(first, QPoint(40, 60), &started, &openedAt);
        // folder goes in as the starting folder and comes back as the chosen one, here dir/first.
        QVERIFY(SelectFolder(QStringLiteral("Select Folder"), QStringLiteral("Target:"), QString(), true,
                             folder));
        QCOMPARE(folder, first);
        // The opening size is checked on the first call, before any move.
        QCOMPARE(openedAt.size(), QSize(560, 520));

        QString second; // empty: starts at the folder chosen last time
        AnswerNextDialog(QString(), QPoint(0, 0), &started, &openedAt);
        QVERIFY(!SelectFolder(QStringLiteral("Select Folder"), QString(), QString(), false, second));
        QVERIFY(second.isEmpty()); // cancel leaves it as it was
        QCOMPARE(started, first);
        // The second dialog opens where the first one was moved to, (40,60).
        QCOMPARE(openedAt.topLeft(), QPoint(40, 60));
    }
};

KEYFORT_TEST_MAIN_GUI(TestSelFolder)
#include "TestSelFolder.moc"
