// keyfort-docgen IN.html OUT.pdf: renders one of the program's documents (the
// manual, a quick-start tutorial) from its HTML source into a PDF. Run at build
// time on the offscreen platform, so it needs no display and no extra tool.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: keyfort-docgen IN.html OUT.pdf\n");
        return 2;
    }
    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "keyfort-docgen: cannot read %s: %s\n", qPrintable(args[1]),
                     qPrintable(source.errorString()));
        return 1;
    }
    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("h1 { color: #1d3f73; } h2 { color: #1d3f73; } "
                                                 "tt { font-family: 'DejaVu Sans Mono'; }"));
    document.setHtml(QString::fromUtf8(source.readAll()));

    // Written beside the target and renamed, so a failed run never leaves half a PDF.
    const QString target = args[2];
    const QString partial = target + QStringLiteral(".part");
    {
        QPdfWriter writer(partial);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("Keyfort"));
        document.print(&writer);
    }
    if (QFileInfo(partial).size() <= 0) {
        std::fprintf(stderr, "keyfort-docgen: nothing written to %s\n", qPrintable(partial));
        QFile::remove(partial);
        return 1;
    }
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        std::fprintf(stderr, "keyfort-docgen: cannot write %s\n", qPrintable(target));
        QFile::remove(partial);
        return 1;
    }
    return 0;
}
