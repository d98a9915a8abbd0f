/*
 * Supplies translated texts and fonts for forms from two sources: a language file chosen by the
 * stored language name, and an English table built into the program's resources.
 * LoadedLanguageFile reads the file again only when its path, time or size changes, and hands out
 * copies. TranslateForm walks every child of a form and looks each one up by object name in the
 * section named after the form. It then applies the file's font. Values are delimited lists whose
 * items map onto columns, combo entries or radio buttons.
 */
#include "gui/common/LangRes.h"

#include "core/common/IniText.h"
#include "core/common/Utils.h"
#include "gui/common/QMsgBox.h"
#include "platform/AppReg.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

// Q_INIT_RESOURCE must be used outside any namespace, so the call sits in this file-level
// function.
static void InitLanguageResource()
{
    Q_INIT_RESOURCE(lang); // the table lives in a static library
}

namespace keyfort {
namespace {

const QString LanguageFileName = QStringLiteral("Corvix.language.ini");

const IniText& BuiltInTable()
{
    // Built once, on first use; a function-local static makes that initialisation thread-safe.
    static const IniText table = [] {
        InitLanguageResource();
        return IniText(ResourceText(QStringLiteral("ENGLISH"), QStringLiteral("TEXT")));
    }();
    return table;
}

// The language file, read again only when it changed.
struct LanguageFile
{
    QMutex mutex;
    QString path;
    QDateTime modified;
    qint64 size = -1;
    IniText ini;
};

// Returns a copy made under the mutex, so callers read it without holding the lock. A missing file
// clears the cached path, so a file that appears later is loaded on the next call.
IniText LoadedLanguageFile()
{
    static LanguageFile cache;
    const QString path = LanguageFilePath();
    const QFileInfo info(path);
    QMutexLocker locker(&cache.mutex);
    if (!info.isFile()) {
        cache.path.clear();
        cache.ini = IniText();
        return cache.ini;
    }
    // Comparing path, time and size catches a change of language as well as an edit of the file.
    if (cache.path != path || cache.modified != info.lastModified() || cache.size != info.size()) {
        cache.path = path;
        cache.modified = info.lastModified();
        cache.size = info.size();
        cache.ini.LoadFile(path);
    }
    return cache.ini;
}

// Item index of a delimited list: the first character is the delimiter; an
// empty or missing item gives def.
QString ListElement(const QString& list, int index, const QString& def)
{
    // Example: for "|a||c|", index 0 gives a, 1 is empty and gives def, 2 gives c, and 3 finds no
    // closing delimiter and gives def.
    if (list.isEmpty() || index < 0)
        return def;
    const QChar delimiter = list.at(0);
    qsizetype start = 1;
    for (int i = 0;; ++i) {
        const qsizetype end = list.indexOf(delimiter, start);
        if (end < 0)
            return def;
        if (i == index) {
            const QString item = list.mid(start, end - start);
            return item.isEmpty() ? def : item;
        }
        start = end + 1;
    }
}

// The language name becomes one folder under HELP, so it must be a single, real name.
bool IsPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QFont FontOf(const QString& families, int points)
{
    QFont font;
    // The system's general font family is the fallback when the named family is not installed. A
    // size of zero or less, such as an unreadable FontSize, becomes 8.
    font.setFamilies({families, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setPointSize(points > 0 ? points : 8);
    return font;
}

// Face and size of the language font, keeping the widget's own style (bold ...).
void SetFace(QWidget* widget, const QFont& languageFont)
{
    QFont font = widget->font();
    font.setFamilies(languageFont.families());
    font.setPointSize(languageFont.pointSize());
    widget->setFont(font);
}

// The caption a control shows, for the "at least two characters" rule.
bool CaptionOf(QObject* object, QString& caption)
{
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        caption = button->text();
        return true;
    }
    if (auto* label = qobject_cast<QLabel*>(object)) {
        caption = label->text();
        return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        caption = group->title();
        return true;
    }
    return false;
}

void SetCaption(QObject* object, const QString& caption)
{
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        button->setText(caption);
    else if (auto* label = qobject_cast<QLabel*>(object))
        label->setText(caption);
    else if (auto* group = qobject_cast<QGroupBox*>(object))
        group->setTitle(caption);
}

// A page of a tab widget: its caption is the tab's text.
QTabWidget* TabOwner(QWidget* page, int& index)
{
    // A tab page's parent is the tab widget's internal stack, so the tab widget is the
    // grandparent; index is -1 when the widget is not one of its pages.
    QWidget* stack = page->parentWidget();
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs ? tabs->indexOf(page) : -1;
    return index >= 0 ? tabs : nullptr;
}

// Only named objects that the form's section lists are touched. Checks run from the most specific
// type down. Trees and tables take one item per column and actions the first item; combos and
// radio groups take a list. Edit boxes take nothing, tab pages their tab text, and buttons and
// labels their caption. An empty item keeps the current text.
void TranslateComponent(const IniText& ini, const QString& section, QObject* object)
{
    const QString name = object->objectName();
    if (name.isEmpty() || !ini.ValueExists(section, name))
        return;
    const QString list = ini.ReadString(section, name, QString());
    const auto element = [&list](int index, const QString& def) { return ListElement(list, index, def); };

    if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        QTreeWidgetItem* header = tree->headerItem();
        for (int column = 0; header && column < tree->columnCount(); ++column)
            header->setText(column, element(column, header->text(column)));
        return;
    }
    if (auto* table = qobject_cast<QTableWidget*>(object)) {
        for (int column = 0; column < table->columnCount(); ++column) {
            if (QTableWidgetItem* header = table->horizontalHeaderItem(column))
                header->setText(element(column, header->text()));
        }
        return;
    }
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(element(0, action->text()));
        return;
    }
    // An empty first item leaves the combo as it is. Otherwise items replace entries in order up
    // to the first empty item, and extra items are appended. Entries beyond the list stay.
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        if (element(0, QString()).isEmpty())
            return;
        for (int i = 0;; ++i) {
            const QString text = element(i, QString());
            if (text.isEmpty())
                break;
            if (i < combo->count())
                combo->setItemText(i, text);
            else
                combo->addItem(text);
        }
        return;
    }
    if (qobject_cast<QLineEdit*>(object) || qobject_cast<QTextEdit*>(object) ||
        qobject_cast<QPlainTextEdit*>(object))
        return;
    // A group box caught here never reaches the caption rule at the end, so its title is replaced
    // even when shorter than two characters.
    if (auto* group = qobject_cast<QGroupBox*>(object)) {
        // A group of radio buttons: caption, then the buttons' texts in order.
        const auto radios = group->findChildren<QRadioButton*>();
        group->setTitle(element(0, group->title()));
        // Radio buttons are found at any depth under the group, and their texts change only when
        // the list has a second item; a button without an item keeps its text.
        if (!radios.isEmpty() && !element(1, QString()).isEmpty()) {
            for (int i = 0; i < radios.size(); ++i)
                radios.at(i)->setText(element(i + 1, radios.at(i)->text()));
        }
        return;
    }
    if (auto* page = qobject_cast<QWidget*>(object)) {
        int index = -1;
        if (QTabWidget* tabs = TabOwner(page, index)) {
            // Tab texts shorter than two characters are left as they are, like the captions below.
            if (tabs->tabText(index).size() >= 2)
                tabs->setTabText(index, element(0, tabs->tabText(index)));
            return;
        }
    }
    QString caption;
    // Captions of one character or none stay untranslated.
    if (CaptionOf(object, caption) && caption.size() >= 2)
        SetCaption(object, element(0, caption));
}

} // namespace

