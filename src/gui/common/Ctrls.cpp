/*
 * Helpers shared by the windows: closing forms on Escape, centring them in the work area,
 * filtering edit text as it is typed, selecting and filling combo boxes, lists and menus, clearing
 * designer default captions, and running file dialogs and progress bars. Menus and list
 * conversions read and write delimited lists through ListCount, ListItem and ListFromItems,
 * passing each item as UTF-8 bytes. The file dialogs share one runner, which turns the
 * "description|patterns" filter form into QFileDialog name filters. The program dialog adds a
 * proxy model that hides non-programs while its own filter is selected. Every function does
 * nothing, or returns empty, when given a null widget.
 */
#include "gui/common/Ctrls.h"

#include "core/common/Utils.h"
#include "core/database/DelimitedList.h"
#include "core/launch/KeyfortUtils.h"
#include "gui/common/FormPlacement.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTextEdit>
#include <algorithm>
#include <functional>

namespace keyfort {

void CloseOnEscape(QWidget* form)
{
    // The named shortcut marks a form already set up, so a second call adds no duplicate.
    if (!form || form->findChild<QShortcut*>(QStringLiteral("CloseOnEscape"), Qt::FindDirectChildrenOnly))
        return;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), form);
    shortcut->setObjectName(QStringLiteral("CloseOnEscape"));
    // Window context makes Escape work while any child of the form has focus.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, form, [form] { form->close(); });
}

namespace {

// The frame the window manager puts around a window, known only once a window
// is shown: taken from a window of this program that already has one.
QSize EstimatedFrameExtra()
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden, minimized, popup and tooltip windows are skipped because their frame says
        // nothing about a normal window's.
        if (!window->isVisible() || window->isMinimized() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip)
            continue;
        const QSize extra = window->frameGeometry().size() - window->size();
        if (extra.width() > 0 || extra.height() > 0)
            return extra;
    }
    // With no framed window to copy from, the frame counts as zero.
    return QSize(0, 0);
}

} // namespace

void CenterInWorkArea(QWidget* form)
{
    if (!form)
        return;
    QScreen* screen = form->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // A hidden form may not have its final size yet, so the layout is settled first; a size set by
    // resize() is kept.
    if (!form->isVisible()) {
        // The size the form will show with: its layout's, unless it was sized on purpose.
        if (QLayout* layout = form->layout())
            layout->activate();
        if (!form->testAttribute(Qt::WA_Resized))
            form->adjustSize();
    }
    const QSize outer = form->size() + (form->isVisible() ? form->frameGeometry().size() - form->size()
                                                          : EstimatedFrameExtra());
    // Example: a work area 1920 wide at left 0 and an outer width of 800 give x = (1920 - 800) / 2
    // = 560. A form wider than the area gives a negative offset, and std::max keeps it at the
    // area's left edge.
    form->move(std::max(area.left(), area.left() + (area.width() - outer.width()) / 2),
               std::max(area.top(), area.top() + (area.height() - outer.height()) / 2));
    // The real frame may still differ: once it is known the form is pulled inside.
    if (form->isWindow())
        KeepInsideWhenFramed(form);
}

bool FilterEditChars(QLineEdit* edit, const QString& allowed, const QString& forbidden, int maxLength)
{
    if (!edit)
        return false;
    const FilteredEdit result =
        FilterEditText(edit->text(), edit->cursorPosition(), {allowed, forbidden, maxLength});
    if (!result.changed)
        return false;
    // setText emits textChanged again, so with AttachEditFilter this runs a second time on the
    // already filtered text.
    edit->setText(result.text);
    edit->setCursorPosition(result.caret);
    QApplication::beep();
    return true;
}

bool FilterEditChars(QComboBox* box, const QString& allowed, const QString& forbidden, int maxLength)
{
    // A combo box without an editable line edit has nothing to filter and returns false.
    return box && FilterEditChars(box->lineEdit(), allowed, forbidden, maxLength);
}

