#include "platform/KeySynth.h"
#include "platform/SecretClipboard.h"
#include "support/LoginTarget.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QtTest>

using namespace keyfort;
using keyfort::test::LayoutGuard;
using keyfort::test::LoginTarget;
using keyfort::test::RunTool;

class TestKeySynth : public QObject
{
    Q_OBJECT

    static QString keymap()
    {
        QString text;
        RunTool(QStringLiteral("xkbcomp"),
                {QStringLiteral("-xkb"), QString::fromLocal8Bit(qgetenv("DISPLAY")), QStringLiteral("-")},
                &text);
        return text;
    }

    static QString currentLayout()
    {
        QString query;
        RunTool(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}, &query);
        return query;
    }

    // One target for the many rows of typed texts, cleared between them.
    LoginTarget& sharedTarget()
    {
        if (!m_target || m_target->process().state() != QProcess::Running) {
            m_target = std::make_unique<LoginTarget>();
            [&] { QVERIFY(m_target->start()); }();
        }
        return *m_target;
    }

    void restoreLayout()
    {
        m_layoutGuard.reset();
        m_layout.clear();
    }

    std::unique_ptr<LoginTarget> m_target;
    std::unique_ptr<LayoutGuard> m_layoutGuard; // puts the layout of the start back
    QString m_layoutAtStart;
    QString m_layout;
    QString m_keymapBefore;

