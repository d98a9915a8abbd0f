#pragma once

#include <QString>

class QWidget;

namespace keyfort {

class DatabaseSession;

enum class ExportFormat
{
    Text,
    Csv,
};

// Asks for the export file (the database path with ".txt" or ".csv" proposed,
// overwrite confirmed) and writes the rendering there. The caller has confirmed
// the master password. Success stays silent; a file that cannot be written is
// reported with its path and the system's reason. Returns the written path, or
// an empty text when cancelled or failed.
QString ExportDatabaseCommand(QWidget* owner, const DatabaseSession& session, const QString& databasePath,
                              ExportFormat format);

// Writes the rendering to path; raises FileError.
void ExportDatabaseToFile(const DatabaseSession& session, const QString& path, ExportFormat format);

} // namespace keyfort
