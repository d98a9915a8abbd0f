/*
 * Builds the Find dialog and drives its two search modes. For the current document,
 * FindButtonClick calls the FindNext callback and keeps the dialog open. For all documents, it
 * stores a Request in m_searchAll and closes with accept, which leaves the search to whoever reads
 * SearchAllRequest. The text history lives in the editable combo box; each search rebuilds it
 * through WithNewest, and done writes it to the settings together with the last text. A timer and
 * the text and scope signals keep the Find button's state and label in step with the input.
 */
#include "gui/help/FindDlg.h"

#include "gui/common/Ctrls.h"
#include "gui/common/FormPlacement.h"
#include "gui/common/LangRes.h"
#include "gui/common/QMsgBox.h"
#include "platform/AppReg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace keyfort {

namespace {
// The settings section the constructor reads the history from and done writes it to.
const QString Section = QStringLiteral("FindForm");
}

TFindForm::TFindForm(QWidget* parent, FindNext findNext) : QDialog(parent), m_findNext(std::move(findNext))
{
    setObjectName(QStringLiteral("FindForm"));
    setWindowTitle(QStringLiteral("Find"));

    m_comboBox1 = new QComboBox(this);
    m_comboBox1->setObjectName(QStringLiteral("ComboBox1"));
    m_comboBox1->setEditable(true);
    // NoInsert stops Enter from adding entries by itself; FindButtonClick orders the history
    // instead.
    m_comboBox1->setInsertPolicy(QComboBox::NoInsert);
    m_comboBox1->setMinimumWidth(260);
    auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setBuddy(m_comboBox1);

    m_caseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), this);
    m_caseSensitive->setObjectName(QStringLiteral("CaseCheckBox"));
    m_wholeWords = new QCheckBox(QStringLiteral("Whole words only"), this);
    m_wholeWords->setObjectName(QStringLiteral("WholeWordsCheckBox"));

    auto* scope = new QGroupBox(this);
    scope->setObjectName(QStringLiteral("RadioGroup1"));
    m_current = new QRadioButton(QStringLiteral("Current help document"), scope);
    m_current->setObjectName(QStringLiteral("CurrentRadioButton"));
    m_all = new QRadioButton(QStringLiteral("All help documents"), scope);
    m_all->setObjectName(QStringLiteral("AllRadioButton"));
    // The current document is the scope each time the dialog is built; done doesn't save the
    // scope.
    m_current->setChecked(true);
    auto* scopeLayout = new QVBoxLayout(scope);
    scopeLayout->addWidget(m_current);
    scopeLayout->addWidget(m_all);

    m_findButton = new QPushButton(QStringLiteral("&Find Next"), this);
    m_findButton->setObjectName(QStringLiteral("FindButton"));
    m_findButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(m_findButton, &QPushButton::clicked, this, &TFindForm::FindButtonClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_comboBox1, 1);
    auto* options = new QVBoxLayout;
    options->addWidget(m_caseSensitive);
    options->addWidget(m_wholeWords);
    options->addStretch();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_findButton);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addLayout(options);
    middle->addWidget(scope);
    auto* left = new QVBoxLayout;
    left->addLayout(top);
    left->addLayout(middle);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    const TAppRegIniFile& settings = AppRegistry();
    // The stored history is cut to MaxHistory even if the settings hold more.
    m_comboBox1->addItems(
        ListToStrings(settings.ReadString(Section, QStringLiteral("OldWords"), QStringLiteral("|")), false)
            .mid(0, MaxHistory));
    m_comboBox1->setEditText(settings.ReadString(Section, QStringLiteral("LastWord"), QString()));
    // The last text comes back selected, so typing replaces it.
    m_comboBox1->lineEdit()->selectAll();

    // The button follows the text every 250 ms and also each keystroke, so a
    // click right after typing is not lost.
    m_enableDisableTimer = new QTimer(this);
    m_enableDisableTimer->setObjectName(QStringLiteral("EnableDisableTimer"));
    m_enableDisableTimer->setInterval(250);
    connect(m_enableDisableTimer, &QTimer::timeout, this, &TFindForm::EnableDisableTimerTimer);
    connect(m_comboBox1, &QComboBox::editTextChanged, this, &TFindForm::EnableDisableTimerTimer);
    // A scope change also updates the button, because its label depends on the scope.
    connect(m_all, &QRadioButton::toggled, this, &TFindForm::EnableDisableTimerTimer);
    m_enableDisableTimer->start();
    // Run once now, so the button is right before the first timer tick.
    EnableDisableTimerTimer();

    CloseOnEscape(this);
    RestoreFormPlacement(AppRegistry(), this, true);
    TranslateForm(this);
}

