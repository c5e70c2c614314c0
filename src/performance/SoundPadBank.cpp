/*
 * Keeps a table of what each pad plays and carries it between the stored settings and the pads
 * engine. Loading reads the table and the level, then hands each pad to the engine; until that has
 * run, the table holds the defaults but the engine has been told nothing. Edits to a pad's sound
 * change its slot, pass the sound to the engine and end in a save, which writes the whole table
 * and notifies listeners.
 */
#include "performance/SoundPadBank.h"
#include "core/JsonVar.h"

SoundPadBank::SoundPadBank (lumo::SoundPads& p, juce::PropertiesFile& s) : pads (p), settings (s) {}

SoundPadBank::Slots SoundPadBank::defaults()
{
    Slots result;
    for (size_t i = 0; i < result.size(); ++i)
    {
        result[i].sound = lumo::allBuiltInSounds[i];
        result[i].builtIn = true;
        result[i].name = lumo::soundTitle (result[i].sound);
    }
    return result;
}

SoundPadBank::Slots SoundPadBank::parse (const juce::String& json)
{
    juce::var parsed;
    ombrex::json::parse (json, parsed);
    return fromVar (parsed);
}

SoundPadBank::Slots SoundPadBank::fromVar (const juce::var& parsed)
{
    // getArray gives null for any value that is not an array, including the void one of a missing
    // setting. That case and a wrong element count both yield the full default set, never a partly
    // filled table.
    const auto* array = parsed.getArray();
    if (array == nullptr || array->size() != lumo::SoundPads::numPads)
        return defaults();
    Slots result;
    for (int i = 0; i < array->size(); ++i)
    {
        const auto& element = array->getReference (i);
        auto& slot = result[(size_t) i];
        const auto raw = element.getProperty ("builtIn", {}).toString();
        // A fresh slot starts as built-in, so the flag is cleared and set again only when the
        // stored word matches a known sound. An unknown word with no file leaves a slot that apply
        // turns into the pad's default.
        slot.builtIn = false;
        for (auto sound : lumo::allBuiltInSounds)
            if (raw.isNotEmpty() && raw == lumo::soundRawValue (sound))
            {
                slot.sound = sound;
                slot.builtIn = true;
            }
        slot.file = element.getProperty ("file", {}).toString();
        slot.name = element.getProperty ("name", {}).toString();
    }
    return result;
}

juce::String SoundPadBank::toJSON (const Slots& slots)
{
    juce::Array<juce::var> array;
    for (const auto& slot : slots)
    {
        auto* object = new juce::DynamicObject();
        if (slot.builtIn)
            object->setProperty ("builtIn", lumo::soundRawValue (slot.sound));
        if (slot.file.isNotEmpty())
            object->setProperty ("file", slot.file);
        object->setProperty ("name", slot.name);
        array.add (juce::var (object));
    }
    return juce::JSON::toString (juce::var (array), true);
}

void SoundPadBank::load()
{
    assigned = fromVar (ombrex::json::settingValue (settings, "soundPads"));
    level = settings.getDoubleValue ("soundPadLevel", 0.8);
    pads.setLevel (level);
    for (int p = 0; p < lumo::SoundPads::numPads; ++p)
        apply (p);
}

void SoundPadBank::save()
{
    settings.setValue ("soundPads", toJSON (assigned));
    sendChangeMessage();
}

void SoundPadBank::apply (int pad)
{
    if (pad < 0 || pad >= lumo::SoundPads::numPads)
        return;
    auto& slot = assigned[(size_t) pad];
    if (slot.builtIn)
    {
        pads.setBuiltIn (slot.sound, pad);
        return;
    }
    // The tests run left to right: juce::File expects an absolute path, so the text is checked
    // before a File is made from it. An empty reason from setFile means the pad now plays the
    // file.
    if (slot.file.isNotEmpty() && juce::File::isAbsolutePath (slot.file) && pads.setFile (juce::File (slot.file), pad).isEmpty())
        return;
    // A stored file that is gone or unreadable: the pad's own sound, saved with the next save.
    slot.sound = lumo::allBuiltInSounds[(size_t) pad];
    slot.builtIn = true;
    slot.file.clear();
    slot.name = lumo::soundTitle (slot.sound);
    pads.setBuiltIn (slot.sound, pad);
}

bool SoundPadBank::assignFile (const juce::File& file, int pad)
{
    if (pad < 0 || pad >= lumo::SoundPads::numPads)
        return false;
    // The engine tries the file before the slot is touched. A refusal returns before the pad's
    // sample is replaced, so the slot and the sound both stay as they were.
    const auto reason = pads.setFile (file, pad);
    if (reason.isEmpty())
    {
        auto& slot = assigned[(size_t) pad];
        slot.builtIn = false;
        slot.file = file.getFullPathName();
        slot.name = file.getFileNameWithoutExtension();
        failure.clear();
        save();
        return true;
    }
    failure = "Couldn't use " + file.getFileName() + ": " + reason;
    sendChangeMessage();
    return false;
}

void SoundPadBank::rename (int pad, const juce::String& name)
{
    if (pad < 0 || pad >= lumo::SoundPads::numPads)
        return;
    assigned[(size_t) pad].name = name;
    save();
}

void SoundPadBank::useBuiltIn (int pad, lumo::BuiltInSound sound)
{
    if (pad < 0 || pad >= lumo::SoundPads::numPads)
        return;
    auto& slot = assigned[(size_t) pad];
    slot.sound = sound;
    slot.builtIn = true;
    slot.file.clear();
    slot.name = lumo::soundTitle (sound);
    apply (pad);
    save();
}

void SoundPadBank::resetAll()
{
    assigned = defaults();
    for (int p = 0; p < lumo::SoundPads::numPads; ++p)
        apply (p);
    save();
}

void SoundPadBank::setLevel (double value)
{
    level = juce::jlimit (0.0, 1.0, value);
    pads.setLevel (level);
    // The level has its own key, so it is written here without a save of the slots or a change
    // message.
    settings.setValue ("soundPadLevel", level);
}
