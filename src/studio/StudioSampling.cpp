// New audio on pads: loads of tracks and files, chops, and the timed captures of the
// master, the pads' own output and the inputs, landed by the timer. Message thread,
// except the tap functions, which run on the audio thread.
#include "studio/StudioSampling.h"
#include "analysis/AudioLoader.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "sampler/Chop.h"
#include "sampler/Groove.h"
#include "sampler/StepClock.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_engine/PadEngine.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GrooveTakeTiming.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include "studio/StudioDecks.h"
#include "studio/StudioMicrophone.h"
#include <algorithm>
#include <cmath>

using namespace ombrex::sampler;

namespace
{
/// The taps the studio owns; the looper holds master slot 0 and microphone slot 0, the
/// broadcast master slot 1.
constexpr int masterTapSlot = 2;
constexpr int micTapSlot = 1;
// Requests are clamped to 1 to 64 bars before any frame count is worked out. At the slowest
// clamped tempo, 40 BPM, 64 bars are 256 beats of 1.5 s, so 384 s or 18,432,000 frames at 48 kHz.
constexpr int maxCaptureBars = 64;

/// The file a load or chop reads, with the name its pads get.
struct SourceFile
{
    StudioHost::Track track;
    juce::File file;
    juce::String name;
};

/// Finds the track's audio or stem file; none with the message to show.
std::optional<SourceFile> findSource (const StudioHost& host, const juce::String& trackId, std::optional<ombrex::StemKind> stem,
                                      ombrex::Notice& error)
{
    // The host's callbacks are optional: without a track callback each id reads as unknown, and
    // without a stem callback each stem reads as not split. Callers get either a source whose file
    // exists or a filled error, never both.
    auto track = host.track ? host.track (trackId) : std::nullopt;
    if (stem.has_value())
    {
        const auto file = track.has_value() && host.stemFile ? host.stemFile (trackId, *stem) : juce::File();
        if (! track.has_value() || ! file.existsAsFile())
        {
            error = ombrex::Notice::guidance ("Stems not split", "Split this track's stems first.");
            return std::nullopt;
        }
        return SourceFile { *track, file, track->title + " " + ombrex::stemShortName (*stem) };
    }
    if (! track.has_value() || ! track->file.existsAsFile())
    {
        error = ombrex::Notice::failure ("This track's file is missing.");
        return std::nullopt;
    }
    return SourceFile { *track, track->file, track->title };
}

/// A pad back at its defaults, keeping only its bus.
Pad resetPad (const Pad& old)
{
    Pad pad;
    pad.bus = old.bus;
    return pad;
}

// The number is followed by the singular only for one: "Sampled 1 bar", "Sampled 4 bars".
juce::String barsLabel (const juce::String& verb, int bars)
{
    return verb + " " + juce::String (bars) + (bars == 1 ? " bar" : " bars");
}

void reportSample (const juce::String& source)
{
    juce::NamedValueSet values;
    values.set ("source", source);
    Analytics::event ("pads_sample", values);
}

// The numbers are the same as in captureFor, with 3 falling under the default.
const char* statusName (int source)
{
    switch (source)
    {
        case 0:
            return "the master";
        case 1:
            return "the pads";
        case 2:
            return "the groove";
        default:
            return "MIC 1";
    }
}
}

StudioSampling::StudioSampling (StudioContext& c, Kit& k, Groove& g, PadEngine& p, GrooveEngine& ge, const StudioDecks& d,
                                PadSelection& s, PadsUndo& u, PadEdits& e, SampleStore& st, GrooveEdits& gr, StudioMicrophone& m)
    : context (c), kit (k), groove (g), padEngine (p), grooveEngine (ge), decks (d), selection (s), undo (u), edits (e),
      store (st), grooveEdits (gr), microphone (m)
{
}

// Source numbers are shared by captureFor, takeCaptured, captureRate, statusName and
// PendingCapture: 0 is the master, 1 the pads, 2 the groove, 3 the microphone. A new source has to
// be added to each of them. An unknown number gives null here, which makes landCapture drop the
// pending capture.
const lumo::LoopCapture* StudioSampling::captureFor (int source) const
{
    switch (source)
    {
        case 0:
            return &master;
        case 1:
            return &padEngine.capture();
        case 2:
            return &grooveEngine.capture();
        case 3:
            return &mic;
        default:
            return nullptr;
    }
}

