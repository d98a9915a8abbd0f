/*
 * Runs the password generator dialog. The user picks character classes and a length, Generate
 * fills the result box and may put the password on the clipboard, and OK hands that text to the
 * caller. The length box and the slider mirror each other. Moving the slider writes a stop's
 * length into the box at once. Typing restarts a one-second timer whose timeout moves the slider
 * to the matching stop, and a flag keeps that move from writing back into the box. Choices and
 * window placement are read from the app registry in the constructor and written back on every
 * close.
 */
#include "gui/tools/DlgGeneratePass.h"

#include "core/common/SecureBytes.h"
#include "core/tools/PasswordGenerator.h"
#include "gui/common/Ctrls.h"
#include "gui/common/FormPlacement.h"
#include "gui/common/WipeText.h"
#include "platform/AppReg.h"
#include "platform/Options.h"
#include "platform/SecretClipboard.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace keyfort {
namespace {

const QString Section = QStringLiteral("GeneratePassForm");
constexpr int DefaultLength = 12;

// Any text that is not a whole number, including an empty box, gives the default: "abc" or ""
// yields 12, and "20" yields 20.
int LengthFromText(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : DefaultLength;
}

} // namespace

QString GeneratePasswordDialog(QWidget* owner)
{
    // QPointer turns null when the stack form below is destroyed after exec returns, so the next
    // call after a close opens a new form.
    static QPointer<TGeneratePassForm> current;
    // A second call while the dialog is open (from the tray menu, say) brings the
    // open one forward: it lives on its caller's stack and must not be freed here.
    if (current) {
        current->raise();
        current->activateWindow();
        // The second caller gets an empty text, the same as a cancel; only the first caller
        // receives the password.
        return QString();
    }
    TGeneratePassForm form(owner);
    current = &form;
    // Result is read while form is still in scope, before its destructor clears the result box.
    return form.exec() == QDialog::Accepted ? form.Result() : QString();
}

TGeneratePassForm::TGeneratePassForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(Section);
    setWindowTitle(QStringLiteral("Generate Password"));

    auto* include = new QGroupBox(QStringLiteral(" Password Include "), this);
    auto* includeLayout = new QVBoxLayout(include);
    const auto addBox = [&](const char* name, const char* caption) {
        auto* box = new QCheckBox(QString::fromLatin1(caption), include);
        box->setObjectName(QString::fromLatin1(name));
        includeLayout->addWidget(box);
        return box;
    };
    m_upCase = addBox("CB_UpCase", "&Upper Case Characters");
    m_loCase = addBox("CB_LoCase", "&Lower Case Characters");
    m_numbers = addBox("CB_Numbers", "&Numbers");
    m_special = addBox("CB_Special", "&Special Characters");

    auto* length = new QGroupBox(QStringLiteral(" Password Length "), this);
    auto* lengthLayout = new QHBoxLayout(length);
    m_edit1 = new QLineEdit(length);
    m_edit1->setObjectName(QStringLiteral("Edit1"));
    m_edit1->setMaximumWidth(50);
    m_tb1 = new QSlider(Qt::Horizontal, length);
    m_tb1->setObjectName(QStringLiteral("TB1"));
    // Each position indexes one entry of LengthStops, and a page step of 1 moves one stop per page
    // click.
    m_tb1->setRange(0, static_cast<int>(LengthStops.size()) - 1);
    m_tb1->setTickPosition(QSlider::TicksBothSides);
    m_tb1->setPageStep(1);
    m_copyToClip = new QCheckBox(QStringLiteral("&Copy to Clipboard"), length);
    m_copyToClip->setObjectName(QStringLiteral("CB_CopyToClip"));
    lengthLayout->addWidget(m_edit1);
    lengthLayout->addWidget(m_tb1, 1);
    lengthLayout->addWidget(m_copyToClip);

    m_edit2 = new QLineEdit(this);
    m_edit2->setObjectName(QStringLiteral("Edit2"));
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setPixelSize(16);
    m_edit2->setFont(courier);

    auto* generate = new QPushButton(QStringLiteral("&Generate"), this);
    generate->setObjectName(QStringLiteral("GenerateButton"));
    QFont bold = generate->font();
    bold.setBold(true);
    generate->setFont(bold);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));

    auto* left = new QVBoxLayout;
    left->addWidget(include);
    left->addWidget(length);
    left->addWidget(m_edit2);
    auto* right = new QVBoxLayout;
    right->addWidget(generate);
    right->addStretch(1);
    right->addWidget(ok);
    right->addWidget(cancel);
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(left, 1);
    outer->addLayout(right);

    // Single-shot and restarted on every edit, so it fires once, a second after the user stops
    // typing in the length box.
    m_updateTrackBarTimer = new QTimer(this);
    m_updateTrackBarTimer->setObjectName(QStringLiteral("UpdateTrackBarTimer"));
    m_updateTrackBarTimer->setInterval(1000);
    m_updateTrackBarTimer->setSingleShot(true);

    connect(generate, &QPushButton::clicked, this, &TGeneratePassForm::GenerateButtonClick);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tb1, &QSlider::valueChanged, this, &TGeneratePassForm::TB1Change);
    connect(m_edit1, &QLineEdit::textChanged, this, &TGeneratePassForm::Edit1Change);
    connect(m_updateTrackBarTimer, &QTimer::timeout, this, &TGeneratePassForm::SyncTrackBarToEdit);

    ClearDefaultCaptions(this);
    CenterInWorkArea(this);
    CloseOnEscape(this);
    // Keeps the horizontal centring just done but puts the top edge 50 pixels down.
    move(x(), 50);
    m_trackBarLinked = true;
    // Settings come first and then the slider is set from the loaded length. The edit's signals
    // are blocked while loading, so this direct call is what brings the slider in line.
    LoadSettings();
    SyncTrackBarToEdit();
}