void AttachEditFilter(QLineEdit* edit, const EditCharFilter& filter)
{
    if (!edit)
        return;
    // The filter is captured by value, so the connection keeps its own copy after the caller's is
    // gone.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, filter] {
        FilterEditChars(edit, filter.allowed, filter.forbidden, filter.maxLength);
    });
}

void EnableMenuItems(QMenu* menu, bool enabled)
{
    if (!menu)
        return;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
        action->setEnabled(enabled);
}

void SetCursorDeep(QWidget* control, const QCursor& cursor)
{
    if (!control)
        return;
    control->setCursor(cursor);
    // findChildren searches recursively, so controls nested at any depth get the cursor.
    const QList<QWidget*> children = control->findChildren<QWidget*>();
    for (QWidget* child : children)
        child->setCursor(cursor);
    // Pending events run before returning, so the changed cursor can show even if the caller then
    // blocks the event loop.
    QCoreApplication::processEvents();
}

void SelectComboIndex(QComboBox* box, int index)
{
    if (!box || box->count() == 0)
        return;
    // Example: with 3 items, index 7 selects item 2 and index -1 selects item 0.
    box->setCurrentIndex(std::clamp(index, 0, box->count() - 1));
}

void SelectComboText(QComboBox* box, const QString& text, bool add)
{
    if (!box)
        return;
    // MatchFixedString compares the whole text without regard to letter case.
    int index = box->findText(text, Qt::MatchFixedString);
    if (index < 0 && add && !text.isEmpty()) {
        box->addItem(text);
        // The appended item is the last one, so its index is count - 1.
        index = box->count() - 1;
    }
    SelectComboIndex(box, index);
}

namespace {

// Lists have no case-insensitive whole-text search, so this compares every item in turn and
// returns the first match, or -1.
int FindListText(const QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

void SelectListIndex(QListWidget* list, int index)
{
    if (!list || list->count() == 0)
        return;
    list->setCurrentRow(std::clamp(index, 0, list->count() - 1));
}

void SelectListText(QListWidget* list, const QString& text, bool add)
{
    if (!list)
        return;
    int index = FindListText(list, text);
    if (index < 0 && add && !text.isEmpty()) {
        list->addItem(text);
        index = list->count() - 1;
    }
    SelectListIndex(list, index);
}

QString SelectedListText(const QListWidget* list)
{
    if (!list)
        return {};
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // With several items selected, the first one in selection order is taken.
    return selected.isEmpty() ? QString() : selected.first()->text();
}

bool IsDefaultCaption(const QString& text, const QStringList& kinds)
{
    const QString trimmed = text.trimmed();
    for (const QString& kind : kinds) {
        // The text must be longer than the kind, so "Panel" alone is no default. Example:
        // "Panel12" with kind "Panel" leaves "12", which is all digits, so it is true; "Panel1a"
        // is false.
        if (trimmed.size() > kind.size() && trimmed.startsWith(kind, Qt::CaseInsensitive)) {
            const QStringView number = QStringView(trimmed).mid(kind.size());
            if (std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); }))
                return true;
        }
    }
    return false;
}

void ClearDefaultCaptions(QWidget* form, bool panelsOnly)
{
    if (!form)
        return;
    const QStringList panel{QStringLiteral("Panel")};
    const QStringList memo{QStringLiteral("Memo")};
    const QStringList edit{QStringLiteral("Edit")};
    // A QTextEdit counts as a default when its text starts with any of these three kinds.
    const QStringList rich{QStringLiteral("RichEdit"), QStringLiteral("Rich"), QStringLiteral("Memo")};
    const QList<QWidget*> widgets = form->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Labels are checked in both modes; panelsOnly skips every other widget type.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (IsDefaultCaption(label->text(), panel))
                label->clear();
        } else if (panelsOnly) {
            continue;
        } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
            if (IsDefaultCaption(line->text(), edit))
                line->clear();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            if (IsDefaultCaption(plain->toPlainText(), memo))
                plain->clear();
        } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
            if (IsDefaultCaption(text->toPlainText(), rich))
                text->clear();
        }
    }
}

