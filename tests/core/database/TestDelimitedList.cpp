/*
 * Data-driven Qt tests pin down the delimited-list format. The first byte of a list is its
 * delimiter, each item ends at the next copy of that byte, and nothing after a NUL or after an
 * unclosed trailing run counts as an item. Count, item lookup and integer lookup are checked by
 * index, including indexes that are out of range or negative and fall back to a default. Deletion,
 * case-insensitive search, building from items, prepending and re-delimiting are each compared
 * against exact expected bytes.
 */
#include "core/database/DelimitedList.h"
#include "support/TestMain.h"

#include <QTest>

using namespace keyfort;

class TestDelimitedList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void count_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QByteArray() << 0;
        // A lone delimiter opens the list, but no second copy closes an item, so the count is 0.
        QTest::newRow("delimiter alone") << QByteArray("|") << 0;
        // The second "|" closes one empty item.
        QTest::newRow("one empty item") << QByteArray("||") << 1;
        QTest::newRow("six groups") << QByteArray(
                                           "|WebSite|Internet|Email|Personal|Applications|Miscellaneous|")
                                    << 6;
        // ListCount gives 0 for a list that does not end in its delimiter, yet ListItem and
        // ListItems below still read the closed items of such a list.
        QTest::newRow("unterminated") << QByteArray("|a|b") << 0;
        // "^" is the delimiter here, so "a|b" is a single item and "c" is the second.
        QTest::newRow("other delimiter") << QByteArray("^a|b^c^") << 2;
        // The explicit length 10 keeps the bytes after the NUL, but counting stops at the NUL
        // after "a" and "b".
        QTest::newRow("NUL ends the text") << QByteArray("|a|b|\0c|d|", 10) << 2;
    }
    void count()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, expected);
        QCOMPARE(ListCount(list), expected);
    }

    void item_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("expected");
        // The leading empty item shifts the months so that each index equals its month number.
        const QByteArray months("||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|");
        // An empty item reads as the default, not as empty bytes.
        QTest::newRow("empty item gives default") << months << 0 << QByteArray("def");
        QTest::newRow("first month") << months << 1 << QByteArray("JAN");
        QTest::newRow("last month") << months << 12 << QByteArray("DEC");
        QTest::newRow("past the end") << months << 13 << QByteArray("def");
        QTest::newRow("negative") << months << -1 << QByteArray("def");
        QTest::newRow("unterminated keeps closed items") << QByteArray("|a|b|c") << 1 << QByteArray("b");
        QTest::newRow("unclosed run is no item") << QByteArray("|a|b|c") << 2 << QByteArray("def");
        // The length 6 keeps "b|" after the NUL, but index 1 still falls back because the NUL ends
        // the list.
        QTest::newRow("after NUL nothing") << QByteArray("|a|\0b|", 6) << 1 << QByteArray("def");
        QTest::newRow("empty list") << QByteArray() << 0 << QByteArray("def");
    }
    void item()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, index);
        QFETCH(QByteArray, expected);
        QCOMPARE(ListItem(list, index, "def"), expected);
    }

    void itemInt()
    {
        // Items run from index 0 to 4, so index 5 is past the end and gives the default -7.
        QCOMPARE(ListItemInt("|0|60|120|300|600|", 3, -7), 300);
        QCOMPARE(ListItemInt("|0|60|120|300|600|", 5, -7), -7);
        // "x" does not parse as an integer, so the default 4 is returned.
        QCOMPARE(ListItemInt("|x|-12|", 0, 4), 4);
        QCOMPARE(ListItemInt("|x|-12|", 1, 4), -12);
    }

    void deleteItem()
    {
        QCOMPARE(ListDelete("^a^b^c^", 1), QByteArray("^a^c^"));
        // A past-the-end index, like a negative one, leaves the list unchanged.
        QCOMPARE(ListDelete("^a^b^c^", 3), QByteArray("^a^b^c^"));
        // Removing the only item leaves the lone delimiter.
        QCOMPARE(ListDelete("|a|", 0), QByteArray("|"));
        QCOMPARE(ListDelete("|a||c|", -1), QByteArray("|a||c|"));
        // Empty input stays empty; it does not become "|".
        QCOMPARE(ListDelete("", 0), QByteArray());
    }

    void indexOf()
    {
        const QByteArray browsers("|Explorer|Firefox|Chrome|Opera|");
        // The needle is trimmed of spaces and tabs, and ASCII case is folded before comparing.
        QCOMPARE(ListIndexOf(browsers, "  firefox \t"), 1);
        QCOMPARE(ListIndexOf(browsers, "OPERA"), 3);
        // An empty or whitespace-only needle matches nothing.
        QCOMPARE(ListIndexOf(browsers, ""), -1);
        QCOMPARE(ListIndexOf(browsers, "   "), -1);
        QCOMPARE(ListIndexOf(browsers, "Safari"), -1);
        // Only ASCII letters fold.
        QCOMPARE(ListIndexOf("|\xc3\xa9t\xc3\xa9|", "\xc3\x89T\xc3\x89"), -1);
    }

    void fromItems()
    {
        // No items still yields a lone delimiter.
        QCOMPARE(ListFromItems({}), QByteArray("|"));
        QCOMPARE(ListFromItems({"a", "b"}), QByteArray("|a|b|"));
        // An item contains "|", so the next candidate "^" is used.
        QCOMPARE(ListFromItems({"a|b", "c"}), QByteArray("^a|b^c^"));
        // Both "|" and "^" occur in the items, so "!" is chosen.
        QCOMPARE(ListFromItems({"a|b", "c^"}), QByteArray("!a|b!c^!"));
        QCOMPARE(ListFromItems({"", ""}), QByteArray("|||"));
    }

    void allCandidatesKeepNul()
    {
        // Every candidate delimiter, in the order they are tried. When all of them occur in an
        // item, the list starts with NUL and reads as unreadable.
        const QByteArray every("|^!~@#$&*\xff");
        const QByteArray list = ListFromItems({every, "x"});
        QVERIFY(!ListIsReadable(list));
        QCOMPARE(list.front(), '\0');
        // Dropping "\xff" leaves it as the one free candidate, so it becomes the delimiter.
        QVERIFY(ListIsReadable(ListFromItems({every.chopped(1), "x"})));
        QCOMPARE(ListFromItems({every.chopped(1), "x"}).front(), '\xff');
    }

    void prepend()
    {
        // The new items and the old items are joined under one delimiter, and "|" is picked
        // because no item contains it.
        const QByteArray list = ListPrepend({"one", "two"}, "^a^b^c^");
        QCOMPARE(list, QByteArray("|one|two|a|b|c|"));
        QCOMPARE(ListCount(list), 5);
        // "x|y" forces "^", and the old items are rewritten with it too.
        QCOMPARE(ListPrepend({"x|y"}, "|a|b|"), QByteArray("^x|y^a^b^"));
        QCOMPARE(ListPrepend({"x"}, ""), QByteArray("|x|"));
        // The empty trailing items of the old list are kept.
        QCOMPARE(ListPrepend({"s", "*"}, "|u|||"), QByteArray("|s|*|u|||"));
    }

    void replaceChar()
    {
        QCOMPARE(ReplaceChar("a|b|c", '|', '^'), QByteArray("a^b^c"));
        QCOMPARE(ReplaceChar("abc", 'b', 'b'), QByteArray("abc"));
        // Re-delimiting empty input gives empty output.
        QCOMPARE(ListRedelimit(QByteArray()), QByteArray());
    }

    void items()
    {
        // ListItems keeps an empty middle item as empty bytes, unlike ListItem, which returns the
        // default.
        QCOMPARE(ListItems("|a||c|"), QByteArrayList({"a", "", "c"}));
        QCOMPARE(ListItems("|a|b"), QByteArrayList({"a"}));
    }
};

KEYFORT_TEST_MAIN_CORE(TestDelimitedList)
#include "TestDelimitedList.moc"
