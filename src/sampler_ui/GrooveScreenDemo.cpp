// The groove screen's demonstration script (OMBREX_DEMO_GROOVE): steps run one at a time
// against the studio, each followed by a "[groove] " line that sums up the groove.
#include "sampler_engine/GrooveEngine.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveBounce.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/SamplerStudio.h"
#include <cstdio>

namespace sm = ombrex::sampler;

namespace
{
/// Verbs that change the groove (or the library): run only on a data folder of their own.
bool demoEdits (const juce::String& verb)
{
    // Matching is exact and case-sensitive. runDemo's guard asks only this list, so a new verb
    // that edits the groove has to be added here too, or it would run without OMBREX_DATA. The
    // verbs play, stop, select and wait are left out and run either way.
    return juce::StringArray { "bars", "undo", "redo", "undolayer", "clip", "bounce", "phrase", "place", "export" }.contains (
        verb);
}

void demoPrint (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    // When stdout is a pipe or a file it is buffered, so without the flush a reader following the
    // script would get the lines late and in bursts.
    std::fflush (stdout);
}

void applyClipSettings (sm::Clip& clip, const juce::String& settings)
{
    // The text is a comma-separated list such as "gain=-3,reverse=1", applied from left to right,
    // so a repeated key keeps its last value. Unknown keys are skipped. A key with no "=" reads as
    // 0: "gain" alone sets the gain to 0 dB. Semitones and cents drop any fraction, so 1.9 becomes
    // 1.
    for (const auto& piece : juce::StringArray::fromTokens (settings, ",", {}))
    {
        const auto key = piece.upToFirstOccurrenceOf ("=", false, false);
        const double v = piece.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        if (key == "trimStart")
            clip.trimStart = v;
        else if (key == "trimEnd")
            clip.trimEnd = v;
        else if (key == "offset")
            clip.offset = v;
        else if (key == "gain")
            clip.gainDb = v;
        else if (key == "fadeIn")
            clip.fadeIn = v;
        else if (key == "fadeOut")
            clip.fadeOut = v;
        else if (key == "reverse")
            clip.reverse = v != 0;
        else if (key == "semitones")
            clip.semitones = (int) v;
        else if (key == "cents")
            clip.cents = (int) v;
    }
}
}

juce::String GrooveScreen::demoLine (const juce::String& step) const
{
    const auto& groove = studio.groove();
    // A muted lane "Bass 1" with one clip at bar 4, two bars long, comes out as " Bass_1(m):4+2,".
    // Spaces in names become underscores so that each lane stays one word.
    juce::String line ("[groove] " + step + " | tracks");
    for (const auto& track : groove.tracks)
    {
        line << " " << track.name.replace (" ", "_") << (track.mute ? "(m)" : "") << ":";
        for (const auto& clip : track.clips)
            line << clip.bar << "+" << clip.bars << ",";
    }
    // While a take is armed both undo and redo are printed as 0, whatever the edit history holds.
    const bool takeArmed = studio.grooveEngine().armedTake() != nullptr;
    line << " | phrases " << (int) groove.phrases.size() << " | undo "
         << (studio.grooveEdits().canUndoGroove() && ! takeArmed ? 1 : 0) << " redo "
         << (studio.grooveEdits().canRedoGroove() && ! takeArmed ? 1 : 0);
    return line;
}

