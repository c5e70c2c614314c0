// The groove controller: edits with their own undo, playing and offline renders.
#include "studio/SamplerStudio.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include <algorithm>

using namespace ombrex::sampler;

namespace
{
// The limit for the undo and the redo stack alike; past it the oldest step is dropped.
constexpr int grooveUndoDepth = 12;
}

// Builds an arrangement for offline rendering, apart from the one the engine plays. Without the
// master its volume is set to 1 and its limiter is switched off, so the render carries neither.
// The result may be null, which callers have to handle.
std::unique_ptr<GrooveEngine::Arrangement> SamplerStudio::buildArrangement (int track, bool unity, bool withMaster)
{
    GrooveArranger::Options options;
    options.track = track;
    options.unity = unity;
    options.live = false;
    auto arrangement = arranger.build (groove, grooveEngine->rate.load(),
                                       [this] (const Phrase& p) { return cachedPhrase (p.file); }, options);
    if (arrangement != nullptr && ! withMaster)
    {
        arrangement->masterVolume = 1.0f;
        arrangement->limiter = false;
    }
    return arrangement;
}

// Builds the live arrangement from the current groove and hands it to the engine, refreshing the
// set of missing phrases on the way. Edits that change clips must end here, or the engine keeps
// playing the old ones.
void SamplerStudio::rebuildArrangement()
{
    GrooveArranger::Options options;
    options.live = true;
    auto arrangement = arranger.build (groove, grooveEngine->rate.load(),
                                       [this] (const Phrase& p) { return cachedPhrase (p.file); }, options);
    missing = arranger.missingPhrases();
    const auto phrases = grooveFolder().getChildFile ("Phrases");
    // The arranger's own list is widened by a look at the disk: a phrase without a file name, or
    // whose file is gone from the Phrases folder, counts as missing too.
    for (const auto& p : groove.phrases)
        if (p.file.isEmpty() || ! phrases.getChildFile (p.file).existsAsFile())
            missing.insert (p.id);
    grooveEngine->masterVolume.store ((float) groove.masterVolume);
    grooveEngine->limiter.store (groove.limiter);
    grooveEngine->setArrangement (std::move (arrangement));
}

// Saves the groove as it is now, so it must be called before the change. Calls with the same
// non-empty label merge while they come at most 999 ms apart, and each merged call restarts that
// wait: edits at 0, 800 and 1600 ms share one step, and one at 2600 ms starts another. An empty
// label always makes a step of its own.
void SamplerStudio::checkpointGroove (const juce::String& label)
{
    const auto t = now();
    // The unsigned difference stays right when the millisecond counter wraps past its 32-bit end.
    if (label.isNotEmpty() && label == lastGrooveLabel && (uint32_t) (t - lastGrooveTime) <= 999)
    {
        lastGrooveTime = t;
        return;
    }
    lastGrooveLabel = label;
    lastGrooveTime = t;
    grooveUndo.push_back (groove);
    while ((int) grooveUndo.size() > grooveUndoDepth)
        grooveUndo.pop_front();
    // A new edit leaves the line of states that redo would follow, so those steps are dropped.
    grooveRedo.clear();
}

// Swaps the groove with the newest undo step and keeps the present one for redo. Does nothing
// while a take is armed, so the groove isn't replaced under a recording.
void SamplerStudio::undoGroove()
{
    if (grooveUndo.empty() || grooveEngine->armedTake() != nullptr)
        return;
    auto previous = std::move (grooveUndo.back());
    grooveUndo.pop_back();
    grooveRedo.push_back (groove);
    while ((int) grooveRedo.size() > grooveUndoDepth)
        grooveRedo.pop_front();
    restoreGroove (std::move (previous));
    if (! grooveUndoReported)
    {
        grooveUndoReported = true;
        Analytics::event ("groove_undo", {});
    }
}

void SamplerStudio::redoGroove()
{
    if (grooveRedo.empty() || grooveEngine->armedTake() != nullptr)
        return;
    auto next = std::move (grooveRedo.back());
    grooveRedo.pop_back();
    // Pushed directly rather than through checkpointGroove, which would clear the redo steps still
    // to come.
    grooveUndo.push_back (groove);
    while ((int) grooveUndo.size() > grooveUndoDepth)
        grooveUndo.pop_front();
    restoreGroove (std::move (next));
}

// Replaces the whole groove for undo and redo. Selections that no longer match anything in it are
// dropped before the monitor and the arrangement are rebuilt from it.
void SamplerStudio::restoreGroove (Groove g)
{
    // Forgetting the label makes the next edit take its own step. Otherwise an edit soon after an
    // undo could merge with one from before it, saving nothing and leaving outdated redo steps.
    lastGrooveLabel = {};
    groove = std::move (g);
    if (selectedTrack >= (int) groove.tracks.size())
        selectedTrack = -1;
    if (groove.clipAt (selectedClipTrack, selectedClipBar) == nullptr)
        selectedClipTrack = -1;
    if (groove.phrase (selectedPhrase) == nullptr)
        selectedPhrase = {};
    pushMonitor();
    rebuildArrangement();
    markChanged();
}

