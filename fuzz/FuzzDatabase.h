#pragma once

#include <cstddef>
#include <cstdint>

namespace keyfort::fuzz {

// Feeds bytes, taken as the content of a database file, through decoding,
// parsing and every entry reader, and checks what must hold for any input
// (the text written back parses to the same document, encryption round trips).
// Aborts on a broken rule; returns normally otherwise.
void FuzzDatabaseFile(const std::uint8_t* data, std::size_t size);

// The password the corpus files of the current form are encrypted with.
inline constexpr char FuzzPassword[] = "fuzz";

} // namespace keyfort::fuzz