TGeneratePassForm::~TGeneratePassForm()
{
    WipeLineEdit(m_edit2);
}

QString TGeneratePassForm::Result() const
{
    // A copy of its own: the box's text is overwritten when the window goes.
    const QString shown = m_edit2->text();
    // Building from a pointer and size allocates new storage, whereas returning shown itself would
    // share the box's buffer under Qt's implicit sharing.
    return QString(shown.constData(), shown.size());
}

void TGeneratePassForm::LoadSettings()
{
    TAppRegIniFile& reg = AppRegistry();
    RestoreFormPlacement(reg, this, true);
    {
        // Loading the stored length must not restart the follow timer.
        const QSignalBlocker block(m_edit1);
        // The stored text is taken as is; a non-number there still falls back to 12 through
        // LengthFromText.
        m_edit1->setText(reg.ReadString(Section, QStringLiteral("PassLength"), QStringLiteral("12")));
    }
    m_upCase->setChecked(reg.ReadBool(Section, QStringLiteral("IncludeUpperCase"), true));
    m_loCase->setChecked(reg.ReadBool(Section, QStringLiteral("IncludeLowerCase"), true));
    m_numbers->setChecked(reg.ReadBool(Section, QStringLiteral("IncludeNumbers"), true));
    m_special->setChecked(reg.ReadBool(Section, QStringLiteral("IncludeSpecial"), false));
    m_copyToClip->setChecked(reg.ReadBool(Section, QStringLiteral("CopyToClipboard"), true));
}

void TGeneratePassForm::SaveSettings()
{
    TAppRegIniFile& reg = AppRegistry();
    SaveFormPlacement(reg, this);
    reg.WriteString(Section, QStringLiteral("PassLength"), m_edit1->text());
    reg.WriteBool(Section, QStringLiteral("IncludeUpperCase"), m_upCase->isChecked());
    reg.WriteBool(Section, QStringLiteral("IncludeLowerCase"), m_loCase->isChecked());
    reg.WriteBool(Section, QStringLiteral("IncludeNumbers"), m_numbers->isChecked());
    reg.WriteBool(Section, QStringLiteral("IncludeSpecial"), m_special->isChecked());
    reg.WriteBool(Section, QStringLiteral("CopyToClipboard"), m_copyToClip->isChecked());
}

void TGeneratePassForm::done(int result)
{
    // Every way of closing keeps the choices (Cancel and Escape too).
    m_updateTrackBarTimer->stop();
    // Placement and every choice are written, including an upper-case box that GenerateButtonClick
    // switched on.
    SaveSettings();
    QDialog::done(result);
}

void TGeneratePassForm::GenerateButtonClick()
{
    // With no class checked, upper case is switched on here and stays checked in the dialog, so it
    // is also saved on close.
    if (!m_upCase->isChecked() && !m_loCase->isChecked() && !m_numbers->isChecked() &&
        !m_special->isChecked())
        m_upCase->setChecked(true);
    // Lengths below 6 are raised: "3" gives 6, an empty box gives 12, and "40" stays 40.
    const int length = std::max(6, LengthFromText(m_edit1->text()));
    QByteArray password = GeneratePassword(length, m_upCase->isChecked(), m_loCase->isChecked(),
                                           m_numbers->isChecked(), m_special->isChecked());
    // The password bytes move into a SecureBytes holder, and the result box shows them decoded as
    // Latin-1, one character per byte.
    const SecureBytes secret = SecureBytes::adopt(std::move(password));
    m_edit2->setText(QString::fromLatin1(secret.constData(), secret.size()));
    // For the user to paste somewhere: it leaves the clipboard after the
    // time the options set, unless something else was copied meanwhile.
    if (m_copyToClip->isChecked())
        PutSecretOnClipboard(secret, GetClearClipboardAfter());
}

void TGeneratePassForm::TB1Change(int position)
{
    // Off while SyncTrackBarToEdit moves the slider, so that move does not replace a typed length
    // with the stop's value.
    if (!m_trackBarLinked)
        return;
    // The position is clamped to 0..10 before it indexes LengthStops.
    const int stop = LengthStops[static_cast<std::size_t>(std::clamp(position, 0, 10))];
    m_edit1->setText(QString::number(stop));
}

void TGeneratePassForm::Edit1Change()
{
    // Because every change restarts the timer, typing "1" then "6" within a second leads to a
    // single slider sync, for 16.
    FilterEditChars(m_edit1, QStringLiteral("0123456789"), QString(), 3);
    m_updateTrackBarTimer->start(); // restarts: the bar follows a second after the last change
}

void TGeneratePassForm::SyncTrackBarToEdit()
{
    // Stopped so that a direct call, as from the constructor, leaves no pending timeout to repeat
    // the sync.
    m_updateTrackBarTimer->stop();
    m_trackBarLinked = false;
    // LengthStopPosition turns the typed length into a slider position; a non-number counts as 12
    // here.
    m_tb1->setValue(LengthStopPosition(LengthFromText(m_edit1->text())));
    m_trackBarLinked = true;
}

} // namespace keyfort
