#pragma once

#include <QRect>
#include <QString>

class QPrinter;
class QTextDocument;
class QWidget;

namespace keyfort {

class DatabaseSession;

// Asks for a printer (the print dialog also offers a PDF file) and prints the
// whole database with bold group headings, a header and a footer on every page.
// The caller has confirmed the master password. Returns false when cancelled.
bool PrintDatabase(QWidget* mainWindow, const DatabaseSession& session, const QString& databasePath);

// Prints the database to a printer that is already set up (used by the command
// above and by tests printing to PDF). Returns the number of pages.
int PrintDatabaseTo(QPrinter& printer, const DatabaseSession& session, const QString& databasePath);

// The printable area inside the margins, in printer device units.
QRect PrintPageRect(const QPrinter& printer);

// Prints a document page by page inside the page rectangle, each page with the
// header ("Keyfort Database", "Page N") and the footer (today's date and the
// footer text). Returns the number of pages.
int PrintRichText(QPrinter& printer, QTextDocument& document, const QString& title, const QString& footer);

} // namespace keyfort