void PopupMenuAtMouse(QMenu* menu, int offset)
{
    if (menu)
        menu->popup(QCursor::pos() + QPoint(offset, 0));
}

void SetMinimizeBox(bool on, QWidget* form)
{
    if (!form) {
        // With no form given, the first top-level QMainWindow found is used; with none, nothing
        // happens.
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (qobject_cast<QMainWindow*>(w)) {
                form = w;
                break;
            }
        }
    }
    // Nothing changes when the flag already matches, so the window is not hidden and shown again
    // for nothing.
    if (!form || form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint) == on)
        return;
    const bool visible = form->isVisible();
    form->setWindowFlag(Qt::WindowMinimizeButtonHint, on);
    if (visible)
        form->show(); // changing the flags hides a window
}

QString MenuItemText(const QObject* item)
{
    const auto* action = qobject_cast<const QAction*>(item);
    if (!action)
        return {};
    QString text = action->text();
    // Removes every '&', so a doubled "&&" meant to show one '&' is removed too.
    text.remove(QLatin1Char('&'));
    return text;
}

namespace {

// Delimited lists carry texts as UTF-8 bytes: UTF-8 never uses a delimiter candidate inside a
// character, so every item reads back.
QStringList ListTexts(const QString& list)
{
    QStringList out;
    const QByteArray bytes = list.toUtf8();
    const int count = ListCount(bytes);
    for (int i = 0; i < count; ++i)
        out.append(QString::fromUtf8(ListItem(bytes, i)));
    return out;
}

void FillMenu(const QString& list, QMenu* menu, const std::function<void(int)>& handler, bool checkMarks)
{
    if (!menu)
        return;
    menu->clear();
    const QStringList items = ListTexts(list);
    for (int i = 0; i < items.size(); ++i) {
        QString text = items.at(i);
        // Example: "*Bold" becomes a checked item "Bold". The data and handler index stay the
        // item's position in the list, so marked and unmarked items count alike.
        const bool checked = checkMarks && text.startsWith(QLatin1Char('*'));
        if (checked)
            text.remove(0, 1);
        QAction* action = menu->addAction(text);
        action->setData(i);
        if (checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // Each handler is connected with the menu as context, so the connection ends when the menu
        // is destroyed.
        if (handler)
            QObject::connect(action, &QAction::triggered, menu, [handler, i] { handler(i); });
    }
}

} // namespace

void FillMenuFromList(const QString& list, QMenu* parent, const std::function<void(int)>& handler)
{
    FillMenu(list, parent, handler, true);
}

void FillPopupFromList(const QString& list, QMenu* popup, const std::function<void(int)>& handler)
{
    FillMenu(list, popup, handler, false);
}

QString StringsToList(const QStringList& lines, bool keepEmpty)
{
    QByteArrayList items;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        // Lines are trimmed before the blank test and are stored trimmed.
        if (keepEmpty || !trimmed.isEmpty())
            items.append(trimmed.toUtf8());
    }
    return QString::fromUtf8(ListFromItems(items));
}

QStringList ListToStrings(const QString& list, bool keepEmpty)
{
    QStringList lines = ListTexts(list);
    if (!keepEmpty)
        lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    return lines;
}

