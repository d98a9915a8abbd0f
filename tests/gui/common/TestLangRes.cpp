/*
 * Tests the language resources: the built-in text table and font, which language is current, and
 * lookups in a per-language ini file under HELP. TranslateForm is tested on a form without a
 * language file and on one with a full set of widgets. Each test sets the language through the
 * registry key that useLanguage writes. FileBeside places ini files beside the program and removes
 * them on scope exit. cleanup runs after every test and removes the registry key and the test
 * language's folder, so no test sees another's language.
 */
#include "gui/common/LangRes.h"
#include "platform/AppReg.h"
#include "platform/ProgramFolder.h"
#include "support/TestMain.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace keyfort;

namespace {

// A file beside the test program, removed again when the test ends.
class FileBeside
{
public:
    // Writes the bytes to a path relative to the program folder, creating missing parent folders
    // first. If the file cannot be opened, nothing is written and no error is raised.
    FileBeside(const QString& relative, const QByteArray& bytes)
        : m_path(QDir(ProgramFolder()).filePath(relative))
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    // The file is removed on scope exit. Copying is deleted so that only one object owns the
    // removal.
    ~FileBeside() { QFile::remove(m_path); }
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;

private:
    QString m_path;
};

} // namespace

class TestLangRes : public QObject
{
    Q_OBJECT

    // A language name of this process only, so nothing else sees its files.
    const QString m_language = QStringLiteral("Test-%1").arg(QCoreApplication::applicationPid());
    // The plain HELP folder, used both as an expected HelpFolder value and as the parent of the
    // test language's folder.
    const QString m_helpDir = QDir(ProgramFolder()).filePath(QStringLiteral("HELP"));

    // The registry value under QMainForm/ComposerLanguage is what CurrentLanguage reads, ahead of
    // vendor.ini.
    void useLanguage(const QString& language)
    {
        AppRegistry().WriteString(QStringLiteral("QMainForm"), QStringLiteral("ComposerLanguage"), language);
    }

private Q_SLOTS:
    // Qt Test calls this after each test function.
    void cleanup()
    {
        AppRegistry().DeleteKey(QStringLiteral("QMainForm"), QStringLiteral("ComposerLanguage"));
        QDir(QDir(m_helpDir).filePath(m_language)).removeRecursively();
    }

    void builtInTable()
    {
        QCOMPARE(BuiltInText(QStringLiteral("InputText"), QStringLiteral("Caption")),
                 QStringLiteral("Enter Text"));
        QCOMPARE(BuiltInText(QStringLiteral("Buttons"), QStringLiteral("OK")), QStringLiteral("&OK"));
        QCOMPARE(BuiltInText(QStringLiteral("Buttons"), QStringLiteral("Cancel")), QStringLiteral("&Cancel"));
        // The third argument is the fallback for a key the built-in table lacks.
        QCOMPARE(BuiltInText(QStringLiteral("General"), QStringLiteral("Charset")), QStringLiteral("0"));
        QCOMPARE(BuiltInText(QStringLiteral("General"), QStringLiteral("Missing"), QStringLiteral("d")),
                 QStringLiteral("d"));
        QCOMPARE(LanguageFont().pointSize(), 8);
        QCOMPARE(LanguageFont().families().value(0), QStringLiteral("Tahoma"));
    }

    // The language comes first from the registry, then from vendor.ini, then from the built-in
    // "English". A registry name that is not accepted falls back to the next source.
    void currentLanguage()
    {
        QCOMPARE(CurrentLanguage(), QStringLiteral("English"));
        {
            // The vendor file only lives inside this block, so after it ends the fallback is
            // "English" again.
            FileBeside vendor(QStringLiteral("vendor.ini"), "[VENDOR]\nComposerLanguage=Deutsch\n");
            QCOMPARE(CurrentLanguage(), QStringLiteral("Deutsch"));
            useLanguage(QStringLiteral("Italiano"));
            QCOMPARE(CurrentLanguage(), QStringLiteral("Italiano"));
            // A name that would leave the HELP folder is not a language.
            useLanguage(QStringLiteral("../../etc"));
            QCOMPARE(CurrentLanguage(), QStringLiteral("Deutsch"));
        }
        // A bare ".." is also rejected, and without vendor.ini the result is the built-in default.
        useLanguage(QStringLiteral(".."));
        QCOMPARE(CurrentLanguage(), QStringLiteral("English"));
    }

