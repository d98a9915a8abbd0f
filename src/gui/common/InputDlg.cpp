/*
 * Builds and runs a modal dialog of labelled single-line fields and returns their texts.
 * InputFields and InputLine hand lists of labels and defaults to RunInputFields, which runs a
 * TInputForm and reads the texts back only on OK. The form places its fields by fixed pixel steps
 * and filters a field's text on every change. In typed mode it tracks the field that last got
 * focus, so the GUID/Open button fills that field, and OK checks the required fields before
 * accepting.
 */
#include "gui/common/InputDlg.h"

#include "core/common/Utils.h"
#include "core/database/DelimitedList.h"
#include "gui/common/Ctrls.h"
#include "gui/common/LangRes.h"
#include "gui/common/QMsgBox.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace keyfort {

namespace {

// Size of the form as designed, and the room of one field (label and edit box).
constexpr int DesignWidth = 339;
constexpr int DesignHeight = 165;
constexpr int DesignFieldRoom = 45;
constexpr int FieldLeft = 32;
// Labels start 40 pixels down and each field takes 42; the edit box sits 16 below its label and is
// 42 - 16 - 4 = 22 high, leaving 4 pixels before the next label.
constexpr int FirstLabelTop = 40;
constexpr int LabelToEdit = 16;
constexpr int FieldStep = 42;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int ButtonBottomMargin = 12;

// One path for every input dialog of the process, so the Open button starts from the file last
// chosen in any of them.
QString& LastFile()
{
    static QString file;
    return file;
}

// Delimited lists carry texts as UTF-8 bytes; UTF-8 never uses a delimiter candidate inside
// a character, nor the byte FF, so a list built from any texts reads back.
QString ListOfTexts(const QStringList& texts)
{
    QByteArrayList items;
    for (const QString& text : texts)
        items.append(text.toUtf8());
    return QString::fromUtf8(ListFromItems(items));
}

// S and L both mean a length limit; the letter's case only decides, in OkButtonClick, whether the
// field is required.
bool IsLengthType(QChar letter)
{
    const QChar upper = letter.toUpper();
    return upper == QLatin1Char('S') || upper == QLatin1Char('L');
}

// Returns texts only when the dialog is accepted; with no labels no dialog is shown and accepted
// stays false. A negative mode other than InputTypedMode means no length limit. In typed mode
// _EditChange does not use the shared filter at all.
QStringList RunInputFields(const QString& caption, const QStringList& labels, const QStringList& defaults,
                           QWidget* owner, const QString& allowed, const QString& excluded, int mode,
                           int clientWidth, bool* accepted)
{
    *accepted = false;
    if (labels.isEmpty())
        return {};
    const bool typed = mode == InputTypedMode;
    const EditCharFilter filter{allowed, excluded, typed ? 0 : std::max(mode, 0)};
    TInputForm form(owner, caption, labels, defaults, filter, typed, clientWidth);
    if (form.exec() != QDialog::Accepted)
        return {};
    *accepted = true;
    return form.Texts();
}

} // namespace

