/*
 * Drives the synchronization wizard page by page the way a user would. Each test calls makePair to
 * get a fresh primary and secondary database, opens the wizard on the primary, types the secondary
 * path and password on the Open Secondary page and clicks Next; controls are found by object name
 * through Child. MsgBoxAnswer answers the message boxes the wizard raises and records their title
 * and text for the checks. Afterwards the tests reopen the files to see which records moved, or
 * read the choices the wizard stored through AppRegistry. The stamps makePair gives each record
 * fix the outcome of a merge in each direction.
 */
#include "core/common/SecureBytes.h"
#include "core/database/DelimitedList.h"
#include "gui/database/WizardSynchronize.h"
#include "platform/AppReg.h"
#include "support/DatabaseTestUtils.h"
#include "support/MsgBoxAnswer.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

using namespace keyfort;
using namespace keyfort::test;

namespace {

// Finds a descendant widget by type and object name. When none is found it logs the name and
// returns null.
template <typename T> T* Child(QWidget* form, const char* name)
{
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qWarning("no child %s", name);
    return child;
}

} // namespace

class TestWizardSynchronize : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // These fields hold the paths of the current pair. m_count numbers each pair, so every call,
    // including each data row's, gets new files in the shared directory.
    QString m_primary, m_secondary;
    int m_count = 0;

    void makePair()
    {
        ++m_count;
        // For example, the third call yields p3.kfdb and s3.kfdb.
        m_primary = m_dir.filePath(QStringLiteral("p%1.kfdb").arg(m_count));
        m_secondary = m_dir.filePath(QStringLiteral("s%1.kfdb").arg(m_count));
        const auto p = OpenDb(m_primary, "primary1");
        const auto s = OpenDb(m_secondary, "second1");
        p->SetGroups({"Web"});
        s->SetGroups({"Web"});
        // Each record exists in both files with stamps 300 and 100, so the newer copy is known. A
        // two-way merge should bring NewerInSecondary and OnlySecondary into the primary (two
        // updates) and NewerInPrimary into the secondary (one update). The second argument is the
        // value later read back as Field(1).
        PutRecord(*p, "Web", "NewerInPrimary", StampedRecord("300", "p-new"));
        PutRecord(*s, "Web", "NewerInPrimary", StampedRecord("100", "s-old"));
        PutRecord(*p, "Web", "NewerInSecondary", StampedRecord("100", "p-old"));
        PutRecord(*s, "Web", "NewerInSecondary", StampedRecord("300", "s-new"));
        PutRecord(*s, "Web", "OnlySecondary", StampedRecord("50", "s"));
    }

    // Walks to "Open Secondary" with the secondary path and password typed in.
    void openSecondary(TSynchronizeWizardForm& w, const QString& path, const QString& password)
    {
        QTest::mouseClick(Child<QPushButton>(&w, "NextButton"), Qt::LeftButton);
        QCOMPARE(w.CurrentPage(), int(TSynchronizeWizardForm::PageOpenSecondary));
        Child<QLineEdit>(&w, "Edit1")->setText(path);
        Child<QLineEdit>(&w, "Edit2")->setText(password);
    }

