/*
 * Asks for a master password in one of four modes and returns it, or, in Enter mode, the database
 * it opened. PasswordDialog builds a TPasswordForm, gives it the file, the mode and the known
 * password, and runs it modally while g_current points to it. SetMode shows or hides the
 * current-password and new-password panels and stacks them to size the window.
 * EnableDisableTimerTimer runs on a 100 ms timer and on each keystroke, and enables OK only when
 * each needed box holds at least MinPasswordLength characters. OkButtonClick checks the password
 * itself and accepts only when it is right; done wipes the boxes however the dialog ends.
 */
#include "gui/app/DlgPassword.h"

#include "core/common/DebugTrace.h"
#include "core/common/TextEncoding.h"
#include "core/database/DatabaseSession.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/common/Ctrls.h"
#include "gui/common/QMsgBox.h"
#include "gui/common/WipeText.h"

#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace keyfort {
namespace {

// The form being shown, read by Current and PasswordDialogOpen; as a QPointer it turns null by
// itself if the form is destroyed.
QPointer<TPasswordForm> g_current;

// Every panel spans this width and is placed at x = 0; SetMode adds the panel heights below to get
// the window height.
constexpr int ClientWidth = 378;
constexpr int Panel0Height = 57;
constexpr int Panel1Height = 48;
constexpr int Panel2Height = 89;
constexpr int Panel3Height = 64;
// Added below the password panel in Enter and Verify modes, where the new-password panel is
// hidden.
constexpr int ExtraHeightWithoutPanel2 = 16;

// A borderless panel of fixed width and height; SetMode moves it into place later.
QFrame* MakePanel(QWidget* parent, const char* name, int height)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFixedSize(ClientWidth, height);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int width = 170)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, width, 15);
    return label;
}

// Each password box masks its echo, turns input methods off and uses an 11-pixel monospace font;
// the label becomes the box's buddy.
QLineEdit* MakePasswordEdit(QWidget* parent, const char* name, QLabel* label, int x, int y, int width)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(x, y, width, 21);
    edit->setEchoMode(QLineEdit::Password);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->setContextMenuPolicy(Qt::NoContextMenu); // no "Copy" of a password
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(11);
    edit->setFont(font);
    label->setBuddy(edit);
    return edit;
}

// Converts the text to UTF-8 and hands the QByteArray to SecureBytes::adopt, so comparisons and
// DatabaseSession::Open work on bytes, not QString.
SecureBytes Utf8Bytes(const QString& text)
{
    return SecureBytes::adopt(text.toUtf8());
}

// The typed password of a box as UTF-8 bytes.
SecureBytes BoxPassword(const QLineEdit* edit)
{
    return Utf8Bytes(edit->text());
}

} // namespace

PasswordAnswer::PasswordAnswer() = default;
PasswordAnswer::PasswordAnswer(PasswordAnswer&&) noexcept = default;
PasswordAnswer& PasswordAnswer::operator=(PasswordAnswer&&) noexcept = default;
PasswordAnswer::~PasswordAnswer() = default;

// Moves the session out and leaves m_session null, so a second call returns null; outside Enter
// mode it is never set.
std::unique_ptr<DatabaseSession> TPasswordForm::TakeSession()
{
    return std::move(m_session);
}

