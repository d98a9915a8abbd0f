#pragma once

#include <QDialog>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace keyfort {

// "Search All": every hit of a text in the help documents of a folder, one row
// per hit with the document's name and the text around the hit. The search runs
// in small steps from the event loop, so the window never freezes and "Stop"
// ends it after the current hit. A click on a row shows the hit in the help window.
class TFindAll final : public QDialog
{
    Q_OBJECT

public:
    // Shows a hit: the document's path, the hit's position and length in it.
    using OpenHit = std::function<void(const QString& path, int position, int length)>;

    TFindAll(QWidget* parent, OpenHit openHit);
    ~TFindAll() override;

    void Start(const QString& folder, const QString& text, QTextDocument::FindFlags flags);
    bool Running() const;
    void StopButtonClick();
    void ListView1Click(QTreeWidgetItem* item);
    QTreeWidget* List() const { return m_listView1; }

Q_SIGNALS:
    void Finished();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void Step();
    void AddHit(const QTextCursor& hit);
    void Finish();

    OpenHit m_openHit;
    QTreeWidget* m_listView1 = nullptr;
    QProgressBar* m_progressBar1 = nullptr;
    QPushButton* m_stopButton = nullptr;
    QTimer* m_stepTimer = nullptr;

    QStringList m_files;
    int m_nextFile = 0;
    QString m_text;
    QTextDocument::FindFlags m_flags;
    std::unique_ptr<QTextDocument> m_document; // the document being searched
    QString m_documentPath;
    QTextCursor m_from;
};

} // namespace keyfort