QStringList FileDialogFilters(const QString& filter)
{
    const QString source = filter.isEmpty() ? QStringLiteral("Any File (*.*)|*.*") : filter;
    const QStringList parts = source.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs, description then patterns; a last description without patterns is
    // dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        // QFileDialog reads the patterns from the parentheses, so they are written anew.
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
        QStringList patterns;
        for (const QString& p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            // "*.*" would miss files without an extension, so it becomes "*".
            patterns.append(pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty())
            patterns.append(QStringLiteral("*"));
        out.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    // A filter string with no complete pair falls back to a single match-all filter.
    if (out.isEmpty())
        out.append(QStringLiteral("Any File (*)"));
    return out;
}

namespace {

// Lets through folders, executable files and shell scripts while the dialog
// shows its "Programs and Scripts" filter; everything the name filter lets
// through otherwise.
class ProgramFilterModel final : public QSortFilterProxyModel
{
public:
    explicit ProgramFilterModel(QFileDialog* dialog) : QSortFilterProxyModel(dialog), m_dialog(dialog)
    {
        // The rows are filtered again whenever the user picks another name filter, so switching to
        // and from the programs filter takes effect at once.
        connect(dialog, &QFileDialog::filterSelected, this, [this] { invalidateFilter(); });
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        // The test is on the whole filter text, so only the programs filter restricts rows.
        if (m_dialog->selectedNameFilter() != QLatin1String(ProgramsFilterName))
            return true;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        // Folders stay visible so the user can still move through the file system.
        return info.isDir() || info.isExecutable() || IsBatchFile(info.fileName());
    }

private:
    QFileDialog* m_dialog;
};

QString RunFileDialog(bool save, const QString& startFile, const QString& startFolder, const QString& title,
                      bool overwritePrompt, const QString& filter,
                      const std::function<void(QFileDialog&)>& setUp = {})
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(save ? QStringLiteral("SaveFileDialog") : QStringLiteral("OpenFileDialog"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Overwrite confirmation is on by default for saves; it is turned off only on request.
    if (save && !overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    dialog.setNameFilters(FileDialogFilters(filter));
    QString folder = startFolder;
    if (folder.isEmpty() && !startFile.isEmpty())
        folder = QFileInfo(startFile).absolutePath();
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    // Only the file name is selected, because the dialog's folder is set on its own above.
    if (!startFile.isEmpty())
        dialog.selectFile(QFileInfo(startFile).fileName());
    // setUp runs last, so it can replace the name filters set here.
    if (setUp)
        setUp(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // The first selected file is returned, made absolute.
    return chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).absoluteFilePath();
}

} // namespace

QString OpenFileDialog(const QString& startFile, const QString& startFolder, const QString& title,
                       const QString& filter)
{
    return RunFileDialog(false, startFile, startFolder, title, false, filter);
}

QString OpenProgramDialog(const QString& startFile, const QString& startFolder, const QString& title,
                          const QString& filter)
{
    return RunFileDialog(false, startFile, startFolder, title, false, filter, [](QFileDialog& dialog) {
        QStringList filters = dialog.nameFilters();
        filters.append(QString::fromLatin1(ProgramsFilterName));
        filters.append(QStringLiteral("All Files (*)"));
        dialog.setNameFilters(filters);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true); // the filter model needs Qt's own
        // The proxy is a child of the dialog on the stack and is destroyed with it.
        dialog.setProxyModel(new ProgramFilterModel(&dialog));
        // Selecting the programs filter by its exact text requires it to match the entry appended
        // above.
        dialog.selectNameFilter(QString::fromLatin1(ProgramsFilterName));
    });
}

QString SaveFileDialog(const QString& startFile, const QString& startFolder, const QString& title,
                       bool overwritePrompt, const QString& filter)
{
    return RunFileDialog(true, startFile, startFolder, title, overwritePrompt, filter);
}

void ProgressInit(QProgressBar* bar, int maximum, int waitBefore, int waitAfter)
{
    if (!bar)
        return;
    Delay(waitBefore);
    bar->setRange(0, maximum);
    bar->setValue(0);
    Delay(waitAfter);
}

void ProgressStep(QProgressBar* bar, int waitBefore, int waitAfter)
{
    if (!bar)
        return;
    Delay(waitBefore);
    // A step never passes the maximum, so extra steps leave a full bar unchanged.
    bar->setValue(std::min(bar->value() + 1, bar->maximum()));
    Delay(waitAfter);
}

void ProgressReset(QProgressBar* bar, int waitBefore, int waitAfter)
{
    if (!bar)
        return;
    Delay(waitBefore);
    bar->setValue(0);
    Delay(waitAfter);
}

} // namespace keyfort
