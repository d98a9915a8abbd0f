/*
 * Prints a rich-text document page by page with a painter already begun on the printer. The
 * document is laid out once to the page rectangle's size. Each page is then drawn by shifting the
 * whole layout up and clipping to that page's slice, after the optional decorate callback.
 */
#include "gui/common/DocumentPrint.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <algorithm>

namespace keyfort {

int PrintDocumentPages(QPainter& painter, QPrinter& printer, QTextDocument& document, const QRect& page,
                       const std::function<void(QPainter&, int)>& decorate)
{
    document.documentLayout()->setPaintDevice(&printer);
    document.setPageSize(page.size());
    document.setDocumentMargin(0);
    // An empty document still prints one page, so decorate runs at least once.
    const int pages = std::max(1, document.pageCount());
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.newPage();
        if (decorate) {
            painter.save();
            decorate(painter, i + 1);
            painter.restore();
        }
        painter.save();
        // Example: with a page 1000 high at top 50, page 2 (i = 1) translates by 50 - 1000.
        // Document y 1000..2000 then lands at 50..1050, and the clip keeps only that slice.
        painter.translate(page.left(), page.top() - i * page.height());
        const QRectF visible(0, i * page.height(), page.width(), page.height());
        painter.setClipRect(visible);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = visible;
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return pages;
}

} // namespace keyfort