// Moves the finished audio out of its capture, so landCapture calls it once, after isFinished. The
// master and microphone captures live here; the other two belong to their engines and are reached
// through them.
juce::AudioBuffer<float> StudioSampling::takeCaptured (int source)
{
    switch (source)
    {
        case 0:
            return master.takeResult();
        case 1:
            return padEngine.takeCapture();
        case 2:
            return grooveEngine.takeCapture();
        case 3:
            return mic.takeResult();
        default:
            return {};
    }
}

//==============================================================================
void StudioSampling::installTaps()
{
    auto* engine = context.engine();
    // The engine pointer is captured by value. Without a running engine there is no callback to
    // wait for, so the function returns at once. Both captures get it even when there is no
    // engine, before the early return below.
    auto wait = [engine] {
        if (engine != nullptr && engine->isRunning())
            engine->waitForCallback();
    };
    master.setWait (wait);
    mic.setWait (wait);
    if (engine == nullptr)
        return;
    engine->setMasterTap (masterTapSlot,
                          [this] (const juce::AudioBuffer<float>& block, juce::int64 time) { master.process (block, time); });
    // One microphone tap serves two readers: the capture that lands on a pad, and the groove
    // engine, which receives the same block as input 0. The input tap below feeds the groove
    // engine as input 1 and has no capture here.
    engine->setMicTap (micTapSlot, [this] (const juce::AudioBuffer<float>& block, juce::int64 time) {
        mic.process (block, time);
        grooveEngine.feedInput (block, time, 0);
    });
    engine->setInputTap (
        [this] (const juce::AudioBuffer<float>& block, juce::int64 time) { grooveEngine.feedInput (block, time, 1); });
}

void StudioSampling::removeTaps()
{
    // Each installation waits for the callback before the old function goes.
    if (auto* engine = context.engine())
    {
        engine->setMasterTap (masterTapSlot, {});
        engine->setMicTap (micTapSlot, {});
        engine->setInputTap ({});
    }
}

//==============================================================================
void StudioSampling::loadTrack (int pad, const juce::String& trackId, std::optional<ombrex::StemKind> stem, double start,
                                double end)
{
    // An invalid pad is ignored without a message, before any file is read.
    if (! selection.validPad (pad))
        return;
    ombrex::Notice error;
    const auto source = findSource (context.host(), trackId, stem, error);
    if (! source.has_value())
    {
        context.show (error);
        return;
    }
    // The last argument caps the read at 60 s, however long the requested region is.
    const auto audio = readRegion (source->file, start, end, 60);
    if (audio.buffer.getNumSamples() == 0)
    {
        context.showError ("Couldn't read " + source->file.getFileName());
        return;
    }
    const auto id = store.saveSample (audio, source->name);
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the sample: " + context.samplesFolder().getFullPathName() + " can't be written.");
        return;
    }
    edits.editPad (pad, [&] (Pad& p) {
        p = resetPad (p);
        p.name = source->name;
        p.sample = id;
        // An unknown tempo is stored as 0, so a positive sourceBpm always means that the track had
        // one.
        p.sourceBpm = source->track.bpm > 0 ? source->track.bpm : 0.0;
        p.sourceKey = source->track.key;
        p.sampled = true;
    });
    selection.select (pad);
    reportSample (stem.has_value() ? "stem" : "track");
}

void StudioSampling::loadFile (int pad, const juce::File& file)
{
    if (! selection.validPad (pad))
        return;
    // The end lies far past the end of any real file, so the file's own length or the 60 s cap
    // decides how much is read.
    const auto audio = readRegion (file, 0, 1e9, 60);
    if (audio.buffer.getNumSamples() == 0)
    {
        context.showError ("Couldn't read " + file.getFileName());
        return;
    }
    const auto name = file.getFileNameWithoutExtension();
    // A sample that cannot be written leaves the pad as it was rather than emptying it.
    const auto id = store.saveSample (audio, name);
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the sample: " + context.samplesFolder().getFullPathName() + " can't be written.");
        return;
    }
    edits.editPad (pad, [&] (Pad& p) {
        p = resetPad (p);
        p.name = name;
        p.sample = id;
        p.sampled = true;
    });
    selection.select (pad);
    reportSample ("file");
}

