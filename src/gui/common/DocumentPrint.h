#pragma once

#include <QRect>
#include <functional>

class QPainter;
class QPrinter;
class QTextDocument;

namespace keyfort {

// Lays the document out at the printer's resolution in pages of the size of
// page (so pages break between lines) and prints them, in black, with the
// painter already begun on the printer. decorate(painter, number) runs before
// each page's text, for headers and footers. Returns the number of pages.
int PrintDocumentPages(QPainter& painter, QPrinter& printer, QTextDocument& document, const QRect& page,
                       const std::function<void(QPainter&, int)>& decorate = {});

} // namespace keyfort
