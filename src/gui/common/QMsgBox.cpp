/*
 * Builds and runs the program's modal message box: a custom dialog with a read-only text control
 * holding bold-marked text, a row of result buttons chosen by the style bits, a coloured icon
 * band, and its own keyboard rules. Callers go through ShowMessageBox or ExecuteMsgBox, which move
 * the work onto the user-interface thread and then to RunMsgBox. RunMsgBox keeps a single box open
 * at a time through the shared CurrentBox pointer, builds the dialog, and runs it. The dialog lays
 * itself out by measuring the text, filters every key press meant for itself or its children, and
 * records the first chosen result. The user-facing helpers (ShowError, ConfirmDefaultNo, ...) only
 * fix the style bits and the default title.
 */
#include "gui/common/QMsgBox.h"

#include "core/common/DebugTrace.h"
#include "core/common/Markup.h"
#include "core/common/Utils.h"
#include "core/database/DelimitedList.h"
#include "gui/common/Ctrls.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

static void InitKeyfortResources()
{
    Q_INIT_RESOURCE(keyfort);
}

namespace keyfort {

namespace {

struct ButtonSpec
{
    int captionIndex;
    int result;
};

// Maps the low four style bits to the buttons, left to right; each gives an index into the caption
// list and the code returned when the button is pressed. Values 6 to 15 give no buttons at all.
QList<ButtonSpec> ButtonSet(quint32 style)
{
    switch (style & MsgStyle::ButtonMask) {
    case 0:
        return {{0, MsgOk}};
    case 1:
        return {{0, MsgOk}, {1, MsgCancel}};
    case 2:
        return {{4, MsgAbort}, {5, MsgRetry}, {6, MsgIgnore}};
    case 3:
        return {{2, MsgYes}, {3, MsgNo}, {1, MsgCancel}};
    case 4:
        return {{2, MsgYes}, {3, MsgNo}};
    case 5:
        return {{5, MsgRetry}, {1, MsgCancel}};
    default:
        return {};
    }
}

// The button's objectName, derived from its result code, so a button can be found by name rather
// than by its translated caption.
const char* ButtonName(int result)
{
    switch (result) {
    case MsgOk:
        return "OKButton";
    case MsgCancel:
        return "CancelButton";
    case MsgAbort:
        return "AbortButton";
    case MsgRetry:
        return "RetryButton";
    case MsgIgnore:
        return "IgnoreButton";
    case MsgYes:
        return "YesButton";
    case MsgNo:
        return "NoButton";
    default:
        return "Button";
    }
}

// Caption lists and title tables are delimited lists, carried as UTF-8 bytes (UTF-8 never
// uses a delimiter candidate inside a character). A missing or empty caption falls back to
// the standard list.
QString CaptionItem(const QString& list, int index, const QString& fallbackList)
{
    const QByteArray fallback = ListItem(fallbackList.toUtf8(), index);
    return QString::fromUtf8(ListItem(list.toUtf8(), index, fallback));
}

// Windows live on the user-interface thread; a box asked for elsewhere is shown there while
// the asking thread waits for the answer.
template <typename F> int OnGuiThread(F show)
{
    // Without an application object there is no event loop to post to, so the box is shown
    // directly on the calling thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return show();
    int result = MsgClosed;
    // The lambda captures by reference; this is sound only because the blocking connection keeps
    // this frame alive until show() has returned on the other thread.
    QMetaObject::invokeMethod(
        app, [&result, &show] { result = show(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Font settings shared by every box opened afterwards; SetMsgBoxFont writes them and
// CurrentMsgBoxFont reads them.
struct FontState
{
    QString face;
    int pointSize = 0;
    int charset = 0;
};

FontState& MsgBoxFont()
{
    static FontState state;
    return state;
}

// Starts from the application font and overrides the family only for a non-blank face, and the
// size only for a positive size; the weight is always forced to normal, so bold comes only from
// the markup.
QFont CurrentMsgBoxFont()
{
    QFont font = QApplication::font();
    const FontState& state = MsgBoxFont();
    if (!state.face.trimmed().isEmpty())
        font.setFamily(state.face.trimmed());
    if (state.pointSize > 0)
        font.setPointSize(state.pointSize);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The box being run, or null; RunMsgBox sets and clears it, and Current() exposes it. As a
// QPointer it also becomes null if the dialog is destroyed another way.
QPointer<MessageBoxDialog>& CurrentBox()
{
    static QPointer<MessageBoxDialog> box;
    return box;
}

QIcon StyleIcon(quint32 style)
{
    // Any value of the icon bits other than the four known ones, including none, falls to the
    // program's own icon.
    QStyle* st = QApplication::style();
    switch (style & MsgStyle::IconMask) {
    case MsgStyle::IconError:
        return st->standardIcon(QStyle::SP_MessageBoxCritical);
    case MsgStyle::IconQuestion:
        return st->standardIcon(QStyle::SP_MessageBoxQuestion);
    case MsgStyle::IconWarning:
        return st->standardIcon(QStyle::SP_MessageBoxWarning);
    case MsgStyle::IconInformation:
        return st->standardIcon(QStyle::SP_MessageBoxInformation);
    default:
        // Registers the compiled-in resources so the ":/icons" path below can be found.
        InitKeyfortResources();
        return QIcon(QStringLiteral(":/icons/keyfort.svg"));
    }
}

// Width of one line as the text control lays it out: tabs advance to the next tab stop.
int LineWidthPx(const QFontMetrics& fm, const QString& line, qreal tabStop)
{
    // Example with a tab stop of 80: a first piece 30 px wide moves x to (floor(30/80)+1)*80 = 80,
    // and the next piece starts there. Without a positive tab stop, tabs add no width.
    qreal x = 0;
    const QStringList pieces = line.split(QLatin1Char('\t'));
    for (int i = 0; i < pieces.size(); ++i) {
        x += fm.horizontalAdvance(pieces.at(i));
        if (i + 1 < pieces.size() && tabStop > 0)
            x = (std::floor(x / tabStop) + 1) * tabStop;
    }
    return int(std::ceil(x));
}

int DocumentHeightAt(const QTextDocument& source, int width)
{
    // Measures a clone so that trying several widths never changes the layout of the document on
    // screen.
    std::unique_ptr<QTextDocument> doc(source.clone());
    doc->setTextWidth(width);
    return int(std::ceil(doc->documentLayout()->documentSize().height()));
}

int DocumentIdealWidthAt(const QTextDocument& source, int width)
{
    std::unique_ptr<QTextDocument> doc(source.clone());
    doc->setTextWidth(width);
    return int(std::ceil(doc->idealWidth()));
}

// The size of the text control: every line counts once per full 600 pixels of its width plus
// once; lines wider than 600 pixels wrap. Bold text is wider than the measure, so with bold
// ranges the control is widened in steps of 10 pixels until the laid-out text fits the height.
QSize MeasureText(const QTextDocument& doc, const QString& plain, bool hasBold, const QFont& font)
{
    const QFontMetrics fm(font);
    int lineHeight = fm.lineSpacing();
    // For this one font family each line is counted one pixel taller than the font reports.
    if (font.family().trimmed().compare(QStringLiteral("MS PGothic"), Qt::CaseInsensitive) == 0)
        lineHeight += 1;
    QStringList lines = (plain.isEmpty() ? QStringLiteral(" ") : plain).split(QLatin1Char('\n'));
    // A text ending in a line break does not count an extra empty line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    int w = 0;
    int h = 0;
    const qreal tabStop = doc.defaultTextOption().tabStopDistance();
    for (const QString& line : std::as_const(lines)) {
        const int cx = LineWidthPx(fm, line, tabStop);
        w = std::max(w, cx + 10);
        h += lineHeight * (cx / MsgLayout::LineWidth + 1);
    }
    w = std::min(w, MsgLayout::LineWidth);
    QSize size(w + 10, h);
    if (hasBold) {
        bool fits = false;
        int largest = 0;
        // Tries the widths w, w+10, ..., w+200 (21 steps); the first width at which the real
        // layout is no taller than the estimated height is used.
        for (int i = 0; i <= 20 && !fits; ++i) {
            const int width = w + 10 * i;
            if (DocumentHeightAt(doc, width) <= h) {
                size.setWidth(width);
                fits = true;
            } else {
                largest = std::max(largest, DocumentIdealWidthAt(doc, width));
            }
        }
        if (!fits)
            size.setWidth(std::max(largest, w) + 10);
    }
    // The estimate above breaks lines at exact pixel counts, the layout at word boundaries,
    // so it can fall short; the text is never cut off.
    size.setHeight(std::max(size.height(), DocumentHeightAt(doc, size.width())));
    return size;
}

// The ranges are relative to the inserted text; offset moves them to where that text starts in the
// document. Italic, underline and strike-out are cleared so that marked text shows only as bold.
void ApplyBold(QTextDocument* doc, const QList<BoldRange>& ranges, int offset)
{
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontItalic(false);
    bold.setFontUnderline(false);
    bold.setFontStrikeOut(false);
    for (const BoldRange& range : ranges) {
        QTextCursor cursor(doc);
        cursor.setPosition(offset + range.start);
        cursor.setPosition(offset + range.end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(bold);
    }
}

} // namespace

// --- MessageBoxDialog ------------------------------------------------------------------------------

MessageBoxDialog::MessageBoxDialog(QWidget* owner, const QString& text, const QString& title, quint32 style,
                                   const QString& captions, const QFont& font)
    : QDialog(owner), m_style(style)
{
    setObjectName(QStringLiteral("QMsgBox"));
    // A dialog with a title bar that stays on top; the close button is added only when the style
    // does not forbid it.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint;
    if (!(style & MsgStyle::NoCloseBox))
        flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);
    setWindowTitle(title);
    setFont(font);
    setAutoFillBackground(false);

    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("MsgText"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    // The text control never takes focus, so keyboard focus stays on a button and the arrow, Tab
    // and Enter rules act on buttons.
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    m_text->setFont(font);
    m_text->document()->setDefaultFont(font);
    m_text->document()->setDocumentMargin(0);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setAutoFillBackground(false);
    QTextOption option = m_text->document()->defaultTextOption();
    if (style & MsgStyle::RightAlign)
        option.setAlignment(Qt::AlignRight);
    if (style & MsgStyle::RightToLeft)
        option.setTextDirection(Qt::RightToLeft);
    m_text->document()->setDefaultTextOption(option);

    // The markup is turned into plain text plus bold ranges; m_hasBold tells MeasureText whether
    // widening trials are needed.
    const MarkupText markup = ParseBoldMarkup(text);
    m_hasBold = !markup.bold.isEmpty();
    m_text->setPlainText(markup.plain);
    ApplyBold(m_text->document(), markup.bold, 0);
    m_text->moveCursor(QTextCursor::Start);

    const QList<ButtonSpec> specs = ButtonSet(style);
    for (const ButtonSpec& spec : specs) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(ButtonName(spec.result)));
        button->setText(
            CaptionItem(captions, spec.captionIndex, QString::fromLatin1(StandardButtonCaptions)));
        // The box's own keyboard rules pick buttons by accelerator; no mnemonic shortcuts.
        button->setShortcut(QKeySequence());
        button->setAutoDefault(false);
        button->setFont(font);
        // Each button carries its result code; the time-out reads it back from the leftmost
        // button, and tests use it to find a button to press.
        button->setProperty("msgResult", spec.result);
        const int code = spec.result;
        connect(button, &QPushButton::clicked, this, [this, code] { Choose(code); });
        m_buttons.append(button);
    }

    // Runs after every button exists, because LayOut places the buttons as well as the text.
    LayOut();

    if (!m_buttons.isEmpty()) {
        // Bits 8 to 11 select the default button, wrapped by the button count. Example: 0x124
        // gives 1, so with Yes and No, No is the default.
        const int index = int(((style & MsgStyle::DefaultButtonMask) >> 8) % m_buttons.size());
        FocusButton(index);
    }
}

MessageBoxDialog::~MessageBoxDialog() = default;

MessageBoxDialog* MessageBoxDialog::Current()
{
    return CurrentBox().data();
}

QString MessageBoxDialog::PlainText() const
{
    return m_text->toPlainText();
}

void MessageBoxDialog::LayOut()
{
    const QSize textSize = MeasureText(*m_text->document(), m_text->toPlainText(), m_hasBold, font());
    const int w = textSize.width();
    int h = textSize.height();
    // Adds room for the icon band and margins, with more room for narrow text, and never goes
    // below 360 px. Example: w=300 gives max(418, 360) = 418.
    int cw = std::max(w + (w < 200 ? 182 : 118), MsgLayout::MinimumWidth);
    // Continuing: h=39 gives 39 + 36 + 64 = 139.
    int ch = h + MsgLayout::StripHeight + (h < 39 ? 90 : 64);

    // A huge text keeps the box inside the screen; the text then scrolls.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const int maxHeight = std::max(200, area.height() - 80);
        const int maxWidth = std::max(MsgLayout::MinimumWidth, area.width() - 40);
        ch = std::min(ch, maxHeight);
        cw = std::min(cw, maxWidth);
        // Shrinks the text height together with the box, so the text is centred in the space that
        // is left and scrolls.
        h = std::min(h, ch - MsgLayout::StripHeight - 40);
    }
    setFixedSize(cw, ch);

    const int textWidth = std::min(w, cw - MsgLayout::BandWidth - 10);
    // Centres the text in the area right of the band. Example: cw=418, textWidth=300 gives x = 54
    // + (418-300-54)/2 = 86; with ch=139 and h=39, y = (139-39-36)/2 = 32.
    const int x = MsgLayout::BandWidth + (cw - textWidth - MsgLayout::BandWidth) / 2;
    const int y = std::max(0, (ch - h - MsgLayout::StripHeight) / 2);
    m_text->setGeometry(x, y, textWidth, ch - y - 39);

    const int top = ch - 29;
    // Right-aligns the row of buttons, 70 px each, with the last one ending 10 px from the right
    // edge. Example: two buttons in 418 px start at 268 and 338.
    int left = cw - 80 - MsgLayout::ButtonWidth * int(m_buttons.size() - 1);
    for (QPushButton* button : std::as_const(m_buttons)) {
        button->setGeometry(left, top, MsgLayout::ButtonWidth, MsgLayout::ButtonHeight);
        left += MsgLayout::ButtonWidth;
    }
    CenterInWorkArea(this);
}

int MessageBoxDialog::Run(int timeoutMs)
{
    setWindowModality(Qt::ApplicationModal);
    // Remembered so that focus can go back to this window after the modal loop ends.
    m_previousActive = QApplication::activeWindow();
    m_result = MsgClosed;
    // Example: ConfirmDefaultYes with a time-out returns Yes, because Yes is the leftmost button,
    // whatever the default button is.
    if (timeoutMs > 0) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] {
            Choose(m_buttons.isEmpty() ? MsgClosed : m_buttons.first()->property("msgResult").toInt());
        });
        m_timer->start(timeoutMs);
    }
    // An application-wide filter sees key events addressed to the buttons and the text control
    // before they receive them; eventFilter narrows this to widgets inside the box.
    qApp->installEventFilter(this);
    exec();
    qApp->removeEventFilter(this);
    if (m_timer)
        m_timer->stop();
    if (m_previousActive && m_previousActive != this) {
        m_previousActive->activateWindow();
        m_previousActive->setFocus();
    }
    return m_result;
}

void MessageBoxDialog::Choose(int code)
{
    // Only the first choice counts, so a time-out that fires after a click (or a click after the
    // time-out) cannot change the result.
    if (m_chosen)
        return;
    m_chosen = true;
    m_result = code;
    if (m_timer)
        m_timer->stop();
    done(code);
}

void MessageBoxDialog::FocusButton(int index)
{
    if (m_buttons.isEmpty())
        return;
    const int n = int(m_buttons.size());
    // Wraps the index in both directions. Example: -1 with three buttons gives ((-1%3)+3)%3 = 2,
    // the last button.
    index = ((index % n) + n) % n;
    for (int i = 0; i < n; ++i)
        m_buttons.at(i)->setDefault(i == index);
    m_buttons.at(index)->setFocus(Qt::TabFocusReason);
}

int MessageBoxDialog::FocusedButton() const
{
    // The focused button comes first; failing that, the default button; -1 when neither can be
    // found.
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons.at(i) == focusWidget())
            return i;
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons.at(i)->isDefault())
            return i;
    return -1;
}