TPasswordForm::TPasswordForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Keyfort"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setModal(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    m_panel0 = MakePanel(this, "Panel0", Panel0Height);
    MakeLabel(m_panel0, "Label4", QStringLiteral("Data File:"), 16, 10);
    m_edit0 = new QLineEdit(m_panel0);
    m_edit0->setObjectName(QStringLiteral("Edit0"));
    m_edit0->setGeometry(16, 26, 346, 21);
    m_edit0->setReadOnly(true);
    m_edit0->setFocusPolicy(Qt::NoFocus);
    // The read-only file box gets the window background and the disabled text colour so it looks
    // inactive; SetDataFile puts the full path in its tooltip.
    QPalette muted = m_edit0->palette();
    muted.setColor(QPalette::Base, muted.color(QPalette::Window));
    muted.setColor(QPalette::Text, muted.color(QPalette::Disabled, QPalette::Text));
    m_edit0->setPalette(muted);

    m_panel1 = MakePanel(this, "Panel1", Panel1Height);
    m_label1 = MakeLabel(m_panel1, "Label1", QStringLiteral("Enter Password:"), 16, 4, 346);
    m_edit1 = MakePasswordEdit(m_panel1, "Edit1", m_label1, 16, 20, 346);

    m_panel2 = MakePanel(this, "Panel2", Panel2Height);
    QLabel* label2 = MakeLabel(m_panel2, "Label2", QStringLiteral("New Password:"), 16, 4);
    m_edit2 = MakePasswordEdit(m_panel2, "Edit2", label2, 16, 20, 168);
    QLabel* label3 = MakeLabel(m_panel2, "Label3", QStringLiteral("Confirm Password:"), 194, 4);
    m_edit3 = MakePasswordEdit(m_panel2, "Edit3", label3, 194, 20, 168);
    // Label5 starts empty; EnableDisableTimerTimer fills it with the length rule.
    m_label5 = MakeLabel(m_panel2, "Label5", QString(), 16, 56, 346);
    m_label5->setAlignment(Qt::AlignCenter);

    m_panel3 = MakePanel(this, "Panel3", Panel3Height);
    auto* line = new QFrame(m_panel3);
    line->setObjectName(QStringLiteral("Bevel1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(16, 4, 346, 2);
    auto* picture = new QLabel(m_panel3);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(16, 20, 32, 32);
    picture->setPixmap(QIcon(QStringLiteral(":/icons/keyfort.svg")).pixmap(32, 32));
    m_okButton = new QPushButton(QStringLiteral("&OK"), m_panel3);
    m_okButton->setObjectName(QStringLiteral("OkButton"));
    m_okButton->setGeometry(200, 22, 75, 25);
    m_okButton->setDefault(true);
    // OK stays disabled until EnableDisableTimerTimer finds long enough passwords.
    m_okButton->setEnabled(false);
    m_cancelButton = new QPushButton(QStringLiteral("&Cancel"), m_panel3);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_cancelButton->setGeometry(287, 22, 75, 25);
    connect(m_okButton, &QPushButton::clicked, this, &TPasswordForm::OkButtonClick);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The tab order leaves out the file box, which takes no focus.
    setTabOrder(m_edit1, m_edit2);
    setTabOrder(m_edit2, m_edit3);
    setTabOrder(m_edit3, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);

    m_enableDisableTimer = new QTimer(this);
    m_enableDisableTimer->setObjectName(QStringLiteral("EnableDisableTimer"));
    m_enableDisableTimer->setInterval(100);
    connect(m_enableDisableTimer, &QTimer::timeout, this, &TPasswordForm::EnableDisableTimerTimer);
    m_enableDisableTimer->start();
    // Also at each keystroke: Enter pressed right after the last character
    // (or after a paste) would otherwise meet a still disabled OK and be lost.
    for (QLineEdit* edit : {m_edit1, m_edit2, m_edit3})
        connect(edit, &QLineEdit::textChanged, this, &TPasswordForm::EnableDisableTimerTimer);

    CloseOnEscape(this);
    // Enter is the layout until the caller's own SetMode; the call after it sets the rule text and
    // the OK state at once, not at the first 100 ms tick.
    SetMode(PasswordMode::Enter);
    EnableDisableTimerTimer();
}

TPasswordForm::~TPasswordForm()
{
    // Wipes the boxes also for a form destroyed without passing through done.
    ClearBoxes();
}

TPasswordForm* TPasswordForm::Current()
{
    return g_current.data();
}

QString TPasswordForm::ShortDataFileName(const QString& path)
{
    // Paths of the Windows program ("C:\\Data\\x.kfdb") are split at either separator.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // With no separator both searches give -1, so mid(0) keeps the whole path.
    const QString name = path.mid(slash + 1);
    // For example, "C:\Data\x.kfdb" has its last '\' at index 7, so the name is "x.kfdb", and ':'
    // at index 1 gives "C:x.kfdb"; "/home/u/x.kfdb" gives just "x.kfdb".
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return path.left(2) + name;
    return name;
}

void TPasswordForm::SetDataFile(const QString& path)
{
    // The full path is kept for opening the file; the box shows only the short form.
    m_dataFile = path;
    m_edit0->setText(ShortDataFileName(path));
    m_edit0->setToolTip(path);
}

void TPasswordForm::SetMode(PasswordMode mode)
{
    m_mode = mode;
    // Enter and Verify use only the first box; New hides the first panel and Change shows both.
    const bool single = mode == PasswordMode::Enter || mode == PasswordMode::Verify;
    const bool showPanel1 = mode != PasswordMode::New;
    const bool showPanel2 = !single;
    m_label1->setText(mode == PasswordMode::Change ? QStringLiteral("Current Password:")
                                                   : QStringLiteral("Enter Password:"));
    m_panel1->setVisible(showPanel1);
    m_panel2->setVisible(showPanel2);

    // The panels stand one below the other; without the new-password panel the
    // password panel gets some room below it.
    int y = 0;
    m_panel0->move(0, y);
    y += Panel0Height;
    if (showPanel1) {
        m_panel1->move(0, y);
        y += Panel1Height + (single ? ExtraHeightWithoutPanel2 : 0);
    }
    if (showPanel2) {
        m_panel2->move(0, y);
        y += Panel2Height;
    }
    m_panel3->move(0, y);
    y += Panel3Height;
    // Worked heights at width 378: Enter and Verify 57 + 48 + 16 + 64 = 185, New 57 + 89 + 64 =
    // 210, Change 57 + 48 + 89 + 64 = 258.
    setFixedSize(ClientWidth, y);
}

void TPasswordForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    (m_mode == PasswordMode::New ? m_edit2 : m_edit1)->setFocus(Qt::ActiveWindowFocusReason);
    raise();
    activateWindow();
}

