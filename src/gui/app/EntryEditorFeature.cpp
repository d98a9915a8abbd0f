#include "gui/app/EntryEditorFeature.h"

#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/NameKey.h"
#include "core/database/QIniFile.h"
#include "core/launch/KeyfortHooker.h"
#include "gui/app/DlgPassword.h"
#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "gui/common/QMsgBox.h"
#include "gui/help/QHelp.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/launch/EntryLauncher.h"

#include <memory>

namespace keyfort {

namespace {

// The main window as the editor's host.
class KeyfortEditorHost final : public EntryEditorHost
{
public:
    explicit KeyfortEditorHost(TKeyfortForm& form) : m_form(form) {}

    QWidget* HostWindow() override { return &m_form; }

    void StoreEditedEntry(const QByteArray& group, const QByteArray& rememberedName, const QByteArray& name,
                          const QByteArray& address, const QByteArray& fieldsWithBrowser,
                          const QByteArray& attributes) override
    {
        DatabaseSession* session = m_form.Session();
        if (!session)
            throw KeyfortError("No database is open.");
        session->StoreEntry(group,
                            EntryFromContent(name, ListPrepend({address}, fieldsWithBrowser), attributes),
                            rememberedName);
        // The list shows the stored entry selected when it shows the entry's group.
        const QByteArray shownGroup = m_form.CurrentGroupKey();
        m_form.FillEntries();
        if (SameName(shownGroup, group)) {
            m_form.SelectEntryKey(name, true);
            m_form.WriteDatabaseMemory(m_form.CurrentGroup(), m_form.CurrentEntry());
        }
        m_form.RequestRedrawSelection();
    }

    bool EntryExists(const QByteArray& group, const QByteArray& name) override
    {
        const DatabaseSession* session = m_form.Session();
        return session && session->HasEntry(group, name);
    }

    bool ConfirmMasterPassword(QWidget* owner) override
    {
        // Asked from the editor, so the question is not hidden behind it.
        const DatabaseSession* session = m_form.Session();
        return session && AskKnownPassword(owner, session->Password(), m_form.DatabaseFileName());
    }
    void StopMinimizeTimer() override { m_form.StopMinimizeTimer(); }
    void RestartMinimizeTimer() override { m_form.RestartMinimizeTimer(); }
    void SetHostOnTop(bool onTop) override
    {
        // The editor is the window's own dialog and stays above it; afterwards the
        // window takes its stay-on-top option again.
        if (onTop)
            m_form.ApplyStayOnTop();
    }
    // The help viewer shows the document beside the program.
    void ShowHelp(const QString& document) override
    {
        if (!ShowHelpDocument(document))
            ShowError(0, document + QStringLiteral("<P><P>File Not Found!"));
    }
    bool HelpVisible() const override { return IsHelpVisible(); }
    void HideHelp() override { keyfort::HideHelp(); }
    // The launcher takes the editor's reports and reads the entry from its rows.
    void InstallEditorHooks(QWidget* editor, bool keyboard) override
    {
        if (TEntryLauncher* launcher = EntryLauncher(m_form))
            launcher->InstallEditorHooks(editor, keyboard);
    }
    void RemoveHooks() override
    {
        if (m_form.Features().removeHooks)
            m_form.Features().removeHooks();
        if (TEntryLauncher* launcher = EntryLauncher(m_form))
            launcher->SetEntryDataSource({});
    }

private:
    TKeyfortForm& m_form;
};

} // namespace

void PlugEntryEditor(TKeyfortForm& form)
{
    auto host = std::make_shared<KeyfortEditorHost>(form);
    TKeyfortFeatures& f = form.Features();
    TKeyfortForm* window = &form;
    f.showEntryEditor = [window, host](const QByteArray& group, const QByteArray& entry,
                                       EntryEditorMode mode) {
        if (mode == EntryEditorMode::Update && !entry.isEmpty()) {
            ShowEntryEditor(*host, group, entry, mode, window->GetEntryAttributes(group, entry),
                            window->GetEntryFields(group, entry), window->GetEntryURL(group, entry));
        } else {
            ShowEntryEditor(*host, group, {}, mode, "DP", {}, {});
        }
    };
    f.entryEditorOpen = [] { return EntryEditor() != nullptr; };
    f.entryEditorInUpdateMode = [] {
        const TNewEntryForm* editor = EntryEditor();
        return editor && editor->EditorMode() == EntryEditorMode::Update;
    };
    f.loadEntryIntoEditor = [window](const QByteArray& group, const QByteArray& entry) {
        TNewEntryForm* editor = EntryEditor();
        // A group without a selected entry has nothing to load: the editor keeps its entry.
        if (!editor || entry.isEmpty())
            return;
        const bool loaded = editor->LoadEntryIntoEditor(
            group, entry, window->GetEntryAttributes(group, entry), window->GetEntryFields(group, entry),
            window->GetEntryURL(group, entry));
        // Storing the old entry first refilled the list, and an entry kept in the
        // editor stays the selected row.
        if (SameName(window->CurrentGroupKey(), editor->Group()))
            window->SelectEntryKey(loaded ? entry : editor->EntryKey());
    };
}

} // namespace keyfort
