#pragma once

#include <cstddef>
#include <cstdint>

namespace keyfort::fuzz {

// Feeds bytes, taken as the content of a database file, through decoding,
// opening, every entry reader and a save, and checks what must hold for any
// input (the file written back opens to the same groups and entries and is a
// whole encryption of its text, encryption round trips).
// Aborts on a broken rule; returns normally otherwise.
void FuzzDatabaseFile(const std::uint8_t* data, std::size_t size);

// The password the corpus files of the current form are encrypted with.
inline constexpr char FuzzPassword[] = "fuzz";

} // namespace keyfort::fuzz
