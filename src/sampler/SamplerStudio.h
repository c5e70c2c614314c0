#pragma once
#include "core/JuceIncludes.h"
#include "generator/GenModel.h"
#include "generator/GeneratorUndo.h"
#include "generator/Rebound.h"
#include "sampler/Kit.h"
#include "sampler/SampleAudio.h"
#include <map>

class AppState;

/** The sampler controller; created on first use by the application state. It owns the
    kit being edited and runs the pattern generator on it. Message thread only; it
    broadcasts a change after every edit. */
class SamplerStudio : public juce::ChangeBroadcaster
{
public:
    explicit SamplerStudio (AppState& state);
    ~SamplerStudio() override;

    /** The studio in use, or null. */
    static SamplerStudio* current();

    ombrex::sampler::Kit kit;
    int currentBank = 0;   ///< 0-based index into kit.banks
    int selectedPad = 0;   ///< 0..15

    /// The generator settings the Generate page edits; not saved.
    ombrex::gen::Settings genSettings;
    /// What each applied generation overwrote, newest last.
    ombrex::gen::UndoStack generatorUndo;
    /// Further banks the last applied generation wrote after the current bank.
    int variationCount = 0;

    /// The session changed since it was last saved, and when it last changed.
    bool changed = false;
    juce::Time lastChange;

    /// Where pad samples are kept ("Sampler/Samples" in the data folder).
    juce::File samplesFolder;
    /// Shows an error to the user; set by the application state.
    std::function<void (const juce::String&)> onError;

    /// Runs the generator on the current bank with genSettings (measuring drum roles for
    /// the drums mode) and applies the result, or shows why nothing was generated.
    void generate();
    /// Writes a result into the kit with a generator undo entry and records the usage event.
    void applyGenerated (const ombrex::gen::Result& result, const ombrex::gen::Settings& settings);
    /// Captures the next `steps` sixteenths of a copy of `rebound` into the current bank.
    void captureRebound (const ombrex::gen::Rebound& rebound, int steps, double thinOut);
    /// Takes back the newest generation; false when there is none.
    bool undoGenerated();

    /// The decoded sample of a pad by its sample id, read once from samplesFolder; an
    /// empty buffer when there is none.
    const ombrex::sampler::Audio& cachedSample (const juce::String& id);

private:
    AppState& state;
    std::map<juce::String, ombrex::sampler::Audio> samples;

    void markChanged();
    void showError (const juce::String& message);
};
