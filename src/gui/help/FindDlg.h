#pragma once

#include <QDialog>
#include <QTextDocument>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTimer;

namespace keyfort {

// "Find": finds text in the shown help document, or asks for a search over
// all help documents. The history of search texts (at most 20, newest first)
// and the last text are kept in the settings section "FindForm".
class TFindForm final : public QDialog
{
    Q_OBJECT

public:
    // Finds the next hit in the current document and selects it; false when none.
    using FindNext = std::function<bool(const QString& text, QTextDocument::FindFlags flags)>;
    struct Request
    {
        QString text;
        QTextDocument::FindFlags flags;
    };

    TFindForm(QWidget* parent, FindNext findNext);

    // Set when the dialog closed to search all help documents.
    std::optional<Request> SearchAllRequest() const { return m_searchAll; }
    QTextDocument::FindFlags Flags() const;

    void FindButtonClick();
    void EnableDisableTimerTimer();

    static constexpr int MaxHistory = 20;
    // The history with text moved to its top, equal entries removed, cut to MaxHistory.
    static QStringList WithNewest(QStringList history, const QString& text);

    void done(int result) override;

private:
    FindNext m_findNext;
    QComboBox* m_comboBox1 = nullptr;
    QCheckBox* m_caseSensitive = nullptr;
    QCheckBox* m_wholeWords = nullptr;
    QRadioButton* m_current = nullptr;
    QRadioButton* m_all = nullptr;
    QPushButton* m_findButton = nullptr;
    QTimer* m_enableDisableTimer = nullptr;
    std::optional<Request> m_searchAll;
};

} // namespace keyfort