// Puts a clip as long as its phrase on a lane. An unknown phrase or track returns before the undo
// step is taken.
void SamplerStudio::place (int track, const juce::String& phraseId, int bar)
{
    const auto* phrase = groove.phrase (phraseId);
    if (phrase == nullptr || track < 0 || track >= (int) groove.tracks.size())
        return;
    checkpointGroove ({});
    Clip clip;
    clip.phrase = phraseId;
    clip.bar = bar;
    clip.bars = phrase->bars;
    groove.place (track, clip);
    rebuildArrangement();
    markChanged();
}

// Changes the groove's length and puts the clips back under it. Shortening from 16 to 8 bars drops
// a clip that starts at bar 8 and places one at bar 7 again; undo brings the dropped ones back.
void SamplerStudio::setGrooveBars (int bars)
{
    checkpointGroove ({});
    groove.bars = juce::jlimit (1, maxGrooveBars, bars);
    for (int t = 0; t < (int) groove.tracks.size(); ++t)
    {
        // The clips are taken out first because place adds to the very list being walked. The
        // clear gives it a known empty state after the move.
        auto clips = std::move (groove.tracks[(size_t) t].clips);
        groove.tracks[(size_t) t].clips.clear();
        for (auto& c : clips)
            if (c.bar < groove.bars)
                groove.place (t, c);
    }
    rebuildArrangement();
    markChanged();
}

// Sends volume, pan and mute state to the engine without rebuilding the arrangement. Pan only
// turns down the opposite side: volume 0.8 with pan 0.5 gives 0.4 left and 0.8 right, and a
// centred lane has full volume on both. A lane that isn't audible gets 0.
void SamplerStudio::publishLaneGains()
{
    for (int j = 0; j < (int) groove.tracks.size() && j < GrooveEngine::laneCount; ++j)
    {
        const auto& t = groove.tracks[(size_t) j];
        const float v = groove.audible (j) ? (float) t.volume : 0.0f;
        const float p = (float) t.pan;
        grooveEngine->laneLeft[(size_t) j].store (p > 0 ? v * (1 - p) : v);
        grooveEngine->laneRight[(size_t) j].store (p < 0 ? v * (1 + p) : v);
    }
}

// Applies an edit to a track and does only the work it calls for: changed clips need a new
// arrangement, anything else just new gains and monitor settings. Edits of the same track in quick
// succession share one undo step.
void SamplerStudio::editTrack (int track, const std::function<void (GrooveTrack&)>& edit)
{
    if (track < 0 || track >= (int) groove.tracks.size())
        return;
    // A copy from before the edit, the only way to tell afterwards whether the clips were touched.
    const auto clips = groove.tracks[(size_t) track].clips;
    checkpointGroove ("track " + juce::String (track));
    edit (groove.tracks[(size_t) track]);
    if (groove.tracks[(size_t) track].clips != clips)
    {
        rebuildArrangement();
    }
    else
    {
        publishLaneGains();
        if (track == selectedTrack && groove.tracks[(size_t) track].monitor)
            inputReady();
        pushMonitor();
    }
    markChanged();
}

// Runs the edit on a copy of the clip, brings the result within at least one bar and the phrase's
// limits, and writes it back only if it differs from the original.
void SamplerStudio::editClip (int track, int bar, const std::function<void (Clip&)>& edit)
{
    const auto* found = groove.clipAt (track, bar);
    if (found == nullptr)
        return;
    const Clip before = *found;
    Clip clip = before;
    edit (clip);
    clip.bars = std::max (1, clip.bars);
    if (const auto* phrase = groove.phrase (clip.phrase))
        clip.limit (phrase->bars);
    // An edit that changes nothing leaves no undo step behind.
    if (clip == before)
        return;
    // The label holds the bar from before the edit. Repeated pitch changes of a clip at bar 4
    // therefore merge, while a move changes the bar and so the label of the next edit.
    checkpointGroove ("clip " + juce::String (track) + ":" + juce::String (before.bar));
    auto& clips = groove.tracks[(size_t) track].clips;
    // Found by value: before was copied from this lane and the lane hasn't changed since.
    const auto it = std::find (clips.begin(), clips.end(), before);
    if (clip.bar == before.bar && clip.bars == before.bars)
    {
        *it = clip;
    }
    else
    {
        // A moved or resized clip goes back through place, which keeps the lane sorted
        // and free of overlaps.
        clips.erase (it);
        groove.place (track, clip);
    }
    if (clip.reverse != before.reverse || clip.semitones != before.semitones || clip.cents != before.cents)
    {
        juce::NamedValueSet values;
        values.set ("kind", "pitch_reverse");
        Analytics::event ("groove_clip_edit", values);
    }
    rebuildArrangement();
    markChanged();
}