void TPasswordForm::EnableDisableTimerTimer()
{
    // The text never changes; it is set here so it always follows MinPasswordLength, giving "at
    // least 6 characters long".
    m_label5->setText(
        QStringLiteral("A password must be at least %1 characters long.").arg(MinPasswordLength));
    // Lengths are QString sizes: in Enter mode "abc12" (5) keeps OK disabled and "abc123" (6)
    // enables it. Whether the two new boxes match is left to OkButtonClick.
    const bool l1 = m_edit1->text().size() >= MinPasswordLength;
    const bool l2 = m_edit2->text().size() >= MinPasswordLength;
    const bool l3 = m_edit3->text().size() >= MinPasswordLength;
    bool enabled = false;
    switch (m_mode) {
    case PasswordMode::Enter:
    case PasswordMode::Verify:
        enabled = l1;
        break;
    case PasswordMode::New:
        enabled = l2 && l3;
        break;
    case PasswordMode::Change:
        enabled = l1 && l2 && l3;
        break;
    }
    m_okButton->setEnabled(enabled);
}

void TPasswordForm::OkButtonClick()
{
    // The timer may not have seen the last keystroke yet: the length rule is
    // applied again here, so a short password can never be accepted.
    EnableDisableTimerTimer();
    if (!m_okButton->isEnabled())
        return;

    // Holds the password to accept in Enter, Verify and Change; in New it stays empty and the new
    // box supplies it.
    SecureBytes current;
    bool currentOk = true;
    switch (m_mode) {
    case PasswordMode::Enter:
        // Each attempt starts with no session, so a failed one leaves m_session null.
        m_session.reset();
        // Opening never creates: a missing file (a stick not plugged in) is said so.
        if (!QFileInfo::exists(m_dataFile)) {
            ShowError(0, m_dataFile + QStringLiteral("<P><P>The database file does not exist."));
            // The password box is emptied and the dialog stays open, so the user can retry or
            // cancel.
            m_edit1->clear();
            m_edit1->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Opening the file is the password check; an exception from Open is traced and, with
        // m_session still null, counts as a wrong password.
        try {
            m_session = DatabaseSession::Open(m_dataFile, BoxPassword(m_edit1));
        } catch (const std::exception&) {
            TraceException("OkButtonClick");
        }
        currentOk = m_session != nullptr;
        if (currentOk)
            current = m_session->Password();
        break;
    case PasswordMode::Verify:
    case PasswordMode::Change:
        // Verify and Change compare the typed bytes with the password the caller passed in; no
        // file is read.
        currentOk = PasswordMatches(BoxPassword(m_edit1), m_knownPassword);
        if (currentOk)
            current = m_knownPassword;
        break;
    case PasswordMode::New:
        break;
    }
    const bool twoBoxes = m_mode == PasswordMode::New || m_mode == PasswordMode::Change;
    // Only New and Change require the two new boxes to match, comparing their text.
    const bool newOk = !twoBoxes || m_edit2->text() == m_edit3->text();

    if (currentOk && newOk) {
        // For example, Change with a right current password and "secret99" in both new boxes
        // accepts the bytes of "secret99"; Enter accepts the opened session's password.
        m_acceptedPassword = twoBoxes ? BoxPassword(m_edit2) : std::move(current);
        accept();
        return;
    }

    // Only the boxes at fault are wiped: with a right current password and mismatched new ones,
    // the current box keeps its text.
    if (!currentOk)
        WipeLineEdit(m_edit1);
    if (!newOk) {
        WipeLineEdit(m_edit2);
        WipeLineEdit(m_edit3);
    }
    // When both checks fail, the wrong-password message is shown, and focus ends in the
    // new-password box because it is set last.
    ShowError(0, currentOk ? QStringLiteral("New Passwords does not match --- Please try again!")
                           : QStringLiteral("Wrong Password --- Please try again..."));
    if (!currentOk)
        m_edit1->setFocus(Qt::OtherFocusReason);
    if (!newOk)
        m_edit2->setFocus(Qt::OtherFocusReason);
}

void TPasswordForm::ClearBoxes()
{
    for (QLineEdit* edit : {m_edit1, m_edit2, m_edit3})
        WipeLineEdit(edit);
}

void TPasswordForm::done(int result)
{
    // accept and reject both end here, so the boxes are wiped before exec returns;
    // m_acceptedPassword and m_session stay for the caller.
    ClearBoxes();
    QDialog::done(result);
}

PasswordAnswer PasswordDialog(QWidget* owner, const SecureBytes& knownPassword, const QString& dataFile,
                              PasswordMode mode)
{
    // The main window is the one owner that is a DatabaseWindow.
    QPointer<QWidget> mainWidget = owner;
    // Only a DatabaseWindow owner has its minimize timer stopped and restarted; any other owner
    // skips both.
    DatabaseWindow* mainWindow = dynamic_cast<DatabaseWindow*>(owner);
    if (mainWindow)
        mainWindow->StopMinimizeTimer();

    PasswordAnswer answer;
    // Owned by the owner window, which may go away while the dialog runs.
    QPointer<TPasswordForm> form = new TPasswordForm(owner);
    form->SetDataFile(dataFile);
    form->SetMode(mode);
    // The mode is set before centering, so the final size is the one that gets centered.
    CenterInWorkArea(form);
    form->SetKnownPassword(knownPassword);
    // The previous current form is restored afterwards, so a nested dialog leaves the outer one
    // reported again.
    const QPointer<TPasswordForm> previous = g_current;
    g_current = form;
    try {
        // form is checked after exec: if the owner deleted it meanwhile, it is null and the answer
        // stays not accepted.
        if (form->exec() == QDialog::Accepted && form) {
            answer.accepted = true;
            answer.password = form->AcceptedPassword();
            answer.session = form->TakeSession();
        }
    } catch (const std::exception&) {
        TraceException("PasswordDialog");
        // An exception discards any partial answer: not accepted, empty password, no session.
        answer = PasswordAnswer();
    }
    g_current = previous;
    // Frees the form at once, with any session not taken; if it is already gone, data() is null
    // and the delete does nothing.
    delete form.data();

    if (mainWindow && mainWidget)
        mainWindow->RestartMinimizeTimer();
    return answer;
}

SecureBytes AskFilePassword(QWidget* owner, const QString& dataFile)
{
    // Cancelling gives the default empty password; a session opened on OK is dropped with the
    // answer.
    return PasswordDialog(owner, {}, dataFile, PasswordMode::Enter).password;
}

std::unique_ptr<DatabaseSession> AskOpenDatabase(QWidget* owner, const QString& dataFile)
{
    // Only the session is kept; it is null when cancelled.
    return PasswordDialog(owner, {}, dataFile, PasswordMode::Enter).session;
}

bool AskKnownPassword(QWidget* owner, const SecureBytes& knownPassword, const QString& dataFile)
{
    return PasswordDialog(owner, knownPassword, dataFile, PasswordMode::Verify).accepted;
}

SecureBytes AskNewPassword(QWidget* owner, const SecureBytes& currentPassword, const QString& dataFile)
{
    // An empty current password chooses New, with the two new boxes only; otherwise Change.
    const PasswordMode mode = currentPassword.isEmpty() ? PasswordMode::New : PasswordMode::Change;
    return PasswordDialog(owner, currentPassword, dataFile, mode).password;
}

bool PasswordDialogOpen()
{
    return !g_current.isNull();
}

} // namespace keyfort
