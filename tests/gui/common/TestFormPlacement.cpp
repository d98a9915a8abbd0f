/*
 * Checks that form placement is saved to, and restored from, an ini-backed section named after the
 * form's object name. The XYWH key holds top,left,width,height and WindowState holds the window
 * state. init gives each slot a fresh settings file, so stored values never leak between slots,
 * and store() writes the raw string a slot wants RestoreFormPlacement to read. Geometry is
 * compared before showing and again, with QTRY, after the window manager has placed the window.
 */
#include "gui/common/FormPlacement.h"
#include "gui/common/ScreenUtils.h"
#include "platform/AppReg.h"
#include "support/TestMain.h"

#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

using namespace keyfort;

// Placement against the real screen of the private X server and its window manager.
class TestFormPlacement : public QObject
{
    Q_OBJECT

    std::unique_ptr<TAppRegIniFile> m_reg;
    // Also used as the form's object name, which is how a placement with a form named by makeForm
    // finds this section.
    const QString m_section = QStringLiteral("PlacementForm");

    // Starts at 250x200 with a 200x150 minimum; sizeable=false fixes the size so that any restored
    // width and height can't apply.
    std::unique_ptr<QWidget> makeForm(bool sizeable = true)
    {
        auto form = std::make_unique<QWidget>();
        form->setObjectName(m_section);
        form->setWindowTitle(QStringLiteral("Placement"));
        form->resize(250, 200);
        form->setMinimumSize(200, 150);
        if (!sizeable)
            form->setFixedSize(250, 200);
        return form;
    }

    void store(const QString& xywh) { m_reg->WriteString(m_section, QStringLiteral("XYWH"), xywh); }

private Q_SLOTS:
    void init()
    {
        // Runs before each slot and names the file after the current slot; removing it first keeps
        // values from an earlier run from being read.
        const QString path =
            QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")))
                .filePath(QStringLiteral("placement-%1.settings").arg(QTest::currentTestFunction()));
        QFile::remove(path);
        m_reg = std::make_unique<TAppRegIniFile>(path, QStringLiteral("Software\\Test"));
    }

    void workArea()
    {
        QCOMPARE(GetWorkArea(), QGuiApplication::primaryScreen()->availableGeometry());
        const QRect area = GetWorkArea();
        const QRect r = CenterRectInWorkArea(300, 201);
        QCOMPARE(r.left(), area.left() + (area.width() - 300) / 2);
        QCOMPARE(r.top(), area.top() + (area.height() - 201) / 2);
        QCOMPARE(r.size(), QSize(300, 201));
        // 72 points make one inch, so they equal the vertical DPI in pixels.
        QCOMPARE(PointsToPixels(72), ScreenDpiY());
    }

    // "top,left,width,height": the first number is the top edge.
    void restoresTopLeftWidthHeight()
    {
        store(QStringLiteral("40,100,300,500"));
        auto form = makeForm();
        RestoreFormPlacement(*m_reg, form.get(), true);
        QCOMPARE(form->pos(), QPoint(100, 40));
        QCOMPARE(form->size(), QSize(300, 500));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_COMPARE(form->pos(), QPoint(100, 40));
        QCOMPARE(form->size(), QSize(300, 500));
    }

    void twoNumbersKeepSize()
    {
        store(QStringLiteral("40,100"));
        auto form = makeForm();
        RestoreFormPlacement(*m_reg, form.get(), true);
        // Only top and left are present: the form moves to (100,40) and keeps 250x200.
        QCOMPARE(form->pos(), QPoint(100, 40));
        QCOMPARE(form->size(), QSize(250, 200));
    }

    void unreadableNumbersKeepCurrent()
    {
        store(QStringLiteral("x,120,,abc"));
        auto form = makeForm();
        form->move(30, 60);
        RestoreFormPlacement(*m_reg, form.get(), true);
        // 'x', the empty width and 'abc' don't parse, so only left=120 applies; top stays at 60
        // from the move, and the size stays as it was.
        QCOMPARE(form->pos(), QPoint(120, 60));
        QCOMPARE(form->size(), QSize(250, 200));
    }

    void minimumSizeWins()
    {
        store(QStringLiteral("40,100,50,60"));
        auto form = makeForm();
        RestoreFormPlacement(*m_reg, form.get(), true);
        // The stored 50x60 is below the 200x150 minimum, so the minimum is used.
        QCOMPARE(form->size(), QSize(200, 150));
        // A form with a layout: the layout's minimum counts too.
        auto laidOut = makeForm();
        auto* layout = new QVBoxLayout(laidOut.get());
        auto* inner = new QWidget;
        inner->setMinimumSize(220, 180);
        layout->addWidget(inner);
        RestoreFormPlacement(*m_reg, laidOut.get(), true);
        QVERIFY(laidOut->width() >= 220);
        QVERIFY(laidOut->height() >= 180);
    }