void GrooveScreen::runDemo (juce::StringArray steps, int index)
{
    // Running past the last step prints the closing line and schedules nothing more, which ends
    // the chain. An empty script goes straight here.
    if (index >= steps.size())
    {
        demoPrint (demoLine ("done"));
        return;
    }
    const auto step = steps[index];
    const auto parts = juce::StringArray::fromTokens (step, ":", {});
    // Indexing a StringArray past its end gives an empty string, so a missing argument reads as 0
    // instead of failing. The branches that need real arguments check parts.size() first.
    const auto verb = parts[0];
    // A waiting "phrase" step counts its tries in a third part that is not shown.
    const auto shown = verb == "phrase" ? "phrase:" + parts[1] : step;
    // The pause before the next step, in milliseconds. Only "wait" replaces it.
    int delay = 1500;
    auto& edits = studio.grooveEdits();
    auto& player = studio.groovePlayer();
    juce::Component::SafePointer<GrooveScreen> safe (this);
    auto next = [safe, steps] (int at, int ms) {
        // The timer can fire after the screen has been deleted, so the callback goes through the
        // SafePointer and the chain then simply stops. A negative wait is raised to 0.
        juce::Timer::callAfterDelay (juce::jmax (0, ms), [safe, steps, at] {
            if (safe != nullptr)
                safe->runDemo (steps, at);
        });
    };

    // The check comes before any branch, so a refused step leaves the groove alone, yet the script
    // carries on with the steps after it.
    if (demoEdits (verb) && juce::SystemStats::getEnvironmentVariable ("OMBREX_DATA", {}).isEmpty())
    {
        demoPrint ("[groove] " + shown + " skipped: the demo changes the groove only with OMBREX_DATA set");
        next (index + 1, delay);
        return;
    }

    if (verb == "play")
        player.playGroove();
    else if (verb == "stop")
        player.stopGroove();
    else if (verb == "undo")
        edits.undoGroove();
    else if (verb == "redo")
        edits.redoGroove();
    else if (verb == "bars")
        edits.setGrooveBars (parts[1].getIntValue());
    else if (verb == "select" && parts.size() >= 3)
    {
        // The selection uses the clip's own bar, not the bar written in the step. If clipAt finds
        // nothing the selection stays as it was.
        if (const auto* clip = studio.groove().clipAt (parts[1].getIntValue(), parts[2].getIntValue()))
            edits.selectClip (parts[1].getIntValue(), clip->bar);
        refresh();
    }
    else if (verb == "undolayer" && parts.size() >= 3)
        studio.phrases().undoLayer (parts[1].getIntValue(), parts[2].getIntValue());
    else if (verb == "clip" && parts.size() >= 4)
    {
        // Taken by value into the edit callback, so the text doesn't depend on the local parts
        // array.
        const auto settings = parts[3];
        edits.editClip (parts[1].getIntValue(), parts[2].getIntValue(),
                        [settings] (sm::Clip& clip) { applyClipSettings (clip, settings); });
    }
    else if (verb == "bounce" && parts.size() >= 3)
    {
        // Words become negative codes, leaving 0 and up for indexes: "bounce:mix:phrase" calls
        // bounce (-1, -2) and "bounce:2:new" calls bounce (2, -1).
        const int source = parts[1] == "mix" ? -1 : parts[1].getIntValue();
        const int target = parts[2] == "phrase" ? -2 : parts[2] == "new" ? -1 : parts[2].getIntValue();
        studio.bounces().bounce (source, target);
    }
    else if (verb == "wait")
        delay = (int) (parts[1].getDoubleValue() * 1000);
    else if (verb == "phrase" && parts.size() >= 2)
    {
        // The n-th library track (0-based) cut at "From bar" for the chosen bars; the step
        // waits (up to two minutes) for the track and its beat grid to be there.
        const int n = parts[1].getIntValue();
        const auto& tracks = state.library().tracks();
        const bool ready = n >= 0 && n < (int) tracks.size() && tracks[(size_t) n].grid().has_value();
        const int tries = parts[2].getIntValue();
        if (! ready && tries < 240)
        {
            steps.set (index, "phrase:" + parts[1] + ":" + juce::String (tries + 1));
            next (index, 500);
            return;
        }
        if (ready)
            addPhraseFrom (tracks[(size_t) n].id, std::nullopt);
    }
    else if (verb == "place" && parts.size() >= 3 && edits.selectedPhrase().isNotEmpty())
        edits.place (parts[1].getIntValue(), edits.selectedPhrase(), parts[2].getIntValue());
    else if (verb == "export")
        studio.bounces().exportGroove ([] (const juce::File& file) {
            // The result is judged by whether the file exists. The script doesn't wait for this
            // callback before scheduling the next step.
            demoPrint (file.existsAsFile() ? "[groove] exported " + file.getFullPathName()
                                           : juce::String ("[groove] export FAILED"));
        });

    // An unknown verb, or one with too few parts, matches no branch and still gets its line. The
    // summary shows the groove right after the call, so work that finishes later only shows in a
    // later line.
    demoPrint (demoLine (shown));
    next (index + 1, delay);
}
