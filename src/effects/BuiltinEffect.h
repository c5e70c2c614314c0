#pragma once
#include "core/JuceDsp.h"
#include "effects/BuiltinEffects.h"
#include "effects/Chorus.h"
#include "effects/Phaser.h"
#include <atomic>
#include <functional>

namespace builtin
{
/** One parameter of a built-in effect. The message thread writes the normalised value
    (editor, state restore, host); the audio thread reads the plain value with get(). */
class Param : public juce::HostedAudioProcessorParameter
{
public:
    Param (juce::String id, juce::String name, juce::NormalisableRange<float> range, float plainDefault, juce::String label,
           juce::StringArray choices);

    float getValue() const override { return value.load(); }
    void setValue (float v) override { value.store (juce::jlimit (0.0f, 1.0f, v)); }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return label; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return ! choices.isEmpty(); }
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override { return choices; }
    juce::String getParameterID() const override { return id; }

    /// Any thread: the plain value, unsnapped.
    float get() const noexcept { return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value.load())); }

    const juce::NormalisableRange<float>& getRange() const noexcept { return range; }

private:
    juce::String id, name;
    juce::NormalisableRange<float> range;
    juce::String label;
    juce::StringArray choices;
    float defaultValue = 0.0f;
    std::atomic<float> value { 0.0f };
};

/// Creates a parameter at its default, adds it to `processor` (which owns it) and returns it.
Param* param (juce::AudioPluginInstance& processor, const juce::String& id, const juce::String& name,
              juce::NormalisableRange<float> range, float plainDefault, const juce::String& label = {},
              const juce::StringArray& choices = {});

/** The processor of one built-in effect, made by builtin::Format.
    Audio thread: processBlock. Message thread (never beside processBlock): prepareToPlay,
    reset and everything else. Every module is sized in prepareToPlay, so processBlock
    neither allocates nor locks. */
class Effect : public juce::AudioPluginInstance
{
public:
    explicit Effect (Kind kind);
    ~Effect() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& block) override;
    void setStateInformation (const void* data, int size) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    Kind getKind() const noexcept { return kind; }
    /// The resonant filter's sweep position after the last block (0 up to 1).
    double sweepPhase() const noexcept { return phase; }
    /// The cutoff the resonant filter used in the last block, or the tone cutoff of the drive.
    float cutoffInUse() const noexcept { return lastCutoff; }

private:
    void processFilter (juce::dsp::ProcessContextReplacing<float>& context, int numSamples) noexcept;
    void processDrive (juce::dsp::AudioBlock<float>& block, juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    const Kind kind;
    double sampleRate = 44100.0;
    double phase = 0.0;
    Param* rate = nullptr;
    Param* depth = nullptr;
    Param* centre = nullptr;
    Param* feedback = nullptr;
    Param* mix = nullptr;
    Param* delay = nullptr;
    Param* cutoff = nullptr;
    Param* resonance = nullptr;
    Param* filterDrive = nullptr;
    Param* drive = nullptr;
    Param* tone = nullptr;
    Param* output = nullptr;
    Param* threshold = nullptr;
    Param* ratio = nullptr;
    Param* attack = nullptr;
    Param* release = nullptr;
    Param* mode = nullptr;

    Phaser phaser;
    Chorus chorus;
    juce::dsp::LadderFilter<float> ladder;
    juce::dsp::StateVariableTPTFilter<float> toneFilter;
    juce::dsp::Compressor<float> compressor;
    juce::dsp::DryWetMixer<float> mixer;
    juce::dsp::Gain<float> gain;

    /// The ladder filter's mode as last set (-1 before the first block), so it is set only on a change.
    int ladderMode = -1;
    float lastCutoff = 0.0f;
};
}