    void fixedBorderKeepsSize()
    {
        store(QStringLiteral("40,100,600,700"));
        auto form = makeForm(false);
        RestoreFormPlacement(*m_reg, form.get(), true);
        // A fixed-size form still takes the stored position but ignores the stored 600x700.
        QCOMPARE(form->pos(), QPoint(100, 40));
        QCOMPARE(form->size(), QSize(250, 200));
    }

    // Off the screen: pulled back so the window ends on the work area's bottom
    // and right edges, frame included once it is shown.
    void offScreenPulledBack()
    {
        const QRect area = GetWorkArea();
        store(QStringLiteral("5000,9000,300,400"));
        auto form = makeForm();
        RestoreFormPlacement(*m_reg, form.get(), true);
        // Before showing there is no frame, so the client rectangle is aligned: its bottom row is
        // y + height - 1.
        QCOMPARE(form->y() + form->height() - 1, area.bottom());
        QCOMPARE(form->x() + form->width() - 1, area.right());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_COMPARE(form->frameGeometry().bottom(), area.bottom());
        QTRY_COMPARE(form->frameGeometry().right(), area.right());

        // Restored while visible, the known frame counts at once.
        store(QStringLiteral("5000,9000,320,420"));
        RestoreFormPlacement(*m_reg, form.get(), true);
        QTRY_COMPARE(form->frameGeometry().bottom(), area.bottom());
        QTRY_COMPARE(form->frameGeometry().right(), area.right());
        QCOMPARE(form->size(), QSize(320, 420));
    }

    void negativePulledToOrigin()
    {
        const QRect area = GetWorkArea();
        store(QStringLiteral("-300,-50,300,400"));
        auto form = makeForm();
        RestoreFormPlacement(*m_reg, form.get(), true);
        // With keep true, the negative top and left clamp to the work area's top-left corner.
        QCOMPARE(form->pos(), area.topLeft());
        // Without keep the stored position stands.
        auto free = makeForm();
        RestoreFormPlacement(*m_reg, free.get(), false);
        // The order is reversed because the stored string puts top (-300) first.
        QCOMPARE(free->pos(), QPoint(-50, -300));
    }

    void missingValuesLeaveForm()
    {
        auto form = makeForm();
        form->move(33, 44);
        RestoreFormPlacement(*m_reg, form.get(), true);
        QCOMPARE(form->pos(), QPoint(33, 44));
        QCOMPARE(form->size(), QSize(250, 200));
        // Reading the absent entry leaves both the form and the file untouched.
        QVERIFY(!m_reg->SectionExists(m_section)); // looking created nothing
    }

    void saveAndRestoreRoundTrip()
    {
        auto form = makeForm();
        form->move(150, 120);
        form->resize(333, 222);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_COMPARE(form->pos(), QPoint(150, 120));
        SaveFormPlacement(*m_reg, form.get());
        QCOMPARE(m_reg->ReadString(m_section, QStringLiteral("XYWH"), QString()),
                 QStringLiteral("120,150,333,222"));
        QCOMPARE(m_reg->ReadString(m_section, QStringLiteral("WindowState"), QString()), QStringLiteral("0"));

        auto again = makeForm();
        RestoreFormPlacement(*m_reg, again.get(), true);
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        QTRY_COMPARE(again->geometry(), form->geometry());
    }

    // A maximized form stores its state and keeps the last normal placement.
    void maximizedKeepsNormalPlacement()
    {
        store(QStringLiteral("40,100,300,200"));
        auto form = makeForm();
        RestoreFormPlacement(*m_reg, form.get(), true);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->showMaximized();
        QTRY_VERIFY(form->isMaximized());
        QTRY_VERIFY(form->width() > 300);
        SaveFormPlacement(*m_reg, form.get());
        // WindowState 2 marks maximized, while XYWH still holds the 300x200 normal rectangle
        // rather than the maximized one.
        QCOMPARE(m_reg->ReadInteger(m_section, QStringLiteral("WindowState"), -1), 2);
        QCOMPARE(m_reg->ReadString(m_section, QStringLiteral("XYWH"), QString()),
                 QStringLiteral("40,100,300,200"));

        auto again = makeForm();
        RestoreFormPlacement(*m_reg, again.get(), true);
        // The maximized state is applied before show, and showNormal then returns to the stored
        // 300x200.
        QVERIFY(again->windowState().testFlag(Qt::WindowMaximized));
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        QTRY_VERIFY(again->width() > 300);
        again->showNormal();
        QTRY_COMPARE(again->size(), QSize(300, 200));
    }
};

// Expands to the GUI test's main(); the moc include below compiles this file's Q_OBJECT class.
KEYFORT_TEST_MAIN_GUI(TestFormPlacement)
#include "TestFormPlacement.moc"
