/*
 * Shows help documents in one process-wide, always-on-top window built around a read-only
 * QTextEdit. ShowHelpDocument creates the window on first use and calls LoadDocument. LoadDocument
 * parses small files at once and large ones on a worker thread under a nested event loop, where a
 * generation counter lets a later request win. An event filter on the view's viewport sets the
 * pointer over links, opens the Print/Find menu on right presses and queues OpenLink for short
 * left clicks. The find dialogs call back into FindText, SelectRange and LoadDocument, which all
 * act on the one shown document and its path m_path.
 */
#include "gui/help/QHelp.h"

#include "core/common/DebugTrace.h"
#include "gui/common/Ctrls.h"
#include "gui/common/DocumentPrint.h"
#include "gui/common/FormPlacement.h"
#include "gui/common/LangRes.h"
#include "gui/common/QMsgBox.h"
#include "gui/help/FindAllDlg.h"
#include "gui/help/FindDlg.h"
#include "gui/help/HelpDocuments.h"
#include "platform/AppReg.h"
#include "platform/Files.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace keyfort {

namespace {

// QPointer clears itself when the window is destroyed, so every accessor below tests it before
// use.
QPointer<THelpForm> TheHelpForm;

bool IsLinkFormat(const QTextCharFormat& format)
{
    // A link is either a real anchor with an address, which the RTF reader makes from HYPERLINK
    // fields, or styled text that is underlined and painted exactly pure blue. The brush style
    // test rejects formats that set no foreground at all.
    return (format.isAnchor() && !format.anchorHref().isEmpty()) ||
           (format.fontUnderline() && format.foreground().style() != Qt::NoBrush &&
            format.foreground().color() == QColor(0, 0, 255));
}

// The fragment of the block holding the character at position.
QTextFragment FragmentAt(const QTextBlock& block, int position)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.isValid() && fragment.contains(position))
            return fragment;
    }
    return {};
}

// The text of the run of link-formatted fragments around the one given.
QString LinkRunText(const QTextBlock& block, const QTextFragment& hit)
{
    // Before the hit, before is rebuilt at each fragment: a non-link fragment empties it, so only
    // the link fragments directly preceding the hit remain. After the hit, link fragments are
    // appended until the first non-link one ends the run. Example: "See " plain, "help " blue
    // underlined, the hit "page", " now" plain gives "help page".
    QString before, after;
    bool reached = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() == hit.position()) {
            reached = true;
            continue;
        }
        // Anchor fragments are left out of the run, so a field link never merges with neighbouring
        // styled text.
        const bool link = IsLinkFormat(fragment.charFormat()) && !fragment.charFormat().isAnchor();
        if (!reached)
            before = link ? before + fragment.text() : QString();
        else if (link)
            after += fragment.text();
        else
            break;
    }
    return before + hit.text() + after;
}

} // namespace

THelpForm::THelpForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Help"));
    // Closing only hides the window, so TheHelpForm and its loaded document remain for the next
    // ShowHelpDocument.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(620, 520);
    setMinimumSize(240, 160);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_richEdit1 = new QTextEdit(this);
    m_richEdit1->setObjectName(QStringLiteral("RichEdit1"));
    m_richEdit1->setReadOnly(true);
    m_richEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette palette = m_richEdit1->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    m_richEdit1->setPalette(palette);
    // QTextEdit's own menu is turned off; right presses are caught by the event filter, which
    // opens PopupMenu1 instead.
    m_richEdit1->setContextMenuPolicy(Qt::NoContextMenu);
    // Tracking delivers moves with no button held, which the event filter needs to switch the
    // pointer over links.
    m_richEdit1->viewport()->setMouseTracking(true);
    m_richEdit1->viewport()->installEventFilter(this);
    layout->addWidget(m_richEdit1);

    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* print = m_popupMenu1->addAction(QStringLiteral("Print..."));
    print->setObjectName(QStringLiteral("Print1"));
    connect(print, &QAction::triggered, this, &THelpForm::Print1Click);
    QAction* find = m_popupMenu1->addAction(QStringLiteral("Find..."));
    find->setObjectName(QStringLiteral("Find1"));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    find->setShortcutContext(Qt::WindowShortcut);
    addAction(find); // Ctrl+F works without opening the menu
    connect(find, &QAction::triggered, this, &THelpForm::Find1Click);

    CloseOnEscape(this);
    // Placement is restored here and saved again in closeEvent and hideEvent.
    RestoreFormPlacement(AppRegistry(), this, true);
    TranslateForm(this);
}