// The keyboard rules: Alt+character picks the leftmost button with that accelerator, a
// plain letter the rightmost; arrows and Tab move between buttons; Enter presses the focused
// one; Escape does nothing.
bool MessageBoxDialog::HandleKey(QKeyEvent* key)
{
    const int k = key->key();
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    // Escape is swallowed, so only a button, the close box or the time-out can end the box.
    if (k == Qt::Key_Escape)
        return true;
    if (m_buttons.isEmpty())
        return false;
    const int n = int(m_buttons.size());
    const int focused = FocusedButton();

    if (mods & Qt::AltModifier) {
        const QString typed = key->text();
        // Uses the typed character, else the key code. Letter keys always use the key code, which
        // is upper case, because Alt may change the typed text.
        QChar c = !typed.isEmpty() ? typed.at(0) : k <= 0xFFFF ? QChar(k) : QChar();
        if (k >= Qt::Key_A && k <= Qt::Key_Z)
            c = QChar(k);
        if (c.isNull()) // Alt itself, or a key without a character
            return false;
        for (int i = 0; i < n; ++i) {
            const QString caption = m_buttons.at(i)->text();
            // Compares the caption's second character, which for the standard captions is the
            // letter after the leading "&". Example: Alt+Y matches "&Yes".
            if (caption.size() >= 2 && (caption.at(1) == c || caption.at(1) == c.toUpper())) {
                m_buttons.at(i)->click();
                return true;
            }
        }
        // An unmatched Alt key is not consumed and goes on to its target.
        return false;
    }
    switch (k) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        FocusButton(focused < 0 ? 0 : focused - 1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Tab:
        FocusButton(focused < 0 ? 0 : focused + 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focused >= 0) {
            m_buttons.at(focused)->click();
            return true;
        }
        return false;
    default:
        break;
    }
    // A plain letter, or one with Shift, is matched against the character after the first "&", or
    // against the first character when there is no "&". The search runs right to left, so the
    // rightmost match wins.
    if (k >= Qt::Key_A && k <= Qt::Key_Z && !(mods & (Qt::ControlModifier | Qt::MetaModifier))) {
        const QChar letter = QChar(k);
        for (int i = n - 1; i >= 0; --i) {
            const QString caption = m_buttons.at(i)->text();
            const qsizetype amp = caption.indexOf(QLatin1Char('&'));
            const qsizetype pos = amp < 0 ? 0 : amp + 1;
            if (pos < caption.size() && caption.at(pos).toUpper() == letter) {
                m_buttons.at(i)->click();
                return true;
            }
        }
    }
    return false;
}

