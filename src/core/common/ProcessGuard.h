#pragma once

namespace keyfort {

// Keeps the master password and the decrypted entries out of core files and away
// from other processes of the same user: no core dump is written and no such
// process may attach as a debugger or read this one's memory. Call first thing
// in main().
void ProtectProcessMemory();

} // namespace keyfort
