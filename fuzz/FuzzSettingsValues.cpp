// The settings values that hold JSON, read as the program reads them at start: the first
// byte picks the key ("midi.mapping", "library.smartCrates", "storeDeckPlays"), the rest is
// the value as settings.xml would hold it. A value that cannot be read is left out; what
// is read writes back to a value that reads the same.
#include "core/TextBytes.h"
#include "core/JsonVar.h"
#include "library/SmartCrate.h"
#include "midi/ControllerModel.h"

namespace
{
juce::var readSetting (const char* key, const juce::String& value)
{
    juce::PropertySet settings;
    settings.setValue (key, value);
    return ombrex::json::settingValue (settings, key);
}

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto value = ombrex::TextBytes::fromUTF8 (data + 1, size - 1);
    switch (data[0] % 3)
    {
        case 0:
            if (const auto mapping = ombrex::midi::Mapping::fromVar (readSetting ("midi.mapping", value)))
                check (ombrex::midi::Mapping::fromVar (readSetting ("midi.mapping", mapping->toJSON()))->toJSON()
                       == mapping->toJSON());
            break;
        case 1:
        {
            // As the application state reads and writes them.
            const auto crates = readSetting ("library.smartCrates", value);
            if (const auto* list = crates.getArray())
            {
                juce::Array<juce::var> written;
                for (const auto& element : *list)
                    written.add (ombrex::SmartCrate::fromVar (element).toVar());
                const auto text = juce::JSON::toString (juce::var (written), true, 15);
                const auto again = readSetting ("library.smartCrates", text);
                check (again.isArray() && again.size() == written.size());
                for (int i = 0; i < written.size(); ++i)
                    check (juce::JSON::toString (ombrex::SmartCrate::fromVar (again[i]).toVar(), true, 15)
                           == juce::JSON::toString (written[i], true, 15));
            }
            break;
        }
        default:
        {
            // Store ids played today, each with its date.
            const auto plays = readSetting ("storeDeckPlays", value);
            if (auto* object = plays.getDynamicObject())
                for (const auto& entry : object->getProperties())
                    check (entry.name.isValid());
            break;
        }
    }
    return 0;
}