// Works in stages: find the file, choose slice times by beats or by hits, read the whole range
// once, save each slice as a sample, and only then change the pads. Each return before the
// checkpoint leaves the kit untouched.
void StudioSampling::chop (const juce::String& trackId, std::optional<ombrex::StemKind> stem, ChopMode mode, double beatsPerSlice,
                           double start)
{
    ombrex::Notice error;
    const auto source = findSource (context.host(), trackId, stem, error);
    if (! source.has_value())
    {
        context.show (error);
        return;
    }
    const auto& track = source->track;
    // Slices fill the pads from the selected one to the end of its bank, so this is the most that
    // fits: with pad index 3 selected, three fewer than padsPerBank. Both choppers get it as their
    // limit, which keeps the pad index in the last loop inside the bank.
    const int available = padsPerBank - selection.selectedPad();

    std::vector<Slice> slices;
    if (mode == ChopMode::beats)
    {
        if (! track.grid.has_value())
        {
            context.showGuidance ("No beat grid yet", "This track has no beat grid yet: wait for its analysis, or chop by hits.");
            return;
        }
        slices = chopByBeats (*track.grid, track.duration, start, beatsPerSlice, available);
    }
    else
    {
        // This mono 22,050 Hz copy only serves to find the hits; the audio that reaches the pads
        // comes from the separate read further down.
        const auto mono = ombrex::AudioLoader::loadMono (source->file, 22050);
        if (! mono.has_value())
        {
            context.showError ("Couldn't read " + source->file.getFileName());
            return;
        }
        // 3840 / BPM is 64 beats in seconds, or 16 bars of four: at 120 BPM the search covers 32 s
        // from the start. Without a tempo it covers 30 s. The end is also held to the track's
        // duration.
        const double window = track.bpm > 0 ? 3840 / track.bpm : 30;
        slices = chopByHits (mono->samples.data(), (int) mono->samples.size(), mono->sampleRate, available, start,
                             std::min (start + window, track.duration));
    }
    if (slices.empty())
    {
        context.showGuidance ("Nothing to chop", "Nothing to chop there.");
        return;
    }

    // One read of the whole chopped range at the file's rate; slices past 120 s get nothing.
    const auto whole = readRegion (source->file, slices.front().start, slices.back().end, 120);
    const int n = whole.buffer.getNumSamples();
    if (n == 0)
    {
        context.showError ("Couldn't read " + source->file.getFileName());
        return;
    }

    // Every slice is written before any pad changes: a write that fails leaves all pads as
    // they were, and the samples already written for this chop are taken away again.
    struct Written
    {
        int slice;
        juce::String id;
    };
    std::vector<Written> written;
    const double r = whole.rate;
    for (size_t j = 0; j < slices.size(); ++j)
    {
        // Slice times count from the start of the track but the buffer begins at the first slice,
        // so that start is subtracted. At 44.1 kHz, with the first slice at 10.0 s, a slice
        // starting at 10.5 s begins at frame 22,050.
        const auto from = (int) juce::jlimit<long long> (0, n, std::llround ((slices[j].start - slices.front().start) * r));
        const auto to = std::llround ((slices[j].end - slices.front().start) * r);
        // Slices under 64 frames are skipped. One that starts past the end of the read has from
        // clamped to n, which leaves 0 frames, so it is skipped too; one that straddles the end is
        // shortened to what was read.
        if (to < from || std::min<long long> (to, n) - from < 64)
            continue;
        const int frames = (int) std::min<long long> (to, n) - from;
        Audio slice;
        slice.rate = r;
        slice.buffer.setSize (2, frames);
        // The channel index is held to the last one the source has, so a mono file is copied to
        // both sides. Channels after the second are not used.
        for (int c = 0; c < 2; ++c)
            slice.buffer.copyFrom (c, 0, whole.buffer, std::min (c, whole.buffer.getNumChannels() - 1), from, frames);
        const auto id = store.saveSample (slice, source->name + " " + juce::String ((int) j + 1));
        if (id.isEmpty())
        {
            for (const auto& w : written)
            {
                // A sample's id is also its file name in the samples folder. The file and the
                // store's own record of it both have to go.
                context.samplesFolder().getChildFile (w.id).deleteFile();
                store.forgetSample (w.id);
            }
            context.showError ("Couldn't save the sample: " + context.samplesFolder().getFullPathName() + " can't be written.");
            return;
        }
        // The slice's original index is kept because skipped slices leave gaps in this list.
        written.push_back ({ (int) j, id });
    }
    if (written.empty())
    {
        context.showGuidance ("Nothing to chop", "Nothing to chop there.");
        return;
    }

    // Taken once, after the last write that can fail and before the first pad changes, so a failed
    // chop adds no undo step and the checkpoint sees the kit as it was.
    undo.checkpoint ({});
    for (const auto& w : written)
    {
        // The pad follows the slice's index, not its place in the list. With pad 4 selected and
        // slice 1 skipped, slices 0 and 2 go to pads 4 and 6, and pad 5 keeps what it had.
        const int p = selection.selectedPad() + w.slice;
        auto& pad = selectedBank (kit, selection).pads[(size_t) p];
        pad = resetPad (pad);
        pad.name = source->name + " " + juce::String (w.slice + 1);
        pad.sample = w.id;
        pad.sourceBpm = track.bpm > 0 ? track.bpm : 0.0;
        pad.sourceKey = track.key;
        pad.sampled = true;
        pad.choke = 1; // the slices cut each other off
        store.rebuildSound (selection.currentBank(), p);
    }
    store.pushLab();
    context.markChanged();

    juce::NamedValueSet values;
    values.set ("mode", mode == ChopMode::beats ? "beats" : "hits");
    values.set ("slices", (int) slices.size());
    Analytics::event ("pads_chop", values);
    // The grid only paints the new pads: this line tells a script the chop is done.
    ombrex::log ("pads",
                 "chopped " + juce::String ((int) written.size()) + " slices of " + source->name + " from pad "
                     + juce::String (selection.selectedPad() + 1));
}

