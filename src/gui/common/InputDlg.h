#pragma once

#include "core/common/EditFilter.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace keyfort {

// Asks for one or more lines of text, each under its own label.
//
// Simple mode (mode >= 0, the maximum length, 0 for none): a label beginning with "*" loses
// it and its field is masked; all fields share the filter of allowed (empty: all) and
// excluded characters.
//
// Typed mode (mode = InputTypedMode): each label ends with a type code such as "(s40)":
//   I digits only; S or L at most that many characters (from 38 on, the "GUID" button
//   fills in a new identifier); V a file chosen with the "Open" button; anything else free
//   text. A lower-case i, s or l makes the field required.
//
// InputFields returns the field texts as a delimited list ("|a|b|") when OK was pressed,
// else an empty text; labels and defaults are delimited lists too. clientWidth 0 keeps the
// standard width.
inline constexpr int InputTypedMode = -1;

QString InputFields(const QString& caption, const QString& labels, const QString& defaults, QWidget* owner,
                    const QString& allowed, const QString& excluded, int mode, int clientWidth = 0);

// One field: the text typed, or an empty text when cancelled.
QString InputLine(const QString& caption, const QString& label, const QString& defaultText, QWidget* owner,
                  const QString& allowed, const QString& excluded, int mode, int clientWidth = 0);

// The dialog (objectName "InputForm"): OkButton, CancelButton, GuidButton; the fields are
// the edit boxes "Edit0", "Edit1", ... under the labels "Label0", "Label1", ...
class TInputForm final : public QDialog
{
    Q_OBJECT

public:
    TInputForm(QWidget* owner, const QString& caption, const QStringList& labels, const QStringList& defaults,
               const EditCharFilter& filter, bool typed, int clientWidth);

    QList<QLineEdit*> Fields() const { return m_fields; }
    QStringList Texts() const;

    // Type code of a typed-mode label: the letter and the number in its closing parentheses.
    struct TypeCode
    {
        QChar letter;
        int number = 0;
    };
    static TypeCode ParseTypeCode(const QString& label);

    // The last file chosen with the "Open" button (shared by all input dialogs).
    static QString LastChosenFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void _EditChange(QLineEdit* edit);
    void _EditEnter(QLineEdit* edit);
    void OkButtonClick();
    void GuidButtonClick();
    int FieldIndex(const QLineEdit* edit) const;

    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_guid = nullptr;
    QList<QLabel*> m_labels;
    QList<QLineEdit*> m_fields;
    QList<TypeCode> m_types;
    EditCharFilter m_filter;
    bool m_typed = false;
    QPointer<QLineEdit> m_lastEdit;
};

} // namespace keyfort
