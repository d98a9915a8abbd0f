#include "gui/database/PrintDatabase.h"

#include "core/common/DebugTrace.h"
#include "core/common/Markup.h"
#include "core/common/Utils.h"
#include "core/database/Export.h"
#include "gui/common/Ctrls.h"
#include "gui/common/DocumentPrint.h"
#include "gui/common/QMsgBox.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextEdit>
#include <memory>

namespace keyfort {
namespace {

// Margins in device units of a 600 dpi printer (half an inch at the sides).
constexpr int SideMargin = 300;
constexpr int TopBottomMargin = 350;
constexpr int PrintResolution = 600;

void PrintPageHeader(QPainter& painter, const QRect& page, int pageNumber)
{
    const int h = painter.fontMetrics().height();
    painter.drawLine(page.left(), page.top() - 95 + h, page.right(), page.top() - 95 + h);
    const QRect textRow(page.left(), page.top() - 100, page.width(), h);
    painter.drawText(textRow, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Keyfort Database"));
    painter.drawText(textRow, Qt::AlignRight | Qt::AlignTop, QStringLiteral("Page %1").arg(pageNumber));
}

void PrintPageFooter(QPainter& painter, const QRect& page, const QString& footer)
{
    const int h = painter.fontMetrics().height();
    const int y = page.bottom() + 100 - h;
    painter.drawLine(page.left(), y - 5, page.right(), y - 5);
    const QRect textRow(page.left(), y, page.width(), h);
    painter.drawText(textRow, Qt::AlignLeft | Qt::AlignTop, DateText(NowNumber()));
    painter.drawText(textRow, Qt::AlignRight | Qt::AlignTop, footer);
}

} // namespace

QRect PrintPageRect(const QPrinter& printer)
{
    // Device coordinates start at the corner of the printable area.
    const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect rect(QPoint(SideMargin, TopBottomMargin),
                     QPoint(paint.width() - SideMargin, paint.height() - TopBottomMargin));
    return rect.isEmpty() ? QRect(QPoint(0, 0), paint.size()) : rect;
}

int PrintRichText(QPrinter& printer, QTextDocument& document, const QString& title, const QString& footer)
{
    printer.setDocName(title);
    // A PDF holds every password in clear: a new file is readable by its owner
    // only, like the exports; an existing one keeps the mode its owner gave it.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        QFile pdf(printer.outputFileName());
        if (pdf.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            pdf.close();
    }
    const QRect page = PrintPageRect(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("The printer could not be started.");

    const int pages =
        PrintDocumentPages(painter, printer, document, page, [&](QPainter& decorated, int number) {
            decorated.setFont(QFont(document.defaultFont().family(), 9));
            PrintPageHeader(decorated, page, number);
            PrintPageFooter(decorated, page, footer);
        });
    painter.end();
    return pages;
}

int PrintDatabaseTo(QPrinter& printer, const DatabaseSession& session, const QString& databasePath)
{
    // The text goes through a rich-text box so the group headings come out bold.
    QTextEdit richEdit1;
    richEdit1.setObjectName(QStringLiteral("RichEdit1"));
    richEdit1.document()->setDefaultFont(QFont(QStringLiteral("Tahoma"), 10));
    // Each stored text is decoded by itself (UTF-8, else Windows-1252), as the
    // main window shows it, and never read as markup.
    const QByteArray text = ExportText(session, "<B>[", "]</B>", [](const QByteArray& stored) {
        return MarkupLiteral(DecodeStoredText(stored)).toUtf8();
    });
    SetRichTextWithBold(&richEdit1, QString::fromUtf8(text));
    // The box's own document follows the box's size; the printer lays out a copy.
    const std::unique_ptr<QTextDocument> document(richEdit1.document()->clone());
    return PrintRichText(printer, *document, QStringLiteral("Keyfort"), databasePath);
}

bool PrintDatabase(QWidget* mainWindow, const DatabaseSession& session, const QString& databasePath)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(PrintResolution);
    QPrintDialog dialog(&printer, mainWindow);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    SetCursorDeep(mainWindow, Qt::WaitCursor);
    try {
        PrintDatabaseTo(printer, session, databasePath);
    } catch (const std::exception& error) {
        TraceException("PrintDatabase");
        ShowError(0, QString::fromUtf8(error.what()));
    }
    Delay(500);
    SetCursorDeep(mainWindow, QCursor(Qt::ArrowCursor));
    return true;
}

} // namespace keyfort
