// Replays the fuzzers' seed corpus (and any finding added to it) through the
// same entry function, so every test run covers it.
#include "FuzzDatabase.h"
#include "FuzzRtf.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QTest>

// replay_data makes one row per file in each corpus folder, and replay hands that file's bytes to
// the fuzz entry function for its target. No result is checked: a row passes when the call
// returns.
class TestFuzzCorpus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replay_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("target");
        // Each target needs at least one file, so a moved or empty corpus folder fails instead of
        // yielding no rows.
        for (const QString& target : {QStringLiteral("database"), QStringLiteral("rtf")}) {
            const QString folder = QStringLiteral(KEYFORT_SOURCE_DIR "/fuzz/corpus/") + target;
            QDirIterator it(folder, QDir::Files);
            int count = 0;
            while (it.hasNext()) {
                const QString path = it.next();
                QTest::newRow(qPrintable(target + QLatin1Char('/') + it.fileName())) << path << target;
                ++count;
            }
            QVERIFY2(count > 0, qPrintable(QStringLiteral("no corpus in ") + folder));
        }
    }

    void replay()
    {
        QFETCH(QString, path);
        QFETCH(QString, target);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        const QByteArray bytes = file.readAll();
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        // Any target other than "rtf" goes to the database entry function.
        if (target == QLatin1String("rtf"))
            keyfort::fuzz::FuzzRtfDocument(data, std::size_t(bytes.size()));
        else
            keyfort::fuzz::FuzzDatabaseFile(data, std::size_t(bytes.size()));
    }
};

KEYFORT_TEST_MAIN_CORE(TestFuzzCorpus)
#include "TestFuzzCorpus.moc"
