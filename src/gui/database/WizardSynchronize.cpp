/*
 * Runs a six-page wizard that collects a secondary database and its password and the merge
 * options, then synchronizes that database with the already open primary one. The pages come from
 * BuildWizardFrame. Next and Back move through them by ShowPage, which also moves the shared
 * Panel2 with the file paths onto the page shown and refreshes the buttons. A repeating timer and
 * each keystroke in the file and password boxes keep the buttons current. Reaching the Synchronize
 * page starts a single-shot timer whose handler runs the merge on a worker thread while a local
 * event loop keeps the window painting, then shows the counts on the Complete page.
 */
#include "gui/database/WizardSynchronize.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/common/Markup.h"
#include "core/common/Utils.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/Synchronize.h"
#include "gui/common/Ctrls.h"
#include "gui/common/QMsgBox.h"
#include "gui/common/WizardFrame.h"
#include "platform/AppReg.h"

#include <QButtonGroup>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <thread>

namespace keyfort {
namespace {

// The settings section keeps the secondary path and the two option group ids between runs.
const QString SettingsSection = QStringLiteral("SynchronizeWizardForm");
// Holds the titles by page index, which SetPageTitle looks up with ListItem; the order follows
// PageCaptions.
constexpr char PageTitles[] = "|Keyfort Synchronization|Select Secondary Database|Define Synchronization "
                              "Options|Confirm Synchronization|Synchronization in Progress|Synchronization "
                              "Complete|";
// One page is built per caption, so the page count and the index of the last page follow from this
// array.
const char* const PageCaptions[] = {"Preface", "Open Secondary", "Options",
                                    "Ready",   "Synchronize",    "Complete"};

const QString PrefaceText = QStringLiteral(
    "<P>Use this wizard to synchronize two databases.<P><P>The synchronization will take place between the "
    "currently running database (Primary databse) and another database that you select (Secondary "
    "database).<P><P>Before synchronization starts, Keyfort will prompt you for the Master password of the "
    "Secondary database.<P><P><P><P>\tClick [Next >] to continue...<P>");

// The bytes typed in a password box; the box is emptied by the caller.
SecureBytes TypedPassword(const QLineEdit* edit)
{
    QByteArray utf8 = edit->text().toUtf8();
    return SecureBytes::adopt(std::move(utf8));
}

QRadioButton* AddRadio(QGroupBox* box, QButtonGroup* group, const QString& caption, int id)
{
    // The box must already have a layout; the constructor installs a QVBoxLayout on each group box
    // before calling this. The id is what checkedId() returns and what the settings store.
    auto* radio = new QRadioButton(caption, box);
    group->addButton(radio, id);
    box->layout()->addWidget(radio);
    return radio;
}

} // namespace

bool ShowSyncWizard(QWidget* owner, const QString& primaryPath, const SecureBytes& primaryPassword)
{
    // A wizard left over from an earlier call goes first.
    static QPointer<TSynchronizeWizardForm> current;
    // The QPointer turns null when the earlier wizard is destroyed, so the delete acts only on one
    // still alive; deleting a null pointer does nothing.
    delete current.data();
    // The wizard lives on this stack frame. exec() blocks until Finish, Cancel or Escape, and
    // done() keeps the wizard open while a merge runs.
    TSynchronizeWizardForm wizard(owner, primaryPath, primaryPassword);
    current = &wizard;
    return wizard.exec() == QDialog::Accepted;
}

TSynchronizeWizardForm::TSynchronizeWizardForm(QWidget* owner, QString primaryPath,
                                               SecureBytes primaryPassword)
    : QDialog(owner), m_primaryPath(std::move(primaryPath)), m_primaryPassword(std::move(primaryPassword))
{
    setObjectName(QStringLiteral("SynchronizeWizardForm"));
    setWindowTitle(QStringLiteral("Keyfort Synchronization Wizard"));
    setMinimumSize(520, 400);

    QStringList captions;
    for (const char* caption : PageCaptions)
        captions << QString::fromLatin1(caption);
    // The frame's pointers are copied into members so the handlers reach the buttons and the page
    // control directly. m_frame is kept for SetTitle.
    m_frame = BuildWizardFrame(this, captions);
    m_pc1 = m_frame.pc1;
    m_backButton = m_frame.backButton;
    m_nextButton = m_frame.nextButton;
    m_cancelButton = m_frame.cancelButton;
    const QList<QWidget*>& pages = m_frame.pages;

    // Preface.
    auto* memo = new QPlainTextEdit(pages[PagePreface]);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setReadOnly(true);
    memo->setPlainText(ExpandMarkupBreaks(PrefaceText));
    pages[PagePreface]->layout()->addWidget(memo);

    // Open Secondary.
    {
        // Each page's layout is the QVBoxLayout that BuildWizardFrame installed, so the cast
        // holds.
        auto* layout = static_cast<QVBoxLayout*>(pages[PageOpenSecondary]->layout());
        auto* fileLabel =
            new QLabel(QStringLiteral("Select Secondary Database File:"), pages[PageOpenSecondary]);
        m_edit1 = new QLineEdit(pages[PageOpenSecondary]);
        m_edit1->setObjectName(QStringLiteral("Edit1"));
        fileLabel->setBuddy(m_edit1);
        auto* browse = new QPushButton(QStringLiteral("Browse..."), pages[PageOpenSecondary]);
        browse->setObjectName(QStringLiteral("BrowseSecondaryButton"));
        auto* row = new QHBoxLayout;
        row->addWidget(m_edit1, 1);
        row->addWidget(browse);
        auto* passwordLabel =
            new QLabel(QStringLiteral("Enter Secondary Database Password:"), pages[PageOpenSecondary]);
        m_edit2 = new QLineEdit(pages[PageOpenSecondary]);
        m_edit2->setObjectName(QStringLiteral("Edit2"));
        // The password is masked. Its length alone decides, in UpdateSyncButtons, whether Next is
        // enabled.
        m_edit2->setEchoMode(QLineEdit::Password);
        m_edit2->setFont(QFont(QStringLiteral("Courier")));
        passwordLabel->setBuddy(m_edit2);
        layout->addWidget(fileLabel);
        layout->addLayout(row);
        layout->addWidget(passwordLabel);
        layout->addWidget(m_edit2);
        connect(browse, &QPushButton::clicked, this, &TSynchronizeWizardForm::BrowseButtonClick);
    }

    // Options.
    {
        auto* layout = static_cast<QVBoxLayout*>(pages[PageOptions]->layout());
        auto* syncWhat = new QGroupBox(QStringLiteral(" Synchronize "), pages[PageOptions]);
        syncWhat->setObjectName(QStringLiteral("RG_SyncWhat"));
        new QVBoxLayout(syncWhat);
        // PerformSync turns these ids into SyncOptions::allEntries, where id 0 means all entries.
        m_syncWhat = new QButtonGroup(syncWhat);
        AddRadio(syncWhat, m_syncWhat, QStringLiteral("All Entries"), 0);
        AddRadio(syncWhat, m_syncWhat, QStringLiteral("Only Entries that exists in both databases"), 1);
        auto* storeTo = new QGroupBox(QStringLiteral(" Store Updated Entries to "), pages[PageOptions]);
        storeTo->setObjectName(QStringLiteral("RG_StoreTo"));
        new QVBoxLayout(storeTo);
        // PerformSync clamps these ids into 0..2 and casts them to SyncStoreTo.
        m_storeTo = new QButtonGroup(storeTo);
        AddRadio(storeTo, m_storeTo, QStringLiteral("Both Databases"), 0);
        AddRadio(storeTo, m_storeTo, QStringLiteral("Primary Database only"), 1);
        AddRadio(storeTo, m_storeTo, QStringLiteral("Secondary Database only"), 2);
        layout->addWidget(syncWhat);
        layout->addWidget(storeTo);
    }

    // Ready.
    pages[PageReady]->layout()->addWidget(
        new QLabel(QStringLiteral("Ready to Synchronize."), pages[PageReady]));
    pages[PageReady]->layout()->addWidget(
        new QLabel(QStringLiteral("Click [Next] to perform..."), pages[PageReady]));

    // Synchronize.
    pages[PageSynchronize]->layout()->addWidget(
        new QLabel(QStringLiteral("Synchronization in Progress..."), pages[PageSynchronize]));
    m_pb1 = new QProgressBar(pages[PageSynchronize]);
    m_pb1->setObjectName(QStringLiteral("PB1"));
    m_pb1->setRange(0, 6);
    m_pb1->setValue(0);
    pages[PageSynchronize]->layout()->addWidget(m_pb1);

    // Complete.
    pages[PageComplete]->layout()->addWidget(
        new QLabel(QStringLiteral("Synchronization Complete."), pages[PageComplete]));
    pages[PageComplete]->layout()->addWidget(new QLabel(
        QStringLiteral("Click [Finish] to close the Synchronization Wizard..."), pages[PageComplete]));
    // PerformSync fills these with the per-database counts before it shows this page.
    m_label01 = new QLabel(pages[PageComplete]);
    m_label01->setObjectName(QStringLiteral("Label01"));
    m_label02 = new QLabel(pages[PageComplete]);
    m_label02->setObjectName(QStringLiteral("Label02"));
    pages[PageComplete]->layout()->addWidget(m_label01);
    pages[PageComplete]->layout()->addWidget(m_label02);

    // Every page ends with a stretch. ShowPage relies on it being the last item when it inserts
    // Panel2 just before it.
    for (QWidget* page : pages)
        static_cast<QVBoxLayout*>(page->layout())->addStretch(1);

    // Panel2 is built once and moved between pages by ShowPage, and it starts hidden.
    m_panel2 = BuildPanel2();

    connect(m_backButton, &QPushButton::clicked, this, &TSynchronizeWizardForm::BackButtonClick);
    connect(m_nextButton, &QPushButton::clicked, this, &TSynchronizeWizardForm::NextButtonClick);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_enableDisableTimer = AddWizardTimer(this, "EnableDisableTimer", 100, false);
    // Every 100 ms the buttons are refreshed and RefreshOnVista is called; only this path passes
    // true.
    connect(m_enableDisableTimer, &QTimer::timeout, this, [this] { UpdateSyncButtons(true); });
    m_enableDisableTimer->start();
    // Also at each keystroke: a click on Next right after the password would
    // otherwise meet a still disabled button and be lost.
    for (QLineEdit* edit : {m_edit1, m_edit2})
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateSyncButtons(false); });

    // Single-shot: ShowPage starts it on reaching the Synchronize page, so the merge begins from
    // the event loop 50 ms later instead of inside the Next click.
    m_performSyncTimer = AddWizardTimer(this, "PerformSyncTimer", 50, true);
    connect(m_performSyncTimer, &QTimer::timeout, this, &TSynchronizeWizardForm::PerformSyncTimerTimer);

    CloseOnEscape(this);
    ClearDefaultCaptions(this);
    // ShowPage runs only after every member exists, because it touches the panel, the timers and
    // the buttons.
    ShowPage(PagePreface);
}