QString BuiltInText(const QString& section, const QString& key, const QString& def)
{
    return BuiltInTable().ReadString(section, key, def);
}

QFont LanguageFont()
{
    // A fixed face that does not depend on the language file; LanguageFileFont reads the file's
    // instead.
    return FontOf(QStringLiteral("Tahoma"), 8);
}

void ApplyLanguageFont(QWidget* form)
{
    if (!form)
        return;
    const QFont font = LanguageFont();
    SetFace(form, font);
    // Covers the widgets that exist at the call; widgets added later keep their own font.
    for (QWidget* child : form->findChildren<QWidget*>())
        SetFace(child, font);
}

QString CurrentLanguage()
{
    // The stored name wins when it is a plain folder name; otherwise vendor.ini beside the program
    // is tried, then English.
    QString language =
        AppRegistry().ReadString(QStringLiteral("QMainForm"), QStringLiteral("ComposerLanguage"), QString());
    if (!IsPlainFolderName(language))
        language = ReadIniString(FileBesideProgram(QStringLiteral("vendor.ini")), QStringLiteral("VENDOR"),
                                 QStringLiteral("ComposerLanguage"), QString());
    return IsPlainFolderName(language) ? language : QStringLiteral("English");
}

QString LanguageFilePath()
{
    return QDir(FileBesideProgram(QStringLiteral("HELP")))
        .filePath(CurrentLanguage() + QLatin1Char('/') + LanguageFileName);
}

