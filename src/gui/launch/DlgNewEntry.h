#pragma once

#include "core/database/EntryRecord.h"
#include "gui/common/EntryEditorMode.h"
#include "platform/BrowserInfo.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;

namespace keyfort {

class TNewEntryForm;

// What the entry editor needs from the window that opens it: the store into the
// open database and the few services of the main window. Optional services have
// empty defaults so that the launcher, the input monitor and the help viewer can
// plug in later without changing the editor.
class EntryEditorHost
{
public:
    virtual ~EntryEditorHost() = default;

    // The owner of the editor (the main window).
    virtual QWidget* HostWindow() = 0;
    // Stores the entry in the group; an entry stored before under rememberedName
    // (non-empty) is replaced. Raises KeyfortError (the message is shown to the
    // user) and then leaves the database as it was.
    virtual void StoreEditedEntry(const QByteArray& group, const QByteArray& rememberedName,
                                  const Entry& entry) = 0;
    // True when an entry of that name (ignoring case) is in the group.
    virtual bool EntryExists(const QByteArray& group, const QByteArray& name) = 0;
    // After a store refused because another program changed the file: reads the
    // database again and stores the entry into it. False when the reload did not
    // happen (the database stays as it was); KeyfortError when the store fails.
    virtual bool ReloadAndStore(const QByteArray& /*group*/, const QByteArray& /*rememberedName*/,
                                const Entry& /*entry*/)
    {
        return false;
    }
    // Stores the entry into another database file that the user chooses (asked
    // in front of owner): an existing one opened with its password, or a new one.
    // False when cancelled; KeyfortError when the store fails.
    virtual bool StoreElsewhere(QWidget* /*owner*/, const QByteArray& /*group*/, const Entry& /*entry*/)
    {
        return false;
    }
    // The user proved to know the master password (asked in front of owner).
    virtual bool ConfirmMasterPassword(QWidget* owner) = 0;

    // The editor now open, none once it has closed.
    virtual void EditorShown(TNewEntryForm* /*editor*/) {}
    virtual void StopMinimizeTimer() {}
    virtual void RestartMinimizeTimer() {}
    // The main window keeps out of the editor's way while it is open.
    virtual void SetHostOnTop(bool) {}
    // Input monitor: the editor takes the reports while it is open (keyboard too
    // when learning), and gives them back when it closes.
    virtual void InstallEditorHooks(QWidget* /*editor*/, bool /*keyboard*/) {}
    virtual void RemoveHooks() {}
    // The help viewer (learn mode): shows the help document at this path.
    virtual void ShowHelp(const QString& /*document*/) {}
    virtual bool HelpVisible() const { return false; }
    virtual void HideHelp() {}
    // Reads the page the browser shows (learning, "Get URL"); called on a worker
    // thread, returns within about a second. By default through the desktop's
    // accessibility bus, announcing assistive technology there for the time.
    virtual BrowserReading ReadBrowserWindow();
    // The editor closes: the announcement made for reading goes back.
    virtual void EndBrowserReading();
    // The process of the window that has the keyboard focus (0 when none):
    // learning records keys only while it is the browser whose page was read.
    virtual qint64 FocusedProcess();
};

class EntryLearner;

// A value cell of one row: knows its row, reports focus, keys and clicks.
class TEd final : public QLineEdit
{
    Q_OBJECT

public:
    TEd(TNewEntryForm* editor, int row, QWidget* parent);
    int Row() const { return m_row; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TNewEntryForm* m_editor;
    int m_row;
};

// The entry editor: name, address, browser and fifteen credential rows with
// their attributes. Opened by ShowEntryEditor, modeless and in front, while the
// opening command waits for it to close.
class TNewEntryForm final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int RowCount = 15;

    TNewEntryForm(EntryEditorHost& host, const QByteArray& group, EntryEditorMode mode);
    ~TNewEntryForm() override;

    EntryEditorMode EditorMode() const { return m_mode; }
    QByteArray Group() const { return m_group; }
    // The stored name of the entry loaded or stored last (empty for a new one).
    QByteArray EntryKey() const { return m_rememberedKey; }

    // Loads another entry, unless its name or its address equals the one loaded or
    // stored last. Unsaved changes are offered for saving first; false when the user
    // keeps editing the entry shown (or its store failed).
    bool LoadEntryIntoEditor(const QByteArray& group, const Entry& entry);

    // What the boxes and rows show, as an entry (the name as typed).
    Entry EditedEntry() const;
    QString AddressText() const;
    QString BrowserText() const;
    QString EntryNameText() const;
    void SetAddressText(const QString& address);
    void SetEntryNameText(const QString& name);
    // Remembers the name and address boxes (or everything) as stored.
    void RememberBoxes();
    void RememberCurrent();

    bool IsEntryChanged() const;
    // Stores the entry; false when nothing was stored (no name, or the store
    // failed: the user was told why and everything typed stays).
    bool ApplyEntry();
    // The store was refused (another program changed the file): offers to
    // reload and store, or to store elsewhere; the typed entry stays either way.
    // True when the entry was stored somewhere.
    bool StoreAfterRefusal(const QString& reason, const QByteArray& remembered, const Entry& entry);