//==============================================================================
void StudioSampling::sampleMaster (int pad, int bars)
{
    if (selection.validPad (pad))
        armMaster (pad, bars, false);
}

void StudioSampling::recordMasterPhrase (int bars)
{
    armMaster (0, bars, true);
}

// Arms the master capture for the lead deck's next bar. With toGroove the audio becomes a phrase
// and the pad number, passed as 0, goes unused. Nothing is recorded here: the tap fills the
// capture and landCapture collects it.
void StudioSampling::armMaster (int pad, int bars, bool toGroove)
{
    bars = juce::jlimit (1, maxCaptureBars, bars);
    const auto next = decks.nextDeckBar();
    const int d = decks.leadDeck();
    std::optional<double> bpm;
    if (d >= 0 && next.has_value())
    {
        auto& deck = context.engine()->deck (d);
        const auto clock = deck.renderClock();
        const auto& grid = deck.grid();
        if (clock.has_value() && grid.has_value())
        {
            // The tempo heard is the grid's tempo at the playing position times the playback rate:
            // 0.5 s per beat is 120 BPM, and at a rate of 1.05 it becomes 126.
            const double secondsPerBeat = grid->secondsPerBeatAt (clock->position);
            if (secondsPerBeat > 0 && clock->rate > 0)
                bpm = 60.0 / secondsPerBeat * clock->rate;
        }
    }
    // An empty bpm stands for each way this can fail: no lead deck, no next bar, no clock or grid,
    // or a rate that is not positive. It is set only when next has a value and the engine was
    // used, so both can be dereferenced below.
    if (! bpm.has_value())
    {
        context.showGuidance ("No deck playing",
                              toGroove ? "Play a deck first: recording starts on its next bar."
                                       : "Play a deck first: sampling starts on its next bar.");
        return;
    }
    // Two bars at 120 BPM are 8 beats of 0.5 s, so 4 s or 192,000 frames at 48 kHz. This tempo is
    // not clamped as in the other arm methods, so a very slow deck could give a huge count; the
    // cap below keeps it within an int.
    const auto frames = std::llround (context.engine()->deviceRate() * (bars * 4 * 60.0 / *bpm));
    master.arm (*next, (int) std::min<long long> (frames, 1 << 30));
    // There is one pending slot for all sources, so the newest arming decides where landCapture
    // puts audio. The second value is the target, 0 for a pad and 1 for a groove phrase. Bank and
    // pad are fixed now, so changing the selection while recording does not redirect the result.
    pending = PendingCapture { 0,
                               toGroove ? 1 : 0,
                               selection.currentBank(),
                               pad,
                               bars,
                               *bpm,
                               toGroove ? juce::String ("Master") : barsLabel ("Sampled", bars) };
    context.sendChangeMessage();
}