QTextDocument::FindFlags TFindForm::Flags() const
{
    QTextDocument::FindFlags flags;
    if (m_caseSensitive->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (m_wholeWords->isChecked())
        flags |= QTextDocument::FindWholeWords;
    return flags;
}

void TFindForm::EnableDisableTimerTimer()
{
    // Blank or whitespace-only text disables the button; FindButtonClick repeats the same test,
    // since it is public and can be called directly.
    m_findButton->setEnabled(!m_comboBox1->currentText().trimmed().isEmpty());
    // The label names the action of the chosen scope: one search over all documents, or the next
    // hit in the current one.
    m_findButton->setText(m_all->isChecked()
                              ? LanguageString(QStringLiteral("FindDlg_03"), QStringLiteral("&Find"))
                              : LanguageString(QStringLiteral("FindDlg_02"), QStringLiteral("&Find Next")));
}

QStringList TFindForm::WithNewest(QStringList history, const QString& text)
{
    // Example: history a, b, c and text b gives b, a, c; with 20 entries and a new text, the new
    // text leads and the oldest entry is dropped. The comparison is exact, so texts that differ
    // only in case are kept apart.
    history.removeAll(text);
    history.prepend(text);
    return history.mid(0, MaxHistory);
}

void TFindForm::FindButtonClick()
{
    // The text is used as typed, spaces included; only blank text is refused.
    const QString text = m_comboBox1->currentText();
    if (text.trimmed().isEmpty())
        return;
    QStringList history;
    for (int i = 0; i < m_comboBox1->count(); ++i)
        history += m_comboBox1->itemText(i);
    history = WithNewest(history, text);
    // Signals are blocked while the list is rebuilt, because clear and addItems change the edit
    // text before setEditText restores it, and each change would otherwise run
    // EnableDisableTimerTimer on a passing value.
    m_comboBox1->blockSignals(true);
    m_comboBox1->clear();
    m_comboBox1->addItems(history);
    m_comboBox1->setEditText(text);
    m_comboBox1->blockSignals(false);

    if (m_all->isChecked()) {
        // The search over all documents doesn't run here; the caller reads SearchAllRequest after
        // the dialog has closed.
        m_searchAll = Request{text, Flags()};
        accept();
        return;
    }
    // A miss shows a message naming the text and leaves the dialog open for another try.
    if (!m_findNext(text, Flags()))
        ShowAttention(1, LanguageStringWithValue(QStringLiteral("FindDlg_01"),
                                                 QStringLiteral("<B><?></B><P><P>Search string not found!"),
                                                 text));
}

void TFindForm::done(int result)
{
    // Stopped first, so no tick touches the button while the dialog closes.
    m_enableDisableTimer->stop();
    QStringList history;
    for (int i = 0; i < m_comboBox1->count(); ++i)
        history += m_comboBox1->itemText(i);
    // Saved on every close, whatever the result, so the history keeps the searches made while the
    // dialog was open.
    TAppRegIniFile& settings = AppRegistry();
    settings.WriteStrings(Section,
                          {{QStringLiteral("LastWord"), m_comboBox1->currentText()},
                           {QStringLiteral("OldWords"), StringsToList(history.mid(0, MaxHistory), false)}});
    SaveFormPlacement(settings, this);
    QDialog::done(result);
}

} // namespace keyfort
