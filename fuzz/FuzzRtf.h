#pragma once

#include <cstddef>
#include <cstdint>

namespace keyfort::fuzz {

// Reads bytes as a rich-text help document and checks what must hold for any
// input: the document is no longer than the input, and reading the same bytes
// again gives the same text. Aborts on a broken rule; returns normally otherwise.
void FuzzRtfDocument(const std::uint8_t* data, std::size_t size);

} // namespace keyfort::fuzz
