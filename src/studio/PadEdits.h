#pragma once
#include "sampler/Instruments.h"
#include "sampler/Kit.h"
#include <functional>
#include <optional>
#include <set>

namespace ombrex::sampler
{
class PadEngine;
}
class StudioContext;
class PadSelection;
class PadsUndo;
class SampleStore;

/** Edits of the current bank's pads and pattern: each takes an undo step, changes the
    kit, clamps what it changed, republishes it and reports the feature's use. Arguments
    out of range change nothing. Message thread. */
class PadEdits
{
public:
    PadEdits (StudioContext& context, ombrex::sampler::Kit& kit, ombrex::sampler::PadEngine& padEngine, PadSelection& selection,
              PadsUndo& undo, SampleStore& store);

    /// The pattern tools of applyTool; usage keys "quantise" … "transpose".
    enum class Tool
    {
        quantise,
        shift,
        doubleLength,
        halveLength,
        reverse,
        humanise,
        transpose
    };

    void editPad (int pad, const std::function<void (ombrex::sampler::Pad&)>& change);
    void clearPad (int pad);
    /// A pad's level (0..1), one undo step per drag like editPad; the engine reads the
    /// published level, so the pad's sound (a long synced sample) is not built again.
    void setLevel (int pad, double gain);
    void editShape (int pad, const std::function<void (ombrex::sampler::Pad&)>& change);
    void toggleStep (int pad, int step);
    void setStepVelocity (int pad, int step, int velocity);
    void editLock (int pad, int step, const std::function<void (ombrex::sampler::StepLock&)>& change);
    void toggleMute (int pad);
    void setLayer (int bank, bool on);
    void editArp (int pad, const std::function<void (ombrex::sampler::arp::Settings&)>& change);
    void editPadEq (int pad, const std::function<void (ombrex::sampler::PadEq&)>& change);
    /// The mixer's mute and solo of a pad of the current bank, each click an undo step;
    /// the first solo of a run is reported.
    void toggleMixMute (int pad);
    void toggleSolo (int pad);
    /// A pitched hit on a step (the pad needs a sound); none empties the step.
    void setNote (int pad, int step, std::optional<int> note);
    /// The step's length and nudge (clamped to 1..384 and -11..11 ticks).
    void editTiming (int pad, int step, const std::function<void (ombrex::sampler::StepLock&)>& change);
    /// Locks one instrument knob on a step to a value 0..1; none removes the lock.
    void editKnobLock (int pad, int step, int knob, std::optional<double> value);
    /// Runs a pattern tool on the selected pad's row, or every row with "pads.toolsAll".
    void applyTool (Tool tool, int amount);
    /// Whether the pattern tools work on every row of the bank ("pads.toolsAll").
    bool toolsOnAllPads() const;
    void setToolsOnAllPads (bool on);
    /// Turns a pad of the current bank into an instrument pad with the engine's defaults.
    void setInstrument (int pad, ombrex::inst::Engine engine);
    /// Puts a built-in drum kit (index into kits::all) on the current bank's first pads.
    void loadDrumKit (int index);
    /// One knob (0..7) of an instrument pad, clamped to 0..1; a drag of one knob merges
    /// into one undo step. The sound is not rebuilt: the engine reads published knobs.
    void setInstrumentKnob (int pad, int knob, double value);
    /// Puts a preset's engine and knobs on an instrument pad (an undo step of its own);
    /// the sound is rebuilt only when the engine changes.
    void applyInstrumentPatch (int pad, const ombrex::inst::Patch& patch);

    /// The current bank's pattern length (16, 32, 48 or 64 steps).
    void setLength (int steps);
    /// Empties the current bank's pattern: steps, step and knob locks and row mutes (its
    /// length, layer flag, automation and mixer settings stay).
    void clearPattern();
    /// Adds an empty bank (up to 26) and switches to it (at the end of a playing pattern).
    void addBank();
    /// Puts every step lock and knob lock of a pad back to none; its steps stay.
    void resetStepDetails (int pad);
    /// A pad's own effect rack: a slot on or off, its amount, its place in the order.
    void switchPadEffect (int pad, int slot, bool on);
    void setPadEffectAmount (int pad, int slot, double amount);
    void movePadEffect (int pad, int slot, int delta);
    /// Reports the notes view's first use in this run ("pads_notes").
    void reportNotes();

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    ombrex::sampler::PadEngine& padEngine;
    PadSelection& selection;
    PadsUndo& undo;
    SampleStore& store;
    std::set<juce::String> reportedMixerFeatures, reportedPadEffects;
    void toggleMixBit (int pad, bool solo);
    /// Sends "pads_mixer" for a mixer feature's first use in this run.
    void reportMixer (const juce::String& feature);
    bool notesReported = false;
};