TSynchronizeWizardForm::~TSynchronizeWizardForm()
{
    // This runs before the QDialog destructor deletes the child widgets, so the box still exists
    // here.
    m_edit2->clear();
}

QWidget* TSynchronizeWizardForm::BuildPanel2()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel2"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Primary Database File:"), panel));
    m_edit3 = new QLineEdit(panel);
    m_edit3->setObjectName(QStringLiteral("Edit3"));
    m_edit3->setReadOnly(true);
    layout->addWidget(m_edit3);
    m_label4 = new QLabel(QStringLiteral("Secondary Database File:"), panel);
    layout->addWidget(m_label4);
    m_edit4 = new QLineEdit(panel);
    m_edit4->setObjectName(QStringLiteral("Edit4"));
    m_edit4->setReadOnly(true);
    layout->addWidget(m_edit4);
    panel->hide();
    return panel;
}

int TSynchronizeWizardForm::CurrentPage() const
{
    // The page index is the tab index, so it matches the Page constants and the PageTitles order.
    return m_pc1->currentIndex();
}

void TSynchronizeWizardForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // This runs on each show, so the boxes and radio choices are reloaded from the settings every
    // time the wizard appears.
    FormActivate();
}

void TSynchronizeWizardForm::FormActivate()
{
    CenterInWorkArea(this);
    TAppRegIniFile& reg = AppRegistry();
    // The password is never restored: the box is emptied and must be typed again.
    m_edit1->setText(reg.ReadString(SettingsSection, QStringLiteral("SecondaryDatabaseFilename"), QString()));
    m_edit2->clear();
    m_edit3->setText(m_primaryPath);
    m_edit4->clear();
    const int syncWhat = reg.ReadInteger(SettingsSection, QStringLiteral("SyncWhat"), 0);
    const int storeTo = reg.ReadInteger(SettingsSection, QStringLiteral("StoreTo"), 0);
    // An id with no button, such as a stored -1, leaves the group as built with no choice made.
    if (QAbstractButton* b = m_syncWhat->button(syncWhat))
        b->setChecked(true);
    if (QAbstractButton* b = m_storeTo->button(storeTo))
        b->setChecked(true);
    UpdateSyncButtons(false);
    FocusFileBox();
}