THelpForm::~THelpForm() = default;

TFindAll* THelpForm::SearchAllWindow() const
{
    return m_findAll;
}

std::unique_ptr<QTextDocument> THelpForm::ReadDocument(const QString& path, bool& superseded)
{
    superseded = false;
    // Each call bumps the counter. A read that finds it moved on after its wait knows that a newer
    // call started during its nested event loop.
    const int generation = ++m_loadGeneration;
    const QFont font = m_richEdit1->document()->defaultFont();
    // Below LargeDocumentBytes the file is parsed on the calling thread; a missing file has size 0
    // and also takes this branch.
    if (QFileInfo(path).size() < LargeDocumentBytes) {
        auto document = std::make_unique<QTextDocument>();
        document->setDefaultFont(font);
        return LoadHelpDocument(path, *document) ? std::move(document) : nullptr;
    }

    // A large document is read on a worker thread while the window goes on
    // answering; the document then moves to the window's thread.
    auto read = std::make_shared<std::unique_ptr<QTextDocument>>();
    // The worker captures the window's thread so the finished document can be handed to it, since
    // a QObject belongs to the thread that created it.
    QThread* home = thread();
    const std::unique_ptr<QThread> worker(QThread::create([read, path, font, home] {
        auto document = std::make_unique<QTextDocument>();
        document->setDefaultFont(font);
        if (!LoadHelpDocument(path, *document))
            return;
        // Moved before storing, so the caller's thread can parent the document once the worker
        // ends. On a failed load *read stays empty and null is returned below.
        document->moveToThread(home);
        *read = std::move(document);
    }));
    // The nested loop runs other events, which may destroy this window. self then becomes null,
    // and the check below tests it before reading the member counter.
    QPointer<THelpForm> self(this);
    QEventLoop wait;
    connect(worker.get(), &QThread::finished, &wait, &QEventLoop::quit);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    worker->start();
    wait.exec(); // also ends when the application quits
    // Waiting ensures the thread has fully ended before the unique_ptr deletes its QThread.
    worker->wait();
    QApplication::restoreOverrideCursor();
    // A document asked for while this one was read replaces it.
    if (!self || generation != m_loadGeneration) {
        TraceLine("THelpForm.ReadDocument() --- superseded");
        superseded = true;
        return nullptr;
    }
    return std::move(*read);
}

bool THelpForm::LoadDocument(const QString& path)
{
    bool superseded = false;
    std::unique_ptr<QTextDocument> document = ReadDocument(path, superseded);
    if (superseded)
        return true; // the newer document is shown
    if (!document)
        return false;
    // The view frees its own first document itself; a document loaded here is
    // the window's and goes when the next one replaces it.
    QTextDocument* previous = m_richEdit1->document();
    // Only a document whose parent is the view, that is one set by this method, is deleted.
    // deleteLater defers the deletion until control returns to the event loop.
    const bool ours = previous && previous->parent() == m_richEdit1;
    document->setParent(m_richEdit1);
    m_richEdit1->setDocument(document.release());
    if (ours)
        previous->deleteLater();
    // Stored absolute so that the search-all callback can compare a hit's path with it and skip
    // reloading the shown document.
    m_path = QFileInfo(path).absoluteFilePath();
    // A new document starts at its top.
    m_richEdit1->moveCursor(QTextCursor::Start);
    return true;
}

bool THelpForm::FindText(const QString& text, QTextDocument::FindFlags flags, bool fromStart)
{
    if (text.isEmpty())
        return false;
    QTextDocument* document = m_richEdit1->document();
    QTextCursor from = m_richEdit1->textCursor();
    if (fromStart)
        from.movePosition(QTextCursor::Start);
    else
        from.setPosition(from.selectionEnd());
    const QTextCursor hit = document->find(text, from, flags);
    if (hit.isNull())
        return false;
    // The hit is reselected through SelectRange so that it is clamped and scrolled into view in
    // the same way as search-all results.
    SelectRange(hit.selectionStart(), hit.selectionEnd() - hit.selectionStart());
    return true;
}

