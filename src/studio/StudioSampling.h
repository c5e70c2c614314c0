#pragma once
#include "audio/LoopCapture.h"
#include "core/JuceBase.h"
#include "core/StemKind.h"
#include "sampler/SampleAudio.h"
#include <optional>

namespace ombrex::sampler
{
struct Kit;
struct Groove;
class PadEngine;
class GrooveEngine;
}
class StudioContext;
class StudioDecks;
class PadSelection;
class PadsUndo;
class PadEdits;
class SampleStore;
class GrooveEdits;
class StudioMicrophone;

/** New audio on pads: loads of tracks and files, chops, and the timed captures of the
    master, the pads' own output and the inputs, landed by the timer on a pad or as a
    phrase of the groove. Message thread, except the taps, which run on the audio thread
    and only fill the captures. */
class StudioSampling
{
public:
    StudioSampling (StudioContext& context, ombrex::sampler::Kit& kit, ombrex::sampler::Groove& groove,
                    ombrex::sampler::PadEngine& padEngine, ombrex::sampler::GrooveEngine& grooveEngine, const StudioDecks& decks,
                    PadSelection& selection, PadsUndo& undo, PadEdits& edits, SampleStore& store, GrooveEdits& grooveEdits,
                    StudioMicrophone& microphone);

    /// How chop cuts a track: on the beats of its grid, or at detected hits.
    enum class ChopMode
    {
        beats = 0,
        hits = 1
    };

    /** A capture whose audio is still to come; the timer lands it once it has finished.
        Sources: 0 the master capture, 1 the pad engine's capture of its own output, 2 the
        groove engine's, 3 the microphone capture. */
    struct PendingCapture
    {
        int source = 0;
        int target = 0;     ///< 0: a pad; any other value: a new phrase of the groove
        int bank = 0;       ///< of the target pad
        int pad = 0;        ///< 0..15 of the target pad
        int bars = 1;       ///< length in bars of four beats
        double bpm = 120;   ///< the tempo the length was measured in
        juce::String label; ///< the pad's or phrase's name
    };

    /// Puts seconds start..end (at most 60 s) of a library track, or of its stem, on pad
    /// `pad` of the current bank and selects it; errors are shown and change nothing.
    void loadTrack (int pad, const juce::String& trackId, std::optional<ombrex::StemKind> stem, double start, double end);
    /// Puts the first 60 seconds of an audio file on pad `pad` of the current bank and selects it.
    void loadFile (int pad, const juce::File& file);
    /// Cuts a track or stem from second `start` into slices on the selected pad and the pads
    /// after it (one undo step, all in choke group 1). `beatsPerSlice` is read by beats only.
    void chop (const juce::String& trackId, std::optional<ombrex::StemKind> stem, ChopMode mode, double beatsPerSlice,
               double start);
    /// Arms a capture of `bars` bars of the master from the lead deck's next bar onto pad
    /// `pad` of the current bank.
    void sampleMaster (int pad, int bars);
    /// Arms a capture of `bars` bars of the pads' own output from the pattern's next bar
    /// (512 samples ahead while it is stopped) onto pad `pad` of the current bank.
    void resample (int pad, int bars);
    /// The same two captures landed as a new phrase of the groove ("Master", or "Pads "
    /// and the bank's letter) instead of on a pad.
    void recordMasterPhrase (int bars);
    void recordPadsPhrase (int bars);
    /// Arms a capture of `bars` bars of the groove's own output at its tempo onto pad `pad`
    /// of the current bank: from the groove's next bar while it plays; a stopped groove with
    /// clips starts with the capture (512 samples ahead, or on the lead deck's next bar when
    /// following); a stopped groove with nothing placed says so and arms nothing.
    void resampleGroove (int pad, int bars);
    /// Arms a capture of `bars` bars of MIC 1 from the pattern's next bar (512 samples
    /// ahead while it is stopped) onto pad `pad` of the current bank. When MIC 1 is off it
    /// is switched on first and the capture is armed once it is on; when it can't come on
    /// the user is told why and nothing is armed.
    void recordInput (int pad, int bars);
    /// Whether a capture of MIC 1 onto a pad is armed: waiting for its bar, recording, or
    /// recorded and about to land.
    bool recordingInput() const;
    /// Stops the capture of MIC 1: one still waiting or recording is dropped and the pad
    /// keeps the sound it had; one already recorded is left to land as it would have.
    void stopInput();
    /// What the pending capture is doing, for the screens: waiting, recording with its
    /// percentage, or "" when nothing is armed.
    juce::String captureStatus() const;

    /// The one capture the timer polls; arming another replaces it.
    const std::optional<PendingCapture>& pendingCapture() const noexcept { return pending; }
    /// Makes `capture` the one the timer polls (its source armed by the caller).
    void setPendingCapture (PendingCapture capture) { pending = std::move (capture); }
    /// Filled by the master tap (slot 2) and by microphone tap slot 1 on the audio thread.
    lumo::LoopCapture& masterCapture() noexcept { return master; }
    lumo::LoopCapture& micCapture() noexcept { return mic; }

    /// Installs the taps on the live engine; removeTaps takes them away again.
    void installTaps();
    void removeTaps();
    /// The timer's capture step; false when a finished capture gave no audio (the tick ends).
    bool landCapture();

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::PadEngine& padEngine;
    ombrex::sampler::GrooveEngine& grooveEngine;
    const StudioDecks& decks;
    PadSelection& selection;
    PadsUndo& undo;
    PadEdits& edits;
    SampleStore& store;
    GrooveEdits& grooveEdits;
    StudioMicrophone& microphone;
    std::optional<PendingCapture> pending;
    lumo::LoopCapture master, mic;

    void armMaster (int pad, int bars, bool toGroove);
    void armPads (int pad, int bars, bool toGroove);
    void armInput (int pad, int bars);
    void landOnPad (const PendingCapture& capture, const ombrex::sampler::Audio& audio);
    void landAsPhrase (const PendingCapture& capture, const ombrex::sampler::Audio& audio);
    /// The capture a pending capture's source names; null for none.
    const lumo::LoopCapture* captureFor (int source) const;
    /// The finished capture of a source, handed over; empty for none.
    juce::AudioBuffer<float> takeCaptured (int source);
    double captureRate (int source) const;
};
