/*
 * Sets the core-file size limit to zero and marks the process as not dumpable; a failure of either
 * step is only traced, and the other still runs.
 */
#include "core/common/ProcessGuard.h"

#include "core/common/DebugTrace.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace keyfort {

void ProtectProcessMemory()
{
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        TraceLine("ProtectProcessMemory: the core limit could not be set");
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        TraceLine("ProtectProcessMemory: the process stays dumpable");
}

} // namespace keyfort
