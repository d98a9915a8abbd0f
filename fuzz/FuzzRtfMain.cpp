// libFuzzer entry of the rich-text reader: see scripts/fuzz.sh.
#include "FuzzRtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keyfort::fuzz::FuzzRtfDocument(data, size);
    return 0;
}
