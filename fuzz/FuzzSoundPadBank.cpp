// The sound pads' "soundPads" setting. Whatever the text, reading gives six slots, and
// what was read writes a text that reads back to the same slots.
#include "core/TextBytes.h"
#include "performance/SoundPadBank.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = ombrex::TextBytes::fromUTF8 (data, size);
    const auto slots = SoundPadBank::parse (text);
    const auto written = SoundPadBank::toJSON (slots);
    if (SoundPadBank::toJSON (SoundPadBank::parse (written)) != written)
        __builtin_trap();
    return 0;
}
