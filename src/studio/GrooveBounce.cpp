// Bouncing a track or the mix into a phrase, and exporting the groove into the library.
// Message thread only; both render with a private engine, so live playback goes on.
#include "studio/GrooveBounce.h"
#include "core/UsageEvents.h"
#include "sampler/Groove.h"
#include "sampler_engine/GrooveEngine.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/GrooveTakes.h"
#include "studio/StudioContext.h"
#include <cmath>

using namespace ombrex::sampler;

// Turns a track or the whole mix into a new phrase, and writes the groove out as a WAV file. Both
// public calls hand their work to the takes object, which runs it once stopped takes are saved, so
// the checks and the render see the groove as it is then and not as it was when asked. A bounce
// checks everything and writes its audio before it touches the groove, then takes one undo step
// for the phrase, the lane and the mutes together. An export leaves the groove unchanged and
// reports through its callback.
GrooveBounce::GrooveBounce (StudioContext& c, Groove& g, const GrooveEngine& e, GrooveEdits& ed, GroovePhrases& ph,
                            GroovePlayer& p, GrooveTakes& t)
    : context (c), groove (g), grooveEngine (e), edits (ed), phrases (ph), player (p), takes (t)
{
}

void GrooveBounce::bounce (int source, int target)
{
    // A take stopped just before is part of what is bounced: it waits for the take's files.
    takes.afterTakesSaved ("the bounce", [this, source, target] { bounceNow (source, target); });
}

void GrooveBounce::exportGroove (const std::function<void (const juce::File&)>& done)
{
    // A take stopped just before is part of the export: it waits for the take's files.
    takes.afterTakesSaved ("the export", [this, done] { exportNow (done); });
}

void GrooveBounce::bounceNow (int source, int target)
{
    // The lanes may have changed while the takes were being saved, so the index is checked here,
    // before hasClips uses it unchecked.
    if (source < -1 || source >= (int) groove.tracks.size())
        return;
    auto hasClips = [this] (int t) { return ! groove.tracks[(size_t) t].clips.empty(); };
    if (source == -1)
    {
        bool any = false;
        // For the mix a lane counts only when it is audible and has clips: a groove whose filled
        // lanes are all muted is refused.
        for (int t = 0; t < (int) groove.tracks.size(); ++t)
            any = any || (groove.audible (t) && hasClips (t));
        if (! any)
        {
            context.showGuidance ("Nothing to bounce", "Nothing is playing in the groove to bounce.");
            return;
        }
    }
    else if (! hasClips (source))
    {
        context.showGuidance ("Nothing to bounce", "This track has nothing on it to bounce.");
        return;
    }
    if (target == -1)
    {
        int plain = 0;
        for (const auto& t : groove.tracks)
            plain += t.recording ? 0 : 1;
        // Recording lanes don't use up this limit. With seven ordinary lanes one more fits; with
        // eight the bounce is refused before anything is rendered.
        if (plain > maxPlainTracks - 1)
        {
            context.showGuidance ("No free lane", "All eight lanes are in use: pick a lane to bounce onto.");
            return;
        }
    }
    // A phrase lasts at most 64 bars: a longer groove would have to be squeezed in time.
    if (groove.bars > maxPhraseBars)
    {
        context.showGuidance ("Groove too long",
                              "This groove is " + juce::String (groove.bars) + " bars long: a bounce holds at most "
                                  + juce::String (maxPhraseBars) + " bars. Shorten the groove, or export it instead.");
        return;
    }

    const auto render = source == -1 ? player.renderGroove (-1, false, true) : player.renderGroove (source, true, false);
    const double rate = grooveEngine.sampleRate();

    Phrase phrase;
    phrase.id = GroovePhrases::newPhraseID();
    phrase.name = source == -1 ? juce::String ("Mix bounce") : groove.tracks[(size_t) source].name + " bounce";
    phrase.bpm = groove.bpm;
    // The longer grooves were turned away above, so only the lower limit can still act here: a
    // phrase has at least one bar.
    phrase.bars = juce::jlimit (1, maxPhraseBars, groove.bars);
    phrase.gain = 1;
    phrase.file = phrases.writePhraseAudio (render, phrase.name, rate);
    // An empty name means the audio wasn't written. Leaving here, before the checkpoint, keeps the
    // groove and its undo history as they were.
    if (phrase.file.isEmpty())
    {
        context.showError ("Couldn't save the bounce.");
        return;
    }

    // One unlabelled step covers all that follows, so a single undo takes back the phrase, the new
    // lane, the replaced clips and the mutes.
    edits.checkpointGroove ({});
    groove.phrases.push_back (phrase);
    edits.selectPhrase (phrase.id);

    if (target >= -1)
    {
        if (target == -1)
        {
            GrooveTrack lane;
            lane.name = phrase.name;
            lane.volume = 1;
            int at = 0;
            // The new lane goes in front of the first recording lane, or at the end when there is
            // none, which keeps the ordinary lanes together.
            while (at < (int) groove.tracks.size() && ! groove.tracks[(size_t) at].recording)
                ++at;
            groove.tracks.insert (groove.tracks.begin() + at, lane);
            if (edits.selectedTrack() >= at)
                edits.selectTrack (edits.selectedTrack() + 1);
            // Lanes from `at` on have moved down by one, so a source among them must follow. With
            // two ordinary lanes and a recording lane at 2 as the source, the new lane becomes 2
            // and the source 3; without this the bounce would mute its own lane below.
            if (source >= at)
                ++source;
            target = at;
        }
        if (target >= 0 && target < (int) groove.tracks.size())
        {
            // The bounce replaces whatever the target lane held. When source and target are the
            // same lane, its clips give way to their own render.
            groove.tracks[(size_t) target].clips.clear();
            Clip clip;
            clip.phrase = phrase.id;
            clip.bars = phrase.bars;
            groove.place (target, clip);
            if (source == -1)
            {
                // The mix is now in the target lane, so the other lanes with clips are muted: left
                // on, they would sound twice. They keep their clips and can be unmuted.
                for (int t = 0; t < (int) groove.tracks.size(); ++t)
                    if (t != target && hasClips (t))
                        groove.tracks[(size_t) t].mute = true;
            }
            else if (source != target)
            {
                groove.tracks[(size_t) source].mute = true;
            }
            // The insertion may have shifted the selected lane, and the engine holds the monitored
            // lane by index, so it is told again.
            edits.pushMonitor();
            player.rebuildArrangement();
        }
    }
    context.markChanged();

    juce::NamedValueSet values;
    values.set ("what", source == -1 ? "mix" : "track");
    values.set ("onto", target >= -1 ? "lane" : "phrase");
    Analytics::event ("groove_bounce", values);
}

