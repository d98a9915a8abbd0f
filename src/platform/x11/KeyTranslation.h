#pragma once

// Translations between X key symbols, Unicode characters and the Windows
// virtual-key numbers that travel in key records and key requests. Used by the
// key synthesis and by the input monitor library, so plain types only.

#include <cstdint>

namespace keyfort::x11 {

// The character a key symbol types (8 Backspace, 9 Tab, 13 Enter included); 0 for none.
std::uint32_t UnicodeFromKeysym(unsigned long keysym);

// The key symbol that types a character (a Unicode key symbol where no
// legacy one exists); 0 for none.
unsigned long KeysymFromUnicode(std::uint32_t character);

// The virtual-key number of an unshifted key symbol; 0 when there is none.
std::uint32_t VirtualKeyFromKeysym(unsigned long keysym);

// The key symbol for a virtual-key number; 0 for an unknown number.
unsigned long KeysymFromVirtualKey(std::uint32_t virtualKey);

} // namespace keyfort::x11
