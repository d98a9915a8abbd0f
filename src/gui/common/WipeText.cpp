#include "gui/common/WipeText.h"

#include "core/common/SecureBytes.h"

#include <QLineEdit>

namespace keyfort {

void WipeSharedText(const QString& text)
{
    QString shared = text; // one more holder: the characters stay where they are
    if (shared.isEmpty() || !shared.data_ptr().isMutable())
        return;
    SecureWipe(const_cast<QChar*>(shared.constData()), std::size_t(shared.size()) * sizeof(QChar));
}

void WipeLineEdit(QLineEdit* edit)
{
    if (!edit)
        return;
    WipeSharedText(edit->text());
    // Setting the text (unlike clear()) also drops the undo steps.
    edit->setText(QString());
}

} // namespace keyfort