void GrooveBounce::exportNow (const std::function<void (const juce::File&)>& done)
{
    // Holds `done` by reference, which is enough because it is called only before this method
    // returns. Each way out calls it once.
    auto finish = [&done] (const juce::File& file) {
        if (done)
            done (file);
    };
    bool any = false;
    for (const auto& t : groove.tracks)
        any = any || ! t.clips.empty();
    if (! any)
    {
        // A take that couldn't be written isn't in the groove yet: say that, not that nothing was made.
        if (const int n = takes.unsavedTakes(); n > 0)
            context.showGuidance (n == 1 ? "Your take isn't saved yet" : "Your takes aren't saved yet",
                                  takes.unsavedSentence() + (n == 1 ? "It goes" : "They go")
                                      + " into the groove as soon as the folder can be written: free some space or make "
                                        "it writable, then export again.");
        else
            context.showGuidance ("Groove is empty", "Place a phrase on a track first: the groove is empty.");
        finish ({});
        return;
    }

    // Without the limiter the export is brought down to a 0.98 peak. The groove is
    // rendered block by block twice (once to measure), never held whole in memory.
    float gain = 1.0f;
    if (! groove.limiter)
    {
        float peak = 0;
        auto arrangement = player.buildArrangement (-1, false, true);
        // The length has to be read before the arrangement is moved into the renderer on the next
        // line. Without an arrangement one sample is rendered.
        const long long length = arrangement != nullptr ? arrangement->length : 1;
        GrooveEngine::renderOfflineBlocks (std::move (arrangement), length,
                                           [&peak] (const juce::AudioBuffer<float>& block, int n) {
                                               for (int c = 0; c < block.getNumChannels(); ++c)
                                                   peak = std::max (peak, block.getMagnitude (c, 0, n));
                                               return true;
                                           });
        // Only loud grooves are changed, never raised: a peak of 1.4 gives a gain of 0.7, a peak
        // of 0.9 leaves it at 1. With the limiter on, this pass is skipped and the gain stays 1.
        if (peak > 0.98f)
            gain = 0.98f / peak;
    }

    const auto name = "Groove " + juce::String ((int) std::nearbyint (groove.bpm)) + " BPM "
        + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S") + ".wav";
    // Two exports within a second get different names: an export never replaces another.
    auto file = context.grooveFolder().getChildFile ("Exports").getChildFile (name);
    if (file.exists())
        file = file.getNonexistentSibling (true);
    // The returned text is the error, and empty means success. A failed file is neither imported
    // nor counted in the usage events.
    if (player.renderGrooveToFile (file, -1, false, true, {}, gain).isNotEmpty())
    {
        context.showError ("Couldn't write " + file.getFullPathName());
        finish ({});
        return;
    }
    // The host's import is optional. It comes before `done`, so the callback runs after the file
    // was handed to the library.
    if (context.host().importFile)
        context.host().importFile (file, groove.bpm);
    juce::NamedValueSet values;
    values.set ("bars", groove.bars);
    values.set ("tracks", (int) groove.tracks.size());
    Analytics::event ("groove_export", values);
    finish (file);
}
