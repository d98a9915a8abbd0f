/*
 * Finds and opens the help material kept beside the program: the quick start PDFs in a QuickStart
 * folder, the manual PDF, and a home page address read from the application's registry settings.
 * Each opener passes a local file or web URL to QDesktopServices, so the desktop's default program
 * shows it. TutorialCaptions and OpenTutorial share the QuickStart_<caption>.pdf naming, so a
 * caption one lists reopens the same file through the other.
 */
#include "gui/help/HelpMenu.h"

#include "gui/common/QMsgBox.h"
#include "platform/AppReg.h"
#include "platform/ProgramFolder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace keyfort {

namespace {

const char* const DefaultHomePage = "https://github.com/keyfort/keyfort";

QString TutorialFolder()
{
    return FileBesideProgram(QStringLiteral("QuickStart"));
}

} // namespace

QStringList TutorialCaptions()
{
    QStringList captions;
    const QStringList files =
        QDir(TutorialFolder()).entryList({QStringLiteral("QuickStart*.pdf")}, QDir::Files, QDir::Unsorted);
    for (const QString& file : files) {
        // Example: "QuickStart_Basics.pdf" gives the stem "QuickStart_Basics" (text before the
        // first dot), and cutting the prefix leaves "Basics". A matching file without the
        // "QuickStart_" prefix, such as "QuickStart.pdf", keeps its whole stem.
        QString caption = file.section(QLatin1Char('.'), 0, 0);
        const int marker = caption.indexOf(QLatin1String("QuickStart_"));
        if (marker >= 0)
            caption.remove(0, marker + int(qstrlen("QuickStart_")));
        captions << caption;
    }
    return captions;
}

void OpenTutorial(const QString& caption)
{
    QString name = caption;
    name.remove(QLatin1Char('&')); // the menu's accelerator mark
    const QString path = QDir(TutorialFolder()).filePath(QStringLiteral("QuickStart_%1.pdf").arg(name));
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void OpenManual()
{
    const QString manual = FileBesideProgram(QStringLiteral("Keyfort_Manual.pdf"));
    if (QFileInfo::exists(manual))
        QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
    else
        ShowError(0, manual + QStringLiteral("<P><P>File Not Found!"));
}

void OpenHomePage()
{
    // When the setting is absent, DefaultHomePage is used.
    const QString address = AppRegistry().ReadString(
        QStringLiteral("KeyfortForm"), QStringLiteral("HomePage"), QString::fromLatin1(DefaultHomePage));
    QDesktopServices::openUrl(QUrl(address));
}

} // namespace keyfort
