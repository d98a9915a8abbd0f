#pragma once

#include <QDialog>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>

class QPushButton;
class QTextEdit;
class QTimer;

namespace keyfort {

// The program's own message box. Every message to the user goes through it, written in the
// markup of core/common/Markup.h ("<P>" line break, "<T>" tab, "<B>"..."</B>" bold).
//
//   ShowError(0, QStringLiteral("Wrong Password --- Please try again..."));
//   if (ConfirmDefaultNo(0, QStringLiteral("Delete the group <B>Email</B>?"))) ...
//
// The first argument is the owner code: 0 = owned by the active window, with the title
// repeated in bold as the first line; 1 = owned by the active window; 2 = like 1 with the
// close box disabled. Only one box is open at a time; while it is open the rest of the
// program keeps running (timers fire) but takes no input.

enum MsgResult : int
{
    MsgClosed = 0, // close box or window manager close
    MsgOk = 1,
    MsgCancel = 2,
    MsgAbort = 3,
    MsgRetry = 4,
    MsgIgnore = 5,
    MsgYes = 6,
    MsgNo = 7,
};

// Style bits, laid out like the classic message box styles.
namespace MsgStyle {
inline constexpr quint32 ButtonsOk = 0x0;
inline constexpr quint32 ButtonsOkCancel = 0x1;
inline constexpr quint32 ButtonsAbortRetryIgnore = 0x2;
inline constexpr quint32 ButtonsYesNoCancel = 0x3;
inline constexpr quint32 ButtonsYesNo = 0x4;
inline constexpr quint32 ButtonsRetryCancel = 0x5;
inline constexpr quint32 ButtonMask = 0xF;
inline constexpr quint32 IconError = 0x10;
inline constexpr quint32 IconQuestion = 0x20;
inline constexpr quint32 IconWarning = 0x30;
inline constexpr quint32 IconInformation = 0x40;
inline constexpr quint32 IconMask = 0xF0;
inline constexpr quint32 DefaultButton2 = 0x100;
inline constexpr quint32 DefaultButton3 = 0x200;
inline constexpr quint32 DefaultButtonMask = 0xF00;
inline constexpr quint32 RightAlign = 0x80000;
inline constexpr quint32 RightToLeft = 0x100000;
inline constexpr quint32 NoCloseBox = 0x10000000;
} // namespace MsgStyle

// Button captions by index: 0 OK, 1 Cancel, 2 Yes, 3 No, 4 Abort, 5 Retry, 6 Ignore.
// A caller may pass its own list of seven (another language); the letter after "&" is the
// button's accelerator.
inline constexpr char StandardButtonCaptions[] = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
inline constexpr char StandardTitles[] = "|Error|Attention|Confirm|";

// Character sets that read right to left (Hebrew, Arabic).
inline constexpr int HebrewCharset = 177;
inline constexpr int ArabicCharset = 178;

// Layout of the box, in pixels.
namespace MsgLayout {
inline constexpr int BandWidth = 54;   // coloured band on the left, behind the icon
inline constexpr int StripHeight = 36; // button strip at the bottom
inline constexpr int LineWidth = 600;  // a text line wraps every 600 pixels
inline constexpr int ButtonWidth = 70;
inline constexpr int ButtonHeight = 23;
inline constexpr int MinimumWidth = 360;
} // namespace MsgLayout

// Shows a box and returns the result code (MsgResult). Empty title or captions fall back to
// the standard ones; timeoutMs > 0 closes the box with its leftmost button's code.
int ShowMessageBox(int ownerCode, const QString& text, const QString& title, const QString& captions,
                   int charset, quint32 style, int timeoutMs);

// The engine under ShowMessageBox: owner may be null. The title is the window caption only.
int ExecuteMsgBox(QWidget* owner, const QString& text, const QString& title, int timeoutMs, quint32 style,
                  const QString& captions);

void ShowError(int ownerCode, const QString& text, const QString& title = {}, const QString& captions = {},
               int charset = 0);
void ShowAttention(int ownerCode, const QString& text, const QString& title = {},
                   const QString& captions = {}, int charset = 0, int timeoutMs = 0);
// Yes/No with No as the default button; true when Yes was chosen.
bool ConfirmDefaultNo(int ownerCode, const QString& text, const QString& title = {},
                      const QString& captions = {}, int charset = 0);
// Yes/No with Yes as the default button; true when Yes was chosen (also by the time-out).
bool ConfirmDefaultYes(int ownerCode, const QString& text, const QString& title = {},
                       const QString& captions = {}, int charset = 0, int timeoutMs = 0);
// Yes/No/Cancel; returns MsgYes, MsgNo, MsgCancel or MsgClosed.
int AskYesNoCancel(int ownerCode, const QString& text, const QString& title = {},
                   const QString& captions = {}, int charset = 0);

// Font of the boxes opened from now on; pointSize 0 keeps the current size. By default the
// boxes use the application font.
void SetMsgBoxFont(const QString& faceName, int pointSize, int charset);

// Appends text with "<B>"..."</B>" markup to the control, the marked pieces in bold, and puts
// the cursor at the start. Line markup must be expanded first (ExpandMarkupBreaks).
void SetRichTextWithBold(QTextEdit* edit, const QString& text);

// The box window (objectName "QMsgBox"). Exposed for tests, which find the open box through
// Current() and answer it (tests/support/MsgBoxAnswer.h); windows use the functions above.
class MessageBoxDialog final : public QDialog
{
    Q_OBJECT

public:
    MessageBoxDialog(QWidget* owner, const QString& text, const QString& title, quint32 style,
                     const QString& captions, const QFont& font);
    ~MessageBoxDialog() override;

    // The box being shown, or null.
    static MessageBoxDialog* Current();

    QString PlainText() const;
    QTextEdit* TextControl() const { return m_text; }
    // Left to right; each carries its result code in the property "msgResult".
    QList<QPushButton*> Buttons() const { return m_buttons; }
    int ResultCode() const { return m_result; }
    bool HasBoldText() const { return m_hasBold; }

    // Shows the box modally and returns the result code.
    int Run(int timeoutMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Choose(int code);
    void FocusButton(int index);
    int FocusedButton() const;
    bool HandleKey(QKeyEvent* key);
    void LayOut();

    QTextEdit* m_text = nullptr;
    QList<QPushButton*> m_buttons;
    QTimer* m_timer = nullptr;
    quint32 m_style = 0;
    int m_result = MsgClosed;
    bool m_chosen = false;
    bool m_hasBold = false;
    QPointer<QWidget> m_previousActive;
};

} // namespace keyfort
