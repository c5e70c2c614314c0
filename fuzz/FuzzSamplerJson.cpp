// The sampler's JSON readers: kit.json (and session files) and groove.json. Whatever the
// input, reading must not fail, and what a read gives must write and read back to the
// same text.
#include "sampler/Groove.h"
#include "sampler/Kit.h"
#include "sampler/SamplerJson.h"

namespace
{
template <typename Model>
void roundTrip (const juce::var& value)
{
    using namespace ombrex::sampler;
    const auto first = json::toText (Model::fromVar (value).toVar());
    juce::var again;
    if (json::parse (first.data(), first.size(), again).failed())
        __builtin_trap();
    if (json::toText (Model::fromVar (again).toVar()) != first)
        __builtin_trap();
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace ombrex::sampler;
    juce::var value;
    if (json::parse (reinterpret_cast<const char*> (data), size, value).failed())
        return 0;
    roundTrip<Kit> (value);
    roundTrip<Groove> (value);
    return 0;
}
