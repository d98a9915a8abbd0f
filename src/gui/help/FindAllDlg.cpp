/*
 * Searches every help document of a folder without blocking the window. Start resets the state and
 * starts a zero-interval timer, and each timeout runs Step, which loads the files one at a time
 * into m_document and walks through each one with the cursor m_from. AddHit turns each hit into a
 * row, cutting the hit's line out of its paragraph and storing the document path, position and
 * length on the row for the OpenHit callback. Finish stops the timer, frees the document and emits
 * Finished; it runs at the end of the files, on Stop, and when the window is hidden.
 */
#include "gui/help/FindAllDlg.h"

#include "gui/common/Ctrls.h"
#include "gui/common/FormPlacement.h"
#include "gui/common/LangRes.h"
#include "gui/help/HelpDocuments.h"
#include "platform/AppReg.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace keyfort {

namespace {
// Work done per step before the window handles its events again.
constexpr int StepMs = 15;
// Item data roles on column 0 that carry what ListView1Click passes to the OpenHit callback; they
// start at Qt::UserRole so they stay clear of Qt's own roles.
enum Role
{
    PathRole = Qt::UserRole,
    PositionRole,
    LengthRole
};
} // namespace

TFindAll::TFindAll(QWidget* parent, OpenHit openHit) : QDialog(parent), m_openHit(std::move(openHit))
{
    setObjectName(QStringLiteral("FindAll"));
    setWindowTitle(QStringLiteral("Search All"));
    setModal(false);
    resize(560, 320);

    m_listView1 = new QTreeWidget(this);
    m_listView1->setObjectName(QStringLiteral("ListView1"));
    m_listView1->setRootIsDecorated(false);
    m_listView1->setUniformRowHeights(true);
    m_listView1->setHeaderLabels({QStringLiteral("Help Document"), QStringLiteral("Text")});
    m_listView1->header()->resizeSection(0, 150);
    // A click and activation by keyboard or double click both open the hit.
    connect(m_listView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ListView1Click(item); });
    connect(m_listView1, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { ListView1Click(item); });

    m_progressBar1 = new QProgressBar(this);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_stopButton = new QPushButton(QStringLiteral("Stop"), this);
    m_stopButton->setObjectName(QStringLiteral("StopButton"));
    connect(m_stopButton, &QPushButton::clicked, this, &TFindAll::StopButtonClick);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_progressBar1, 1);
    bottom->addWidget(m_stopButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_listView1, 1);
    layout->addLayout(bottom);

    m_stepTimer = new QTimer(this);
    // With interval 0, Step runs again as soon as the event loop is idle, so the search proceeds
    // between other events; Step itself limits how long each run takes.
    m_stepTimer->setInterval(0);
    connect(m_stepTimer, &QTimer::timeout, this, &TFindAll::Step);

    CloseOnEscape(this);
    RestoreFormPlacement(AppRegistry(), this, true);
    TranslateForm(this);
}

TFindAll::~TFindAll() = default;

void TFindAll::Start(const QString& folder, const QString& text, QTextDocument::FindFlags flags)
{
    m_listView1->clear();
    m_files = HelpDocumentFiles(folder);
    m_nextFile = 0;
    m_text = text;
    m_flags = flags;
    // Drops a document left over from an earlier, unfinished search, so Step begins with the first
    // file of the new list.
    m_document.reset();
    // With no files the range is 0..1 rather than 0..0, so the bar shows a definite state; Step
    // then fills it and finishes on its first run. With three files the bar shows 1, 2 and 3 as
    // each file is opened.
    m_progressBar1->setRange(0, std::max<int>(1, int(m_files.size())));
    m_progressBar1->setValue(0);
    m_stopButton->setEnabled(true);
    m_stepTimer->start();
}

bool TFindAll::Running() const
{
    // The timer is active exactly while a search runs: Start starts it and Finish stops it.
    return m_stepTimer->isActive();
}

void TFindAll::StopButtonClick()
{
    Finish();
}

void TFindAll::Finish()
{
    // Every way the search ends comes through here, so the document is freed in one place.
    m_stepTimer->stop();
    m_document.reset();
    m_stopButton->setEnabled(false);
    Q_EMIT Finished();
}

void TFindAll::Step()
{
    // Works for up to StepMs, but a hit ends the run early; a continue still passes through the
    // deadline check, so a long run of unreadable or hitless files also yields to the event loop.
    const QDeadlineTimer deadline(StepMs);
    do {
        if (!m_document) {
            if (m_nextFile >= m_files.size()) {
                m_progressBar1->setValue(m_progressBar1->maximum());
                Finish();
                return;
            }
            m_documentPath = m_files.at(m_nextFile++);
            // The value counts the files opened so far, this one included.
            m_progressBar1->setValue(m_nextFile);
            m_document = std::make_unique<QTextDocument>();
            // An unreadable file is skipped and adds no row.
            if (!LoadHelpDocument(m_documentPath, *m_document)) {
                m_document.reset();
                continue;
            }
            m_from = QTextCursor(m_document.get());
        }
        const QTextCursor hit = m_document->find(m_text, m_from, m_flags);
        // No more hits in this document; the next pass of the loop opens the next file.
        if (hit.isNull()) {
            m_document.reset();
            continue;
        }
        AddHit(hit);
        // Moving to the selection's end drops the selection, so the next find starts after this
        // hit and doesn't return it again.
        m_from = hit;
        m_from.setPosition(hit.selectionEnd());
        // Each hit is a moment where Stop may end the search.
        break;
    } while (!deadline.hasExpired());
}

void TFindAll::AddHit(const QTextCursor& hit)
{
    const QTextBlock block = m_document->findBlock(hit.selectionStart());
    QString line = block.text();
    // start is the hit's offset within its paragraph. Example: "ab", a line separator, then "cd
    // xy", with the hit "xy" at 6: lineStart is 3, lineEnd is the paragraph's end, so line becomes
    // "cd xy" and start becomes 3.
    int start = hit.selectionStart() - block.position();
    // A line break inside a paragraph ends a line as well.
    const int lineStart = line.lastIndexOf(QChar::LineSeparator, std::max(0, start - 1)) + 1;
    int lineEnd = line.indexOf(QChar::LineSeparator, start);
    if (lineEnd < 0)
        lineEnd = int(line.size());
    line = line.mid(lineStart, lineEnd - lineStart);
    start -= lineStart;
    // A tab becomes a single space, so every offset into line stays valid.
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    const int length = hit.selectionEnd() - hit.selectionStart();
    auto* item = new QTreeWidgetItem(
        m_listView1, {QFileInfo(m_documentPath).completeBaseName(), HitContext(line, start, length)});
    // The stored position is the offset in the whole document, not the line offset used for the
    // row's text.
    item->setData(0, PathRole, m_documentPath);
    item->setData(0, PositionRole, hit.selectionStart());
    item->setData(0, LengthRole, length);
}

void TFindAll::ListView1Click(QTreeWidgetItem* item)
{
    // A null item or an empty callback makes the click do nothing.
    if (!item || !m_openHit)
        return;
    m_openHit(item->data(0, PathRole).toString(), item->data(0, PositionRole).toInt(),
              item->data(0, LengthRole).toInt());
}

void TFindAll::hideEvent(QHideEvent* event)
{
    // Closed (also by Escape) or hidden: the search ends with the window.
    if (Running())
        Finish();
    // The placement is saved on every hide, so the window reopens where it was left.
    SaveFormPlacement(AppRegistry(), this);
    QDialog::hideEvent(event);
}

} // namespace keyfort
