#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace keyfort {

// Texts and fonts by language. The built-in English table (program resources)
// gives the input dialog its caption and buttons; an optional language file
// HELP/<language>/Corvix.language.ini beside the program translates the help
// viewer and its dialogs and sets their font.

// A value of the built-in table ("InputText"/"Caption", "Buttons"/"OK", ...).
QString BuiltInText(const QString& section, const QString& key, const QString& def = QString());
// The built-in language font: "Tahoma" (or the desktop's font where it is
// missing), 8 points.
QFont LanguageFont();
// Gives the form and every widget in it the built-in language font (style kept).
void ApplyLanguageFont(QWidget* form);

// "ComposerLanguage" of the settings section "QMainForm", else of section
// "VENDOR" in vendor.ini beside the program, else "English". A name that is not
// a plain folder name counts as missing.
QString CurrentLanguage();
// HELP/<language>/Corvix.language.ini beside the program (it may not exist).
QString LanguageFilePath();
// The language folder inside HELP when it exists, else HELP itself.
QString HelpFolder();

// The value of "STRINGS" in the language file, def when the file or the value is
// missing. A value written between two "|" loses them, keeping blanks at its ends.
QString LanguageString(const QString& id, const QString& def);
// LanguageString with every "<?>" replaced by value.
QString LanguageStringWithValue(const QString& id, const QString& def, const QString& value);
// The font of the language file's "General" section (FontName, FontSize).
QFont LanguageFileFont();

// Applies the language file to a window: its caption, the texts of its
// components by objectName, and the file's font. Nothing without a language file.
void TranslateForm(QWidget* form);

} // namespace keyfort