void THelpForm::SelectRange(int position, int length)
{
    QTextCursor cursor(m_richEdit1->document());
    // characterCount includes the final paragraph separator, so last is the highest valid cursor
    // position. Out-of-range positions and lengths are clamped, not rejected. Example: a
    // 10-character document has characterCount 11, so the range (8, 5) selects 8 to 10.
    const int last = std::max(0, m_richEdit1->document()->characterCount() - 1);
    cursor.setPosition(std::clamp(position, 0, last));
    cursor.setPosition(std::clamp(position + length, 0, last), QTextCursor::KeepAnchor);
    m_richEdit1->setTextCursor(cursor);
    m_richEdit1->ensureCursorVisible();
}

int THelpForm::PrintTo(QPrinter& printer)
{
    printer.setDocName(QStringLiteral("Corvix Help"));
    printer.setFullPage(true);
    const int dpi = printer.resolution();
    // Three quarters of an inch in device pixels, with a floor of 200: at 1200 dpi this is 900; at
    // 150 dpi it is 112, which is raised to 200.
    const int margin = std::max(dpi * 3 / 4, 200);
    const QRect paper = printer.pageLayout().fullRectPixels(dpi);
    QRect page(margin, margin, paper.width() - 2 * margin, paper.height() - 2 * margin);
    // When the paper is smaller than twice the margin, the whole sheet is used.
    if (page.width() <= 0 || page.height() <= 0)
        page = QRect(QPoint(0, 0), paper.size());

    // The view's document follows the window's width; the printer lays out a copy.
    const std::unique_ptr<QTextDocument> document(m_richEdit1->document()->clone());
    QPainter painter;
    // Returning 0 tells the caller painting could not start; Print1Click turns it into an error
    // box.
    if (!painter.begin(&printer))
        return 0;
    const int pages = PrintDocumentPages(painter, printer, *document, page);
    painter.end();
    return pages;
}

void THelpForm::Print1Click()
{
    // HighResolution uses the printer's device resolution, which PrintTo reads to size the
    // margins.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (PrintTo(printer) == 0)
        ShowError(1, QStringLiteral("The printer could not be started."));
}

void THelpForm::Find1Click()
{
    // The modal find dialog searches through FindText from the current selection. After it closes,
    // any search-all request it recorded runs over the help folder.
    TFindForm find(
        this, [this](const QString& text, QTextDocument::FindFlags flags) { return FindText(text, flags); });
    find.exec();
    if (const auto request = find.SearchAllRequest())
        SearchAll(request->text, request->flags);
}

void THelpForm::SearchAll(const QString& text, QTextDocument::FindFlags flags)
{
    if (!m_findAll) {
        // Created once and reused. Its callback loads the hit's document unless that document is
        // already shown, gives up when the load fails, and otherwise selects the match and brings
        // this window forward.
        m_findAll = new TFindAll(this, [this](const QString& path, int position, int length) {
            if (QFileInfo(path).absoluteFilePath() != m_path && !LoadDocument(path))
                return;
            SelectRange(position, length);
            show();
            raise();
        });
    }
    // The folder of the shown document is searched, or HelpFolder when none has been loaded yet.
    const QString folder = m_path.isEmpty() ? HelpFolder() : QFileInfo(m_path).absolutePath();
    m_findAll->show();
    m_findAll->raise();
    m_findAll->Start(folder, text, flags);
}

QString THelpForm::LinkAt(const QPoint& viewportPoint) const
{
    QTextDocument* document = m_richEdit1->document();
    // Adding the scroll offsets turns viewport coordinates into document coordinates for the
    // layout's hit test.
    const QPointF documentPoint = viewportPoint + QPointF(m_richEdit1->horizontalScrollBar()->value(),
                                                          m_richEdit1->verticalScrollBar()->value());
    // With ExactHit the result is -1 when the point lies on no text.
    const int position = document->documentLayout()->hitTest(documentPoint, Qt::ExactHit);
    if (position < 0)
        return {};
    // The hit lies between two characters: the one under the point is either.
    for (const int at : {position, position - 1}) {
        if (at < 0)
            continue;
        const QTextBlock block = document->findBlock(at);
        const QTextFragment fragment = FragmentAt(block, at);
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (!IsLinkFormat(format))
            continue;
        // A field's address wins. For styled text, the visible words themselves are the link,
        // trimmed of surrounding blanks.
        if (format.isAnchor() && !format.anchorHref().isEmpty())
            return format.anchorHref();
        return LinkRunText(block, fragment).trimmed();
    }
    return {};
}

