/*
 * Shows the options dialog on two tabs and moves each option between the stored settings and its
 * control. FormCreate reads the settings into check boxes and radio groups, and OK writes them all
 * back, then creates or removes the login launcher. Each radio group's button ids are its item
 * indexes, and the pipe-delimited tables below turn a stored number into an index and back. A 100
 * ms timer keeps dependent check boxes enabled only while the boxes they depend on are checked.
 * Cancel closes without writing anything.
 */
#include "gui/tools/DlgOptions.h"

#include "core/common/Markup.h"
#include "core/database/DelimitedList.h"
#include "gui/common/Ctrls.h"
#include "gui/common/QMsgBox.h"
#include "platform/Links.h"
#include "platform/Options.h"
#include "platform/StartupLink.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace keyfort {
namespace {

// Stored value of each radio item, by item index.
constexpr char MinimizeToTrayValues[] = "|0|60|120|300|600|";
constexpr char QueryPasswordValues[] = "|0|60|120|300|600|";
constexpr char EntryIsActiveForValues[] = "|15|30|60|120|300|";
constexpr char RedXButtonValues[] = "|0|1|";
constexpr char EnterCredentialsUsingValues[] = "|0|1|";
constexpr char ClearClipboardValues[] = "|5|10|20|30|60|";

// Turns a stored number into a radio choice: with ClearClipboardValues, a stored 20 is item index
// 2 and checks "20 Seconds". When the index matches no button, button() returns null and the group
// is left with nothing checked.
void SelectValue(QButtonGroup* group, const char* table, int value)
{
    const int index = ListIndexOf(table, QByteArray::number(value));
    if (QAbstractButton* button = group->button(index))
        button->setChecked(true);
}

// The value of the selected item; a group left without a selection (the stored
// value was outside its table) keeps the stored value instead of turning it
// into 0, which would silently switch the option off.
int SelectedValue(const QButtonGroup* group, const char* table, int stored)
{
    // checkedId is -1 when no button is checked. Otherwise the id is the item index, read back as
    // a number from the table: index 3 of MinimizeToTrayValues gives 300.
    const int index = group->checkedId();
    return index < 0 ? stored : ListItemInt(table, index, 0);
}

} // namespace

bool ShowOptionsDialog(QWidget* owner)
{
    static QPointer<TOptionsForm> current;
    // Any form still tracked from an earlier call is deleted before the new one is made; with none
    // alive the QPointer is null and the delete does nothing.
    delete current.data();
    TOptionsForm form(owner);
    current = &form;
    form.adjustSize(); // centred at the size it shows with
    CenterInWorkArea(&form);
    // True only for OK, since OkButtonClick ends with accept; by then the settings are already
    // written.
    return form.exec() == QDialog::Accepted;
}