TInputForm::TInputForm(QWidget* owner, const QString& caption, const QStringList& labels,
                       const QStringList& defaults, const EditCharFilter& filter, bool typed, int clientWidth)
    : QDialog(owner), m_filter(filter), m_typed(typed)
{
    FormCreate();
    setWindowTitle(caption);

    // Example: two labels at the standard width give 339 by 165 - 45 + 2 * 42 = 204, fields 339 -
    // 64 = 275 wide, and buttons at top 204 - 12 - 25 = 167.
    const int width = clientWidth > 0 ? clientWidth : DesignWidth;
    const int height = DesignHeight - DesignFieldRoom + FieldStep * int(labels.size());
    for (int i = 0; i < labels.size(); ++i) {
        QString text = labels.at(i);
        bool masked = false;
        // In typed mode a leading asterisk stays part of the label text and masks nothing.
        if (!typed && text.startsWith(QLatin1Char('*'))) {
            text.remove(0, 1);
            masked = true;
        }
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("Label%1").arg(i));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(FieldLeft, FirstLabelTop + FieldStep * i, width - 2 * FieldLeft, LabelToEdit);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i));
        edit->setProperty("tag", i);
        edit->setGeometry(FieldLeft, FirstLabelTop + LabelToEdit + FieldStep * i, width - 2 * FieldLeft,
                          FieldStep - LabelToEdit - 4);
        if (masked)
            edit->setEchoMode(QLineEdit::Password);
        label->setBuddy(edit);
        edit->setText(defaults.value(i));
        edit->installEventFilter(this);
        // Each change filters the whole text of that field again; the edit is captured so the
        // handler knows which field changed.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { _EditChange(edit); });
        m_labels.append(label);
        m_fields.append(edit);
        // m_types stays index-aligned with m_fields and m_labels; in simple mode every entry is an
        // empty code.
        m_types.append(typed ? ParseTypeCode(labels.at(i)) : TypeCode{});
    }
    // Applied after every field exists, since ApplyLanguageFont reaches only the widgets present
    // at the call.
    ApplyLanguageFont(this);
    setFixedSize(width, height);

    const int top = height - ButtonBottomMargin - ButtonHeight;
    m_ok->setGeometry(width / 2 - 10 - ButtonWidth, top, ButtonWidth, ButtonHeight);
    m_cancel->setGeometry(width / 2 + 10, top, ButtonWidth, ButtonHeight);
    m_guid->setGeometry(width - FieldLeft - 60, 8, 60, 23);
    // The button starts visible in typed mode; _EditEnter then hides or renames it for each field
    // that gets focus.
    m_guid->setVisible(typed);

    CenterInWorkArea(this);
    if (!m_fields.isEmpty())
        m_fields.first()->setFocus();
}

// Builds the buttons before the constructor positions them; the title set here is replaced by the
// caller's caption right after.
void TInputForm::FormCreate()
{
    setObjectName(QStringLiteral("InputForm"));
    setModal(true);

    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("OkButton"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancel->setAutoDefault(false);
    m_guid = new QPushButton(QStringLiteral("GUID"), this);
    m_guid->setObjectName(QStringLiteral("GuidButton"));
    m_guid->setAutoDefault(false);
    // With no focus of its own, clicking the button leaves the focus in the field it acts on.
    m_guid->setFocusPolicy(Qt::NoFocus);

    // Texts of the language file first, then of the built-in table.
    setWindowTitle(LanguageString(QStringLiteral("InputDlg_01"), QStringLiteral("Enter Text")));
    m_ok->setText(LanguageString(QStringLiteral("InputDlg_02"), QStringLiteral("&OK")));
    m_cancel->setText(LanguageString(QStringLiteral("InputDlg_03"), QStringLiteral("&Cancel")));
    // BuiltInText returns its def when the table lacks the key, so the built-in table wins only
    // for keys it holds.
    setWindowTitle(BuiltInText(QStringLiteral("InputText"), QStringLiteral("Caption"), windowTitle()));
    m_ok->setText(BuiltInText(QStringLiteral("Buttons"), QStringLiteral("OK"), m_ok->text()));
    m_cancel->setText(BuiltInText(QStringLiteral("Buttons"), QStringLiteral("Cancel"), m_cancel->text()));

    connect(m_ok, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_guid, &QPushButton::clicked, this, [this] { GuidButtonClick(); });
}

// Example: "Name (s40)" gives letter s and number 40, and "Path (v)" gives v and 0. A label
// without a parenthesis gives an empty letter, which matches no type. Only the last opening
// parenthesis counts, at most 20 characters after it are read, and digits are taken only right
// after the letter.
TInputForm::TypeCode TInputForm::ParseTypeCode(const QString& label)
{
    TypeCode code;
    const qsizetype open = label.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return code;
    QString inside = label.mid(open + 1, 20);
    const qsizetype close = inside.indexOf(QLatin1Char(')'));
    if (close >= 0)
        inside.truncate(close);
    if (inside.isEmpty())
        return code;
    code.letter = inside.at(0);
    QString digits;
    for (qsizetype i = 1; i < inside.size() && inside.at(i).isDigit(); ++i)
        digits.append(inside.at(i));
    code.number = digits.isEmpty() ? 0 : digits.toInt();
    return code;
}

QString TInputForm::LastChosenFile()
{
    return LastFile();
}

QStringList TInputForm::Texts() const
{
    QStringList texts;
    for (const QLineEdit* edit : m_fields)
        texts.append(edit->text());
    return texts;
}

// -1 for an edit that is not one of the fields.
int TInputForm::FieldIndex(const QLineEdit* edit) const
{
    return int(m_fields.indexOf(const_cast<QLineEdit*>(edit)));
}

bool TInputForm::eventFilter(QObject* watched, QEvent* event)
{
    // Focus entering a field is what sets m_lastEdit and chooses the button, so reaching a field
    // by Tab or by a click counts the same.
    if (event->type() == QEvent::FocusIn) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && FieldIndex(edit) >= 0)
            _EditEnter(edit);
    }
    return QDialog::eventFilter(watched, event);
}