void StudioSampling::resample (int pad, int bars)
{
    if (selection.validPad (pad))
        armPads (pad, bars, false);
}

void StudioSampling::recordPadsPhrase (int bars)
{
    armPads (0, bars, true);
}

void StudioSampling::armPads (int pad, int bars, bool toGroove)
{
    bars = juce::jlimit (1, maxCaptureBars, bars);
    const double rate = padEngine.getRate();
    const double bpm = juce::jlimit (40.0, 250.0, kit.bpm);
    const auto frames = std::llround (bars * 4 * 60.0 / bpm * rate);
    // With the pattern stopped there is no bar to wait for, so the capture starts 512 frames from
    // now, about 11 ms at 48 kHz, which keeps the start ahead of the current engine time.
    long long start = context.engineTime() + 512;
    if (padEngine.isPlaying())
    {
        // The clock needs the running pattern's tempo, rate, swing and origin, or its bars would
        // not match those heard. It finds the first step at least 256 frames ahead, moves on to
        // the bar line at or after it, and turns that back into engine time.
        StepClock clock;
        clock.bpm = bpm;
        clock.rate = rate;
        clock.swing = kit.swing;
        clock.origin = padEngine.patternOrigin();
        start = clock.stepTime (StepClock::barAtOrAfter (clock.firstStepAtOrAfter (context.engineTime() + 256)));
    }
    padEngine.armCapture (start, (int) std::min<long long> (frames, 1 << 30));
    // Limited to 26 banks because the phrase label below names the bank by a letter: bank 2 gives
    // "Pads C".
    const int bank = juce::jlimit (0, 25, selection.currentBank());
    pending = PendingCapture { 1,
                               toGroove ? 1 : 0,
                               bank,
                               pad,
                               bars,
                               bpm,
                               toGroove ? "Pads " + juce::String::charToString ((juce::juce_wchar) ('A' + bank))
                                        : barsLabel ("Resampled", bars) };
    context.sendChangeMessage();
}

void StudioSampling::resampleGroove (int pad, int bars)
{
    if (! selection.validPad (pad))
        return;
    // A stopped groove is accepted as long as some track has a clip, since the plan below may
    // start it for the capture.
    const bool placed =
        std::any_of (groove.tracks.begin(), groove.tracks.end(), [] (const auto& t) { return ! t.clips.empty(); });
    if (! grooveEngine.isPlaying() && ! placed)
    {
        context.showGuidance ("Groove not playing", "Play the groove first: resampling starts on its next bar.");
        return;
    }
    bars = juce::jlimit (1, maxCaptureBars, bars);
    TakeRequest request;
    request.rate = grooveEngine.sampleRate();
    request.bpm = juce::jlimit (40.0, 250.0, groove.bpm);
    request.bars = groove.bars;
    request.now = context.engineTime();
    request.playing = grooveEngine.isPlaying();
    request.playOrigin = grooveEngine.loopOrigin();
    request.playLength = grooveEngine.loopLength();
    // The deck's bar enters the plan only while the groove follows the decks, which is the default
    // when the setting was never stored.
    if (context.settings().getBoolValue ("groove.follow", true))
        request.deckBar = decks.nextDeckBar();
    const auto timing = planGrooveCapture (request, bars);
    // The capture is armed before the groove is started, and both use timing.start, so the
    // recording begins with the first frame played. The start time is set before playing is
    // switched on for the same reason.
    grooveEngine.armCapture (timing.start, (int) std::min<long long> (timing.frames, 1 << 30));
    if (timing.startsGroove)
    {
        grooveEngine.setStartAt (timing.start);
        grooveEngine.setPlaying (true);
    }
    pending = PendingCapture { 2, 0, selection.currentBank(), pad, bars, request.bpm, barsLabel ("Resampled", bars) };
    context.sendChangeMessage();
}

