#pragma once
#include "core/JuceBase.h"
#include <functional>
#include <vector>

namespace ombrex::sampler
{
struct Kit;
struct Bank;
struct Pad;
struct Audio;
}
namespace ombrex::synth
{
struct Patch;
}
namespace ombrex::gen
{
struct TextureSettings;
}
class StudioContext;
class StudioDecks;
class PadSelection;
class PadsUndo;
class PadEdits;
class PadPlaying;
class SampleStore;
class BankRenders;

/** New sounds made from the pads: a sample printed through its bus's chain, normalised,
    matched to the lead deck's key, an instrument note or an arpeggio printed, synth
    samples, granular textures and chords rendered per bar. Each lands on a pad with one
    undo step. Message thread. */
class SoundProcessing
{
public:
    SoundProcessing (StudioContext& context, ombrex::sampler::Kit& kit, const StudioDecks& decks, PadSelection& selection,
                     PadsUndo& undo, PadEdits& edits, const PadPlaying& playing, SampleStore& store, BankRenders& renders);

    /// Prints pad `pad`'s sample through its bus's chain and equaliser (with up to 4 s of
    /// effect tail) onto an empty pad of the current bank.
    void resampleThroughChain (int pad);
    /// Replaces the pad's region by a copy peaking at -1 dB.
    void normalise (int pad);
    /// Transposes the pad by the nearest way from its key to the lead deck track's key.
    void matchKey (int pad);
    /// Renders one note of an instrument pad into a sample that the pad then plays.
    void printToSample (int pad);
    /// Writes the pad's arpeggio over the pitches of its hits into its steps and turns
    /// its arpeggiator off.
    void printArp (int pad);
    /// Renders one note of the offline synth onto the selected pad ("Synth " + name).
    void makeSynth (const ombrex::synth::Patch& patch, const juce::String& name);
    /// A granular texture of the selected pad's region on an empty pad.
    void makeTexture (const ombrex::gen::TextureSettings& settings);
    /// makeTexture with the grains added on the renders' background worker: `progress`
    /// and then `done` arrive on the message thread; after a stop nothing lands. False
    /// (the pad has no sound, no pad is empty, or another render runs), with `done` not
    /// called.
    bool makeTextureInBackground (const ombrex::gen::TextureSettings& settings, std::function<void (double)> progress,
                                  std::function<void()> done);
    /// Renders what every pad plays on the first step of each bar onto empty pads, one
    /// pad per bar.
    void renderChords();
    /// renderChords on the renders' background worker: `progress` (0..1) and then `done`
    /// arrive on the message thread; the chords land when all are rendered, and after a
    /// stop nothing lands. False (nothing to render, no empty pad, or another render
    /// running), with `done` not called.
    bool renderChordsInBackground (std::function<void (double)> progress, std::function<void()> done);

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    const StudioDecks& decks;
    PadSelection& selection;
    PadsUndo& undo;
    PadEdits& edits;
    const PadPlaying& playing;
    SampleStore& store;
    BankRenders& renders;

    /// The pad's sound as the sample store holds it; null, with the error shown, when the
    /// pad has none (or only an empty one).
    const ombrex::sampler::Audio* soundOf (const ombrex::sampler::Pad& pad);
    /// The selected pad's region and rate for a texture; false, with the reason shown, when
    /// it has no sound or no pad is empty.
    bool textureSource (juce::AudioBuffer<float>& region, double& rate);
    /// Puts a made texture of pad `sourceIndex` on an empty pad and selects it.
    void landTexture (const ombrex::sampler::Audio& texture, int sourceIndex, const ombrex::sampler::Pad& source);
    /// The current bank's chords as one-bar banks, as many as there are empty pads (none,
    /// with the reason shown, when no pad is empty).
    std::vector<ombrex::sampler::Bank> chordBanks();
    /// Puts rendered chords on the empty pads from the selected one, with one undo step.
    void landChords (const std::vector<ombrex::sampler::Audio>& chords, bool sampled);
};