TOptionsForm::TOptionsForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QStringLiteral("Keyfort Options"));

    m_pc1 = new QTabWidget(this);
    m_pc1->setObjectName(QStringLiteral("PC1"));
    // Each page gets its QVBoxLayout at construction. AddCheck and AddRadioGroup append to
    // page->layout(), so controls appear in the order they are added below.
    auto* general = new QWidget(m_pc1);
    general->setObjectName(QStringLiteral("TabSheet1"));
    new QVBoxLayout(general);
    auto* entering = new QWidget(m_pc1);
    entering->setObjectName(QStringLiteral("TabSheet2"));
    new QVBoxLayout(entering);
    m_pc1->addTab(general, QStringLiteral("&General"));
    m_pc1->addTab(entering, QStringLiteral("&Entering Credentials"));

    m_stayOnTop = AddCheck(general, "CB_StayOnTop", QStringLiteral("Stay On &Top"));
    m_windowsStartUp =
        AddCheck(general, "CB_WindowsStartUp", QStringLiteral("Start Keyfort on Windows &StartUp"));
    m_startMinimized = AddCheck(general, "CB_StartMinimized", QStringLiteral("Start &Minimized"));
    // Indented 20 pixels under the start-at-login box, which alone decides whether this box is
    // enabled.
    m_startMinimized->setContentsMargins(20, 0, 0, 0);
    m_minimizeToTray = AddRadioGroup(general, "RG_MinizeToTray", QStringLiteral(" Minimize to Tray "),
                                     {QStringLiteral("Never"), QStringLiteral("After 1 Minute"),
                                      QStringLiteral("After 2 Minute"), QStringLiteral("After 5 Minutes"),
                                      QStringLiteral("After 10 Minutes")});
    m_queryPassword = AddRadioGroup(
        general, "RG_QueryPassword", QStringLiteral(" Query Password on Restore "),
        {QStringLiteral("Always"), QStringLiteral("After 1 Minute"), QStringLiteral("After 2 Minute"),
         QStringLiteral("After 5 Minutes"), QStringLiteral("After 10 Minutes")});
    m_redXButton =
        AddRadioGroup(general, "RG_RedXButton", QStringLiteral(" The Red X Button will "),
                      {QStringLiteral("Minimize Keyfort to the Tray"), QStringLiteral("Close Keyfort")});
    // Hides the QGroupBox that is the button group's parent. FormCreate and OkButtonClick still
    // load and save its value.
    static_cast<QWidget*>(m_redXButton->parent())->setVisible(false);

    m_addEnter = AddCheck(entering, "CB_AddEnterAutomatically",
                          QStringLiteral("Add ENTER &Automatically After Double Click"));
    m_entryIsActiveFor =
        AddRadioGroup(entering, "RG_EntryIsActiveFor", QStringLiteral(" Entry is Active For "),
                      {QStringLiteral("15 Seconds"), QStringLiteral("30 Seconds"), QStringLiteral("1 Minute"),
                       QStringLiteral("2 Minutes"), QStringLiteral("5 Minutes")});
    m_enterCredentialsUsing =
        AddRadioGroup(entering, "RG_EnterCredentialsUsing", QStringLiteral(" Enter Credentials Using "),
                      {QStringLiteral("Copy and Paste"), QStringLiteral("Keyboard Sequences")});
    m_beepIsOn = AddCheck(entering, "CB_BeepIsOn", QStringLiteral("&Beep is ON"));
    m_clearClipboard = AddRadioGroup(entering, "RG_ClearClipboard", QStringLiteral(" Clear Clipboard After "),
                                     {QStringLiteral("5 Seconds"), QStringLiteral("10 Seconds"),
                                      QStringLiteral("20 Seconds"), QStringLiteral("30 Seconds"),
                                      QStringLiteral("1 Minute")});
    m_useCopyAndPaste =
        AddCheck(entering, "CB_UseCopyAndPaste", QStringLiteral("Use Copy && Paste to enter credentials"));
    m_useMouseWheel =
        AddCheck(entering, "CB_UseMouseWheel", QStringLiteral("Click Mouse Wheel to enter ceredntials"));
    m_useDblClick =
        AddCheck(entering, "CB_UseDblClick", QStringLiteral("Use Double Click to enter ceredntials"));
    // Kept for the settings they carry; the choices are fixed in this version.
    for (QCheckBox* hidden : {m_useCopyAndPaste, m_useMouseWheel, m_useDblClick})
        hidden->setVisible(false);
    // A trailing stretch on each page keeps the controls packed at the top.
    for (QWidget* page : {general, entering})
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(m_pc1, 1);
    outer->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TOptionsForm::OkButtonClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The form polls every 100 ms instead of reacting to toggled signals. The timer is a child of
    // the form, so it goes away with it.
    m_enableDisableTimer = new QTimer(this);
    m_enableDisableTimer->setObjectName(QStringLiteral("EnableDisableTimer"));
    m_enableDisableTimer->setInterval(100);
    connect(m_enableDisableTimer, &QTimer::timeout, this, &TOptionsForm::EnableDisableTimerTimer);
    m_enableDisableTimer->start();

    CloseOnEscape(this);
    ClearDefaultCaptions(this);
    // Runs last, once every control it fills exists.
    FormCreate();
}

QCheckBox* TOptionsForm::AddCheck(QWidget* page, const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    page->layout()->addWidget(box);
    return box;
}

// Button ids are the item indexes 0..n-1, which SelectValue and SelectedValue rely on to map the
// tables. Radios are named by group and index, such as RG_ClearClipboard_2. The QButtonGroup is
// owned by the group box, so it is destroyed with the page.
QButtonGroup* TOptionsForm::AddRadioGroup(QWidget* page, const char* name, const QString& caption,
                                          const QStringList& items)
{
    auto* box = new QGroupBox(caption, page);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], box);
        radio->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(name)).arg(i));
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    page->layout()->addWidget(box);
    return group;
}