bool MessageBoxDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Key events for other windows pass through unchanged.
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return QDialog::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Every key goes to the box as a key press: no shortcut of another window fires.
        event->accept();
        return true;
    }
    return HandleKey(static_cast<QKeyEvent*>(event));
}

void MessageBoxDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would close on Escape and press the default button on Enter; the box's own
    // rules (HandleKey) decide instead.
    event->accept();
}

void MessageBoxDialog::closeEvent(QCloseEvent* event)
{
    // With the close box disabled, closing before a choice is refused; once a button or the
    // time-out has chosen, the close goes ahead.
    if (!m_chosen && (m_style & MsgStyle::NoCloseBox)) {
        event->ignore();
        return;
    }
    // A close without an earlier choice yields MsgClosed and stops the time-out, so it cannot fire
    // later.
    if (!m_chosen) {
        m_chosen = true;
        m_result = MsgClosed;
        if (m_timer)
            m_timer->stop();
    }
    QDialog::closeEvent(event);
}

void MessageBoxDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    const int cw = width();
    const int ch = height();
    painter.fillRect(rect(), pal.color(QPalette::Window));
    painter.setPen(pal.color(QPalette::Dark));
    // The two separator lines sit just above the 35 px button strip, and the blue band fills the
    // left 54 px above them.
    painter.drawLine(0, ch - 37, cw, ch - 37);
    painter.setPen(Qt::white);
    painter.drawLine(0, ch - 36, cw, ch - 36);
    painter.fillRect(QRect(0, ch - 35, cw, 35), pal.color(QPalette::Button));
    painter.fillRect(QRect(0, 0, MsgLayout::BandWidth, ch - 37), QColor(0, 78, 152));
    StyleIcon(m_style).paint(&painter, QRect(11, 20, 32, 32));
}

