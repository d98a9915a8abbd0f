// keyfort-bench-help PATH: how long opening a large help document takes, and
// how long the window stops answering meanwhile. "read at once" is a read on
// the window's thread (how every document was read before); "help window" is
// what the help viewer does now. A timer ticking every 5 ms shows the longest
// gap between two events.
#include "gui/help/HelpDocuments.h"
#include "gui/help/QHelp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace keyfort;

namespace {

struct Figures
{
    double total = 0;   // seconds until the document is in the view
    double longest = 0; // seconds of the longest gap between two timer ticks
};

Figures Measure(const std::function<void()>& open)
{
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    clock.start();
    open();
    const qint64 total = clock.nsecsElapsed();
    // The tick after the open ends the gap it made.
    QCoreApplication::processEvents();
    longest = std::max(longest, clock.nsecsElapsed() - lastTick);
    return {total / 1e9, longest / 1e9};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2 || !QFileInfo(QString::fromLocal8Bit(argv[1])).isFile()) {
        std::fprintf(stderr, "usage: keyfort-bench-help HELP-DOCUMENT.rtf\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    std::printf("opening a help document of %.1f MB:\n", QFileInfo(path).size() / 1048576.0);

    QTextEdit view;
    view.show();
    const Figures atOnce = Measure([&] {
        auto document = std::make_unique<QTextDocument>();
        LoadHelpDocument(path, *document);
        document->setParent(&view);
        view.setDocument(document.release());
    });
    std::printf("  %-28s %6.2f s to show, window stopped for %6.2f s at most\n", "read at once", atOnce.total,
                atOnce.longest);

    THelpForm form;
    form.show();
    const Figures window = Measure([&] { form.LoadDocument(path); });
    std::printf("  %-28s %6.2f s to show, window stopped for %6.2f s at most\n", "help window", window.total,
                window.longest);
    return 0;
}
