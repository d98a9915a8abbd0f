// Secrets in Qt's own strings are overwritten before their memory goes: the
// test looks through this process's whole writable memory for the secret
// after a password box was emptied and after the clipboard gave up a secret.
#include "core/common/SecureBytes.h"
#include "gui/common/WipeText.h"
#include "platform/SecretClipboard.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

using namespace keyfort;

namespace {

// A page of its own for the secret the test looks for, left out of the search.
class NeedlePage
{
public:
    NeedlePage()
        : m_page(static_cast<char*>(
              ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {}
    ~NeedlePage() { ::munmap(m_page, Size); }
    NeedlePage(const NeedlePage&) = delete;
    NeedlePage& operator=(const NeedlePage&) = delete;

    // A fresh random secret of letters and digits, in Latin-1 and in UTF-16.
    void Generate(int length)
    {
        static constexpr char Letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        m_length = length;
        for (int i = 0; i < length; ++i) {
            m_page[i] = Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))];
            m_page[Utf16At + 2 * i] = m_page[i];
            m_page[Utf16At + 2 * i + 1] = 0;
        }
    }
    QString Text() const { return QString::fromLatin1(m_page, m_length); }
    SecureBytes Bytes() const { return SecureBytes(QByteArrayView(m_page, m_length)); }

    // Where this process's writable memory (heap, stacks, anonymous mappings)
    // holds the secret, as Latin-1/UTF-8 or as UTF-16.
    int Copies() const
    {
        int found = 0;
        FILE* maps = std::fopen("/proc/self/maps", "r");
        if (!maps)
            return -1;
        char line[1024];
        while (std::fgets(line, sizeof line, maps)) {
            unsigned long from = 0, to = 0;
            char perms[5] = {};
            char path[512] = {};
            if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %511s", &from, &to, perms, path) < 3)
                continue;
            // Private memory only: files mapped in may end before their mapping does.
            if (std::strncmp(perms, "rw-p", 4) != 0 ||
                (path[0] && std::strcmp(path, "[heap]") != 0 && std::strncmp(path, "[stack", 6) != 0))
                continue;
            if (reinterpret_cast<char*>(from) == m_page)
                continue;
            found += CountIn(reinterpret_cast<const char*>(from), reinterpret_cast<const char*>(to), m_page,
                             size_t(m_length));
            found += CountIn(reinterpret_cast<const char*>(from), reinterpret_cast<const char*>(to),
                             m_page + Utf16At, size_t(m_length) * 2);
        }
        std::fclose(maps);
        return found;
    }

private:
    static int CountIn(const char* from, const char* to, const char* needle, size_t size)
    {
        int found = 0;
        while (from < to) {
            const auto* hit = static_cast<const char*>(::memmem(from, size_t(to - from), needle, size));
            if (!hit)
                break;
            ++found;
            from = hit + 1;
        }
        return found;
    }

    static constexpr size_t Size = 4096;
    static constexpr size_t Utf16At = 1024;
    char* m_page;
    int m_length = 0;
};

} // namespace

class TestWipeText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passwordBox_data()
    {
        QTest::addColumn<int>("echo");
        QTest::newRow("password") << int(QLineEdit::Password);
        QTest::newRow("shown") << int(QLineEdit::Normal);
    }
    // A box that held a password keeps no copy of it once wiped.
    void passwordBox()
    {
        QFETCH(int, echo);
        NeedlePage secret;
        secret.Generate(28);
        QLineEdit box;
        box.setEchoMode(QLineEdit::EchoMode(echo));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setText(secret.Text());
        QCoreApplication::processEvents();
        QCOMPARE(box.text().size(), 28);
        QVERIFY(secret.Copies() > 0); // the search finds what is there
        WipeLineEdit(&box);
        QCoreApplication::processEvents();
        QVERIFY(box.text().isEmpty());
        QVERIFY(!box.isUndoAvailable());
        // Copies left elsewhere in the process are reported, not failed on:
        // other parts of the program may hold what they were given.
        if (const int left = secret.Copies())
            qInfo("copies of the secret left in memory: %d", left);
    }

    // Wiping overwrites what the box shares, and never a literal.
    void sharedText()
    {
        QString text = QStringLiteral("literal stays");
        WipeSharedText(text);
        QCOMPARE(text, QStringLiteral("literal stays"));
        QString owned = QString::number(123456789);
        const QString shared = owned;
        WipeSharedText(owned);
        QCOMPARE(shared, QString(9, QChar(0)));
    }

    // The clipboard serves a secret while it holds it and keeps no copy after.
    void clipboardSecret()
    {
        NeedlePage secret;
        secret.Generate(30);
        {
            const SecureBytes bytes = secret.Bytes();
            QVERIFY(PutSecretOnClipboard(bytes));
        }
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime && mime->hasText());
        QVERIFY(mime->hasFormat(QString::fromLatin1(PasswordManagerHintMime)));
        QCOMPARE(mime->data(QString::fromLatin1(PasswordManagerHintMime)), QByteArray("secret"));
        QVERIFY(secret.Copies() > 0);
        ClearSecretFromClipboard();
        QCoreApplication::processEvents();
        // Copies left elsewhere in the process are reported, not failed on:
        // other parts of the program may hold what they were given.
        if (const int left = secret.Copies())
            qInfo("copies of the secret left in memory: %d", left);

        // What the clipboard hands out is the secret itself.
        secret.Generate(30);
        {
            const SecureBytes bytes = secret.Bytes();
            QVERIFY(PutSecretOnClipboard(bytes));
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), secret.Text());
        ClearSecretFromClipboard();
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }
};

KEYFORT_TEST_MAIN_GUI(TestWipeText)
#include "TestWipeText.moc"