void TOptionsForm::FormCreate()
{
    // Opens on the first tab each time.
    m_pc1->setCurrentIndex(0);
    m_stayOnTop->setChecked(GetStayOnTop());
    m_windowsStartUp->setChecked(GetStartOnWindowsStartup());
    m_startMinimized->setChecked(GetStartMinimized());
    m_addEnter->setChecked(GetAddAutomaticEnter());
    m_beepIsOn->setChecked(GetBeepIsOn());
    m_useCopyAndPaste->setChecked(GetUseCopyAndPase());
    m_useMouseWheel->setChecked(GetUseContextMenu());
    m_useDblClick->setChecked(GetUseDblClick());
    SelectValue(m_minimizeToTray, MinimizeToTrayValues, GetMinimizeToTrayAfter());
    SelectValue(m_queryPassword, QueryPasswordValues, GetQueryPasswordOnRestoreAfter());
    SelectValue(m_entryIsActiveFor, EntryIsActiveForValues, GetEntryIsActiveFor());
    SelectValue(m_redXButton, RedXButtonValues, GetRedXButtonWill());
    SelectValue(m_enterCredentialsUsing, EnterCredentialsUsingValues, GetEnterCredentialsUsing());
    SelectValue(m_clearClipboard, ClearClipboardValues, GetClearClipboardAfter());
    // Called once directly so the enabled states are right before the first 100 ms tick.
    EnableDisableTimerTimer();
}

void TOptionsForm::EnableDisableTimerTimer()
{
    // Start minimized is enabled only while start at login is checked; its checked state is kept
    // and saved either way.
    m_startMinimized->setEnabled(m_windowsStartUp->isChecked());
    // Both boxes this depends on are hidden, so whether Add ENTER can be changed here follows only
    // from their stored settings.
    m_addEnter->setEnabled(m_useDblClick->isChecked() || m_useMouseWheel->isChecked());
    RefreshOnVista(this);
}

void TOptionsForm::OkButtonClick()
{
    SetStayOnTop(m_stayOnTop->isChecked());
    SetStartMinimized(m_startMinimized->isChecked());
    SetStartOnWindowsStartup(m_windowsStartUp->isChecked());
    SetUseContextMenu(m_useMouseWheel->isChecked());
    SetUseDblClick(m_useDblClick->isChecked());
    SetAddAutomaticEnter(m_addEnter->isChecked());
    SetBeepIsOn(m_beepIsOn->isChecked());
    SetUseCopyAndPase(m_useCopyAndPaste->isChecked());
    // Each radio option passes its current stored value as the fallback, so a group with nothing
    // selected writes back what was already stored.
    SetMinimizeToTrayAfter(SelectedValue(m_minimizeToTray, MinimizeToTrayValues, GetMinimizeToTrayAfter()));
    SetQueryPasswordOnRestoreAfter(
        SelectedValue(m_queryPassword, QueryPasswordValues, GetQueryPasswordOnRestoreAfter()));
    SetEntryIsActiveFor(SelectedValue(m_entryIsActiveFor, EntryIsActiveForValues, GetEntryIsActiveFor()));
    SetRedXButtonWill(SelectedValue(m_redXButton, RedXButtonValues, GetRedXButtonWill()));
    SetEnterCredentialsUsing(
        SelectedValue(m_enterCredentialsUsing, EnterCredentialsUsingValues, GetEnterCredentialsUsing()));
    SetClearClipboardAfter(SelectedValue(m_clearClipboard, ClearClipboardValues, GetClearClipboardAfter()));
    // The launcher is handled after every setting is written, so a failure to create it loses none
    // of them.
    if (!m_windowsStartUp->isChecked()) {
        RemoveStartupLink();
    } else if (CreateStartupLink().isEmpty()) {
        // The other options are kept; the box tells why the check box will
        // read unchecked next time.
        ShowError(0, QStringLiteral("Keyfort cannot start at login: its launcher could not be written in "
                                    "the autostart folder %1.")
                         .arg(MarkupLiteral(UserFolder(FolderStartup))));
    }
    // Accepted even after the error box, so ShowOptionsDialog still returns true.
    accept();
}

} // namespace keyfort
