// How group and entry names compare and sort: letter case ignored, the UTF-8
// and the Windows-1252 spelling of a name the same, the user's order.

#include "core/database/NameKey.h"
#include "core/database/NameOrder.h"
#include "support/TestMain.h"

#include <QLocale>
#include <QTest>

using namespace keyfort;

// The rows test SameName with NameHash, IndexOfName, and SortNames under a fixed locale.
class TestNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameName_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << QByteArray("Mail") << QByteArray("Mail") << true;
        QTest::newRow("ASCII case") << QByteArray("WebSite") << QByteArray("WEBSITE") << true;
        QTest::newRow("different") << QByteArray("Mail") << QByteArray("Mails") << false;
        // Two empty names are the same, but an empty name and a blank differ, because SameName
        // trims nothing.
        QTest::newRow("empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("empty and blank") << QByteArray() << QByteArray(" ") << false;
        QTest::newRow("blanks count") << QByteArray("Mail ") << QByteArray("Mail") << false;
        // Letter case folds beyond ASCII, and a Windows-1252 name equals its UTF-8 spelling in
        // either case.
        QTest::newRow("UTF-8 case") << QByteArray("\xC3\x84rzte") << QByteArray("\xC3\xA4RZTE") << true;
        QTest::newRow("UTF-8 and Windows-1252") << QByteArray("Caf\xC3\xA9") << QByteArray("Caf\xE9") << true;
        QTest::newRow("Windows-1252, other case")
            << QByteArray("\xC4rzte") << QByteArray("\xC3\xA4rzte") << true;
        // Only letter case is ignored: an accented letter is not its plain letter, and the sharp s
        // is not a double s.
        QTest::newRow("accent is no case") << QByteArray("Cafe") << QByteArray("Caf\xC3\xA9") << false;
        QTest::newRow("sharp s is no double s") << QByteArray("Stra\xC3\x9F"
                                                              "e")
                                                << QByteArray("STRASSE") << false;
        // Two Greek sigma forms differ only in case and compare equal, and a four-byte character
        // equals itself.
        QTest::newRow("Greek sigma") << QByteArray("\xCE\xA3") << QByteArray("\xCF\x83") << true;
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x94\x91") << QByteArray("\xF0\x9F\x94\x91") << true;
    }
    void sameName()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(SameName(a, b), same);
        QCOMPARE(SameName(b, a), same);
        if (same)
            QCOMPARE(NameHash(a), NameHash(b)); // the index finds what SameName finds
    }

    void indexOfName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("first") << QByteArray("web") << 0;
        // IndexOfName trims the sought name and the listed names. The Windows-1252 spelling finds
        // the UTF-8 entry at 1, and "MAIL" finds " Mail" at 2 before "mail" at 3.
        QTest::newRow("trimmed") << QByteArray("  Caf\xE9 ") << 1;
        QTest::newRow("first of two") << QByteArray("MAIL") << 2;
        QTest::newRow("absent") << QByteArray("Shop") << -1;
        // A blank name trims to empty and is never found, even though the list holds " " at index
        // 4.
        QTest::newRow("blank") << QByteArray("  ") << -1;
    }
    void indexOfName()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, index);
        // The list holds a leading-blank name and a case duplicate, so that order and trimming
        // both matter.
        const QByteArrayList names{"Web", "Caf\xC3\xA9", " Mail", "mail", " "};
        QCOMPARE(IndexOfName(names, name), qsizetype(index));
    }

    void sortNames_data()
    {
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QByteArrayList>("sorted");
        QTest::newRow("case ignored") << QByteArrayList{"delta", "Bravo", "alpha", "Charlie"}
                                      << QByteArrayList{"alpha", "Bravo", "Charlie", "delta"};
        // The sort is stable: names that are equal when case is ignored keep their input order.
        QTest::newRow("equal names keep their order") << QByteArrayList{"b", "MAIL", "a", "mail", "Mail"}
                                                      << QByteArrayList{"a", "b", "MAIL", "mail", "Mail"};
        // An accented letter sorts beside its base letter, after the plain spelling, and not after
        // Z.
        QTest::newRow("accents beside their letter") << QByteArrayList{"Zoo",
                                                                       "\xC3\xA9"
                                                                       "cole",
                                                                       "Ecole", "Apple"}
                                                     << QByteArrayList{"Apple", "Ecole",
                                                                       "\xC3\xA9"
                                                                       "cole",
                                                                       "Zoo"};
        QTest::newRow("Windows-1252 with UTF-8") << QByteArrayList{"Zoo",
                                                                   "\xE9"
                                                                   "cole",
                                                                   "Dach"}
                                                 << QByteArrayList{"Dach",
                                                                   "\xE9"
                                                                   "cole",
                                                                   "Zoo"};
        // Digits compare as characters, so "Site 10" comes before "Site 2".
        QTest::newRow("numbers as written")
            << QByteArrayList{"Site 2", "Site 10", "Site 1"} << QByteArrayList{"Site 1", "Site 10", "Site 2"};
        QTest::newRow("empty") << QByteArrayList{} << QByteArrayList{};
    }
    void sortNames()
    {
        QFETCH(QByteArrayList, names);
        QFETCH(QByteArrayList, sorted);
        // The expected orders are those of US English. The previous default locale is put back
        // before comparing, so the other tests run under the locale they began with.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SortNames(names);
        QLocale::setDefault(before);
        QCOMPARE(names, sorted);
    }
};

KEYFORT_TEST_MAIN_CORE(TestNames)
#include "TestNames.moc"