private Q_SLOTS:
    void bothDirections()
    {
        makePair();
        TSynchronizeWizardForm w(nullptr, m_primary, SecureBytes("primary1"));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The first page shows the wizard's title label, and Back is disabled there.
        QCOMPARE(Child<QLabel>(&w, "Panel1")->text(), QStringLiteral("   Keyfort Synchronization"));
        QVERIFY(!Child<QPushButton>(&w, "BackButton")->isEnabled());

        // A five-character password leaves Next disabled. Edit4, the secondary path on the options
        // page, is not shown yet.
        openSecondary(w, m_secondary, QStringLiteral("secon")); // five characters: not enough
        auto* next = Child<QPushButton>(&w, "NextButton");
        QVERIFY(!next->isEnabled());
        QVERIFY(Child<QLineEdit>(&w, "Edit4")->isHidden());
        // Next follows the typing at once: a click right after it is not lost.
        Child<QLineEdit>(&w, "Edit2")->setText(QStringLiteral("second1"));
        // The enabled state is checked right after setText with no event processing, so Next must
        // react synchronously.
        QVERIFY(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(w.CurrentPage(), int(TSynchronizeWizardForm::PageOptions));
        // The options page shows the secondary path typed on the previous page.
        QCOMPARE(Child<QLineEdit>(&w, "Edit4")->text(), m_secondary);
        QVERIFY(Child<QLineEdit>(&w, "Edit4")->isVisible());
        // The radio buttons are picked by their position in findChildren. The inline comments name
        // what indexes 0 and 2 mean.
        w.findChildren<QRadioButton*>().at(0)->setChecked(true); // All Entries
        w.findChildren<QRadioButton*>().at(2)->setChecked(true); // Both Databases
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(w.CurrentPage(), int(TSynchronizeWizardForm::PageReady));
        QTest::mouseClick(next, Qt::LeftButton);
        // The sync is polled for up to 15 seconds until the Complete page appears.
        QTRY_COMPARE_WITH_TIMEOUT(w.CurrentPage(), int(TSynchronizeWizardForm::PageComplete), 15000);

        // These counts follow from makePair: 2 records reach the primary and 1 reaches the
        // secondary, and the text uses the singular "Entry" for one.
        QCOMPARE(Child<QLabel>(&w, "Label01")->text(),
                 QStringLiteral("2 Entries Updated in Primary database."));
        QCOMPARE(Child<QLabel>(&w, "Label02")->text(),
                 QStringLiteral("1 Entry Updated in Secondary database."));
        // On the Complete page Next reads Finish and Cancel is hidden. Clicking Finish accepts the
        // dialog.
        QCOMPARE(next->text(), QStringLiteral("&Finish"));
        QVERIFY(!Child<QPushButton>(&w, "CancelButton")->isVisible());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(w.result(), int(QDialog::Accepted));

        // Both files are reopened with their own passwords to confirm that the newer values
        // crossed over.
        const auto p = OpenDb(m_primary, "primary1");
        const auto s = OpenDb(m_secondary, "second1");
        QCOMPARE(Stored(*p, "Web", "NewerInSecondary").Field(1), QByteArray("s-new"));
        QCOMPARE(Stored(*s, "Web", "NewerInPrimary").Field(1), QByteArray("p-new"));
        QVERIFY(p->HasEntry("Web", "OnlySecondary"));
        // The -1 default would show that StoreTo was never written. After this run it must read 0.
        QCOMPARE(
            AppRegistry().ReadInteger(QStringLiteral("SynchronizeWizardForm"), QStringLiteral("StoreTo"), -1),
            0);
    }

    void refusesSameFileAndWrongPassword()
    {
        makePair();
        TSynchronizeWizardForm w(nullptr, m_primary, SecureBytes("primary1"));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The typed path is the primary's path in upper case with spaces around it. The wizard
        // must still reject it as the same file as the primary.
        openSecondary(w, QStringLiteral(" %1 ").arg(m_primary.toUpper()), QStringLiteral("primary1"));
        auto* next = Child<QPushButton>(&w, "NextButton");
        QTRY_VERIFY(next->isEnabled());
        {
            // The box is answered with OK, and waitAllAnswered confirms that a box did appear.
            MsgBoxAnswer answer(MsgOk);
            QTest::mouseClick(next, Qt::LeftButton);
            QVERIFY(answer.waitAllAnswered());
            QCOMPARE(answer.seen().at(0).text.contains(
                         QStringLiteral("Primary and Secondary database files must be different!")),
                     true);
        }
        // After the refusal the wizard stays on Open Secondary.
        QCOMPARE(w.CurrentPage(), int(TSynchronizeWizardForm::PageOpenSecondary));

        // These are the secondary file's bytes before the wrong-password attempt. They are
        // compared at the end to show the failed open left the file unchanged.
        const QByteArray before = [&] {
            QFile f(m_secondary);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        Child<QLineEdit>(&w, "Edit1")->setText(m_secondary);
        Child<QLineEdit>(&w, "Edit2")->setText(QStringLiteral("wrong-password"));
        QTRY_VERIFY(next->isEnabled());
        {
            MsgBoxAnswer answer(MsgOk);
            QTest::mouseClick(next, Qt::LeftButton);
            QVERIFY(answer.waitAllAnswered());
            QVERIFY(
                answer.seen().at(0).text.contains(QStringLiteral("Wrong Password --- Please try again...")));
        }
        QCOMPARE(w.CurrentPage(), int(TSynchronizeWizardForm::PageOpenSecondary));
        // The typed path stays for the next try; only the password is asked again.
        QTest::qWait(150);
        // After a short wait for pending events, the path must still be there while the password
        // field has been emptied.
        QCOMPARE(Child<QLineEdit>(&w, "Edit1")->text(), m_secondary);
        QVERIFY(Child<QLineEdit>(&w, "Edit2")->text().isEmpty());
        QFile f(m_secondary);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // A secondary database of the Windows program whose password has non-ASCII
    // characters ("M\u00fcller" stored as Windows-1252) opens with the password as typed.
    void windows1252SecondaryPassword()
    {
        makePair();
        QFile::remove(m_secondary);
        {
            // The password is created as a single 0xFC byte, the Windows-1252 form. The wizard is
            // then given the Unicode string, so it must turn typed text into those same bytes.
            const auto s = OpenDb(m_secondary, "M\xFCller1");
            s->SetGroups({"Web"});
            PutRecord(*s, "Web", "OnlySecondary", StampedRecord("50", "s"));
        }
        TSynchronizeWizardForm w(nullptr, m_primary, SecureBytes("primary1"));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        openSecondary(w, m_secondary, QStringLiteral("M\u00fcller1"));
        auto* next = Child<QPushButton>(&w, "NextButton");
        QTRY_VERIFY(next->isEnabled());
        {
            MsgBoxAnswer answer(MsgOk); // answers a "Wrong Password" box, should one come
            QTest::mouseClick(next, Qt::LeftButton);
            // seen() must be empty, meaning no box appeared at all. The message shows the text of
            // any box that did.
            QVERIFY2(answer.seen().isEmpty(), qPrintable(answer.seen().value(0).text));
        }
        QCOMPARE(w.CurrentPage(), int(TSynchronizeWizardForm::PageOptions));
        // These clicks take the current options to Ready and then start the sync. OnlySecondary
        // reaching the primary shows that the secondary really opened.
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.CurrentPage(), int(TSynchronizeWizardForm::PageComplete), 15000);
        const auto p = OpenDb(m_primary, "primary1");
        QVERIFY(p->HasEntry("Web", "OnlySecondary"));
    }

    // A mistyped path must not quietly become a new, empty database.
    void missingSecondaryAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("created");
        // Answering No must leave the file uncreated and stay on the page. Answering Yes must
        // create the file and move on to the options.
        QTest::newRow("no keeps the page") << int(MsgNo) << false;
        QTest::newRow("yes creates it") << int(MsgYes) << true;
    }
    void missingSecondaryAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, created);
        makePair();
        // This path is never created beforehand, and m_count makes it different for each data row.
        const QString missing = m_dir.filePath(QStringLiteral("typo%1.kfdb").arg(m_count));
        TSynchronizeWizardForm w(nullptr, m_primary, SecureBytes("primary1"));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        openSecondary(w, missing, QStringLiteral("second1"));
        auto* next = Child<QPushButton>(&w, "NextButton");
        QTRY_VERIFY(next->isEnabled());
        {
            MsgBoxAnswer box(answer);
            QTest::mouseClick(next, Qt::LeftButton);
            QVERIFY(box.waitAllAnswered());
            // Exactly one box, the Confirm question, must appear before anything is created.
            QCOMPARE(box.seen().size(), 1);
            QCOMPARE(box.seen().at(0).title, QStringLiteral("Confirm"));
            QVERIFY(box.seen().at(0).text.contains(
                QStringLiteral("The file does not exist. Create a new database?")));
        }
        QTest::qWait(150);
        // The short wait lets the wizard finish. The file must exist only when Yes was answered.
        QCOMPARE(QFileInfo::exists(missing), created);
        QCOMPARE(w.CurrentPage(), int(created ? TSynchronizeWizardForm::PageOptions
                                              : TSynchronizeWizardForm::PageOpenSecondary));
        if (!created) {
            // Answering No keeps both typed fields for another try.
            QCOMPARE(Child<QLineEdit>(&w, "Edit1")->text(), missing);
            QCOMPARE(Child<QLineEdit>(&w, "Edit2")->text(), QStringLiteral("second1"));
        } else {
            // A database created here must open with the password typed in the wizard.
            QVERIFY(OpensWith(missing, "second1"));
        }
    }

    // A new secondary whose folder cannot be written is told so, with the
    // reason; it is no wrong password.
    void uncreatableSecondaryIsToldWhy()
    {
        makePair();
        // A regular file is used as the parent folder, so creating the database beneath it fails
        // with "Not a directory".
        const QString notAFolder = m_dir.filePath(QStringLiteral("plain%1.txt").arg(m_count));
        WriteBytes(notAFolder, "a file, not a folder");
        const QString target = notAFolder + QStringLiteral("/new.kfdb");
        TSynchronizeWizardForm w(nullptr, m_primary, SecureBytes("primary1"));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        openSecondary(w, target, QStringLiteral("second1"));
        auto* next = Child<QPushButton>(&w, "NextButton");
        QTRY_VERIFY(next->isEnabled());
        // The first answer, Yes, agrees to create the file. The second, OK, closes the error that
        // follows.
        MsgBoxAnswer box(MsgYes); // "Create a new database?"
        box.then(MsgOk);
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(box.waitAllAnswered());
        QCOMPARE(box.seen().size(), 2);
        const QString told = box.seen().at(1).text;
        QVERIFY2(told.contains(QStringLiteral("The file cannot be created.")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("Not a directory")), qPrintable(told));
        // The error must give the system's reason and must not be reported as a wrong password.
        QVERIFY2(!told.contains(QStringLiteral("Wrong Password")), qPrintable(told));
        // After the error the wizard stays on Open Secondary.
        QCOMPARE(w.CurrentPage(), int(TSynchronizeWizardForm::PageOpenSecondary));
    }

    void cancelWritesOptionsOnly()
    {
        makePair();
        TSynchronizeWizardForm w(nullptr, m_primary, SecureBytes("primary1"));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Index 1 is chosen on the first page, and Cancel is clicked right away.
        w.findChildren<QRadioButton*>().at(1)->setChecked(true); // only entries in both
        QTest::mouseClick(Child<QPushButton>(&w, "CancelButton"), Qt::LeftButton);
        QCOMPARE(w.result(), int(QDialog::Rejected));
        // Even though the dialog was rejected, SyncWhat must hold 1, the index chosen above.
        QCOMPARE(AppRegistry().ReadInteger(QStringLiteral("SynchronizeWizardForm"),
                                           QStringLiteral("SyncWhat"), -1),
                 1);
    }
};

KEYFORT_TEST_MAIN_GUI(TestWizardSynchronize)
#include "TestWizardSynchronize.moc"