private Q_SLOTS:
    void initTestCase()
    {
        m_layoutAtStart = currentLayout();
        m_layoutGuard = std::make_unique<LayoutGuard>();
    }
    void cleanupTestCase() { restoreLayout(); }

    void typeSecretWithTabAndEnter()
    {
        LoginTarget target;
        QVERIFY(target.start());
        QVERIFY(TypeText(SecureBytes(QByteArrayView("jöe"))));
        QVERIFY(SendKey(vk::Tab));
        QVERIFY(TypeText(SecureBytes(QByteArrayView("s€cret"))));
        QVERIFY(SendKey(vk::Return));
        QVERIFY(target.waitFor(
            [](const QJsonObject& s) { return s.value(QStringLiteral("submits")).toInt() == 1; }));
        const QJsonObject submitted = target.state().value(QStringLiteral("submitted")).toObject();
        QCOMPARE(submitted.value(QStringLiteral("UserEdit")).toString(), QStringLiteral("jöe"));
        QCOMPARE(submitted.value(QStringLiteral("PasswordEdit")).toString(), QStringLiteral("s€cret"));
    }

    void shiftTabGoesBack()
    {
        LoginTarget target;
        QVERIFY(target.start());
        QVERIFY(SendKey(vk::Tab));
        QTRY_COMPARE(target.focus(), QStringLiteral("PasswordEdit"));
        QVERIFY(SendKey(vk::Tab, KeyModifier::Shift));
        QTRY_COMPARE(target.focus(), QStringLiteral("UserEdit"));
    }

    void clearTargetFieldEmptiesBothSidesOfCaret()
    {
        LoginTarget target;
        QVERIFY(target.start());
        const QString old = QString(30, QLatin1Char('a')) + QString(30, QLatin1Char('b'));
        QVERIFY(TypeText(old));
        QVERIFY(target.waitForField(QStringLiteral("UserEdit"), old));
        for (int i = 0; i < 30; ++i)
            QVERIFY(SendKey(37)); // Left: the caret into the middle
        QVERIFY(ClearTargetField());
        QVERIFY(target.waitForField(QStringLiteral("UserEdit"), QString()));
    }

    void pasteWithPasswordManagerHint()
    {
        LoginTarget target;
        QVERIFY(target.start());
        const SecureBytes secret(QByteArrayView("pa$te-€é"));
        QVERIFY(PasteText(secret));
        QVERIFY(target.waitForField(QStringLiteral("UserEdit"), QStringLiteral("pa$te-€é")));
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QCOMPARE(mime->data(QString::fromLatin1(PasswordManagerHintMime)), QByteArray("secret"));
        QCOMPARE(mime->text(), QStringLiteral("pa$te-€é"));

        // Another program reading the clipboard sees the marker too.
        QVERIFY(target.waitFor([](const QJsonObject& s) {
            return s.value(QStringLiteral("clipboardFormats"))
                .toArray()
                .contains(QString::fromLatin1(PasswordManagerHintMime));
        }));
        ClearSecretFromClipboard();
        QTRY_VERIFY(!QGuiApplication::clipboard()->mimeData() ||
                    !QGuiApplication::clipboard()->mimeData()->hasFormat(
                        QString::fromLatin1(PasswordManagerHintMime)));
    }

    void pasteFromWorkerThread()
    {
        LoginTarget target;
        QVERIFY(target.start());
        bool pasted = false;
        std::unique_ptr<QThread> worker(
            QThread::create([&pasted] { pasted = PasteText(SecureBytes(QByteArrayView("worker"))); }));
        worker->start();
        QTRY_VERIFY(worker->isFinished());
        QVERIFY(pasted);
        QVERIFY(target.waitForField(QStringLiteral("UserEdit"), QStringLiteral("worker")));
    }

    void typingSpeed()
    {
        // Measured, not asserted: characters a second that reach the target.
        LoginTarget target;
        QVERIFY(target.start());
        const QString ascii = QStringLiteral("abcdefghijKLMNOPQRST0123456789-=.,;").repeated(6).left(200);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(TypeText(ascii));
        const double asciiSendRate = ascii.size() * 1000.0 / std::max<qint64>(1, timer.elapsed());
        QVERIFY(target.waitForField(QStringLiteral("UserEdit"), ascii, 30000));
        const double asciiRate = ascii.size() * 1000.0 / std::max<qint64>(1, timer.elapsed());
        QVERIFY(SendKey(vk::Tab));
        QTRY_COMPARE(target.focus(), QStringLiteral("PasswordEdit"));
        const QString foreign = QStringLiteral("éñøłΩжє✓ĀĒ").repeated(5);
        timer.restart();
        QVERIFY(TypeText(foreign));
        const double foreignSendRate = foreign.size() * 1000.0 / std::max<qint64>(1, timer.elapsed());
        QVERIFY(target.waitForField(QStringLiteral("PasswordEdit"), foreign, 30000));
        const double foreignRate = foreign.size() * 1000.0 / std::max<qint64>(1, timer.elapsed());
        qInfo("typing speed into the target: %.0f characters/s on the layout (sent at %.0f/s), "
              "%.0f characters/s through spare keys (sent at %.0f/s)",
              asciiRate, asciiSendRate, foreignRate, foreignSendRate);
    }

    // Layouts last: the window manager reloads its key grabs after each change.
    void typeText_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("text");
        const QStringList texts{
            QStringLiteral("user.name@example.com"),
            QStringLiteral("P4ss w0rd!#$%^&*()_+-=[]{};':\",./<>?\\|`~"),
            QStringLiteral("héllo"),
            QStringLiteral("Straße"),
            QStringLiteral("€100"),
            QStringLiteral("zYäÖüß"),
            QStringLiteral("ÉéèçñÅøŁł€ß✓Ωж"),
        };
        for (const QString& layout : {QStringLiteral("us"), QStringLiteral("de")})
            for (const QString& text : texts)
                QTest::addRow("%s: %s", qPrintable(layout), qPrintable(text)) << layout << text;
    }

    void typeText()
    {
        QFETCH(QString, layout);
        QFETCH(QString, text);
        if (layout != m_layout) {
            QVERIFY(RunTool(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}));
            m_layout = layout;
            m_keymapBefore = keymap();
        }
        QVERIFY(!m_keymapBefore.isEmpty());
        LoginTarget& target = sharedTarget();
        QVERIFY(TypeText(text));
        QVERIFY2(target.waitForField(QStringLiteral("UserEdit"), text),
                 qPrintable(target.field(QStringLiteral("UserEdit"))));
        // Spare key codes borrowed for the text are given back.
        QCOMPARE(keymap(), m_keymapBefore);
        QVERIFY(SendKey('A', KeyModifier::Ctrl));
        QVERIFY(SendKey(vk::Back));
        QVERIFY(target.waitForField(QStringLiteral("UserEdit"), QString()));
    }

    void layoutRestored()
    {
        m_target.reset();
        restoreLayout();
        QCOMPARE(currentLayout(), m_layoutAtStart);
    }
};

KEYFORT_TEST_MAIN_GUI(TestKeySynth)
#include "TestKeySynth.moc"
