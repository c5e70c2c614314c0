// Controller mapping files (the MIDI tab's Import and "midi.mapping"). Whatever the text,
// reading must not fail, every binding read is in range, and what was read writes a text
// that reads back to the same mapping.
#include "core/TextBytes.h"
#include "midi/ControllerModel.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using ombrex::midi::Mapping;
    const auto text = ombrex::TextBytes::fromUTF8 (data, size);
    const auto read = Mapping::fromJSON (text);
    if (! read.has_value())
        return 0;
    for (const auto& b : read->bindings)
        if (b.control.channel < 0 || b.control.channel > 15 || b.control.number < 0 || b.control.number > 127)
            __builtin_trap();
    const auto written = read->toJSON();
    const auto again = Mapping::fromJSON (written);
    if (! again.has_value() || again->toJSON() != written)
        __builtin_trap();
    return 0;
}
