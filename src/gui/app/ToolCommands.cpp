#include "gui/app/ToolCommands.h"

#include "core/database/DatabaseSession.h"
#include "gui/app/KeyfortForm.h"
#include "gui/database/ExportCommand.h"
#include "gui/database/PrintDatabase.h"
#include "gui/database/WizardSynchronize.h"
#include "gui/tools/DlgGeneratePass.h"
#include "gui/tools/DlgOptions.h"
#include "gui/tools/WizardInstall.h"

#include <QFileInfo>

namespace keyfort {
namespace {

void ExportDatabase(TKeyfortForm& form, ExportFormat format)
{
    if (!form.ConfirmMasterPassword() || !form.Session())
        return;
    ExportDatabaseCommand(&form, *form.Session(), form.DatabaseFileName(), format);
}

} // namespace

bool OptionsDialog1Click(TKeyfortForm& form)
{
    form.StopMinimizeTimer();
    return ShowOptionsDialog(&form);
}

void SynchronizeDatabase(TKeyfortForm& form)
{
    if (!form.Session())
        return;
    const QString path = form.DatabaseFileName();
    const SecureBytes password = form.Session()->Password();
    form.StopMinimizeTimer();
    ShowSyncWizard(&form, path, password);
    // Whatever the wizard did, the window shows the file as it now is.
    form.OpenDatabase(path, password);
    form.RestartMinimizeTimer();
}

void InstallationWizard1Click(TKeyfortForm& form)
{
    form.StopMinimizeTimer();
    // The current database, open or not; none when its file does not exist yet.
    const QString database = form.DatabaseFileName();
    ShowInstallWizard(&form, QFileInfo::exists(database) ? database : QString());
    form.RestartMinimizeTimer();
}

void ExportToTxtFile1Click(TKeyfortForm& form)
{
    ExportDatabase(form, ExportFormat::Text);
}

void ExportToCsvFile1Click(TKeyfortForm& form)
{
    ExportDatabase(form, ExportFormat::Csv);
}

void PrintDatabase1Click(TKeyfortForm& form)
{
    if (!form.ConfirmMasterPassword() || !form.Session())
        return;
    PrintDatabase(&form, *form.Session(), form.DatabaseFileName());
}

namespace {

class KeyfortTools final : public ToolService
{
public:
    explicit KeyfortTools(TKeyfortForm& form) : m_form(form) {}

    // The text is not used: the generator serves here for its clipboard copy.
    void GeneratePassword() override
    {
        m_form.StopMinimizeTimer();
        GeneratePasswordDialog(&m_form);
        m_form.RestartMinimizeTimer();
    }
    bool ShowOptionsDialog() override { return OptionsDialog1Click(m_form); }
    void InstallationWizard() override { InstallationWizard1Click(m_form); }
    void Synchronize() override { SynchronizeDatabase(m_form); }
    void ExportToTxtFile() override { ExportToTxtFile1Click(m_form); }
    void ExportToCsvFile() override { ExportToCsvFile1Click(m_form); }
    void PrintDatabase() override { PrintDatabase1Click(m_form); }

private:
    TKeyfortForm& m_form;
};

} // namespace

std::unique_ptr<ToolService> MakeToolCommands(TKeyfortForm& form)
{
    return std::make_unique<KeyfortTools>(form);
}

} // namespace keyfort