void TSynchronizeWizardForm::done(int result)
{
    // Returning early drops the close request itself, so Cancel, Escape and Finish all end here
    // while m_syncRunning is set.
    if (m_syncRunning)
        return; // the merge finishes first; closing mid-way could leave one file half merged
    TAppRegIniFile& reg = AppRegistry();
    // checkedId() is -1 when no radio is checked, and that value is stored as it is.
    reg.WriteInteger(SettingsSection, QStringLiteral("SyncWhat"), m_syncWhat->checkedId());
    reg.WriteInteger(SettingsSection, QStringLiteral("StoreTo"), m_storeTo->checkedId());
    m_enableDisableTimer->stop();
    QDialog::done(result);
}

void TSynchronizeWizardForm::UpdateSyncButtons(bool fromTimer)
{
    m_edit3->setText(m_primaryPath);
    m_edit4->setText(m_edit1->text());
    const int page = CurrentPage();
    const int last = m_pc1->count() - 1;
    // Only the Open Secondary page has a condition: a non-empty path and a password of at least
    // six characters. With the path b.kfdb and the password abc, Next stays disabled until three
    // more characters are typed.
    const bool complete =
        page != PageOpenSecondary || (!m_edit1->text().isEmpty() && m_edit2->text().size() >= 6);
    m_nextButton->setEnabled(complete && !m_syncRunning);
    // On the last page (index 5, from six captions) Back is disabled, Cancel is hidden and Next
    // reads Finish. During a merge both Next and Back are disabled.
    m_backButton->setEnabled(page > 0 && page != last && !m_syncRunning);
    m_cancelButton->setVisible(page != last);
    m_nextButton->setText(page == last ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
    if (fromTimer)
        RefreshOnVista(this);
}

void TSynchronizeWizardForm::SetPageTitle()
{
    m_frame.SetTitle(QString::fromLatin1(ListItem(PageTitles, CurrentPage())));
}

void TSynchronizeWizardForm::FocusFileBox()
{
    if (CurrentPage() == PageOpenSecondary)
        m_edit1->setFocus();
}

void TSynchronizeWizardForm::ShowPage(int index)
{
    // Clamping keeps Back on the first page and any overshoot on the last.
    index = std::clamp(index, 0, m_pc1->count() - 1);
    m_pc1->setCurrentIndex(index);
    SetPageTitle();
    // Panel2 is reparented into the target page and inserted before the page's closing stretch. On
    // Open Secondary only the primary path is shown, since the secondary one is still being typed
    // there.
    if (index == PageOpenSecondary || index == PageOptions || index == PageReady || index == PageComplete) {
        QWidget* page = m_pc1->widget(index);
        m_panel2->setParent(page);
        static_cast<QVBoxLayout*>(page->layout())->insertWidget(page->layout()->count() - 1, m_panel2);
        const bool showSecondary = index != PageOpenSecondary;
        m_label4->setVisible(showSecondary);
        m_edit4->setVisible(showSecondary);
        m_panel2->show();
    } else {
        m_panel2->hide();
    }
    // The timer starts the merge, not this call, so this call returns and the progress page can be
    // shown first.
    if (index == PageSynchronize) {
        TraceLine("");
        TraceLine("Synchronize");
        m_performSyncTimer->start();
    }
    UpdateSyncButtons(false);
    FocusFileBox();
}

void TSynchronizeWizardForm::BrowseButtonClick()
{
    const QString start = m_edit1->text();
    const QString chosen =
        OpenFileDialog(start, QFileInfo(start).absolutePath(), QStringLiteral("Open Keyfort File"),
                       QStringLiteral("Keyfort File (*.kfdb)|*.kfdb|All Files (*.*)|*.*"));
    update();
    // Only an existing chosen file is remembered and put in the box; a cancelled dialog returns an
    // empty text and changes nothing.
    if (!chosen.isEmpty() && QFileInfo::exists(chosen)) {
        AppRegistry().WriteString(SettingsSection, QStringLiteral("SecondaryDatabaseFilename"), chosen);
        m_edit1->setText(chosen);
    }
}

void TSynchronizeWizardForm::NextButtonClick()
{
    const int page = CurrentPage();
    if (page == PageOpenSecondary) {
        // After a refusal the typed path stays for the next try; only the
        // password is asked again.
        if (SameTextTrim(m_edit1->text(), m_primaryPath)) {
            ShowError(0, QStringLiteral("Primary and Secondary database files must be different!"));
            AskPasswordAgain();
            return;
        }
        // Opening a missing file creates it: a mistyped path would otherwise
        // become a new, empty database.
        if (!QFileInfo::exists(m_edit1->text().trimmed()) &&
            !ConfirmDefaultNo(0, QStringLiteral("The file does not exist. Create a new database?")))
            return;
        // The password as typed, or as the Windows program stored it.
        const QString secondary = m_edit1->text().trimmed();
        // Checked after the confirmation to word the error as a failed creation or a failed open.
        const bool missing = !QFileInfo::exists(secondary);
        std::optional<SecureBytes> key;
        try {
            // An empty result from Open means the password did not fit; an exception means the
            // file itself failed. On success only the session's password is kept, and the session
            // goes out of scope at the end of this block.
            if (const auto session = DatabaseSession::Open(secondary, TypedPassword(m_edit2)))
                key = session->Password();
        } catch (const KeyfortError& error) {
            // Not a wrong password: the file cannot be created or read, and why.
            TraceException("NextButtonClick");
            ShowError(0, secondary +
                             (missing ? QStringLiteral("<P><P>The file cannot be created.<P><P>")
                                      : QStringLiteral("<P><P>The file cannot be opened.<P><P>")) +
                             QString::fromStdString(error.what()));
            AskPasswordAgain();
            return;
        }
        if (!key) {
            ShowError(0, QStringLiteral("Wrong Password --- Please try again..."));
            AskPasswordAgain();
            return;
        }
        // Kept for PerformSync; the typed text stays in the box until it is cleared.
        m_secondaryPassword = std::move(*key);
    }
    // Finish on the last page closes the wizard as Accepted, which ShowSyncWizard reports as true.
    if (page == m_pc1->count() - 1) {
        accept();
        return;
    }
    ShowPage(page + 1);
}

void TSynchronizeWizardForm::AskPasswordAgain()
{
    m_edit2->clear();
    m_edit2->setFocus();
}

void TSynchronizeWizardForm::BackButtonClick()
{
    ShowPage(CurrentPage() - 1);
}

void TSynchronizeWizardForm::PerformSyncTimerTimer()
{
    // The merge runs only while a password is still in the box, and it uses the key saved by
    // NextButtonClick, not the box text.
    if (!m_edit2->text().isEmpty())
        PerformSync(m_edit1->text().trimmed(), m_secondaryPassword);
}

void TSynchronizeWizardForm::PerformSync(const QString& secondaryPath, const SecureBytes& secondaryPassword)
{
    // Guards against a second start while the event loop inside this call is running.
    if (m_syncRunning)
        return;
    // Setting the flag before the buttons update disables Next and Back, and makes done() ignore
    // closes until the merge returns.
    m_syncRunning = true;
    UpdateSyncButtons(false);
    ProgressInit(m_pb1, 6, 0, 100);
    SyncOptions options;
    options.allEntries = m_syncWhat->checkedId() == 0;
    // checkedId() outside 0..2 is clamped onto the nearest end, so -1 with nothing checked becomes
    // 0 (both databases).
    options.storeTo = SyncStoreTo(std::clamp(m_storeTo->checkedId(), 0, 2));
    SyncResult result;
    try {
        // Opening, merging and saving two large files takes a while: it runs
        // beside the window, which keeps painting and shows the steps meanwhile.
        std::exception_ptr failure;
        // The local loop keeps the window responsive, and the worker's final queued quit ends it.
        QEventLoop wait;
        std::thread worker([&] {
            try {
                result = keyfort::PerformSync(
                    m_primaryPath, m_primaryPassword, secondaryPath, secondaryPassword, options, [this] {
                        QMetaObject::invokeMethod(
                            this, [this] { ProgressStep(m_pb1, 100, 0); }, Qt::QueuedConnection);
                    });
            } catch (...) {
                // An exception cannot cross the thread boundary, so it is captured here and
                // rethrown on the GUI thread after join.
                failure = std::current_exception();
            }
            // Posted after the work, whether it succeeded or threw, so the loop always ends.
            QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
        });
        wait.exec();
        // The worker posts quit as its last act, so join returns promptly, and result and failure
        // are read only after it.
        worker.join();
        if (failure)
            std::rethrow_exception(failure);
        if (!result.primaryValid)
            ShowError(0, QStringLiteral("Unable to open Primary File!"));
        if (!result.secondaryValid)
            ShowError(0, QStringLiteral("Unable to open Secondary File!"));
    } catch (const SyncSaveError& error) {
        // A failed save leaves that file as it was; the labels show what was saved.
        TraceException("PerformSync");
        // The partial result carried by the error lets the count labels show what was saved before
        // the failure.
        result = error.Saved();
        ShowError(0, QString::fromStdString(error.what()));
    } catch (const KeyfortError& error) {
        TraceException("PerformSync");
        ShowError(0, QString::fromStdString(error.what()));
    }
    m_label01->setText(SyncCountLine(result.toPrimary, QStringLiteral("Primary")));
    m_label02->setText(SyncCountLine(result.toSecondary, QStringLiteral("Secondary")));
    ProgressReset(m_pb1, 0, 0);
    // Cleared before ShowPage so that the Complete page enables Finish.
    m_syncRunning = false;
    ShowPage(PageComplete);
}

} // namespace keyfort