// --- functions -----------------------------------------------------------------------------

namespace {

int RunMsgBox(QWidget* owner, const QString& text, const QString& title, int timeoutMs, quint32 style,
              const QString& captions)
{
    if (CurrentBox()) {
        // One box at a time: a second box (say from a timer while one is open) is not shown
        // and answers as if closed.
        TraceLine("QMsgBox: a second message box was refused while one is open");
        return MsgClosed;
    }
    QPointer<MessageBoxDialog> box =
        new MessageBoxDialog(owner, text, title, style, captions, CurrentMsgBoxFont());
    // The box is deleted explicitly below, after its result has been read, rather than when it
    // closes.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    CurrentBox() = box;
    const int result = box->Run(timeoutMs);
    // Cleared before deleting, so a box requested during the deletion is not refused.
    CurrentBox() = nullptr;
    delete box.data();
    return result;
}

int ShowOnGuiThread(int ownerCode, const QString& text, const QString& title, const QString& captions,
                    int charset, quint32 style, int timeoutMs)
{
    // Hebrew and Arabic character sets force right-aligned, right-to-left text.
    if (charset == HebrewCharset || charset == ArabicCharset)
        style |= MsgStyle::RightAlign | MsgStyle::RightToLeft;
    QString caption = title;
    if (caption.isEmpty()) {
        const quint32 icon = style & MsgStyle::IconMask;
        // A missing title follows the icon: Error for the error icon, Confirm for the question
        // icon, Attention otherwise.
        const int index = icon == MsgStyle::IconError ? 0 : icon == MsgStyle::IconQuestion ? 2 : 1;
        caption = CaptionItem({}, index, QString::fromLatin1(StandardTitles));
    }
    QString body = text;
    if (ownerCode == 0) {
        QString t = caption;
        // A title found in the standard title list is shown in upper case in the body.
        if (QString::fromLatin1(StandardTitles).contains(t, Qt::CaseSensitive))
            t = t.toUpper();
        body = QStringLiteral("<<b>") + t + QStringLiteral("</b><P><P>") + text + QStringLiteral("<P>");
    }
    if (ownerCode == 2)
        style |= MsgStyle::NoCloseBox;
    const QPointer<QWidget> previous = QApplication::activeWindow();
    const int result = RunMsgBox(previous, body, caption, timeoutMs, style, captions);
    Delay(100, 10);
    // The caller goes on in the window that was active, so that window has its focus back
    // first; a busy window manager may take a moment to hand it over.
    for (int waited = 0;
         waited < 1000 && previous && previous->isVisible() && QApplication::activeWindow() != previous;
         waited += 10)
        Delay(10, 10);
    return result;
}

} // namespace