QString HelpFolder()
{
    const QString help = FileBesideProgram(QStringLiteral("HELP"));
    const QString language = QDir(help).filePath(CurrentLanguage());
    // Falls back to the HELP folder itself when the language has no folder of its own.
    return QFileInfo(language).isDir() ? language : help;
}

QString LanguageString(const QString& id, const QString& def)
{
    const IniText ini = LoadedLanguageFile();
    // A missing key gives def. A value wrapped in pipes loses them, so "|Save |" gives "Save " and
    // "||" gives an empty text.
    if (!ini.ValueExists(QStringLiteral("STRINGS"), id))
        return def;
    QString value = ini.ReadString(QStringLiteral("STRINGS"), id, def);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('|')) && value.endsWith(QLatin1Char('|')))
        value = value.mid(1, value.size() - 2);
    return value;
}

QString LanguageStringWithValue(const QString& id, const QString& def, const QString& value)
{
    return ReplaceAll(LanguageString(id, def), QStringLiteral("<?>"), value);
}

QFont LanguageFileFont()
{
    const IniText ini = LoadedLanguageFile();
    const QString general = QStringLiteral("General");
    // An unreadable FontSize converts to 0, which FontOf turns into 8.
    return FontOf(ini.ReadString(general, QStringLiteral("FontName"), QStringLiteral("Tahoma")),
                  ini.ReadString(general, QStringLiteral("FontSize"), QStringLiteral("8")).toInt());
}

void TranslateForm(QWidget* form)
{
    if (!form)
        return;
    const IniText ini = LoadedLanguageFile();
    // Without a language file the form keeps its texts and fonts, and the message box font is not
    // set.
    if (ini.IsEmpty())
        return;
    const QString general = QStringLiteral("General");
    SetMsgBoxFont(ini.ReadString(general, QStringLiteral("FontName"), QStringLiteral("Tahoma")),
                  ini.ReadString(general, QStringLiteral("FontSize"), QStringLiteral("8")).toInt(),
                  ini.ReadString(general, QStringLiteral("Charset"), QStringLiteral("0")).toInt());
    const QFont font = LanguageFileFont();
    const QString section = form->objectName();
    const QString caption = form->windowTitle();
    // The caption is looked up with the form's current title as the key, not an object name, and
    // takes the list's first item.
    if (ini.ValueExists(section, caption))
        form->setWindowTitle(ListElement(ini.ReadString(section, caption, QString()), 0, caption));
    // All descendants are visited, including actions parented under the form, which are not
    // widgets.
    for (QObject* object : form->findChildren<QObject*>())
        TranslateComponent(ini, section, object);
    // "Label51" keeps its own font: pin it before the form's font would reach it.
    const auto children = form->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->objectName() == QLatin1String("Label51")) {
            QFont own = child->font();
            // Setting each attribute explicitly, even to its own value, marks it as set on the
            // widget. The form's font set below then does not propagate to it.
            own.setFamily(own.family());
            own.setPointSizeF(own.pointSizeF());
            child->setFont(own);
        }
    }
    // The form gets the face first, then each child on its own font, so every child ends with the
    // language face and size on top of its own style.
    SetFace(form, font);
    for (QWidget* child : children) {
        if (child->objectName() != QLatin1String("Label51"))
            SetFace(child, font);
    }
}

} // namespace keyfort
