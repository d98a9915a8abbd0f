#include "gui/tools/SelFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QToolButton>

namespace keyfort {
namespace {

// Process-wide memory of the dialog: the last folder chosen and where the
// dialog stood when it closed.
struct FolderDialogMemory
{
    QString lastFolder;
    QRect geometry;
};

FolderDialogMemory& Memory()
{
    static FolderDialogMemory memory;
    return memory;
}

QRect FirstGeometry()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int top = std::max(10, (screen.height() - 520) / 2 - 50);
    return QRect((screen.width() - 560) / 2, top, 560, 520);
}

bool IsBelow(const QString& path, const QString& root)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString base = QFileInfo(root).canonicalFilePath();
    return canonical == base || canonical.startsWith(base + QLatin1Char('/'));
}

} // namespace

bool SelectFolder(const QString& caption, const QString& prompt, const QString& rootFolder,
                  bool newFolderButton, QString& folder)
{
    FolderDialogMemory& memory = Memory();
    if (!memory.geometry.isValid())
        memory.geometry = FirstGeometry();

    QString start = folder.isEmpty() ? memory.lastFolder : folder;
    if (!QFileInfo(start).isDir())
        start.clear();
    const bool rooted = !rootFolder.isEmpty() && QFileInfo(rootFolder).isDir();
    if (rooted && (start.isEmpty() || !IsBelow(start, rootFolder)))
        start = rootFolder;

    QFileDialog dialog(QApplication::activeWindow(), caption);
    dialog.setObjectName(QStringLiteral("SelectFolderDialog"));
    // Qt's own dialog: it can be placed, labelled and kept below a root.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::LookIn, prompt.isEmpty() ? caption : prompt);
    if (!start.isEmpty())
        dialog.setDirectory(start);
    if (auto* button = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton")))
        button->setVisible(newFolderButton);
    if (rooted) {
        QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                         [&dialog, rootFolder](const QString& dir) {
                             if (!IsBelow(dir, rootFolder))
                                 dialog.setDirectory(rootFolder);
                         });
    }
    dialog.setGeometry(memory.geometry);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    memory.geometry = dialog.geometry();
    if (!chosen)
        return false;
    const QString result = QDir::cleanPath(dialog.selectedFiles().constFirst());
    if (rooted && !IsBelow(result, rootFolder))
        return false;
    folder = result;
    memory.lastFolder = result;
    return true;
}

} // namespace keyfort