int ExecuteMsgBox(QWidget* owner, const QString& text, const QString& title, int timeoutMs, quint32 style,
                  const QString& captions)
{
    return OnGuiThread([&] { return RunMsgBox(owner, text, title, timeoutMs, style, captions); });
}

int ShowMessageBox(int ownerCode, const QString& text, const QString& title, const QString& captions,
                   int charset, quint32 style, int timeoutMs)
{
    return OnGuiThread(
        [&] { return ShowOnGuiThread(ownerCode, text, title, captions, charset, style, timeoutMs); });
}

namespace {

QString TitleOr(const QString& title, int index)
{
    return title.isEmpty() ? CaptionItem({}, index, QString::fromLatin1(StandardTitles)) : title;
}

} // namespace

void ShowError(int ownerCode, const QString& text, const QString& title, const QString& captions, int charset)
{
    // 0x10 is the error icon with a single OK button.
    ShowMessageBox(ownerCode, text, TitleOr(title, 0), captions, charset, 0x10, 0);
}

void ShowAttention(int ownerCode, const QString& text, const QString& title, const QString& captions,
                   int charset, int timeoutMs)
{
    // 0x30 is the warning icon with OK; a time-out answers OK.
    ShowMessageBox(ownerCode, text, TitleOr(title, 1), captions, charset, 0x30, timeoutMs);
}

