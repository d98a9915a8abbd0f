// Replays the fuzzers' seed corpus (and any finding added to it) through the
// same entry function, so every test run covers it.
#include "FuzzDatabase.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QTest>

class TestFuzzCorpus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replay_data()
    {
        QTest::addColumn<QString>("path");
        const QString folder = QStringLiteral(KEYFORT_SOURCE_DIR "/fuzz/corpus/database");
        QDirIterator it(folder, QDir::Files);
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QTest::newRow(qPrintable(it.fileName())) << path;
            ++count;
        }
        QVERIFY2(count > 0, qPrintable(QStringLiteral("no corpus in ") + folder));
    }

    void replay()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        const QByteArray bytes = file.readAll();
        keyfort::fuzz::FuzzDatabaseFile(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        std::size_t(bytes.size()));
    }
};

KEYFORT_TEST_MAIN_CORE(TestFuzzCorpus)
#include "TestFuzzCorpus.moc"
