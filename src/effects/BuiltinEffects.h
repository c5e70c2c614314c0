#pragma once
#include "core/JuceIncludes.h"
#include <array>
#include <optional>
#include <vector>

/** Tamberlo's own deck effects, offered to the plug-in host as one more plug-in
    format: a description names an effect by its identifier ("ombrex:" and its stored
    word), builtin::Format creates it, and its state block carries its parameters.
    Message thread, except the effects' processing (see BuiltinEffect.h). */
namespace builtin
{
/** The six effects, named by their stored words. */
enum class Kind
{
    phaser,
    flanger,
    chorus,
    filter,
    drive,
    compressor
};

inline constexpr std::array<Kind, 6> allKinds { Kind::phaser, Kind::flanger, Kind::chorus,
                                                Kind::filter, Kind::drive,   Kind::compressor };

struct Info
{
    Kind kind;
    const char* word;
    const char* name;
};

inline constexpr std::array<Info, 6> infos { { { Kind::phaser, "phaser", "Phaser" },
                                               { Kind::flanger, "flanger", "Flanger" },
                                               { Kind::chorus, "chorus", "Chorus" },
                                               { Kind::filter, "filter", "Resonant filter" },
                                               { Kind::drive, "drive", "Drive" },
                                               { Kind::compressor, "compressor", "Compressor" } } };

/// The row of `infos` for a kind.
const Info& info (Kind kind) noexcept;
/// "ombrex:" followed by the kind's stored word.
juce::String identifier (Kind kind);
/// The kind whose identifier is exactly `text` (case-sensitive), or none.
std::optional<Kind> kindFromIdentifier (const juce::String& text);
/// The six descriptions, in `allKinds` order.
std::vector<juce::PluginDescription> descriptions();
/// A range from a to b whose geometric mean sits at normalised 0.5 (a power skew).
juce::NormalisableRange<float> logRange (float a, float b);

/** The built-in effects as a plug-in format. It is never scanned: its effects are
    listed from descriptions(), never from the known-plug-in list. */
class Format : public juce::AudioPluginFormat
{
public:
    juce::String getName() const override { return "Ombrex"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& identifier) override;
    bool fileMightContainThisPluginType (const juce::String& identifier) override;
    juce::String getNameOfPluginFromIdentifier (const juce::String& identifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& description) override;
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

protected:
    /// Creates the effect unprepared and calls back before returning.
    void createPluginInstance (const juce::PluginDescription& description, double initialSampleRate, int initialBufferSize,
                               PluginCreationCallback callback) override;
};
}