void THelpForm::OpenLink(const QString& link)
{
    if (link.startsWith(QLatin1Char('#'))) {
        // A place inside the document: places are not kept, the view stays.
        TraceLine("HelpForm: link to a place inside the document");
        return;
    }
    // ResolveHelpLink receives the shown document's folder, or HelpFolder when none is loaded, to
    // place the link.
    const QString folder = m_path.isEmpty() ? HelpFolder() : QFileInfo(m_path).absolutePath();
    const HelpLink target = ResolveHelpLink(link, folder);
    switch (target.kind) {
    case HelpLink::Kind::Web:
        if (!ShellOpen(target.target))
            ShowError(1,
                      QStringLiteral("The web address could not be opened:<P><B>%1</B>").arg(target.target));
        return;
    case HelpLink::Kind::Document:
        // A failed load leaves the current document in the view.
        LoadDocument(target.target);
        return;
    case HelpLink::Kind::Refused:
        TraceLine("HelpForm: link refused");
        ShowAttention(1,
                      QStringLiteral("This link is not opened:<P><B>%1</B><P><P>Help documents open only web "
                                     "addresses and other help documents.")
                          .arg(link.left(200)));
        return;
    }
}

void THelpForm::PopupMenu(const QPoint& viewportPoint)
{
    m_popupMenu1->popup(m_richEdit1->viewport()->mapToGlobal(viewportPoint));
}

bool THelpForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only viewport events are handled here; all others go to the base class.
    if (watched != m_richEdit1->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() != Qt::NoButton)
            break; // a selection being dragged
        const bool overLink = !LinkAt(mouse->position().toPoint()).isEmpty();
        m_richEdit1->viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return true; // the view would set its own pointer
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            PopupMenu(mouse->position().toPoint());
            return true;
        }
        // The press is recorded but passed on, so the view can still start a selection from it.
        m_pressed = mouse->button() == Qt::LeftButton;
        m_pressPoint = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        // A click, not the end of a selection drag.
        if (mouse->button() == Qt::LeftButton && m_pressed &&
            (point - m_pressPoint).manhattanLength() <= QApplication::startDragDistance()) {
            m_pressed = false;
            const QString link = LinkAt(point);
            if (!link.isEmpty()) {
                // Opened once this event is handled: opening may replace the document.
                QMetaObject::invokeMethod(
                    this, [this, link] { OpenLink(link); }, Qt::QueuedConnection);
            }
        }
        // Any release ends the press, including drags and other buttons.
        m_pressed = false;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void THelpForm::closeEvent(QCloseEvent* event)
{
    SaveFormPlacement(AppRegistry(), this);
    QWidget::closeEvent(event);
}

void THelpForm::hideEvent(QHideEvent* event)
{
    // A minimized window's geometry is not saved, so the normal placement stays stored.
    if (!isMinimized())
        SaveFormPlacement(AppRegistry(), this);
    QWidget::hideEvent(event);
}

THelpForm* HelpForm()
{
    return TheHelpForm;
}

bool ShowHelpDocument(const QString& path, const QString& findText)
{
    // A missing path or a directory returns false before any window is created.
    if (!QFileInfo(path).isFile())
        return false;
    if (!TheHelpForm) {
        TheHelpForm = new THelpForm();
        // Top-level without a parent: freed with the application.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, TheHelpForm.data(), &QObject::deleteLater);
    }
    // Loading may run a nested event loop that can delete the window, so this QPointer copy is
    // tested after LoadDocument. A superseded load reports true and still ends here with false if
    // the window is gone.
    QPointer<THelpForm> form = TheHelpForm;
    // A large document keeps the window answering while it is read.
    if (!form->LoadDocument(path) || !form)
        return false;
    // With fromStart set, the search covers the whole document from its beginning, using default
    // find flags.
    const bool found = !findText.isEmpty() && form->FindText(findText, {}, true);
    form->show();
    form->raise();
    form->activateWindow();
    if (found)
        form->View()->ensureCursorVisible(); // laid out now that it is shown
    return true;
}

bool HideHelp()
{
    // Visibility is read before hiding, so the caller learns whether anything was hidden.
    const bool visible = IsHelpVisible();
    if (TheHelpForm)
        TheHelpForm->hide();
    return visible;
}

bool IsHelpVisible()
{
    return TheHelpForm && TheHelpForm->isVisible();
}

} // namespace keyfort