void StudioSampling::recordInput (int pad, int bars)
{
    // The arming may run after this method has returned, so pad and bars are captured by value.
    if (selection.validPad (pad))
        microphone.whenOn (StudioMicrophone::Use::record, [this, pad, bars] { armInput (pad, bars); });
}

void StudioSampling::armInput (int pad, int bars)
{
    // The microphone may have come on a moment after the press: the pad is checked again.
    if (! selection.validPad (pad))
        return;
    bars = juce::jlimit (1, maxCaptureBars, bars);
    // The length is counted at the device's rate, while the bar search below uses the pad engine's
    // rate, which its pattern runs at.
    const double rate = captureRate (3);
    const double bpm = juce::jlimit (40.0, 250.0, kit.bpm);
    const auto frames = std::llround (rate * bars * 4 * 60.0 / bpm);
    long long start = context.engineTime() + 512;
    if (padEngine.isPlaying())
    {
        StepClock clock;
        clock.bpm = bpm;
        clock.rate = padEngine.getRate();
        clock.swing = kit.swing;
        clock.origin = padEngine.patternOrigin();
        start = clock.stepTime (StepClock::barAtOrAfter (clock.firstStepAtOrAfter (context.engineTime() + 256)));
    }
    mic.arm (start, (int) std::min<long long> (frames, 1 << 30));
    pending = PendingCapture { 3, 0, selection.currentBank(), pad, bars, bpm, barsLabel ("Input", bars) };
    context.sendChangeMessage();
}

// True from the arming on, so also while waiting for the bar to start, and still true for a
// finished capture until it has landed.
bool StudioSampling::recordingInput() const
{
    return pending.has_value() && pending->source == 3 && mic.isArmed();
}

void StudioSampling::stopInput()
{
    // A finished capture is left for the next tick, which lands it.
    if (! recordingInput() || mic.isFinished())
        return;
    // What was recorded so far is dropped: with pending cleared, landCapture has nothing to land
    // and the pad stays as it was.
    mic.disarm();
    pending.reset();
    context.sendChangeMessage();
}

juce::String StudioSampling::captureStatus() const
{
    if (! pending.has_value())
        return {};
    const auto* capture = captureFor (pending->source);
    if (capture == nullptr || ! capture->isArmed())
        return {};
    const juce::String name = statusName (pending->source);
    // A finished capture waits for the next tick to land; it reads as fully recorded. The
    // fraction is read first: a capture that finishes between the two readings then still
    // reads as finished, never as waiting again.
    const double written = (double) capture->progress();
    const double progress = capture->isFinished() ? 1.0 : written;
    if (progress <= 0)
        return "Waiting for the next bar to record " + name + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    return "Recording " + name + " " + juce::String ((int) std::nearbyint (progress * 100)) + "%";
}

//==============================================================================
double StudioSampling::captureRate (int source) const
{
    // The taps run at the rate of the device that runs: the rate engine time counts in.
    switch (source)
    {
        case 1:
            return padEngine.getRate();
        case 2:
            return grooveEngine.sampleRate();
        default:
            return context.engine() != nullptr ? context.engine()->deviceRate() : 44100.0;
    }
}

// Called repeatedly; each call either finds nothing to do or lands one finished capture. The
// result is false only when a finished capture came back empty; nothing pending, a capture still
// running and a failed save all return true.
bool StudioSampling::landCapture()
{
    if (! pending.has_value())
        return true;
    const auto* capture = captureFor (pending->source);
    // A capture that was disarmed elsewhere can never finish, so its entry is cleared rather than
    // left to block the status.
    if (capture == nullptr || ! capture->isArmed())
    {
        pending.reset();
        context.sendChangeMessage();
        return true;
    }
    if (! capture->isFinished())
        return true;
    Audio audio { takeCaptured (pending->source), captureRate (pending->source) };
    // Copied out and cleared before landing, so the early returns of both landing methods leave
    // nothing pending and a failed save is not tried again on the next tick.
    const auto landing = *pending;
    pending.reset();
    if (audio.buffer.getNumSamples() == 0)
        return false;
    if (landing.target == 0)
        landOnPad (landing, audio);
    else
        landAsPhrase (landing, audio);
    return true;
}

