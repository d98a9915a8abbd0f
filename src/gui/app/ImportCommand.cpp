/*
 * Imports the logins of a password export into the open database through a series of message
 * boxes. Run holds the window's minimize timer while the file dialog is open. ImportFile reads and
 * parses the file, then asks for the target group and for how names already stored are handled. It
 * plans the import, shows the plan's summary for confirmation, and applies it and refreshes the
 * lists. The session comes from a callback asked on each call, so a missing session stops the
 * command. Every return before ApplyImport leaves the database as it was.
 */
#include "gui/app/ImportCommand.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/common/Markup.h"
#include "core/common/SecureBytes.h"
#include "core/database/DatabaseSession.h"
#include "core/database/Import.h"
#include "gui/app/DatabaseWindow.h"
#include "gui/common/Ctrls.h"
#include "gui/common/QMsgBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace keyfort {

namespace {

// Pairs of label and patterns separated by bars: CSV and JSON exports first, then any file.
constexpr char ImportFilter[] = "Password exports (*.csv *.json)|*.csv;*.json|Any File (*.*)|*.*";

} // namespace

ImportCommand::ImportCommand(DatabaseWindow& window, SessionSource session)
    : m_window(window), m_session(std::move(session))
{}

void ImportCommand::Run()
{
    // With no session, no dialog is shown at all.
    if (!m_session())
        return;
    // Stopped so the window is not sent to the tray while the dialog is open; it is restarted
    // whatever the outcome.
    m_window.StopMinimizeTimer();
    const QString path = OpenFileDialog({}, QDir::homePath(), QStringLiteral("Import Passwords"),
                                        QString::fromLatin1(ImportFilter));
    if (!path.isEmpty())
        ImportFile(path);
    m_window.RestartMinimizeTimer();
}

bool ImportCommand::ImportFile(const QString& path)
{
    // ImportFile is public and can be called without Run, so it checks the session itself.
    DatabaseSession* session = m_session();
    if (!session)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError(0, MarkupLiteral(path) + QStringLiteral("<P><P>") + MarkupLiteral(file.errorString()));
        return false;
    }
    // The raw file holds clear passwords. It is wiped right after parsing, on the success path and
    // on the failure path alike.
    QByteArray text = file.readAll();
    file.close();
    ImportSource source;
    try {
        source = ReadImportFile(text);
        SecureWipe(text);
    } catch (const KeyfortError& e) {
        SecureWipe(text);
        ShowError(0, QStringLiteral("The file cannot be imported:<P><B>") + MarkupLiteral(path) +
                         QStringLiteral("</B><P><P>") + MarkupLiteral(QString::fromUtf8(e.what())));
        return false;
    }
    // A file that parses but yields no entries counts as a failure: an attention box is shown and
    // nothing changes.
    if (source.entries.isEmpty()) {
        ShowAttention(0, QStringLiteral("The file holds no login:<P><B>") + MarkupLiteral(path) +
                             QStringLiteral("</B>"));
        return false;
    }

    // With no shown group, the question is skipped and the file's own groups are used.
    const QString shown = m_window.CurrentGroup();
    QByteArray group = shown.toUtf8();
    if (!shown.isEmpty()) {
        const int where = AskYesNoCancel(
            0,
            QStringLiteral("%1 logins of the %2 file.<P><P>Yes: put all of them into the group <B>%3</B>.<P>"
                           "No: put them into the groups of the file (missing groups are created).")
                .arg(source.entries.size())
                .arg(ImportFormatName(source.format), MarkupLiteral(shown)));
        // Any answer other than Yes or No, such as Cancel, ends the import here.
        if (where != MsgYes && where != MsgNo)
            return false;
        // From here on, an empty group stands for the file's own groups.
        if (where == MsgNo)
            group.clear();
    }

    DuplicateChoice duplicates = DuplicateChoice::KeepBoth;
    // Names are counted against the chosen group, or against each entry's own group when group is
    // empty. With no clashes, KeepBoth stays as the choice and is not asked for.
    if (const int existing = CountExistingNames(*session, source, group); existing > 0) {
        // One question for all of them; Escape keeps what is stored.
        const int choice = AskYesNoCancel(
            0,
            QStringLiteral("%1 of the names exist already in their group.<P><P>"
                           "<B>Replace</B> the stored entries, <B>keep both</B> (the imported one gets a "
                           "numbered name), or <B>skip</B> these logins?")
                .arg(existing),
            QStringLiteral("Confirm"),
            QStringLiteral("|&OK|&Skip|&Replace|&Keep both|&Abort|&Retry|&Ignore|"));
        // Yes maps to Replace, No to KeepBoth, and any other answer to Skip.
        duplicates = choice == MsgYes  ? DuplicateChoice::Replace
                     : choice == MsgNo ? DuplicateChoice::KeepBoth
                                       : DuplicateChoice::Skip;
    }

    // The plan is worked out without writing anything. The question below lists its summary and
    // the groups it would create.
    const ImportPlan plan = PlanImport(*session, source, group, duplicates);
    QString question = QStringLiteral("Import %1?").arg(ImportSummary(plan));
    if (!plan.newGroups.isEmpty()) {
        QStringList created;
        for (const QByteArray& g : plan.newGroups)
            created.append(QStringLiteral("<B>") + MarkupLiteral(QString::fromUtf8(g)) +
                           QStringLiteral("</B>"));
        question += QStringLiteral("<P><P>New groups: ") + created.join(QStringLiteral(", "));
    }
    // An empty plan, for example when every name existed and Skip was chosen, ends quietly with
    // false, and no question is asked.
    if (plan.entries.isEmpty() || !ConfirmDefaultYes(0, question))
        return false;
    try {
        // The whole plan is stored in one save. On failure the message tells the user that nothing
        // was imported.
        ApplyImport(*session, plan);
    } catch (const KeyfortError& e) {
        TraceException("ImportFile");
        ShowError(0, QStringLiteral("Nothing was imported: the database could not be saved.<P><P>") +
                         MarkupLiteral(QString::fromUtf8(e.what())));
        return false;
    }
    // Shows the chosen group; when the file's own groups were used, the group that was shown
    // before is shown again.
    ShowDatabase(group.isEmpty() ? shown : QString::fromUtf8(group));
    // Deletion of the clear-text file is offered with No as the default. If the removal fails, an
    // error is shown, but the import still returns true.
    if (ConfirmDefaultNo(0, QStringLiteral("The file holds every password in clear:<P><B>") +
                                MarkupLiteral(path) + QStringLiteral("</B><P><P>Delete it now?")) &&
        !QFile::remove(path))
        ShowError(0, QStringLiteral("The file could not be deleted:<P><B>") + MarkupLiteral(path) +
                         QStringLiteral("</B>"));
    return true;
}

void ImportCommand::ShowDatabase(const QString& group)
{
    // The lists followed the one save; the import's group is shown.
    m_window.SelectGroup(group);
    // After the group is selected, its rows are listed again, and the enable rules then update the
    // commands for the new rows.
    m_window.FillEntries();
    m_window.RunEnableRules();
}

} // namespace keyfort
