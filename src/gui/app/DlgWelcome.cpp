/*
 * Greets the user with a read-only welcome text and three buttons: create a database, open one, or
 * pop up a tutorial menu. Create and Open hand the work to DatabaseCommands and close the dialog
 * only when it reports success, which is kept in m_result for ShowWelcomeDialog to return.
 * ShowWelcomeDialog keeps one instance through g_welcome and stops the main window's minimize
 * timer while the dialog runs.
 */
#include "gui/app/DlgWelcome.h"

#include "core/common/DebugTrace.h"
#include "core/common/Markup.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/common/Ctrls.h"
#include "gui/common/QMsgBox.h"
#include "gui/help/HelpMenu.h"

#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

namespace keyfort {
namespace {

// The last dialog made by ShowWelcomeDialog; as a QPointer it turns null once the dialog is
// deleted.
QPointer<TWelcomeForm> g_welcome;

// All buttons sit at x 272 with size 161 by 25; only y differs, 282, 313 and 344, which stacks
// them 31 pixels apart. An empty icon name leaves a button without an icon.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& icon, int y)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(272, y, 161, 25);
    if (!icon.isEmpty())
        button->setIcon(QIcon::fromTheme(icon));
    return button;
}

} // namespace

const QString& TWelcomeForm::WelcomeText()
{
    // Built once on first use and shared; FormCreate turns its <P> breaks and <B> bold into rich
    // text.
    static const QString text = QStringLiteral(
        "<B>Welcome to Keyfort</B><P><P>Keyfort is a secured password manager & launcher.<P>Keyfort will "
        "help "
        "you organize and protect your passwords and favorite website links using one master password.<P><P>"
        "Beside organizing & protecting your sensitive data, Keyfort will also help you launch your favorite "
        "webpages and feed your secured credentials with few easy mouse clicks.<P><P>Before you start using "
        "Keyfort you must create a database file.<P>To create a database file click the <B>[Create New "
        "Database]</B> button.<P><P>If you already have a Keyfort database file, click the <B>[Open Existing "
        "Database]</B> button.");
    return text;
}

TWelcomeForm::TWelcomeForm(DatabaseCommands& commands)
    : QDialog(commands.Window().DialogOwner()), m_commands(commands)
{
    setObjectName(QStringLiteral("WelcomeForm"));
    setWindowTitle(QStringLiteral("Welcome to Keyfort"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(481, 428);

    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    pages->setGeometry(8, 8, 465, 412);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    pages->addTab(page, QStringLiteral("Welcome"));

    m_richEdit1 = new QTextEdit(page);
    m_richEdit1->setObjectName(QStringLiteral("RichEdit1"));
    m_richEdit1->setGeometry(24, 16, 409, 217);
    m_richEdit1->setReadOnly(true);

    auto* image = new QLabel(page);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(24, 330, 32, 32);
    image->setPixmap(QIcon(QStringLiteral(":/icons/keyfort.svg")).pixmap(32, 32));

    m_createNew = MakeButton(page, "CreateNewDatatbaseBitBtn", QStringLiteral("Create New Database"),
                             QStringLiteral("document-new"), 282);
    m_openExisting =
        MakeButton(page, "OpenExistingButton", QStringLiteral("Open Existing Database"), {}, 313);
    m_tutorial = MakeButton(page, "TutorialBitBtn", QStringLiteral("Quick Start Tutorial"),
                            QStringLiteral("help-contents"), 344);
    connect(m_createNew, &QPushButton::clicked, this, &TWelcomeForm::CreateNewButtonClick);
    connect(m_openExisting, &QPushButton::clicked, this, &TWelcomeForm::OpenExistingButtonClick);
    connect(m_tutorial, &QPushButton::clicked, this, &TWelcomeForm::TutorialButtonClick);

    m_tutorialPopupMenu = new QMenu(this);
    m_tutorialPopupMenu->setObjectName(QStringLiteral("TutorialPopupMenu"));

    m_enableDisableTimer = new QTimer(this);
    m_enableDisableTimer->setObjectName(QStringLiteral("EnableDisableTimer"));
    m_enableDisableTimer->setInterval(1000);
    connect(m_enableDisableTimer, &QTimer::timeout, this, &TWelcomeForm::EnableDisableTimerTimer);
    m_enableDisableTimer->start();

    FormCreate();
}

void TWelcomeForm::FormCreate()
{
    CloseOnEscape(this);
    // Starts as false, so a dialog closed without success reports false.
    m_result = false;
    m_richEdit1->clear();
    SetRichTextWithBold(m_richEdit1, ExpandMarkupBreaks(WelcomeText()));
    m_createNew->setFocus();
}

void TWelcomeForm::CreateNewButtonClick()
{
    // On failure the dialog stays open for another choice.
    m_result = m_commands.NewDatabase(DefaultDatabaseFileName(), false);
    if (m_result)
        accept();
}

void TWelcomeForm::OpenExistingButtonClick()
{
    m_result = m_commands.OpenDatabaseDialog();
    TraceLine(m_result ? "OK=TRUE" : "OK=FALSE");
    if (m_result)
        accept();
}

void TWelcomeForm::TutorialButtonClick()
{
    // The menu is rebuilt on each click; clear drops the earlier items so none are doubled, and
    // each item keeps its own copy of its caption.
    m_tutorialPopupMenu->clear();
    const QStringList captions = TutorialCaptions();
    for (const QString& caption : captions) {
        QAction* item = m_tutorialPopupMenu->addAction(caption);
        connect(item, &QAction::triggered, this, [caption] { OpenTutorial(caption); });
    }
    // Opens at the button's lower-left corner, 2 pixels up.
    m_tutorialPopupMenu->popup(m_tutorial->mapToGlobal(QPoint(0, m_tutorial->height() - 2)));
}

void TWelcomeForm::EnableDisableTimerTimer()
{
    // Runs once a second from the timer started in the constructor.
    RefreshOnVista(this);
}

bool ShowWelcomeDialog(DatabaseCommands& commands)
{
    DatabaseWindow& window = commands.Window();
    window.StopMinimizeTimer();
    // A hidden instance from an earlier call is deleted first; a visible one is left, and
    // g_welcome moves to the new dialog.
    if (g_welcome && !g_welcome->isVisible())
        delete g_welcome.data(); // left over from an earlier call
    QPointer<TWelcomeForm> dialog = new TWelcomeForm(commands);
    CenterInWorkArea(dialog);
    g_welcome = dialog;
    dialog->exec();
    bool result = false;
    // If the dialog was destroyed during exec, dialog is null and the result stays false.
    if (dialog) {
        result = dialog->Result();
        delete dialog.data();
    }
    window.RestartMinimizeTimer();
    return result;
}

bool WelcomeDialogOpen()
{
    return g_welcome && g_welcome->isVisible();
}

} // namespace keyfort
