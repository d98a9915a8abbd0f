#pragma once

namespace keyfort {

// Launching and feeding as the main window uses them: the selected entry is
// opened, the engine armed at it, and the input monitor reports to the window.
class LaunchService
{
public:
    virtual ~LaunchService() = default;

    // The double click on the selected entry: arm, then open it.
    virtual void LaunchSelected() = 0;
    // Arms the engine at the first run of the selected entry's fields.
    virtual void ArmEntry() = 0;
    virtual void DisarmEntry() = 0;
    // The engine stands at the first run of fields (drawn on the selected row).
    virtual bool IsAtGroupStart() = 0;
    // The options changed: the active period and the engine take them.
    virtual void RestartActivePeriod() = 0;
    virtual void SetCredentialOptions() = 0;
    // The input monitor reports mouse clicks for the main window, or stops.
    virtual void InstallHooks() = 0;
    virtual void RemoveHooks() = 0;
};

} // namespace keyfort
