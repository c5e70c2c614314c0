#pragma once
#include "performance/SoundPads.h"
#include <array>
#include <utility>

/** What each of the six sound pads holds (a built-in sound or a file of the user, with
    the name shown on the pad) and the pads' level; stored as one JSON array in the
    setting "soundPads" and the level in "soundPadLevel". Applies the assignments to
    the pads engine and keeps the last failure text for its owner to show.
    Message thread. Change messages follow every change of slots, held pads or error. */
class SoundPadBank : public juce::ChangeBroadcaster
{
public:
    struct Slot
    {
        lumo::BuiltInSound sound = lumo::BuiltInSound::airHorn;
        bool builtIn = true;
        juce::String file;
        juce::String name;
    };
    using Slots = std::array<Slot, lumo::SoundPads::numPads>;

    SoundPadBank (lumo::SoundPads& pads, juce::PropertiesFile& settings);

    /// Pad i holds built-in sound i with its title.
    static Slots defaults();
    /// The slots read from a "soundPads" text; the defaults unless it is a six-element array.
    static Slots parse (const juce::String& json);
    /// The same for the parsed value.
    static Slots fromVar (const juce::var& parsed);
    /// The one-line JSON text of the slots.
    static juce::String toJSON (const Slots& slots);

    /// Reads "soundPads" and "soundPadLevel" and applies all six pads.
    void load();
    /// Writes "soundPads" and sends a change message.
    void save();
    /// Makes the pad's sample from its slot (falling back to the pad's default sound).
    void apply (int pad);
    /// Puts a file on a pad 0..5; on failure sets the error and keeps the pad as it was.
    bool assignFile (const juce::File& file, int pad);
    /// Stores the level (clamped for the pads) and writes "soundPadLevel".
    void setLevel (double value);
    double getLevel() const noexcept { return level; }
    /// Names a pad 0..5 and writes "soundPads".
    void rename (int pad, const juce::String& name);
    /// Puts a built-in sound with its title on a pad 0..5 and writes "soundPads".
    void useBuiltIn (int pad, lumo::BuiltInSound sound);
    /// Gives every pad its default sound again and writes "soundPads".
    void resetAll();

    const Slots& slots() const noexcept { return assigned; }
    /// The last failure, for the user (empty when the latest file assignment worked).
    const juce::String& error() const noexcept { return failure; }
    /// The last failure, emptied: whoever shows it takes it.
    juce::String takeError() { return std::exchange (failure, {}); }

private:
    lumo::SoundPads& pads;
    juce::PropertiesFile& settings;
    double level = 0.8;
    Slots assigned = defaults();
    juce::String failure;
};