void StudioSampling::landOnPad (const PendingCapture& capture, const Audio& audio)
{
    // A sample that cannot be written leaves the target pad as it was.
    const auto id = store.saveSample (audio, capture.label);
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the recording of " + juce::String (statusName (capture.source)) + ": "
                           + context.samplesFolder().getFullPathName() + " can't be written.");
        context.sendChangeMessage();
        return;
    }

    // A resample of a pattern in which a sampled pad plays is itself sampled.
    bool sampled = capture.source != 1;
    for (const auto& b : kit.banks)
        for (int p = 0; p < padsPerBank && ! sampled; ++p)
        {
            const auto& pad = b.pads[(size_t) p];
            if (! pad.sampled || (pad.sample.isEmpty() && ! pad.instrument))
                continue;
            // The length is held to maxSteps so that the loop stays inside the step array.
            const int steps = std::min (b.length, maxSteps);
            for (int s = 0; s < steps && ! sampled; ++s)
                sampled = b.steps[(size_t) p][(size_t) s] != 0;
        }

    // Comes after the save, so a failed write leaves no undo step behind.
    undo.checkpoint ({});
    const int b = juce::jlimit (0, (int) kit.banks.size() - 1, capture.bank);
    const int p = juce::jlimit (0, padsPerBank - 1, capture.pad);
    // The pad is built new and replaces the old one whole, its bus included. Sync is on, with the
    // tempo at which the capture was armed as the sample's own.
    Pad pad;
    pad.name = capture.label;
    pad.sample = id;
    pad.sync = true;
    pad.sourceBpm = capture.bpm;
    pad.sampled = sampled;
    kit.banks[(size_t) b].pads[(size_t) p] = pad;
    store.rebuildSound (b, p);
    store.pushLab();
    reportSample (capture.source == 0 ? "master" : capture.source == 3 ? "input" : "resample");
    context.markChanged();
}

// Only master and pads captures come here, as no other arm method sets target 1. The file is
// written first and the groove changed last, so a failure leaves the phrase list untouched.
void StudioSampling::landAsPhrase (const PendingCapture& capture, const Audio& audio)
{
    Phrase phrase;
    // The id comes first because the file name is built from the label and the id together.
    phrase.id = GroovePhrases::newPhraseID();
    phrase.name = capture.label;
    phrase.file = GroovePhrases::phraseFileName (capture.label, phrase.id);
    // A master capture carries the deck's tempo unclamped, so the range is applied here: 30 BPM
    // would be stored as 40.
    phrase.bpm = juce::jlimit (40.0, 250.0, capture.bpm);
    phrase.bars = juce::jlimit (1, maxCaptureBars, capture.bars);
    phrase.gain = 1.0;
    const auto file = context.grooveFolder().getChildFile ("Phrases").getChildFile (phrase.file);
    // A phrase file is only ever new: an existing one of that name belongs to another phrase.
    if (file.exists() || ! writeWav (file, audio.buffer, audio.rate))
    {
        context.showError ("Couldn't save the recording of " + juce::String (statusName (capture.source))
                           + " as a phrase: " + file.getParentDirectory().getFullPathName() + " can't be written.");
        context.sendChangeMessage();
        return;
    }
    store.keepPhrase (phrase.file, audio);
    grooveEdits.checkpointGroove ({});
    groove.phrases.push_back (phrase);
    // Selected by id, so the phrase has to be in the list first.
    grooveEdits.selectPhrase (phrase.id);

    juce::NamedValueSet values;
    values.set ("source", capture.source == 0 ? "master" : "pads");
    values.set ("bars", phrase.bars);
    Analytics::event ("groove_phrase", values);
    context.markChanged();
}
