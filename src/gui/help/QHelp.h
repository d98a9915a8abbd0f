#pragma once

#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <memory>

class QMenu;
class QPrinter;
class QTextEdit;

namespace keyfort {

class TFindAll;

// The help viewer ("Help"): one help document, read-only, in a non-modal
// window that stays on top. Its context menu prints the document and finds text
// in it or in every help document. Links (HYPERLINK fields, or text in pure
// blue and underlined) open web addresses and other help documents only.
class THelpForm final : public QWidget
{
    Q_OBJECT

public:
    explicit THelpForm(QWidget* parent = nullptr);
    ~THelpForm() override;

    // Shows the file's document; false (the view kept) when it cannot be read.
    // A large document is read without freezing the window: events are
    // processed meanwhile, and a document asked for in that time wins.
    bool LoadDocument(const QString& path);
    // From this size on, documents are read on a worker thread.
    static constexpr qint64 LargeDocumentBytes = 512 * 1024;
    QString DocumentPath() const { return m_path; }
    QTextEdit* View() const { return m_richEdit1; }

    // Selects the first hit of text at or after the end of the selection (from
    // the start when fromStart) and scrolls it into view; false when none.
    bool FindText(const QString& text, QTextDocument::FindFlags flags, bool fromStart = false);
    // Selects a range of the document and scrolls it into view.
    void SelectRange(int position, int length);

    // Prints the document on a set-up printer: three quarters of an inch (at
    // least 200 dots) of margin on every side, job title "Corvix Help". Returns
    // the number of pages.
    int PrintTo(QPrinter& printer);
    void Print1Click();
    void Find1Click();
    // Runs the search over every document of the help folder.
    void SearchAll(const QString& text, QTextDocument::FindFlags flags);
    TFindAll* SearchAllWindow() const;

    // The link under a point of the view's viewport: a field's address or the
    // text of a blue underlined run; empty when the point is on no link.
    QString LinkAt(const QPoint& viewportPoint) const;
    // Opens what a link names when it is a web address or a help document;
    // anything else is refused with a message.
    void OpenLink(const QString& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void PopupMenu(const QPoint& viewportPoint);
    // The file's document; null when it cannot be read, or when a newer load
    // took over while it was read (superseded; the window may be gone then).
    std::unique_ptr<QTextDocument> ReadDocument(const QString& path, bool& superseded);

    QTextEdit* m_richEdit1 = nullptr;
    QMenu* m_popupMenu1 = nullptr;
    QPointer<TFindAll> m_findAll;
    QString m_path;
    QPoint m_pressPoint;
    bool m_pressed = false;
    int m_loadGeneration = 0;
};

// The process-wide help window, created by the first ShowHelpDocument.
THelpForm* HelpForm();
// Opens the help window (placement kept, on top) with the document at path when
// the file exists, selects the first line holding findText (when given) and
// shows the window; returns whether the file existed. A missing file shows nothing.
bool ShowHelpDocument(const QString& path, const QString& findText = QString());
// Hides the help window; returns whether it was visible.
bool HideHelp();
bool IsHelpVisible();

} // namespace keyfort
