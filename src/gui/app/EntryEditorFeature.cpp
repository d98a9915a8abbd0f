#include "gui/app/EntryEditorFeature.h"

#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"
#include "core/database/AtomicFile.h"
#include "core/database/DatabaseSession.h"
#include "core/database/NameKey.h"
#include "core/launch/KeyfortHooker.h"
#include "gui/app/DatabaseCommands.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/app/DlgPassword.h"
#include "gui/app/EntrySelection.h"
#include "gui/common/Ctrls.h"
#include "gui/common/QMsgBox.h"
#include "gui/help/QHelp.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/launch/EntryLauncher.h"
#include "platform/BrowserInfo.h"

#include <QFileInfo>
#include <QPointer>
#include <memory>
#include <optional>

namespace keyfort {

namespace {

constexpr int RestoreTimeoutMs = 300;

// The editor of the main window, with the window as its host.
class KeyfortEntryEditor final : public EntryEditorService, public EntryEditorHost
{
public:
    KeyfortEntryEditor(DatabaseCommands& database, EntrySelection& selection,
                       std::function<void()> applyStayOnTop, EntryLauncher* launcher)
        : m_database(database), m_selection(selection), m_applyStayOnTop(std::move(applyStayOnTop)),
          m_launcher(launcher)
    {
        // A run that ended without closing its learning editor (a crash) left
        // the desktop's accessibility on.
        RestoreAssistiveTechnology(RestoreTimeoutMs);
    }

    // EntryEditorService.
    void Run(const QByteArray& group, const QByteArray& entry, EntryEditorMode mode) override
    {
        if (m_open)
            return;
        Entry shown = NewEntryTemplate();
        if (mode == EntryEditorMode::Update && !entry.isEmpty()) {
            // An entry gone meanwhile comes up empty under its name.
            shown = ReadEntry(group, entry).value_or(Entry());
            shown.name = entry;
        }
        ShowEntryEditor(*this, group, shown, mode);
    }
    bool IsOpen() const override { return !m_open.isNull(); }
    bool InUpdateMode() const override { return m_open && m_open->EditorMode() == EntryEditorMode::Update; }
    void LoadEntry(const QByteArray& group, const QByteArray& entry) override
    {
        // A group without a selected entry has nothing to load: the editor keeps its entry.
        if (!m_open || entry.isEmpty())
            return;
        Entry stored = ReadEntry(group, entry).value_or(Entry());
        stored.name = entry;
        const bool loaded = m_open->LoadEntryIntoEditor(group, stored);
        // Storing the old entry first changed the list (it follows the save), and
        // an entry kept in the editor stays the selected row.
        if (m_open && SameName(m_selection.CurrentGroupKey(), m_open->Group()))
            m_selection.SelectEntryKey(loaded ? entry : m_open->EntryKey());
    }

    // EntryEditorHost.
    void EditorShown(TNewEntryForm* editor) override { m_open = editor; }

    QWidget* HostWindow() override { return m_database.Window().DialogOwner(); }

    void StoreEditedEntry(const QByteArray& group, const QByteArray& rememberedName,
                          const Entry& entry) override
    {
        DatabaseSession* session = m_database.Session();
        if (!session)
            throw KeyfortError("No database is open.");
        session->StoreEntry(group, entry, rememberedName);
        // The list followed the session; it shows the stored entry selected when
        // it shows the entry's group, else nothing selected.
        if (SameName(m_selection.CurrentGroupKey(), group)) {
            m_selection.SelectEntryKey(entry.name, true);
            m_selection.WriteDatabaseMemory(m_selection.CurrentGroup(), m_selection.CurrentEntry());
        } else {
            m_selection.SelectEntryRow(-1);
        }
        m_selection.RequestRedrawSelection();
    }

    bool ReloadAndStore(const QByteArray& group, const QByteArray& rememberedName,
                        const Entry& entry) override
    {
        if (!m_database.ReloadDatabase())
            return false;
        // The entry may be gone from the reloaded database: then it is stored anew.
        StoreEditedEntry(group, rememberedName, entry);
        return true;
    }

    bool StoreElsewhere(QWidget* owner, const QByteArray& group, const Entry& entry) override
    {
        const QString current = DatabaseFileName();
        QString chosen = SaveFileDialog(QString(), QFileInfo(current).absolutePath(),
                                        QStringLiteral("Save Entry To Keyfort File"), false,
                                        QLatin1String(KeyfortFileFilter));
        if (chosen.isEmpty())
            return false;
        chosen = QFileInfo(WithDatabaseExtension(chosen)).absoluteFilePath();
        if (IsSameFile(chosen, current) || chosen == QFileInfo(current).absoluteFilePath()) {
            ShowError(0, chosen + QStringLiteral("<P><P>This is the open database, which another program "
                                                 "changed: choose Reload to store the entry into it."));
            return false;
        }
        std::unique_ptr<DatabaseSession> target;
        if (QFileInfo::exists(chosen)) {
            target = AskOpenDatabase(owner, chosen);
        } else {
            const SecureBytes password = AskNewPassword(owner, {}, chosen);
            if (!password.isEmpty())
                target = DatabaseSession::Create(chosen, password);
        }
        if (!target)
            return false;
        if (target->FindGroup(group) < 0)
            target->AddGroup(group);
        target->StoreEntry(group, entry);
        ShowAttention(0, chosen + QStringLiteral("<P><P>The entry was stored in this database."));
        return true;
    }

    bool EntryExists(const QByteArray& group, const QByteArray& name) override
    {
        const DatabaseSession* session = m_database.Session();
        return session && session->HasEntry(group, name);
    }

    bool ConfirmMasterPassword(QWidget* owner) override
    {
        // Asked from the editor, so the question is not hidden behind it.
        const DatabaseSession* session = m_database.Session();
        return session && AskKnownPassword(owner, session->Password(), DatabaseFileName());
    }
    void StopMinimizeTimer() override { m_database.Window().StopMinimizeTimer(); }
    void RestartMinimizeTimer() override { m_database.Window().RestartMinimizeTimer(); }
    void SetHostOnTop(bool onTop) override
    {
        // The editor is the window's own dialog and stays above it; afterwards the
        // window takes its stay-on-top option again.
        if (onTop && m_applyStayOnTop)
            m_applyStayOnTop();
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
        if (m_launcher)
            m_launcher->InstallEditorHooks(editor, keyboard);
    }
    void RemoveHooks() override
    {
        if (!m_launcher)
            return;
        m_launcher->RemoveHooks();
        m_launcher->SetEntryDataSource({});
    }

private:
    std::optional<Entry> ReadEntry(const QByteArray& group, const QByteArray& entry) const
    {
        const DatabaseSession* session = m_database.Session();
        return session ? session->ReadEntry(group, entry) : std::nullopt;
    }

    DatabaseCommands& m_database;
    EntrySelection& m_selection;
    std::function<void()> m_applyStayOnTop;
    EntryLauncher* m_launcher;
    QPointer<TNewEntryForm> m_open;
};

} // namespace

std::unique_ptr<EntryEditorService> MakeEntryEditor(DatabaseCommands& database, EntrySelection& selection,
                                                    std::function<void()> applyStayOnTop,
                                                    EntryLauncher* launcher)
{
    return std::make_unique<KeyfortEntryEditor>(database, selection, std::move(applyStayOnTop), launcher);
}

} // namespace keyfort