bool ConfirmDefaultNo(int ownerCode, const QString& text, const QString& title, const QString& captions,
                      int charset)
{
    // 0x124 is the question icon, Yes/No, with the second button (No) as default; any other
    // result, including a close, counts as not Yes.
    return ShowMessageBox(ownerCode, text, TitleOr(title, 2), captions, charset, 0x124, 0) == MsgYes;
}

bool ConfirmDefaultYes(int ownerCode, const QString& text, const QString& title, const QString& captions,
                       int charset, int timeoutMs)
{
    // 0x24 is the question icon with Yes/No and Yes as the default.
    return ShowMessageBox(ownerCode, text, TitleOr(title, 2), captions, charset, 0x24, timeoutMs) == MsgYes;
}

int AskYesNoCancel(int ownerCode, const QString& text, const QString& title, const QString& captions,
                   int charset)
{
    // 0x23 is the question icon with Yes/No/Cancel and Yes as the default.
    return ShowMessageBox(ownerCode, text, TitleOr(title, 2), captions, charset, 0x23, 0);
}

void SetMsgBoxFont(const QString& faceName, int pointSize, int charset)
{
    FontState& state = MsgBoxFont();
    state.face = faceName;
    // A size of zero or less keeps the size that was set before, while the face is always
    // replaced.
    if (pointSize > 0)
        state.pointSize = pointSize;
    state.charset = charset;
}

void SetRichTextWithBold(QTextEdit* edit, const QString& text)
{
    if (!edit)
        return;
    // The box holds one character per line break: a CR LF pair would shift every
    // bold range after it by one.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const MarkupText pieces = SplitRichTextBold(lines);
    QTextDocument* doc = edit->document();
    QTextCursor cursor(doc);
    // Appends after any existing content; start makes the bold ranges relative to the appended
    // text.
    cursor.movePosition(QTextCursor::End);
    const int start = cursor.position();
    // Inherits the character format at the end of the document but resets the weight, so the
    // appended text does not continue an earlier bold run.
    QTextCharFormat plain = cursor.charFormat();
    plain.setFontWeight(QFont::Normal);
    cursor.insertText(pieces.plain, plain);
    ApplyBold(doc, pieces.bold, start);
    QTextCursor home(doc);
    home.movePosition(QTextCursor::Start);
    edit->setTextCursor(home);
}

} // namespace keyfort