// Monitors the selected track if its monitor is on, otherwise nothing, which a lane of -1 stands
// for. Input and stereo are stored before the lane, so a reader that sees the new lane also finds
// the input that goes with it.
void SamplerStudio::pushMonitor()
{
    if (selectedTrack >= (int) groove.tracks.size())
        selectedTrack = -1;
    if (selectedTrack >= 0 && selectedTrack < GrooveEngine::laneCount && groove.tracks[(size_t) selectedTrack].monitor)
    {
        const auto& t = groove.tracks[(size_t) selectedTrack];
        grooveEngine->monitorInput.store (t.input);
        grooveEngine->monitorStereo.store (t.stereo);
        grooveEngine->monitorLane.store (selectedTrack);
    }
    else
    {
        grooveEngine->monitorInput.store (0);
        grooveEngine->monitorStereo.store (false);
        grooveEngine->monitorLane.store (-1);
    }
}

bool SamplerStudio::inputReady()
{
    auto micOn = [this] { return host.engine != nullptr && host.engine->mic (0).on.load(); };
    if (! micOn() && host.switchMicOn)
        host.switchMicOn();
    if (micOn())
        return true;
    showError ("Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record or hear an input: "
               "allow the microphone if asked.");
    return false;
}

void SamplerStudio::playGroove()
{
    std::optional<long long> start;
    if (settings().getBoolValue ("groove.follow", true))
        start = nextDeckBar();
    // Without a deck bar to follow, the start lies 1024 samples ahead of the engine's present
    // time. It is stored before playing, so the engine finds it when it sees the flag.
    grooveEngine->startAt.store (start.value_or (engineTime() + 1024));
    grooveEngine->playing.store (true);
    juce::NamedValueSet values;
    values.set ("bars", groove.bars);
    values.set ("tracks", (int) groove.tracks.size());
    Analytics::event ("groove_play", values);
    sendChangeMessage();
}

void SamplerStudio::stopGroove()
{
    grooveEngine->playing.store (false);
    sendChangeMessage();
}

juce::AudioBuffer<float> SamplerStudio::renderGroove (int track, bool unity, bool withMaster)
{
    auto arrangement = buildArrangement (track, unity, withMaster);
    // Read before the arrangement is moved away in the call below; a null arrangement gets a
    // length of one frame.
    const long long length = arrangement != nullptr ? arrangement->length : 1;
    return GrooveEngine::renderOffline (std::move (arrangement), length);
}

// Renders the groove to a 24-bit stereo WAV file and returns an empty string on success, or else
// the message for the user. The progress callback gets the fraction done, 0 to 1, and stops the
// render by returning false.
juce::String SamplerStudio::renderGrooveToFile (const juce::File& file, int track, bool unity, bool withMaster,
                                                const std::function<bool (double)>& progress, float gain)
{
    auto arrangement = buildArrangement (track, unity, withMaster);
    if (arrangement == nullptr || arrangement->length <= 0)
        return "There's nothing in the groove to render.";
    const long long length = arrangement->length;
    const double rate = arrangement->rate;
    if (! file.getParentDirectory().createDirectory())
        return "Couldn't make the folder \"" + file.getParentDirectory().getFullPathName() + "\".";

    // Block by block into a file beside the target, which replaces it only when complete.
    const auto part = file.getSiblingFile (file.getFileName() + ".part-" + juce::Uuid().toString().substring (0, 8));
    bool written = false, stopped = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (part);
        if (stream->failedToOpen())
            return "Couldn't write \"" + file.getFullPathName() + "\".";
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        // Without a writer the stream still belongs to its unique_ptr, which closes it, and
        // written stays false.
        if (writer != nullptr)
        {
            stream.release(); // the writer owns it now
            long long done = 0;
            bool ok = true;
            juce::AudioBuffer<float> scaled;
            const bool finished = GrooveEngine::renderOfflineBlocks (
                std::move (arrangement), length, [&] (const juce::AudioBuffer<float>& block, int n) {
                    if (gain != 1.0f)
                    {
                        // The block is const, so the gain goes onto a copy whose memory is reused
                        // from block to block. Only the first n frames count.
                        scaled.makeCopyOf (block, true);
                        scaled.applyGain (0, n, gain);
                    }
                    ok = writer->writeFromAudioSampleBuffer (gain != 1.0f ? scaled : block, 0, n);
                    done += n;
                    // False ends the render, either because a write failed or because the caller
                    // asked to stop; ok tells the two apart afterwards.
                    return ok && (! progress || progress ((double) done / (double) length));
                });
            stopped = ok && ! finished;
            written = ok && finished;
            // Destroying the writer completes the WAV header and closes the file, which has to
            // happen before its size is read and it is moved.
            writer.reset();
        }
    }
    if (written && part.getSize() > 0 && part.moveFileTo (file))
        return {};
    part.deleteFile();
    return stopped ? juce::String ("The render was stopped.") : "Couldn't write \"" + file.getFullPathName() + "\".";
}