void TInputForm::_EditChange(QLineEdit* edit)
{
    EditCharFilter filter = m_filter;
    if (m_typed) {
        filter = {};
        const int index = FieldIndex(edit);
        if (index >= 0) {
            const TypeCode code = m_types.at(index);
            if (code.letter.toUpper() == QLatin1Char('I'))
                filter.allowed = QStringLiteral("0123456789");
            else if (IsLengthType(code.letter))
                filter.maxLength = code.number;
        }
    }
    FilterEditChars(edit, filter.allowed, filter.forbidden, filter.maxLength);
}

void TInputForm::_EditEnter(QLineEdit* edit)
{
    if (!m_typed)
        return;
    m_lastEdit = edit;
    // value() gives an empty code for index -1, so an unknown edit hides the button.
    const TypeCode code = m_types.value(FieldIndex(edit));
    if (code.letter.toUpper() == QLatin1Char('V')) {
        m_guid->setText(QStringLiteral("Open"));
        m_guid->setVisible(true);
    } else if (IsLengthType(code.letter) && code.number >= 38) {
        m_guid->setText(QStringLiteral("GUID"));
        m_guid->setVisible(true);
    } else {
        // A shorter S or L field could not hold an identifier.
        m_guid->setVisible(false);
    }
}

// The button's caption tells which action it does. The file dialog runs its own event loop, during
// which the field can be destroyed, hence the QPointer checks after it.
void TInputForm::GuidButtonClick()
{
    if (!m_lastEdit)
        return;
    if (m_guid->text() != QLatin1String("Open")) {
        m_lastEdit->setText(NewGuidText(true));
    } else {
        const QString file = OpenFileDialog(LastFile(), QString(), QStringLiteral("Open Binary File"),
                                            QStringLiteral("All files (*.*)|*.*"));
        if (m_lastEdit)
            m_lastEdit->setText(file);
        // The returned text is stored as it is and becomes the start of the next Open in any input
        // dialog.
        LastFile() = file;
    }
    if (m_lastEdit)
        m_lastEdit->setFocus();
}

void TInputForm::OkButtonClick()
{
    // Only lower-case i, l and s mark a required field; the comparison is exact, unlike the
    // filter's, so I, L and S fields may stay empty. The first empty required field shows the
    // error and gets focus, and the dialog stays open.
    if (m_typed) {
        for (int i = 0; i < m_fields.size(); ++i) {
            const QChar letter = m_types.at(i).letter;
            const bool required =
                letter == QLatin1Char('i') || letter == QLatin1Char('l') || letter == QLatin1Char('s');
            if (required && m_fields.at(i)->text().isEmpty()) {
                ShowError(0, m_labels.at(i)->text() + QStringLiteral("<P><P>Column must be filled in!"));
                m_fields.at(i)->setFocus();
                return;
            }
        }
    }
    accept();
}

// A field without a default starts empty, because defaults.value gives an empty text past the end
// of the list.
QString InputFields(const QString& caption, const QString& labels, const QString& defaults, QWidget* owner,
                    const QString& allowed, const QString& excluded, int mode, int clientWidth)
{
    bool accepted = false;
    const QStringList texts =
        RunInputFields(caption, ListToStrings(labels, true), ListToStrings(defaults, true), owner, allowed,
                       excluded, mode, clientWidth, &accepted);
    return accepted ? ListOfTexts(texts) : QString();
}

QString InputLine(const QString& caption, const QString& label, const QString& defaultText, QWidget* owner,
                  const QString& allowed, const QString& excluded, int mode, int clientWidth)
{
    bool accepted = false;
    const QStringList texts = RunInputFields(caption, {label}, {defaultText}, owner, allowed, excluded, mode,
                                             clientWidth, &accepted);
    // An accepted empty field and a cancel both return an empty text.
    return accepted ? texts.value(0) : QString();
}

} // namespace keyfort
