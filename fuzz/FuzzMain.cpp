// libFuzzer entry: see scripts/fuzz.sh.
#include "FuzzDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keyfort::fuzz::FuzzDatabaseFile(data, size);
    return 0;
}
