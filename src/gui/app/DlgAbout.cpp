/*
 * Builds and shows the fixed-size About dialog of the application, with About, Thanks and Contact
 * tabs laid out by hand at pixel positions. The constructor creates the widgets and FormCreate
 * fills the default texts; SetTitle, SetSubtitle and SetThanks then replace them, and the Thanks
 * tab stays hidden until SetThanks runs. ShowAboutDialog creates one modal dialog per call,
 * remembers it in g_about so AboutDialogOpen can report it, and stops the window's minimize timer
 * while the dialog is shown. A click on the contact label opens a mail message to the address read
 * from the settings.
 */
#include "gui/app/DlgAbout.h"

#include "core/common/Markup.h"
#include "core/common/VerInfo.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/common/Ctrls.h"
#include "platform/AppReg.h"
#include "platform/Files.h"

#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

namespace keyfort {
namespace {

// QPointer becomes null when the dialog is deleted, so a stale pointer is never used after delete.
QPointer<TAboutForm> g_about;

constexpr char ApplicationTitle[] = "Keyfort";
constexpr char LegalNotice[] = "Copyright (C) Tessarin. Provided without warranty of any kind.";
constexpr char DefaultContactAddress[] = "keyfort@tessarin.example";
constexpr char Thanks[] =
    "Keyfort encrypts its databases with the Twofish block cipher, designed by Bruce Schneier, John Kelsey, "
    "Doug Whiting, David Wagner, Chris Hall and Niels Ferguson, and derives its keys with the SHA-1 digest "
    "of the U.S. National Institute of Standards and Technology (FIPS 180). Both are implemented here from "
    "their published standards and checked against their published test vectors. Our thanks go to "
    "their authors for placing them in the public domain.";

// A caption where a doubled ampersand stands for one.
QString CaptionText(const QString& text)
{
    // "Organizer && Launcher" becomes "Organizer & Launcher".
    return QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(416, 416);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(16, 12, 32, 32);
    image->setPixmap(QIcon(QStringLiteral(":/icons/keyfort.svg")).pixmap(32, 32));

    m_label00 = new QLabel(this);
    m_label00->setObjectName(QStringLiteral("Label00"));
    m_label00->setGeometry(60, 14, 340, 28);
    QFont titleFont(QStringLiteral("Trebuchet MS"));
    titleFont.setStyleHint(QFont::SansSerif);
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_label00->setFont(titleFont);

    m_pc1 = new QTabWidget(this);
    m_pc1->setObjectName(QStringLiteral("PC1"));
    m_pc1->setGeometry(8, 52, 400, 316);

    auto* about = new QWidget;
    about->setObjectName(QStringLiteral("TabSheet1"));
    int y = 12;
    // Worked layout: labels 0 to 3 sit at y 12, 42, 72 and 102; before label 4 the bevel line is
    // placed at 136 and y moves to 146; the taller label 4 takes 48 pixels, so labels 5 to 7 sit
    // at 194, 224 and 254.
    for (int i = 0; i < 8; ++i) {
        if (i == 4) {
            auto* bevel = new QFrame(about);
            bevel->setObjectName(QStringLiteral("Bevel1"));
            bevel->setFrameShape(QFrame::HLine);
            bevel->setFrameShadow(QFrame::Sunken);
            bevel->setGeometry(12, y + 4, 372, 2);
            y += 14;
        }
        m_labels[i] = new QLabel(about);
        m_labels[i]->setObjectName(QStringLiteral("Label%1").arg(i));
        m_labels[i]->setGeometry(12, y, 372, i == 4 ? 44 : 28);
        m_labels[i]->setWordWrap(true);
        // Plain text keeps program paths and version strings from being read as markup.
        m_labels[i]->setTextFormat(Qt::PlainText);
        m_labels[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        y += i == 4 ? 48 : 30;
    }
    m_pc1->addTab(about, QStringLiteral("About"));

    auto* thanks = new QWidget;
    thanks->setObjectName(QStringLiteral("TabSheet2"));
    m_memo1 = new QPlainTextEdit(thanks);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setGeometry(8, 8, 380, 272);
    m_memo1->setReadOnly(true);
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pc1->addTab(thanks, QStringLiteral("Thanks"));

    auto* contact = new QWidget;
    contact->setObjectName(QStringLiteral("TabSheet3"));
    auto* maker =
        new QLabel(QStringLiteral("Keyfort is made by Tessarin.\n\nQuestions, ideas and bug reports "
                                  "are welcome by mail:"),
                   contact);
    maker->setObjectName(QStringLiteral("Label101"));
    maker->setGeometry(12, 16, 372, 70);
    maker->setWordWrap(true);
    m_label104 = new QLabel(contact);
    m_label104->setObjectName(QStringLiteral("Label104"));
    m_label104->setGeometry(12, 92, 372, 20);
    m_label104->setTextFormat(Qt::PlainText);
    QPalette link = m_label104->palette();
    link.setColor(QPalette::WindowText, Qt::blue);
    m_label104->setPalette(link);
    QFont linkFont = m_label104->font();
    linkFont.setUnderline(true);
    m_label104->setFont(linkFont);
    m_label104->setCursor(Qt::PointingHandCursor);
    // The event filter makes the label act as a link, since a QLabel has no click signal.
    m_label104->installEventFilter(this);
    m_pc1->addTab(contact, QStringLiteral("Contact"));

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OKButton1"));
    ok->setGeometry(322, 380, 86, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The default texts are filled at once, so a caller that sets no title or subtitle still sees
    // complete labels.
    FormCreate();
}

void TAboutForm::FormCreate()
{
    CloseOnEscape(this);
    m_pc1->setCurrentIndex(0);
    // The Thanks tab stays hidden unless SetThanks gives it text.
    m_pc1->setTabVisible(1, false);

    const QString title = QString::fromLatin1(ApplicationTitle);
    setWindowTitle(QStringLiteral("About ") + title);
    m_label00->setText(title);
    m_labels[0]->setText(title);
    m_labels[1]->clear();
    m_labels[2]->setText(QStringLiteral("Version: ") + GetFileVersionText());
    m_labels[3]->setText(QString::fromLatin1(LegalNotice));
    const QString program = ProgramPath();
    m_labels[4]->setText(program + QStringLiteral("    (") + FileDateText(program) + QStringLiteral(")"));
    m_labels[5]->setText(OsVersionText());
    m_labels[6]->setText(QStringLiteral("Memory available to windows: ") +
                         QString::number(TotalPhysicalMemory(2)) + QStringLiteral(" MB"));
    m_labels[7]->clear();
    // The contact address comes from the settings, with a built-in default.
    m_label104->setText(ContactAddress());
}

QString TAboutForm::ContactAddress()
{
    return AppRegistry().ReadString(QStringLiteral("AboutForm"), QStringLiteral("ContactAddress"),
                                    QString::fromLatin1(DefaultContactAddress));
}

void TAboutForm::SetTitle(const QString& title)
{
    m_label00->setText(CaptionText(title));
    // This caption reads "About - " plus the title, whereas FormCreate uses "About " plus the
    // application name.
    setWindowTitle(QStringLiteral("About - ") + CaptionText(title));
}

void TAboutForm::SetSubtitle(const QString& subtitle)
{
    m_labels[0]->setText(CaptionText(subtitle));
    // The second label is cleared, so only the given subtitle line remains.
    m_labels[1]->clear();
}

void TAboutForm::SetThanks(const QString& thanks)
{
    m_pc1->setTabVisible(1, true);
    m_memo1->setPlainText(ExpandMarkupBreaks(thanks));
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label104 && event->type() == QEvent::MouseButtonRelease) {
        Label104Click();
        // Returning true consumes the release, so the label does no further handling of it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::Label104Click()
{
    ShellOpen(QStringLiteral("mailto:") + m_label104->text());
}

void ShowAboutDialog(DatabaseWindow& window, const QString& title, const QString& subtitle,
                     const QString& thanks)
{
    // The minimize timer is stopped so the window is not minimized while the modal dialog is up.
    window.StopMinimizeTimer();
    if (g_about && !g_about->isVisible())
        delete g_about.data(); // left over from an earlier call
    // A QPointer is used because the dialog could be deleted while exec runs its event loop;
    // delete on a null pointer does nothing.
    QPointer<TAboutForm> dialog = new TAboutForm(window.DialogOwner());
    CenterInWorkArea(dialog);
    if (!title.isEmpty())
        dialog->SetTitle(title);
    if (!thanks.isEmpty())
        dialog->SetThanks(thanks);
    if (!subtitle.isEmpty())
        dialog->SetSubtitle(subtitle);
    // g_about is set before exec, so AboutDialogOpen returns true while the dialog is shown and
    // false once it is deleted.
    g_about = dialog;
    dialog->exec();
    delete dialog.data();
    window.RestartMinimizeTimer();
}

void About1Click(DatabaseWindow& window)
{
    ShowAboutDialog(window, QStringLiteral("Keyfort"),
                    QStringLiteral("Keyfort - Secured Password Organizer && Launcher"),
                    QString::fromLatin1(Thanks));
}

bool AboutDialogOpen()
{
    // True only while a dialog exists and is visible.
    return g_about && g_about->isVisible();
}

} // namespace keyfort