    // With a language named but no folder or file for it, strings fall back to their defaults,
    // HelpFolder stays the plain HELP folder, and TranslateForm changes neither title nor font.
    void withoutLanguageFile()
    {
        useLanguage(m_language);
        QCOMPARE(LanguageString(QStringLiteral("FindDlg_01"), QStringLiteral("Not found")),
                 QStringLiteral("Not found"));
        QCOMPARE(HelpFolder(), QDir(ProgramFolder()).filePath(QStringLiteral("HELP")));
        QWidget form;
        form.setObjectName(QStringLiteral("HelpForm"));
        form.setWindowTitle(QStringLiteral("Help"));
        const QFont before = form.font();
        TranslateForm(&form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Help"));
        QCOMPARE(form.font(), before);
    }

    // The language file is looked up in HELP/<language>/. Values wrapped in '|' keep their inner
    // spaces, while bare values are trimmed. Sections named after a form's objectName hold
    // captions keyed by widget object names. List values give one caption per header column, radio
    // button or combo item.
    void languageFile()
    {
        useLanguage(m_language);
        FileBeside file(QStringLiteral("HELP/%1/Corvix.language.ini").arg(m_language),
                        "[General]\nFontName=DejaVu Serif\nFontSize=11\nCharset=0\n"
                        "[STRINGS]\n"
                        "FindDlg_01=|  nicht gefunden  |\n"
                        "FindDlg_02=  Suche nach <?> in <?>  \n"
                        "Pipe=|\n"
                        "[HelpForm]\n"
                        "Help=|Hilfe|\n"
                        "FindButton=|&Suchen|\n"
                        "Label1=|Beschriftung|\n"
                        "X=|no|\n"
                        "Edit1=|Bearbeiten|\n"
                        "LV1=|Name|Wert|\n"
                        "Open1=|&\xC3\x96"
                        "ffnen|\n"
                        "RG1=|Richtung|Vorw\xC3\xA4rts|R\xC3\xBC"
                        "ckw\xC3\xA4rts|\n"
                        "CB1=|eins|zwei|drei|\n");
        QCOMPARE(HelpFolder(), QDir(m_helpDir).filePath(m_language));
        QCOMPARE(LanguageString(QStringLiteral("FindDlg_01"), QStringLiteral("Not found")),
                 QStringLiteral("  nicht gefunden  "));
        // Each "<?>" in the stored text is replaced by the value, and the bare value's surrounding
        // spaces are trimmed.
        QCOMPARE(LanguageStringWithValue(QStringLiteral("FindDlg_02"), QString(), QStringLiteral("x")),
                 QStringLiteral("Suche nach x in x"));
        // A lone '|' is not treated as wrapping and is returned as it is.
        QCOMPARE(LanguageString(QStringLiteral("Pipe"), QStringLiteral("d")), QStringLiteral("|"));
        QCOMPARE(LanguageString(QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(LanguageFileFont().families().value(0), QStringLiteral("DejaVu Serif"));
        QCOMPARE(LanguageFileFont().pointSize(), 11);

        QWidget form;
        form.setObjectName(QStringLiteral("HelpForm"));
        form.setWindowTitle(QStringLiteral("Help"));
        auto* layout = new QVBoxLayout(&form);
        auto* find = new QPushButton(QStringLiteral("&Find"));
        find->setObjectName(QStringLiteral("FindButton"));
        auto* label = new QLabel(QStringLiteral("Caption"));
        label->setObjectName(QStringLiteral("Label1"));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        auto* shortLabel = new QLabel(QStringLiteral("X"));
        shortLabel->setObjectName(QStringLiteral("X"));
        auto* edit = new QLineEdit(QStringLiteral("typed"));
        edit->setObjectName(QStringLiteral("Edit1"));
        auto* tree = new QTreeWidget;
        tree->setObjectName(QStringLiteral("LV1"));
        // Three headers against two translated ones show that columns without an entry keep their
        // text.
        tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Third")});
        auto* group = new QGroupBox(QStringLiteral("Direction"));
        group->setObjectName(QStringLiteral("RG1"));
        auto* groupLayout = new QVBoxLayout(group);
        auto* forward = new QRadioButton(QStringLiteral("Forward"));
        auto* backward = new QRadioButton(QStringLiteral("Backward"));
        groupLayout->addWidget(forward);
        groupLayout->addWidget(backward);
        // The combo starts with two items; the three file entries replace them, giving a count of
        // 3.
        auto* combo = new QComboBox;
        combo->setObjectName(QStringLiteral("CB1"));
        combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
        auto* plain = new QLabel(QStringLiteral("Untranslated"));
        plain->setObjectName(QStringLiteral("Label51"));
        // An action, not a widget, checks that TranslateForm also reaches QAction children of the
        // form.
        auto* open = new QAction(QStringLiteral("&Open"), &form);
        open->setObjectName(QStringLiteral("Open1"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{find, label, shortLabel, edit, tree, group, combo, plain})
            layout->addWidget(w);

        TranslateForm(&form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Hilfe"));
        QCOMPARE(find->text(), QStringLiteral("&Suchen"));
        QCOMPARE(label->text(), QStringLiteral("Beschriftung"));
        QCOMPARE(shortLabel->text(), QStringLiteral("X")); // one-character captions stay
        // Line edits hold user input, so their text is left alone even though Edit1 has an entry.
        QCOMPARE(edit->text(), QStringLiteral("typed"));
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Name"));
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Wert"));
        QCOMPARE(tree->headerItem()->text(2), QStringLiteral("Third"));
        QCOMPARE(group->title(), QStringLiteral("Richtung"));
        QCOMPARE(forward->text(), QString::fromUtf8("Vorw\xC3\xA4rts"));
        QCOMPARE(backward->text(), QString::fromUtf8("R\xC3\xBC"
                                                     "ckw\xC3\xA4rts"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(1), QStringLiteral("zwei"));
        QCOMPARE(open->text(), QString::fromUtf8("&\xC3\x96"
                                                 "ffnen"));
        QCOMPARE(plain->text(), QStringLiteral("Untranslated"));

        // The file's font everywhere except Label51; styles are kept.
        QCOMPARE(find->font().families().value(0), QStringLiteral("DejaVu Serif"));
        QCOMPARE(find->font().pointSize(), 11);
        QCOMPARE(label->font().families().value(0), QStringLiteral("DejaVu Serif"));
        QVERIFY(label->font().bold());
        QVERIFY(plain->font().families().value(0) != QStringLiteral("DejaVu Serif"));
    }

    // Since cleanup cleared the registry language, the built-in font (Tahoma, 8 pt) is applied to
    // the form and reaches its child label.
    void applyLanguageFont()
    {
        QWidget form;
        auto* label = new QLabel(QStringLiteral("x"), &form);
        ApplyLanguageFont(&form);
        QCOMPARE(label->font().pointSize(), 8);
        QCOMPARE(form.font().families().value(0), QStringLiteral("Tahoma"));
    }
};

KEYFORT_TEST_MAIN_GUI(TestLangRes)
#include "TestLangRes.moc"
