/*
 * Writes the database as readable text or CSV to a file the user chooses. ExportDatabaseCommand
 * proposes a name beside the database, asks through the save dialog and calls
 * ExportDatabaseToFile. That function refuses the database file itself and saves atomically as a
 * private file. Any KeyfortError is shown to the user, and the command then returns an empty text.
 */
#include "gui/database/ExportCommand.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/database/AtomicFile.h"
#include "core/database/DatabaseSession.h"
#include "core/database/Export.h"
#include "gui/common/Ctrls.h"
#include "gui/common/QMsgBox.h"

#include <QFileInfo>

namespace keyfort {

void ExportDatabaseToFile(const DatabaseSession& session, const QString& path, ExportFormat format)
{
    // The readable export must never take the place of the encrypted database.
    const QFileInfo target(path);
    // canonicalFilePath resolves links and relative parts, so a link pointing at the database is
    // refused too. A target that does not exist yet cannot be the database.
    if (target.exists() && target.canonicalFilePath() == QFileInfo(session.FileName()).canonicalFilePath())
        throw FileError(
            QStringLiteral("%1<P><P>This is the database itself; choose another file for the export.")
                .arg(path)
                .toStdString());
    const QByteArray text =
        format == ExportFormat::Text ? ExportText(session, "[", "]") : ExportCsv(session, "[", "]");
    SaveOptions options;
    options.privateFile = true; // passwords in clear: for the owner's eyes only
    SaveFileAtomically(path, text, options);
}

QString ExportDatabaseCommand(QWidget* owner, const DatabaseSession& session, const QString& databasePath,
                              ExportFormat format)
{
    Q_UNUSED(owner);
    const bool text = format == ExportFormat::Text;
    const QFileInfo database(databasePath);
    // completeBaseName drops only the last suffix: /home/u/my.vault.kfdb proposes
    // /home/u/my.vault.csv.
    const QString proposed = database.path() + QLatin1Char('/') + database.completeBaseName() +
                             (text ? QStringLiteral(".txt") : QStringLiteral(".csv"));
    const QString path = SaveFileDialog(
        proposed, database.absolutePath(),
        text ? QStringLiteral("Export to TXT File") : QStringLiteral("Export to CSV File"), true,
        text ? QStringLiteral("Text File (*.txt)|*.txt|Any File (*.*)|*.*")
             : QStringLiteral("CSV File (*.csv)|*.csv|Any File (*.*)|*.*"));
    if (path.isEmpty())
        return {};
    try {
        ExportDatabaseToFile(session, path, format);
    } catch (const KeyfortError& error) {
        TraceException(text ? "ExportToTxtFile1Click" : "ExportToCsvFile1Click");
        ShowError(0, QString::fromStdString(error.what()));
        return {};
    }
    return path;
}

} // namespace keyfort