    // Rows: values and attribute letters ("D", "P", "N").
    QString RowValue(int row) const;
    void SetRowValue(int row, const QString& value);
    QString RowAttribute(int row) const;
    void SetRowAttribute(int row, const QString& letter);
    bool RowMarked(int row) const;
    int CurrentRow() const { return m_currentRow; }
    int AnchorRow() const { return m_anchorRow; }
    TEd* ValueCell(int row) const { return m_rows[row].value; }
    QLabel* NumberCell(int row) const { return m_rows[row].number; }
    QMenu* RowMenu() const { return m_vlePopupMenu; }
    QMenu* AttributeMenu() const { return m_vlePopupMenu2; }

    // Row events of the value, number and icon cells.
    void EditEnter(int row);
    void EditMouseDown(int row, Qt::KeyboardModifiers modifiers);
    bool EditKeyDown(int row, QKeyEvent* event);
    void SelectRow(int row);
    void FocusRow(int row);

    // Learning from the browser (the input monitor's reports while another
    // program is in front).
    EntryLearner& Learner() const { return *m_learner; }
    void LearnClick();
    // The main window's part that the editor works with.
    EntryEditorHost& Host() { return m_host; }
    void LearnKey(char32_t ch);
    // Ctrl+V or Shift+Insert in the page: the text the page received.
    void LearnPaste(const QString& text);
    void ResetButtonClick();
    // The line that says why the browser's address cannot be read.
    QString BrowserProblemText() const;

    void UpBitBtnClick();
    void DownBitBtnClick();
    void ApplyButtonClick() { ApplyEntry(); }
    void GetExeButtonClick();
    void GetUrlButtonClick();
    void HelpBitBtnClick();
    void AttributeClick(int tag);
    void MacroClick(const QObject* item);
    void GeneratePassword1Click();
    void EllipsisButton1Click();

    // Runs the editor until it has closed (the loop of ShowEntryEditor).
    void RunUntilClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row
    {
        QLabel* number = nullptr;
        QLabel* icon = nullptr;
        TEd* value = nullptr;
        QString letter;
    };

    void CreateComponents();
    void PlaceNextToHost();
    void ApplyModeLayout();
    void SwapRows(int i, int j);
    void ShowBrowserProblem(const QString& problem);
    void FitBrowserProblem();
    void PaintMarks();
    void PlaceEllipsis();
    void CheckAttributeItems();
    void EnableDisableTimerTimer();
    void KeepInFront();
    void FormClose();
    // The close question: true when the editor may drop what it shows.
    bool AskToSaveChanges();

    EntryEditorHost& m_host;
    QByteArray m_group;
    const EntryEditorMode m_mode;

    std::array<Row, RowCount> m_rows{};
    int m_currentRow = 0;
    int m_anchorRow = 0;
    bool m_shiftClick = false;
    bool m_eventModifiers = false;
    bool m_moving = false;
    bool m_timerRunning = false;
    bool m_closed = false;
    QElapsedTimer m_lastSwap;
    QElapsedTimer m_lastFrontCheck;

    // The state last loaded or stored; a lone NUL matches nothing typed.
    QString m_rememberedName = QString(QChar(0));
    QString m_rememberedUrl = QString(QChar(0));
    // The rows and browser as loaded or stored last (none yet: everything typed is a change).
    std::optional<Entry> m_rememberedEntry;
    // The stored name of the entry last loaded or stored (its bytes as in the file).
    QByteArray m_rememberedKey;

    QLineEdit* m_edit1 = nullptr;
    QLineEdit* m_edit2 = nullptr;
    QComboBox* m_cb1 = nullptr;
    QWidget* m_vlePanel = nullptr;
    QWidget* m_panel1 = nullptr;
    QPushButton* m_getUrlButton = nullptr;
    QPushButton* m_getExeButton = nullptr;
    QPushButton* m_upBitBtn = nullptr;
    QPushButton* m_downBitBtn = nullptr;
    QPushButton* m_helpBitBtn = nullptr;
    QPushButton* m_resetButton = nullptr;
    QLabel* m_image1 = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QToolButton* m_ellipsisButton1 = nullptr;
    QMenu* m_vlePopupMenu = nullptr;
    QMenu* m_vlePopupMenu2 = nullptr;
    // Regular, Password and Note of both attribute menus; the data is the tag.
    QList<QAction*> m_attributeItems;
    QTimer* m_enableDisableTimer = nullptr;
    QTimer* m_frontTimer = nullptr;
    QLabel* m_browserProblem = nullptr;
    EntryLearner* m_learner = nullptr;
};

// Opens the editor on an entry of the group and returns when it has closed. The
// host is told which editor is open. New and learned entries pass
// NewEntryTemplate().
void ShowEntryEditor(EntryEditorHost& host, const QByteArray& group, const Entry& entry,
                     EntryEditorMode mode);

} // namespace keyfort
