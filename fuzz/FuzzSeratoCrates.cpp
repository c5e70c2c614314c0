// Serato crate records.
#include "interchange/Interop.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto paths = ombrex::Interop::parseSeratoCrate (juce::MemoryBlock (data, size));
    // No path may hold more characters than the whole input has bytes.
    for (const auto& p : paths)
        if (p.length() > (int) size)
            __builtin_trap();
    return 0;
}
