// The studio's groove side on the real engines: clip edits, monitoring, takes from a
// generated input, overdub layers, bounces, exports, phrases cut from tracks, and the
// failures of each (error shown once, nothing lost, no success event).
#include "StudioFixture.h"
#include "sampler/SamplerFiles.h"
#include "sampler/TakeJournal.h"
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <unistd.h>

using namespace ombrex::sampler;
using test::StudioTest;

namespace
{
constexpr int barFrames = 96000; // one bar at 120 BPM and 48 kHz

/// A one-bar phrase: a 330 Hz burst over its first tenth of a second, then silence.
juce::AudioBuffer<float> beatBar (float level = 0.5f, double hz = 330)
{
    juce::AudioBuffer<float> bar (2, barFrames);
    bar.clear();
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            bar.setSample (c, i, level * (float) std::sin (2 * M_PI * hz * i / 48000.0));
    return bar;
}

float peakOf (const juce::AudioBuffer<float>& b, int from, int n)
{
    return std::max (b.getMagnitude (0, from, n), b.getMagnitude (1, from, n));
}

int count (const juce::StringArray& list, const juce::String& name)
{
    int n = 0;
    for (const auto& s : list)
        n += s == name ? 1 : 0;
    return n;
}

struct StudioGrooveTest : StudioTest
{
    /// Adds a phrase whose audio is written through the studio; its id.
    juce::String addPhrase (const juce::AudioBuffer<float>& audio, const juce::String& name, int bars = 1)
    {
        Phrase p;
        p.id = GroovePhrases::newPhraseID();
        p.name = name;
        p.bars = bars;
        p.file = studio->phrases().writePhraseAudio (audio, name, 48000);
        EXPECT_TRUE (p.file.isNotEmpty());
        arrangeGroove ([&p] (Groove& g) { g.phrases.push_back (p); });
        return p.id;
    }

    /// Feeds `frames` of a generated input (a 440 Hz tone, level 0.4) to the groove
    /// engine's microphone input from engine time `from`, as the input tap does.
    void feedTone (long long from, int frames, int kind = 0)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int done = 0; done < frames; done += 512)
        {
            const int n = std::min (512, frames - done);
            juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    part.setSample (c, i, tone (from + done + i));
            studio->audioSide().groove.feedInput (part, from + done, kind);
        }
    }

    static float tone (long long t) { return 0.4f * (float) std::sin (2 * M_PI * 440 * (double) t / 48000.0); }

    /// Arms a take of `passes` passes of `bars` bars at engine time `start` onto `track`, at groove bar `bar`.
    void armTake (int track, int bar, long long start, int bars, int passes, bool loop = false, bool overdub = false)
    {
        GrooveTakes::TakePlan plan;
        plan.track = track;
        plan.bar = bar;
        plan.bpm = studio->groove().bpm;
        plan.loop = loop;
        plan.overdub = overdub;
        studio->takes().setPlan (plan);
        studio->groovePlayer().playGroove();
        studio->audioSide().groove.swapTake (
            GrooveEngine::Take::make (start, (long long) bars * barFrames, bars * barFrames, passes, 0, false));
    }

    juce::File phrasesFolder() const { return studio->grooveFolder().getChildFile ("Phrases"); }

    /// A new studio with a default groove (the last one's saved groove is deleted).
    void freshGroove()
    {
        studio.reset();
        data.getChildFile ("Groove").deleteRecursively();
        open();
    }

    /// Puts a plain file where a folder of the groove should be, so nothing can be written there.
    static void block (const juce::File& folder)
    {
        folder.deleteRecursively();
        folder.getParentDirectory().createDirectory();
        folder.replaceWithText ("not a folder");
        ASSERT_TRUE (folder.existsAsFile());
    }
};
}

//==============================================================================
TEST_F (StudioGrooveTest, ClipEditsChangeWhatTheGrooveRenders)
{
    const auto id = addPhrase (beatBar(), "Beat");
    studio->grooveEdits().setGrooveBars (2);
    studio->grooveEdits().place (0, id, 0);
    const auto original = studio->groove();
    const float loud = peakOf (studio->groovePlayer().renderGroove (-1, false, false), 0, 4800);
    ASSERT_GT (loud, 0.1f);

    // Gain: -12 dB is a quarter of the level, and sends no usage event.
    events.clear();
    studio->grooveEdits().editClip (0, 0, [] (Clip& c) { c.gainDb = -12; });
    EXPECT_NEAR (peakOf (studio->groovePlayer().renderGroove (-1, false, false), 0, 4800), loud * 0.2512f, loud * 0.02f);
    EXPECT_EQ (count (events, "groove_clip_edit"), 0);

    // Moving the clip to bar 1 moves the sound there.
    ms += 2000;
    studio->grooveEdits().editClip (0, 0, [] (Clip& c) { c.bar = 1; });
    const auto moved = studio->groovePlayer().renderGroove (-1, false, false);
    EXPECT_LT (peakOf (moved, 0, barFrames), 1e-4f);
    EXPECT_GT (peakOf (moved, barFrames, 4800), 0.02f);
    ASSERT_EQ (studio->groove().tracks[0].clips.size(), 1u);

    // A pitch change is reported; an edit that changes nothing and a bar without a clip
    // leave no undo step.
    studio->grooveEdits().editClip (0, 1, [] (Clip& c) { c.semitones = 3; });
    EXPECT_EQ (count (events, "groove_clip_edit"), 1);
    const auto edited = studio->groove();
    ms += 2000;
    studio->grooveEdits().editClip (0, 1, [] (Clip& c) { c.semitones = 3; });
    studio->grooveEdits().editClip (0, 0, [] (Clip& c) { c.gainDb = 6; });
    studio->grooveEdits().editClip (7, 0, [] (Clip& c) { c.gainDb = 6; });
    EXPECT_EQ (studio->groove(), edited);

    studio->grooveEdits().undoGroove(); // pitch
    studio->grooveEdits().undoGroove(); // move
    studio->grooveEdits().undoGroove(); // gain
    EXPECT_EQ (studio->groove(), original);
    EXPECT_NEAR (peakOf (studio->groovePlayer().renderGroove (-1, false, false), 0, 4800), loud, 1e-4f);
}

TEST_F (StudioGrooveTest, MonitoringFollowsTheSelectedMonitoredTrack)
{
    auto& engine = studio->grooveEngine();
    studio->grooveEdits().selectTrack (1);
    harness.engine.mic (0).setOn (false);
    studio->grooveEdits().editTrack (1, [] (GrooveTrack& t) {
        t.monitor = true;
        t.input = GrooveTrack::lineInput;
        t.stereo = true;
    });
    EXPECT_EQ (engine.monitoredLane(), 1);
    EXPECT_EQ (engine.monitoredInput(), 1);
    EXPECT_TRUE (engine.monitorsStereo());
    ASSERT_EQ (errors.size(), 1) << "MIC 1 is off";
    EXPECT_TRUE (errors[0].startsWith ("Turn on MIC 1"));

    harness.engine.mic (0).setOn (true);
    ms += 2000;
    studio->grooveEdits().editTrack (1, [] (GrooveTrack& t) { t.stereo = false; });
    EXPECT_EQ (errors.size(), 1);
    EXPECT_FALSE (engine.monitorsStereo());

    // Lane gains: pan 0.5 at volume 0.8 is 0.4 left, 0.8 right; a muted lane is silent.
    studio->grooveEdits().editTrack (2, [] (GrooveTrack& t) {
        t.volume = 0.8;
        t.pan = 0.5;
    });
    EXPECT_FLOAT_EQ (engine.laneLeft (2), 0.4f);
    EXPECT_FLOAT_EQ (engine.laneRight (2), 0.8f);
    studio->grooveEdits().editTrack (2, [] (GrooveTrack& t) { t.mute = true; });
    EXPECT_EQ (engine.laneLeft (2), 0.0f);

    // Another track selected: nothing is monitored; an undo that removes the selected
    // track leaves no selection and no monitoring.
    studio->grooveEdits().selectTrack (0);
    studio->grooveEdits().pushMonitor();
    EXPECT_EQ (engine.monitoredLane(), -1);
    studio->grooveEdits().selectTrack (1);
    studio->grooveEdits().pushMonitor();
    ASSERT_EQ (engine.monitoredLane(), 1);
    arrangeGroove ([] (Groove& g) { g.tracks.resize (1); }); // an earlier state with a single track
    studio->grooveEdits().addRecordingTrack();               // monitored and selected
    ASSERT_EQ (studio->grooveEdits().selectedTrack(), 1);
    ASSERT_EQ (engine.monitoredLane(), 1);
    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->grooveEdits().selectedTrack(), -1);
    EXPECT_EQ (engine.monitoredLane(), -1);
}

TEST_F (StudioGrooveTest, TakeFromAGeneratedInputLandsAsAPhraseAtTheBar)
{
    studio->grooveEdits().setGrooveBars (8);
    const long long start = 480000;
    armTake (1, 2, start, 1, 1);
    const auto before = studio->groove();
    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->groove(), before) << "no undo while a take is armed";

    feedTone (start - 2048, barFrames / 2 + 2048);
    tick (50);
    EXPECT_NE (studio->grooveEngine().armedTake(), nullptr) << "half a pass is not the end";
    feedTone (start + barFrames / 2, barFrames / 2);
    tick (50);
    ASSERT_EQ (studio->grooveEngine().armedTake(), nullptr);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    EXPECT_EQ (count (events, "groove_take_done"), 1);

    ASSERT_EQ (studio->groove().phrases.size(), 1u);
    const auto phrase = studio->groove().phrases[0];
    EXPECT_EQ (phrase.name, "Track 2 take 1");
    EXPECT_EQ (phrase.bars, 1);
    EXPECT_EQ (phrase.layers, juce::StringArray (phrase.file));
    const auto* clip = studio->groove().clipAt (1, 2);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->bar, 2);
    EXPECT_EQ (clip->phrase, phrase.id);

    // The phrase file holds the input from the take's first sample, faded at its edges.
    const auto back = readRegion (phrasesFolder().getChildFile (phrase.file), 0, 1e9, 1e9);
    ASSERT_EQ (back.buffer.getNumSamples(), barFrames);
    for (int i = 200; i < barFrames - 200; i += 101)
        ASSERT_NEAR (back.buffer.getSample (0, i), tone (start + i), 1e-4f) << i;
    EXPECT_LT (std::abs (back.buffer.getSample (0, 0)), 1e-6f);

    // The groove now plays it at bar 2.
    const auto render = studio->groovePlayer().renderGroove (1, true, false);
    EXPECT_LT (peakOf (render, 0, 2 * barFrames), 1e-4f);
    EXPECT_NEAR (render.getSample (0, 2 * barFrames + 1000), tone (start + 1000), 0.02f);

    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->groove(), before);
}

TEST_F (StudioGrooveTest, TakesEndEarlyAndNumberThemselves)
{
    struct Case
    {
        const char* what;
        bool loop;
        int passes;
        int fedFrames; ///< input fed before the groove stops
        int phrases;   ///< new phrases
        int bars;      ///< of each phrase
        bool tooShort;
    };
    const Case cases[] = {
        { "a single take stopped halfway keeps the half bar, padded to the bar", false, 1, barFrames / 2, 1, 1, false },
        { "a loop of four stopped in its third pass keeps two passes", true, 4, barFrames * 5 / 2, 2, 1, false },
        { "a take stopped after 40 ms is too short", false, 1, 1920, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        freshGroove();
        errors.clear();
        events.clear();
        studio->grooveEdits().setGrooveBars (8);
        const long long start = harness.framesRun + barFrames;
        armTake (0, 1, start, 1, c.passes, c.loop);
        harness.run (barFrames + c.fedFrames); // the engine clock reaches the stop
        feedTone (start, c.fedFrames);
        studio->groovePlayer().stopGroove();
        tick (50);
        ASSERT_EQ (studio->grooveEngine().armedTake(), nullptr) << c.what;
        EXPECT_EQ ((int) studio->groove().phrases.size(), c.phrases) << c.what;
        for (const auto& p : studio->groove().phrases)
            EXPECT_EQ (p.bars, c.bars) << c.what;
        if (c.tooShort)
        {
            EXPECT_EQ (errors, juce::StringArray ("Nothing was recorded: the take was too short.")) << c.what;
            EXPECT_EQ (count (events, "groove_take_done"), 0) << c.what;
            EXPECT_EQ (studio->groove().clipAt (0, 1), nullptr) << c.what;
        }
        else
        {
            EXPECT_TRUE (errors.isEmpty()) << c.what;
            EXPECT_NE (studio->groove().clipAt (0, 1), nullptr) << c.what;
        }
    }

    // Names continue after the lane's earlier takes.
    freshGroove();
    studio->grooveEdits().setGrooveBars (8);
    for (const auto* name : { "Track 1 take 1", "Track 1 take 2", "Track 1 takeover" })
        addPhrase (beatBar(), name);
    armTake (0, 0, 0, 1, 1);
    feedTone (0, barFrames);
    tick (50);
    EXPECT_EQ (studio->groove().phrases.back().name, "Track 1 take 4");
}

TEST_F (StudioGrooveTest, ACancelOrANewArmDropsTheArmedTakeAndItsBuffer)
{
    studio->grooveEdits().setGrooveBars (64); // a single take of 128 s: a buffer of about 49 MB
    settings->setValue ("groove.follow", false);
    auto& takes = studio->takes();
    auto& engine = studio->grooveEngine();
    const long long before = TakeAudio::bytesAlive();
    auto bytesAlive = [before] { return TakeAudio::bytesAlive() - before; };
    GrooveTakes::TakeOrder single;
    single.track = 1;

    // Armed at once from the click's plan with its first seconds made; the worker makes the rest.
    const long long clicked = harness.engine.sampleClock();
    ASSERT_TRUE (takes.armTake (single));
    const auto* take = engine.armedTake();
    ASSERT_NE (take, nullptr);
    EXPECT_TRUE (takes.takeActive());
    EXPECT_EQ (take->start, clicked + takeLead);
    EXPECT_EQ (take->audio.getNumSamples(), 64 * barFrames);
    EXPECT_TRUE (engine.isPlaying()) << "a stopped groove starts with the take";
    // Its record and spool are on disk from the arming.
    const auto left = [this] (const char* pattern) {
        return phrasesFolder().findChildFiles (juce::File::findFiles, false, pattern).size();
    };
    EXPECT_TRUE (test::waitUntil ([&] { return left ("*.take") == 1 && left ("*.spool") == 1; }, 30000));
    // Withdrawn before its start, made or not: no take, and its whole buffer is given back,
    // its record and spool deleted.
    takes.stopOrCancelTake (harness.engine.sampleClock());
    EXPECT_FALSE (takes.takeActive());
    EXPECT_TRUE (test::waitUntil ([&] { return bytesAlive() == 0; }, 30000)) << bytesAlive();
    EXPECT_TRUE (test::waitUntil ([&] { return left ("*.take") == 0 && left ("*.spool") == 0; }, 30000));

    // Armed again, then replaced: only the last order's take is in the engine, and only
    // its buffer is kept once made.
    ASSERT_TRUE (takes.armTake (single));
    auto loop = single;
    loop.track = 0;
    loop.loop = true;
    loop.loopBars = 2;
    ASSERT_TRUE (takes.armTake (loop));
    take = engine.armedTake();
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->perPass, 2 * barFrames);
    EXPECT_EQ (take->passLength, 64 * barFrames);
    EXPECT_EQ (takes.plan().track, 0);
    EXPECT_TRUE (takes.plan().loop);
    const long long kept = 2LL * (long long) sizeof (float) * take->audio.getNumSamples();
    EXPECT_TRUE (test::waitUntil ([&] { return take->audio.isComplete() && bytesAlive() == kept; }, 30000))
        << bytesAlive() << " bytes for " << kept;

    // Cancelled before its start: withdrawn, nothing kept, on disk either (the take armed
    // over went with its own record).
    takes.stopOrCancelTake (harness.engine.sampleClock());
    EXPECT_EQ (engine.armedTake(), nullptr);
    tick (50);
    EXPECT_TRUE (studio->groove().phrases.empty());
    EXPECT_TRUE (test::waitUntil ([&] { return bytesAlive() == 0; }, 30000)) << bytesAlive();
    EXPECT_TRUE (test::waitUntil ([&] { return left ("*.take") == 0 && left ("*.spool") == 0; }, 30000));
}

TEST_F (StudioGrooveTest, ClosingTheStudioWhileATakeBufferIsMadeWaitsForIt)
{
    studio->grooveEdits().setGrooveBars (128); // 256 s: a buffer of about 98 MB
    settings->setValue ("groove.follow", false);
    const long long before = TakeAudio::bytesAlive();
    GrooveTakes::TakeOrder order;
    order.track = 1;
    ASSERT_TRUE (studio->takes().armTake (order));
    studio.reset(); // the making stops at its next part, and is waited for
    EXPECT_EQ (TakeAudio::bytesAlive(), before) << "nothing is made or kept once the studio is gone";

    // A new studio arms as before.
    open();
    ASSERT_TRUE (studio->takes().armTake (order));
    ASSERT_NE (studio->grooveEngine().armedTake(), nullptr);
    EXPECT_EQ (studio->takes().plan().track, 1);
}

TEST_F (StudioGrooveTest, OverdubLayersMixAndUndoOneByOne)
{
    const auto first = beatBar (0.3f, 330);
    const auto id = addPhrase (first, "Riff");
    auto phrase = studio->groove().phrases[0];
    const auto firstFile = phrase.file;

    // The first overdub of a phrase without layers: passes "layer 1" and "layer 2".
    ASSERT_TRUE (studio->phrases().writeLayers (phrase, { beatBar (0.2f, 550), beatBar (0.1f, 770) }));
    ASSERT_EQ (phrase.layers.size(), 3);
    EXPECT_EQ (phrase.layers[0], firstFile);
    EXPECT_TRUE (phrase.layers[1].startsWith ("Riff layer 1 "));
    EXPECT_TRUE (phrase.layers[2].startsWith ("Riff layer 2 "));
    const auto fullMix = phrase.file;
    arrangeGroove ([&phrase] (Groove& g) { g.phrases[0] = phrase; });
    auto mix = readRegion (phrasesFolder().getChildFile (fullMix), 0, 1e9, 1e9);
    for (int i = 0; i < 4800; i += 37)
        ASSERT_NEAR (mix.buffer.getSample (0, i),
                     first.getSample (0, i) + beatBar (0.2f, 550).getSample (0, i) + beatBar (0.1f, 770).getSample (0, i), 1e-5f);

    studio->grooveEdits().setGrooveBars (2);
    studio->grooveEdits().place (0, id, 0);
    const auto layered = studio->groove();
    const auto lastPass = layered.phrases[0].layers[2];

    // Undo the last pass: a mix of the first take and pass 1; the old mix and pass 2 go
    // to the trash list.
    studio->phrases().undoLayer (0, 0);
    const auto& p = studio->groove().phrases[0];
    ASSERT_EQ (p.layers.size(), 2);
    EXPECT_NE (p.file, fullMix);
    mix = readRegion (phrasesFolder().getChildFile (p.file), 0, 1e9, 1e9);
    EXPECT_NEAR (mix.buffer.getSample (0, 100), first.getSample (0, 100) + beatBar (0.2f, 550).getSample (0, 100), 1e-5f);
    juce::StringArray trash;
    trash.addLines (phrasesFolder().getChildFile ("trash.txt").loadFileAsString());
    trash.removeEmptyStrings();
    EXPECT_EQ (trash, juce::StringArray (fullMix, lastPass));
    EXPECT_EQ (count (events, "groove_undo_layer"), 1);
    EXPECT_NEAR (studio->groovePlayer().renderGroove (0, true, false).getSample (0, 100), mix.buffer.getSample (0, 100), 1e-5f)
        << "the groove plays the new mix, not the stretched audio of the old one";

    // The second undo plays the first take again without writing a file.
    const auto filesBefore = phrasesFolder().findChildFiles (juce::File::findFiles, false, "*.wav").size();
    studio->phrases().undoLayer (0, 0);
    EXPECT_EQ (studio->groove().phrases[0].file, firstFile);
    EXPECT_EQ (studio->groove().phrases[0].layers.size(), 1);
    EXPECT_EQ (phrasesFolder().findChildFiles (juce::File::findFiles, false, "*.wav").size(), filesBefore);
    studio->phrases().undoLayer (0, 0); // nothing left to undo
    EXPECT_EQ (studio->groove().phrases[0].layers.size(), 1);

    // Groove undo brings the layered phrase back, and its files are still there.
    studio->grooveEdits().undoGroove();
    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->groove(), layered);
    EXPECT_TRUE (phrasesFolder().getChildFile (fullMix).existsAsFile());

    // At the next start only the files nothing names are deleted.
    studio->files().save();
    reopen();
    EXPECT_TRUE (phrasesFolder().getChildFile (fullMix).existsAsFile());
    EXPECT_TRUE (phrasesFolder().getChildFile (lastPass).existsAsFile());
    EXPECT_FALSE (phrasesFolder().getChildFile ("trash.txt").exists());
}

TEST_F (StudioGrooveTest, LoopOverdubTakeBuildsOnePhraseOfLayers)
{
    studio->grooveEdits().setGrooveBars (4);
    armTake (0, 0, 0, 1, 3, true, true);
    feedTone (0, 3 * barFrames);
    tick (50);
    ASSERT_EQ (studio->groove().phrases.size(), 1u);
    const auto& p = studio->groove().phrases[0];
    EXPECT_EQ (p.name, "Track 1 take 1");
    ASSERT_EQ (p.layers.size(), 3) << "the first take and two passes";
    const auto mix = readRegion (phrasesFolder().getChildFile (p.file), 0, 1e9, 1e9);
    for (int i = 1000; i < 20000; i += 7)
    {
        if (std::abs (tone (i)) < 0.3f) // clear of the file's full scale
        {
            ASSERT_NEAR (mix.buffer.getSample (0, i), 3 * tone (i), 1e-3f) << "three passes of the same tone at " << i;
        }
    }
    EXPECT_NE (studio->groove().clipAt (0, 0), nullptr);
}

TEST_F (StudioGrooveTest, CompletedTakesAreWrittenAwayFromTheWindowAndPlacedInTheGrooveAsItIsThen)
{
    // The wave files in the folder.
    auto waveFiles = [this] {
        juce::StringArray files;
        for (const auto& f : phrasesFolder().findChildFiles (juce::File::findFiles, false, "*.wav"))
            files.add (f.getFileName());
        return files;
    };
    // A file written since `before` that the groove does not name and the trash list does not hold.
    auto strayAfter = [this, &waveFiles] (const juce::StringArray& before) {
        juce::StringArray named, trash;
        for (const auto& p : studio->groove().phrases)
            named.addArray (p.layers), named.add (p.file);
        trash.addLines (phrasesFolder().getChildFile ("trash.txt").loadFileAsString());
        for (const auto& f : waveFiles())
            if (! before.contains (f) && ! named.contains (f) && ! trash.contains (f))
                return f;
        return juce::String();
    };

    // An overdub onto the phrase the lane starts with: nothing changes until its files are
    // written, then the pass is the phrase's layer, mixed with the phrase as its file holds it.
    const auto base = beatBar (0.3f, 330);
    const auto id = addPhrase (base, "Riff");
    studio->grooveEdits().setGrooveBars (4);
    studio->grooveEdits().place (0, id, 0);
    armTake (0, 0, 0, 1, 1, false, true);
    feedTone (0, barFrames);
    const auto before = studio->groove();
    studio->timerCallback();
    ASSERT_EQ (studio->grooveEngine().armedTake(), nullptr);
    const auto saving = studio->takes().savingTake();
    ASSERT_TRUE (saving.has_value());
    EXPECT_EQ (saving->track, 0);
    EXPECT_EQ (saving->bar, 0);
    EXPECT_EQ (studio->groove(), before);
    ASSERT_TRUE (test::waitUntil ([this] { return ! studio->takes().savingTake().has_value(); }));
    ASSERT_EQ (studio->groove().phrases.size(), 1u);
    const auto layered = studio->groove().phrases[0];
    ASSERT_EQ (layered.layers.size(), 2);
    const auto mix = readRegion (phrasesFolder().getChildFile (layered.file), 0, 1e9, 1e9);
    for (int i = 1000; i < 4000; i += 7)
    {
        if (std::abs (tone (i)) < 0.3f)
        {
            ASSERT_NEAR (mix.buffer.getSample (0, i), base.getSample (0, i) + tone (i), 1e-3f) << i;
        }
    }
    EXPECT_EQ (count (events, "groove_take_done"), 1);
    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->groove(), before) << "the take is one undo step";

    // The phrase goes while the layers are written for it: the take becomes a phrase of
    // its own, and the layer files written for the phrase gone are listed for deletion.
    armTake (0, 0, 0, 1, 1, false, true);
    feedTone (0, barFrames);
    auto filesBefore = waveFiles();
    studio->timerCallback();
    studio->phrases().removePhrase (id);
    studio->finishBackgroundWork();
    ASSERT_EQ (studio->groove().phrases.size(), 1u);
    EXPECT_EQ (studio->groove().phrases[0].name, "Track 1 take 1");
    EXPECT_EQ (studio->groove().phrases[0].layers.size(), 1);
    EXPECT_NE (studio->groove().clipAt (0, 0), nullptr);
    EXPECT_EQ (strayAfter (filesBefore), "");

    // Two takes completed back to back are placed in the order they ended, numbered on.
    armTake (0, 1, 0, 1, 1);
    feedTone (0, barFrames);
    studio->timerCallback();
    armTake (0, 2, barFrames, 1, 1);
    feedTone (barFrames, barFrames);
    studio->timerCallback();
    EXPECT_EQ (studio->groove().phrases.size(), 1u);
    studio->finishBackgroundWork();
    ASSERT_EQ (studio->groove().phrases.size(), 3u);
    EXPECT_EQ (studio->groove().phrases[1].name, "Track 1 take 2");
    EXPECT_EQ (studio->groove().clipAt (0, 1)->phrase, studio->groove().phrases[1].id);
    EXPECT_EQ (studio->groove().phrases[2].name, "Track 1 take 3");
    EXPECT_EQ (studio->groove().clipAt (0, 2)->phrase, studio->groove().phrases[2].id);

    // Closing the studio while a take is written waits for it: the groove saved holds it.
    armTake (0, 3, 2 * barFrames, 1, 1);
    feedTone (2 * barFrames, barFrames);
    filesBefore = waveFiles();
    studio->timerCallback();
    ASSERT_TRUE (studio->takes().savingTake().has_value());
    reopen();
    ASSERT_EQ (studio->groove().phrases.size(), 4u);
    EXPECT_EQ (studio->groove().phrases[3].name, "Track 1 take 4");
    EXPECT_NE (studio->groove().clipAt (0, 3), nullptr);
    EXPECT_EQ (strayAfter (filesBefore), "");
}

TEST_F (StudioGrooveTest, BouncesEqualTheOfflineRender)
{
    const auto a = addPhrase (beatBar (0.5f, 330), "Kick");
    const auto b = addPhrase (beatBar (0.25f, 550), "Hat");
    studio->grooveEdits().setGrooveBars (2);
    studio->grooveEdits().place (0, a, 0);
    studio->grooveEdits().place (2, b, 1);
    studio->grooveEdits().editTrack (2, [] (GrooveTrack& t) {
        t.volume = 0.5;
        t.pan = -0.3;
    });
    const auto before = studio->groove();

    // The mix onto a new lane.
    const auto expected = studio->groovePlayer().renderGroove (-1, false, true);
    studio->bounces().bounce (-1, -1);
    ASSERT_EQ (studio->groove().tracks.size(), 5u);
    const auto& bounced = studio->groove().phrases.back();
    EXPECT_EQ (bounced.name, "Mix bounce");
    EXPECT_EQ (bounced.bars, 2);
    EXPECT_EQ (studio->groove().tracks[4].name, "Mix bounce");
    EXPECT_TRUE (studio->groove().tracks[0].mute && studio->groove().tracks[2].mute);
    const auto back = readRegion (phrasesFolder().getChildFile (bounced.file), 0, 1e9, 1e9);
    ASSERT_EQ (back.buffer.getNumSamples(), expected.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); i += 7)
            ASSERT_NEAR (back.buffer.getSample (c, i), expected.getSample (c, i), 1e-5f) << c << ":" << i;
    EXPECT_EQ (count (events, "groove_bounce"), 1);
    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->groove(), before);

    // One track at unity gain onto track 0: the clips there are replaced, the source muted.
    const auto alone = studio->groovePlayer().renderGroove (2, true, false);
    studio->bounces().bounce (2, 0);
    const auto& t0 = studio->groove().tracks[0];
    ASSERT_EQ (t0.clips.size(), 1u);
    EXPECT_EQ (t0.clips[0].phrase, studio->groove().phrases.back().id);
    EXPECT_TRUE (studio->groove().tracks[2].mute);
    const auto* audio = studio->samples().cachedPhrase (studio->groove().phrases.back().file);
    ASSERT_NE (audio, nullptr);
    EXPECT_NEAR (peakOf (audio->buffer, barFrames, 4800), peakOf (alone, barFrames, 4800), 1e-5f);
    EXPECT_NEAR (peakOf (alone, barFrames, 4800), 0.25f, 0.01f) << "unity gain, not the lane's 0.5";
    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->groove(), before);
}

TEST_F (StudioGrooveTest, BounceRefusalsChangeNothing)
{
    studio->grooveEdits().place (0, addPhrase (beatBar(), "Kick"), 0);
    struct Case
    {
        const char* what;
        std::function<void (SamplerStudio&)> setUp;
        int source, target;
        const char* message;
    };
    const Case cases[] = {
        { "longer than 64 bars", [] (SamplerStudio& s) { s.grooveEdits().setGrooveBars (65); }, -1, -1,
          "This groove is 65 bars long: a bounce holds at most 64 bars. Shorten the groove, or export it instead." },
        { "an empty track", [] (SamplerStudio&) {}, 1, 0, "This track has nothing on it to bounce." },
        { "nothing audible", [] (SamplerStudio& s) { s.grooveEdits().editTrack (0, [] (GrooveTrack& t) { t.mute = true; }); }, -1,
          -2, "Nothing is playing in the groove to bounce." },
        { "eight lanes in use",
          [] (SamplerStudio& s) {
              auto groove = s.groove();
              groove.tracks.resize (8);
              GrooveTrack rec;
              rec.recording = true;
              groove.tracks.push_back (rec);
              s.grooveEdits().loadGroove (groove);
          },
          -1, -1, "All eight lanes are in use: pick a lane to bounce onto." },
        { "an unwritable Phrases folder", [] (SamplerStudio& s) { block (s.grooveFolder().getChildFile ("Phrases")); }, 0, -1,
          "Couldn't save the bounce." },
    };
    for (const auto& c : cases)
    {
        c.setUp (*studio);
        const auto before = studio->groove();
        const bool couldUndo = studio->grooveEdits().canUndoGroove();
        errors.clear();
        events.clear();
        studio->bounces().bounce (c.source, c.target);
        EXPECT_EQ (errors, juce::StringArray (c.message)) << c.what;
        EXPECT_EQ (studio->groove(), before) << c.what;
        EXPECT_EQ (count (events, "groove_bounce"), 0) << c.what;
        EXPECT_EQ (studio->grooveEdits().canUndoGroove(), couldUndo) << c.what;
        freshGroove();
        studio->grooveEdits().place (0, addPhrase (beatBar(), "Kick"), 0);
    }
}

TEST_F (StudioGrooveTest, ExportWritesTheGrooveIntoTheLibrary)
{
    juce::Array<juce::File> imported;
    std::vector<std::optional<double>> tempos;
    auto h = host();
    h.importFile = [&imported, &tempos] (const juce::File& f, std::optional<double> tempo) {
        imported.add (f);
        tempos.push_back (tempo);
        return true;
    };
    studio.reset();
    studio = std::make_unique<SamplerStudio> (h);

    int calls = 0;
    juce::File result;
    auto done = [&] (const juce::File& f) {
        ++calls;
        result = f;
    };

    studio->bounces().exportGroove (done);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (result, juce::File());
    EXPECT_EQ (errors, juce::StringArray ("Place a phrase on a track first: the groove is empty."));

    // A loud groove without the limiter is brought down to a 0.98 peak.
    const auto id = addPhrase (beatBar (0.9f), "Loud");
    studio->grooveEdits().setBpm (100.5);
    studio->grooveEdits().setGrooveBars (3);
    studio->grooveEdits().place (0, id, 0);
    studio->grooveEdits().place (1, id, 0);
    studio->grooveEdits().editTrack (0, [] (GrooveTrack& t) { t.volume = 1; });
    studio->grooveEdits().editTrack (1, [] (GrooveTrack& t) { t.volume = 1; });
    studio->grooveEdits().setMasterVolume (1.0f);
    studio->grooveEdits().setLimiter (false);
    errors.clear();
    events.clear();
    calls = 0;
    studio->bounces().exportGroove (done);
    ASSERT_EQ (calls, 1);
    ASSERT_TRUE (result.existsAsFile()) << errors.joinIntoString ("; ");
    EXPECT_TRUE (result.getFileName().startsWith ("Groove 100 BPM ")) << result.getFileName();
    EXPECT_EQ (result.getParentDirectory(), studio->grooveFolder().getChildFile ("Exports"));
    EXPECT_EQ (imported, juce::Array<juce::File> (result));
    EXPECT_EQ (tempos, (std::vector<std::optional<double>> { 100.5 })) << "the library keeps the groove's tempo";
    EXPECT_EQ (count (events, "groove_export"), 1);
    const auto back = readRegion (result, 0, 1e9, 1e9);
    EXPECT_EQ (back.buffer.getNumSamples(), (int) std::llround (3 * 4 * 60 / 100.5 * 48000));
    EXPECT_NEAR (peakOf (back.buffer, 0, back.buffer.getNumSamples()), 0.98f, 0.002f);

    // A second export in the same second gets a name of its own.
    studio->bounces().exportGroove (done);
    EXPECT_NE (result, imported[0]);
    EXPECT_TRUE (imported[0].existsAsFile());

    // An unwritable Exports folder: the message once, no file, no event.
    block (studio->grooveFolder().getChildFile ("Exports"));
    errors.clear();
    events.clear();
    calls = 0;
    const auto before = studio->groove();
    studio->bounces().exportGroove (done);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (result, juce::File());
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Couldn't write ")) << errors[0];
    EXPECT_EQ (count (events, "groove_export"), 0);
    EXPECT_EQ (studio->groove(), before);
}

TEST_F (StudioGrooveTest, AnExportPressedRightAfterATakeWaitsForItAndHoldsIt)
{
    juce::Array<juce::File> imported;
    std::vector<std::optional<double>> tempos;
    auto h = host();
    h.importFile = [&imported, &tempos] (const juce::File& f, std::optional<double> tempo) {
        imported.add (f);
        tempos.push_back (tempo);
        return true;
    };
    studio.reset();
    studio = std::make_unique<SamplerStudio> (h);
    studio->grooveEdits().setGrooveBars (8);
    armTake (0, 0, 0, 8, 1);
    feedTone (0, 6 * barFrames);
    studio->takes().stopOrCancelTake (6 * barFrames);

    // Pressed at once: the take has not even left the engine, and its files take a while.
    ASSERT_TRUE (studio->takes().takesBeingSaved());
    int calls = 0;
    juce::File result;
    studio->takes().afterTakesSaved ("the export", [&] {
        studio->bounces().exportGroove ([&] (const juce::File& f) {
            ++calls;
            result = f;
        });
    });
    EXPECT_EQ (calls, 0) << "nothing is exported before the take is in";
    EXPECT_EQ (studio->takes().waitingReaders(), juce::StringArray ("the export"));

    // Only the studio's timer and the message loop from here, as in the program.
    ASSERT_TRUE (test::waitUntil (
        [&] {
            studio->timerCallback();
            return calls > 0;
        },
        60000));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    ASSERT_TRUE (result.existsAsFile());
    EXPECT_EQ (imported, juce::Array<juce::File> (result));
    EXPECT_FALSE (studio->takes().takesBeingSaved());
    EXPECT_TRUE (studio->takes().waitingReaders().isEmpty());
    ASSERT_NE (studio->groove().clipAt (0, 0), nullptr);
    const auto back = readRegion (result, 0, 1e9, 1e9);
    EXPECT_GT (peakOf (back.buffer, barFrames, 4 * barFrames), 0.05f) << "the take is in the export";

    // Asked with no take on its way, it runs at once.
    calls = 0;
    studio->takes().afterTakesSaved ("the export", [&] { ++calls; });
    EXPECT_EQ (calls, 1);
}

TEST_F (StudioGrooveTest, EveryRoadOfATakesEndSettlesItOnce)
{
    // Runs the studio's timer and the message loop, as in the program, until `done`.
    auto runUntil = [this] (const std::function<bool()>& done) {
        return test::waitUntil (
            [&] {
                studio->timerCallback();
                return done();
            },
            60000);
    };
    struct Road
    {
        const char* what;
        /// Records a take that ends in the engine, on lane 0 (or 3) at bar 0 from engine time 0.
        std::function<void (StudioGrooveTest&)> record;
        /// What happens to it before the timer and the message loop take it the rest of the way.
        std::function<void (StudioGrooveTest&)> go;
        /// What the groove holds once the take has settled.
        std::function<bool (StudioGrooveTest&)> settled;
        /// Before the next take (a kept take saved at last must not settle again).
        std::function<void (StudioGrooveTest&)> afterwards;
    };
    auto oneBar = [] (StudioGrooveTest& t, int lane) {
        t.armTake (lane, 0, 0, 1, 1);
        t.feedTone (0, barFrames);
    };
    auto stoppedAtItsStart = [] (StudioGrooveTest& t) {
        t.armTake (0, 0, 2 * barFrames, 1, 1);
        t.studio->audioSide().groove.stopTakeAt (2 * barFrames);
    };
    auto nothingPlaced = [] (StudioGrooveTest& t) { return t.studio->groove().phrases.empty(); };
    auto withLanes = [] (StudioGrooveTest& t, size_t lanes) {
        t.arrangeGroove ([lanes] (Groove& g) { g.tracks.resize (lanes); });
    };
    const Road roads[] = {
        { "placed in the groove",
          [&] (StudioGrooveTest& t) { oneBar (t, 0); },
          {},
          [] (StudioGrooveTest& t) {
              return t.studio->groove().phrases.size() == 1 && t.studio->groove().clipAt (0, 0) != nullptr;
          },
          {} },
        { "planned again when the phrase it layers went while it was written, then placed",
          [] (StudioGrooveTest& t) {
              t.studio->grooveEdits().place (0, t.addPhrase (beatBar(), "Riff"), 0);
              t.armTake (0, 0, 0, 1, 1, false, true);
              t.feedTone (0, barFrames);
          },
          [] (StudioGrooveTest& t) {
              t.studio->timerCallback(); // on its way to the writer, as layers of "Riff"
              t.studio->phrases().removePhrase (t.studio->groove().phrases[0].id);
          },
          [] (StudioGrooveTest& t) {
              const auto& g = t.studio->groove();
              return g.phrases.size() == 1 && g.phrases[0].name == "Track 1 take 1" && g.clipAt (0, 0) != nullptr;
          },
          {} },
        { "kept to be tried again when its files couldn't be written",
          [&] (StudioGrooveTest& t) {
              oneBar (t, 0);
              block (t.phrasesFolder());
          },
          {},
          [&] (StudioGrooveTest& t) { return nothingPlaced (t) && t.studio->takes().unsavedTakes() == 1; },
          [] (StudioGrooveTest& t) {
              t.phrasesFolder().deleteFile();
              t.tick (GrooveTakes::retryMs);
              EXPECT_EQ (t.studio->takes().unsavedTakes(), 0);
              EXPECT_EQ (t.studio->groove().phrases.size(), 1u) << "saved at its next try";
          } },
        { "dropped when its lane went while it was written",
          [&] (StudioGrooveTest& t) { oneBar (t, 3); },
          [&] (StudioGrooveTest& t) {
              t.studio->timerCallback();
              withLanes (t, 3);
          },
          nothingPlaced,
          {} },
        { "dropped when its lane went before it was completed",
          [&] (StudioGrooveTest& t) {
              oneBar (t, 3);
              withLanes (t, 3);
          },
          {},
          nothingPlaced,
          {} },
        { "dropped as too short",
          [] (StudioGrooveTest& t) {
              t.armTake (0, 0, 0, 1, 1);
              t.feedTone (0, 1920);
              t.studio->audioSide().groove.stopTakeAt (1920);
          },
          {},
          [&] (StudioGrooveTest& t) {
              return nothingPlaced (t) && t.errors.contains ("Nothing was recorded: the take was too short.");
          },
          {} },
        { "withdrawn once stopped at its start",
          stoppedAtItsStart,
          [] (StudioGrooveTest& t) { t.studio->takes().stopOrCancelTake (0); },
          nothingPlaced,
          {} },
        { "armed over once stopped at its start",
          stoppedAtItsStart,
          [] (StudioGrooveTest& t) {
              GrooveTakes::TakeOrder order;
              order.track = 1;
              order.followDecks = false;
              ASSERT_TRUE (t.studio->takes().armTake (order));
              t.studio->takes().stopOrCancelTake (t.harness.engine.sampleClock()); // withdrawn before it starts
          },
          nothingPlaced,
          {} },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.what);
        freshGroove();
        errors.clear();
        studio->grooveEdits().setGrooveBars (4);
        road.record (*this);
        ASSERT_TRUE (studio->takes().takesBeingSaved());

        // A reader asked while the take is on its way runs once, when the take has settled.
        int runs = 0;
        bool sawItSettled = false;
        studio->takes().afterTakesSaved ("the export", [&] {
            ++runs;
            sawItSettled = road.settled (*this) && ! studio->takes().takesBeingSaved();
        });
        EXPECT_EQ (runs, 0);
        EXPECT_EQ (studio->takes().waitingReaders(), juce::StringArray ("the export"));
        if (road.go)
            road.go (*this);
        ASSERT_TRUE (runUntil ([&] { return runs > 0; })) << "a take that never settles holds its reader for ever";
        EXPECT_TRUE (sawItSettled);
        if (road.afterwards)
            road.afterwards (*this);

        // The next take is counted as any: a reader asked while it is written waits for it
        // (one settled twice would let the reader go at once, before the take is in).
        armTake (0, 3, 8 * barFrames, 1, 1);
        feedTone (8 * barFrames, barFrames);
        studio->timerCallback();
        int nextRuns = 0;
        bool sawTheNextTake = false;
        studio->takes().afterTakesSaved ("the bounce", [&] {
            ++nextRuns;
            sawTheNextTake = studio->groove().clipAt (0, 3) != nullptr;
        });
        EXPECT_EQ (nextRuns, 0);
        ASSERT_TRUE (runUntil ([&] { return nextRuns > 0; }));
        EXPECT_TRUE (sawTheNextTake);
        EXPECT_EQ (runs, 1);
        EXPECT_FALSE (studio->takes().takesBeingSaved());
    }

    // At closing the readers are forgotten: the take is placed and saved, nothing runs.
    freshGroove();
    oneBar (*this, 0);
    int runs = 0;
    studio->takes().afterTakesSaved ("the export", [&runs] { ++runs; });
    studio->timerCallback();
    reopen();
    test::pumpMessages (100);
    EXPECT_EQ (runs, 0);
    EXPECT_NE (studio->groove().clipAt (0, 0), nullptr);
}

TEST_F (StudioGrooveTest, PhrasesFromTracksStartOnABarLine)
{
    // A 128 BPM track whose first beat is at 0.25 s: a bar is 1.875 s.
    const auto audioFile = test::writeWav (harness.file ("track.wav"), 44100, 2, 44100 * 30,
                                           [] (int c, int i) { return (c == 0 ? 0.5f : -0.5f) * (float) std::sin (i * 0.01); });
    ombrex::BeatGrid grid;
    grid.bpm = 128;
    grid.firstBeat = 0.25;
    StudioHost::Track track;
    track.title = "Night Drive";
    track.file = audioFile;
    track.bpm = 128;
    track.grid = grid;
    auto h = host();
    h.track = [&track] (const juce::String& id) -> std::optional<StudioHost::Track> {
        if (id != "t1")
            return std::nullopt;
        return track;
    };
    h.stemFile = [&track] (const juce::String&, ombrex::StemKind) { return track.file.getSiblingFile ("no-stem.flac"); };
    studio.reset();
    studio = std::make_unique<SamplerStudio> (h);

    struct Case
    {
        double start;
        double firstSecond; ///< where the phrase's audio begins in the track
    };
    const double barSeconds = 4 * 60 / 128.0;
    const Case cases[] = { { 0.25 + barSeconds, 0.25 + barSeconds },
                           { 0.25 + barSeconds + 0.1 * 60 / 128, 0.25 + 2 * barSeconds } };
    for (const auto& c : cases)
    {
        events.clear();
        studio->phrases().addPhraseFromTrack ("t1", std::nullopt, c.start, 4);
        const auto& p = studio->groove().phrases.back();
        EXPECT_EQ (p.name, "Night Drive");
        EXPECT_EQ (p.bars, 4);
        EXPECT_NEAR (p.bpm, 128, 1e-9);
        EXPECT_EQ (studio->grooveEdits().selectedPhrase(), p.id);
        EXPECT_EQ (count (events, "groove_phrase"), 1);
        const auto back = readRegion (phrasesFolder().getChildFile (p.file), 0, 1e9, 1e9);
        EXPECT_NEAR (back.buffer.getNumSamples(), 4 * barSeconds * 44100, 1);
        const int from = (int) std::llround (c.firstSecond * 44100);
        for (int i = 0; i < 2000; i += 13)
            ASSERT_NEAR (back.buffer.getSample (0, i), 0.5f * (float) std::sin ((from + i) * 0.01), 4e-3f) << c.start;
    }
    EXPECT_EQ (studio->groove().tracks[0].clips.size(), 0u) << "not placed";
    studio->grooveEdits().undoGroove();
    EXPECT_EQ (studio->groove().phrases.size(), 1u);

    // Failures: the message once, nothing added, no event, no undo step.
    struct Failure
    {
        const char* id;
        std::optional<ombrex::StemKind> stem;
        std::function<void()> setUp;
        const char* message;
    };
    const Failure failures[] = {
        { "nope", std::nullopt, [] {}, "This track's file is missing." },
        { "t1", ombrex::StemKind::drums, [] {}, "Split this track's stems first." },
        { "t1", std::nullopt, [&track] { track.grid.reset(); }, "This track has no beat grid yet: wait for its analysis." },
        { "t1", std::nullopt,
          [&] {
              track.grid = grid;
              track.file = harness.file ("bad.wav");
              track.file.replaceWithText ("not audio at all");
          },
          "Couldn't read bad.wav" },
        { "t1", std::nullopt,
          [&] {
              track.file = audioFile;
              block (phrasesFolder());
          },
          nullptr },
    };
    for (const auto& f : failures)
    {
        f.setUp();
        errors.clear();
        events.clear();
        const auto before = studio->groove();
        const bool couldUndo = studio->grooveEdits().canUndoGroove();
        studio->phrases().addPhraseFromTrack (f.id, f.stem, 3.0, 2);
        ASSERT_EQ (errors.size(), 1) << (f.message != nullptr ? f.message : "unwritable");
        if (f.message != nullptr)
            EXPECT_EQ (errors[0], f.message);
        else
            EXPECT_TRUE (errors[0].startsWith ("Couldn't save the phrase")) << errors[0];
        EXPECT_EQ (studio->groove(), before);
        EXPECT_EQ (count (events, "groove_phrase"), 0);
        EXPECT_EQ (studio->grooveEdits().canUndoGroove(), couldUndo);
    }
}

TEST_F (StudioGrooveTest, TakeAndLayerFailuresLoseNothing)
{
    // An unwritable Phrases folder: the take's completion says so once and adds nothing.
    studio->grooveEdits().setGrooveBars (4);
    armTake (0, 0, 0, 1, 1);
    feedTone (0, barFrames);
    block (phrasesFolder());
    const auto before = studio->groove();
    errors.clear();
    events.clear();
    tick (50);
    EXPECT_EQ (studio->grooveEngine().armedTake(), nullptr);
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Couldn't save the take")) << errors[0];
    EXPECT_EQ (studio->groove(), before);
    EXPECT_EQ (count (events, "groove_take_done"), 0);
    phrasesFolder().deleteFile();

    // A layered phrase whose pass file went missing: undoLayer says which, changes nothing.
    const auto id = addPhrase (beatBar(), "Riff");
    auto phrase = studio->groove().phrases.back();
    ASSERT_TRUE (studio->phrases().writeLayers (phrase, { beatBar (0.1f), beatBar (0.1f) }));
    arrangeGroove ([&phrase] (Groove& g) { g.phrases.back() = phrase; });
    studio->grooveEdits().place (0, id, 0);
    const auto layered = studio->groove();
    const auto pass1 = layered.phrases.back().layers[1];
    studio->phrases().trashPhraseFile (pass1); // forgets the decoded audio
    phrasesFolder().getChildFile (pass1).deleteFile();
    errors.clear();
    events.clear();
    studio->phrases().undoLayer (0, 0);
    EXPECT_EQ (errors, juce::StringArray ("A layer's file is missing: " + pass1));
    EXPECT_EQ (studio->groove(), layered);
    EXPECT_EQ (count (events, "groove_undo_layer"), 0);

    // writeLayers failing part-way leaves the phrase as it was.
    auto copy = studio->groove().phrases.back();
    const auto unchanged = copy;
    block (phrasesFolder());
    EXPECT_FALSE (studio->phrases().writeLayers (copy, { beatBar (0.1f) }));
    EXPECT_EQ (copy, unchanged);
}

TEST_F (StudioGrooveTest, ATakeThatCantBeWrittenNamesTheCauseAndIsSavedLater)
{
    struct Case
    {
        const char* what;
        int passes;
        bool loop, overdub;
        size_t phrases, layers;
    };
    const Case cases[] = {
        { "one pass", 1, false, false, 1, 1 },
        { "three passes", 3, false, false, 3, 1 },
        { "loop overdub", 3, true, true, 1, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshGroove();
        studio->grooveEdits().setGrooveBars (4);
        armTake (0, 0, 0, 1, c.passes, c.loop, c.overdub);
        feedTone (0, c.passes * barFrames);
        block (phrasesFolder());
        const auto before = studio->groove();
        errors.clear();
        events.clear();
        tick (50);
        EXPECT_EQ (studio->grooveEngine().armedTake(), nullptr);
        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0],
                   "Couldn't save the take in \"" + phrasesFolder().getFullPathName()
                       + "\": File exists. The take is kept while Tamberlo runs and is saved as soon as that works.");
        EXPECT_EQ (studio->groove(), before) << "nothing of it is in the groove yet";
        EXPECT_EQ (studio->takes().unsavedTakes(), 1);

        // An export meanwhile says the take isn't saved, not that the groove is empty.
        boxes.clear();
        studio->bounces().exportGroove ([] (const juce::File&) {});
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].kind, ombrex::BoxKind::guidance);
        EXPECT_EQ (boxes[0].title, "Your take isn't saved yet");
        EXPECT_EQ (boxes[0].message,
                   "A take on Track 1 couldn't be saved in \"" + phrasesFolder().getFullPathName()
                       + "\" (File exists). It goes into the groove as soon as the folder can be "
                         "written: free some space or make it writable, then export again.");
        errors.remove (errors.size() - 1);

        // Tried again every five seconds, quietly, until it can be written.
        tick (GrooveTakes::retryMs);
        EXPECT_EQ (studio->takes().unsavedTakes(), 1);
        EXPECT_EQ (errors.size(), 1);
        phrasesFolder().deleteFile();
        tick (GrooveTakes::retryMs / 2);
        EXPECT_EQ (studio->takes().unsavedTakes(), 1) << "not before its time";
        tick (GrooveTakes::retryMs);
        EXPECT_EQ (studio->takes().unsavedTakes(), 0);
        EXPECT_EQ (errors.size(), 1);
        ASSERT_EQ (studio->groove().phrases.size(), c.phrases);
        EXPECT_EQ (studio->groove().phrases.back().layers.size(), (int) c.layers);
        EXPECT_EQ (studio->groove().phrases[0].name, "Track 1 take 1");
        for (const auto& p : studio->groove().phrases)
            for (const auto& f : p.layers)
                EXPECT_TRUE (phrasesFolder().getChildFile (f).existsAsFile()) << f;
        ASSERT_NE (studio->groove().clipAt (0, 0), nullptr);
        EXPECT_EQ (studio->groove().clipAt (0, 0)->phrase, studio->groove().phrases.back().id);
        EXPECT_EQ (count (events, "groove_take_done"), 1);
    }
}

TEST_F (StudioGrooveTest, AtTheQuitUnsavedTakesAreTriedOnceMoreThenWrittenWhereTheyCan)
{
    test::TempDataFolder home;
    test::ScopedEnv homeVariable ("HOME", home.folder.getFullPathName());
    const auto inData = data.getChildFile ("Kept takes"), atHome = home.folder.getChildFile ("Tamberlo kept takes");
    struct Case
    {
        const char* what;
        int passes;
        bool spaceFreed;       ///< the Phrases folder can be written again before the quit asks
        bool dataBlocked;      ///< "Kept takes" in the data folder can't be made
        bool homeBlocked;      ///< nor the one in the home folder
        const char* keptWhere; ///< "data", "home" or nothing
    };
    const Case cases[] = {
        { "space freed before the quit: saved by the try", 1, true, false, false, nullptr },
        { "still no space: kept in the data folder", 1, false, false, false, "data" },
        { "three passes kept in the data folder", 3, false, false, false, "data" },
        { "the data folder can't take it: kept at home", 1, false, true, false, "home" },
        { "nowhere to write", 1, false, true, true, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        inData.deleteRecursively();
        atHome.deleteRecursively();
        freshGroove();
        studio->grooveEdits().setGrooveBars (4);
        armTake (0, 0, 0, 1, c.passes);
        feedTone (0, c.passes * barFrames);
        block (phrasesFolder());
        tick (50);
        ASSERT_EQ (studio->takes().unsavedTakes(), 1);
        if (c.spaceFreed)
            phrasesFolder().deleteFile();
        if (c.dataBlocked)
            block (inData);
        if (c.homeBlocked)
            block (atHome);

        testing::internal::CaptureStdout();
        const auto question = studio->takes().unsavedAtQuit();
        auto log = juce::String (testing::internal::GetCapturedStdout());
        if (c.spaceFreed)
        {
            EXPECT_EQ (question, "");
            EXPECT_EQ (studio->takes().unsavedTakes(), 0);
            ASSERT_EQ (studio->groove().phrases.size(), 1u);
            EXPECT_TRUE (phrasesFolder().getChildFile (studio->groove().phrases[0].file).existsAsFile());
            EXPECT_TRUE (studio->takes().keepUnsavedElsewhere().isEmpty());
            EXPECT_FALSE (inData.exists());
            continue;
        }
        EXPECT_EQ (studio->takes().unsavedTakes(), 1) << "tried once more, and kept";
        EXPECT_TRUE (studio->groove().phrases.empty());
        const auto folder = c.keptWhere == nullptr ? juce::File() : juce::String (c.keptWhere) == "data" ? inData : atHome;
        if (c.keptWhere == nullptr)
        {
            // The question promises nothing it can't do, and the quit waits for its answer.
            EXPECT_EQ (question,
                       "A take on Track 1 couldn't be saved in \"" + phrasesFolder().getFullPathName()
                           + "\" (File exists). It couldn't be written into \"" + inData.getFullPathName() + "\" nor into \""
                           + atHome.getFullPathName()
                           + "\" either: Quit Anyway loses it. Free some space and Try Again, or Cancel and keep working.");
            EXPECT_FALSE (studio->takes().unsavedAllCopied());
        }
        else
        {
            // Written away before the question is asked: a kill while it waits loses nothing.
            EXPECT_EQ (question,
                       "A take on Track 1 couldn't be saved in \"" + phrasesFolder().getFullPathName()
                           + "\" (File exists). It was written as WAV audio into \"" + folder.getFullPathName()
                           + "\": Quit Anyway leaves it there, out of the groove.");
            EXPECT_TRUE (studio->takes().unsavedAllCopied());
            EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(), c.passes);
        }

        testing::internal::CaptureStdout();
        const auto kept = studio->takes().keepUnsavedElsewhere();
        log += juce::String (testing::internal::GetCapturedStdout());
        if (c.keptWhere == nullptr)
        {
            EXPECT_TRUE (kept.isEmpty());
            EXPECT_EQ (studio->takes().unsavedTakes(), 1) << "still kept while the program runs";
            EXPECT_TRUE (log.contains ("[groove] a take on Track 1 couldn't be written into \"" + inData.getFullPathName()
                                       + "\" nor into \"" + atHome.getFullPathName() + "\""))
                << log;
            continue;
        }
        EXPECT_EQ (studio->takes().unsavedTakes(), 0);
        ASSERT_EQ (kept.size(), c.passes);
        for (int i = 0; i < kept.size(); ++i)
        {
            const auto& file = kept[i];
            EXPECT_EQ (file.getParentDirectory(), folder);
            EXPECT_EQ (file.getFileName(),
                       c.passes == 1 ? juce::String ("Track 1 take from bar 1 at 120 BPM.wav")
                                     : "Track 1 take from bar 1 at 120 BPM pass " + juce::String (i + 1) + ".wav");
            EXPECT_EQ (
                test::linesWith (log, "[groove] a take that couldn't be saved was written to " + file.getFullPathName()).size(),
                1)
                << log;
            // An ordinary WAV file holding the pass as it was recorded.
            const auto audio = readRegion (file, 0, 1e9, 1e9);
            EXPECT_EQ (audio.rate, 48000.0);
            ASSERT_EQ (audio.buffer.getNumSamples(), barFrames);
            EXPECT_NEAR (audio.buffer.getSample (0, barFrames / 2), tone ((long long) i * barFrames + barFrames / 2), 1e-3f);
        }
        EXPECT_FALSE (log.contains ("couldn't be written into")) << log;
    }
}

TEST_F (StudioGrooveTest, PeaksDescribeThePhrase)
{
    const auto id = addPhrase (beatBar (0.5f), "Beat");
    const auto& peaks = studio->phrases().phrasePeaks (id);
    ASSERT_EQ (peaks.size(), 512u);
    EXPECT_NEAR (peaks[0], 0.5f, 0.01f);
    EXPECT_EQ (peaks[100], 0.0f);
    EXPECT_EQ (&studio->phrases().phrasePeaks (id), &peaks) << "computed once";
    EXPECT_TRUE (studio->phrases().phrasePeaks ("none").empty());
}

//==============================================================================
// A take's save cut short by a kill: a process of this test program records the take and
// lets the writer save it, never placing it, and is killed during the save; the next start
// places the take from the record written before its files, and nothing is left over.

namespace
{
constexpr const char* killData = "TAMBERLO_TEST_TAKE_KILL_DATA";
constexpr const char* killTake = "TAMBERLO_TEST_TAKE_KILL_TAKE"; // "<passes> <loop> <overdub>"
}

TEST_F (StudioGrooveTest, TakeSavedUntilKilledInAProcessOfItsOwn)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable (killData, {});
    if (folder.isEmpty())
        GTEST_SKIP() << "the kill test's own process: it runs this with " << killData;
    const auto take = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable (killTake, "1 0 0"), false);
    const int passes = take[0].getIntValue();
    const bool loop = take[1] == "1", overdub = take[2] == "1";
    studio.reset();
    data = juce::File (folder);
    open();
    studio->grooveEdits().setGrooveBars (16);
    if (overdub && ! loop)
    {
        // A phrase on the lane for the passes to become layers of, saved as the groove is.
        const auto id = addPhrase (beatBar(), "Riff", 4);
        studio->grooveEdits().place (0, id, 0);
        ASSERT_TRUE (studio->files().save());
    }
    armTake (0, 0, 0, 4, passes, loop, overdub);
    feedTone (0, passes * 4 * barFrames);
    // The take completes and goes to the writer; the message loop never runs again here, so
    // it is never placed. The test kills this process.
    studio->timerCallback();
    for (;;)
        juce::Thread::sleep (1000);
}

TEST_F (StudioGrooveTest, ATakeKilledWhileItIsSavedIsPlacedAtTheNextStartWithNothingLeftOver)
{
    struct Moment
    {
        const char* name;
        int passes;
        bool loop, overdub;
        bool everyFileWritten; ///< killed once every file of the take is there, else as its record appears
    };
    const Moment moments[] {
        { "one pass, killed with its file written", 1, false, false, true },
        { "three passes, killed as the record appears", 3, false, false, false },
        { "three passes, killed with their files written", 3, false, false, true },
        { "an overdub of a phrase, killed with its files written", 1, false, true, true },
        { "a loop overdub, killed as the record appears", 3, true, true, false },
    };
    for (const auto& m : moments)
    {
        SCOPED_TRACE (m.name);
        test::TempDataFolder killed;
        const auto phrases = killed.folder.getChildFile ("Groove").getChildFile ("Phrases");
        juce::ChildProcess child;
        {
            test::ScopedEnv where (killData, killed.folder.getFullPathName());
            test::ScopedEnv what (killTake, juce::String (m.passes) + (m.loop ? " 1" : " 0") + (m.overdub ? " 1" : " 0"));
            ASSERT_TRUE (
                child.start (juce::StringArray { juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName(),
                                                 "--gtest_filter=StudioGrooveTest.TakeSavedUntilKilledInAProcessOfItsOwn" },
                             0));
        }
        const auto journal = [&] {
            const auto found = phrases.findChildFiles (juce::File::findFiles, false, "*.take");
            return found.isEmpty() ? juce::File() : found[0];
        };
        ASSERT_TRUE (test::waitUntil ([&] { return journal() != juce::File() || ! child.isRunning(); }, 120000));
        ASSERT_TRUE (child.isRunning()) << "the take's process ended by itself";
        if (m.everyFileWritten)
        {
            const auto files = [&] {
                std::optional<TakeJournal> read;
                readJsonObject (journal(), [&read] (const json::In& o) { read = TakeJournal::fromJson (o); });
                return read.has_value() ? read->files() : juce::StringArray();
            };
            ASSERT_TRUE (test::waitUntil (
                [&] {
                    const auto names = files();
                    return ! names.isEmpty() && std::all_of (names.begin(), names.end(), [&] (const juce::String& f) {
                        return phrases.getChildFile (f).existsAsFile();
                    });
                },
                120000));
        }
        ASSERT_TRUE (child.kill());
        child.waitForProcessToFinish (30000);

        // The next start, in that data folder.
        studio.reset();
        data = killed.folder;
        open();
        const auto groove = studio->groove();
        juce::StringArray used;
        for (const auto& p : groove.phrases)
        {
            used.add (p.file);
            used.addArray (p.layers);
        }
        // Every take file there is in the groove; no copy cut short is left.
        for (const auto& f : phrases.findChildFiles (juce::File::findFiles, false, "*"))
        {
            if (f.getFileName() == "trash.txt" || f.hasFileExtension ("take"))
                continue;
            EXPECT_TRUE (used.contains (f.getFileName())) << f.getFileName() << " is used by nothing";
        }
        for (const auto& name : used)
            EXPECT_TRUE (phrases.getChildFile (name).existsAsFile()) << name << " is missing";
        if (m.everyFileWritten)
        {
            ASSERT_NE (groove.clipAt (0, 0), nullptr);
            const auto* phrase = groove.phrase (groove.clipAt (0, 0)->phrase);
            ASSERT_NE (phrase, nullptr);
            EXPECT_EQ (phrase->layers.size(), m.overdub ? 2 : 1);
            // The take's pass holds the input it recorded.
            const auto pass = readRegion (phrases.getChildFile (phrase->layers[phrase->layers.size() - 1]), 0, 1e9, 1e9);
            ASSERT_GT (pass.buffer.getNumSamples(), barFrames);
            EXPECT_NEAR (pass.buffer.getSample (0, barFrames / 2), tone (barFrames / 2), 1e-3f);
            if (! m.overdub)
            {
                EXPECT_EQ ((int) groove.phrases.size(), m.passes);
            }
        }
        // Saved with the take, its record goes.
        ASSERT_TRUE (studio->files().save());
        EXPECT_EQ (journal(), juce::File());
        studio.reset();
        open();
        EXPECT_EQ (studio->groove(), groove) << "the take stays after another start";
        studio.reset();
        data = harness.data.folder;
        open();
    }
}

//==============================================================================
// Hand-made take records at the start: damaged ones, or ones restored from a backup, name
// files the groove, a session or another record uses. The start places what it can and
// deletes only what nothing uses, taking every name as it stands, and says what it deleted.

namespace
{
/// A record of a take on the first lane: new phrases of those files, and layers with their
/// mix onto `target` (a phrase id; empty: onto the first new phrase).
juce::var takeRecord (const juce::StringArray& phraseFiles, const juce::String& target = {}, const juce::StringArray& layers = {},
                      const juce::String& mix = {})
{
    TakeJournal j;
    j.track = 0;
    j.trackName = "Track 1";
    j.clipBars = 1;
    for (const auto& file : phraseFiles)
        j.phrases.push_back ({ newPhraseId(), "Take", file, 120, 1 });
    j.target = target;
    j.targetName = target.isEmpty() ? juce::String() : "Gone";
    j.layers = layers;
    j.mix = mix;
    return j.toVar();
}
}

TEST_F (StudioGrooveTest, TheStartDeletesNoFileThatSomethingUsesAndSaysWhatItDeletes)
{
    // A saved session whose pad plays a sample of the Samples folder.
    loadBurstOnPad (0);
    ASSERT_TRUE (studio->files().save());
    const auto sample = studio->samplesFolder().getChildFile (studio->kit().banks[0].pads[0].sample);
    ASSERT_TRUE (sample.existsAsFile());
    ASSERT_TRUE (studio->files().sessionFile ("My kit").existsAsFile());
    const auto toSample = "../../Sampler/Samples/" + sample.getFileName();
    const auto phrases = data.getChildFile ("Groove").getChildFile ("Phrases");

    // The groove every start begins from: a phrase, a phrase with layers under its mix, and
    // one whose file is named like a copy cut short of a record's file.
    Groove groove;
    groove.phrases.push_back ({ "beat", "Beat", "Beat 01.wav", 120, 1, 1, juce::StringArray ("Beat 01.wav") });
    groove.phrases.push_back (
        { "riff", "Riff", "Riff mix.wav", 120, 1, 1, juce::StringArray ("Riff 1.wav", "Riff layer 2.wav") });
    groove.phrases.push_back ({ "odd", "Odd", ".Odd*_temp00.wav", 120, 1, 1, juce::StringArray (".Odd*_temp00.wav") });
    const auto grooveFiles = filesInUse (groove);

    struct Record
    {
        const char* id;
        juce::var journal; ///< a record's object; void: the text below
        const char* text = nullptr;
    };
    struct Case
    {
        const char* what;
        std::vector<Record> records; ///< written in this order, the first oldest
        juce::StringArray files;     ///< the other files in Phrases before the start
        juce::StringArray gone;      ///< deleted by the start (paths from Phrases)
        juce::StringArray kept;      ///< files outside Phrases still there (paths from Phrases)
        juce::StringArray logged;    ///< log lines the start writes
        const char* trash = nullptr; ///< trash.txt's text before the start
        juce::StringArray stay = {}; ///< Phrases files (records among them) still there after the start
    };
    const auto nothingWritten = [] (const char* id) {
        return "[groove] deleted " + juce::String (id)
            + ".take at the start: the record of a take the groove holds already, or of which nothing was written";
    };
    const auto spared = [] (const juce::String& name, const juce::String& why) {
        return "[groove] kept " + name + " at the start (the mix of a take whose layers weren't all written): " + why;
    };
    const Case cases[] = {
        { "an overdub's mix names a phrase of the groove",
          { { "a1", takeRecord ({}, "gone", { "Gone layer 1.wav" }, "Beat 01.wav") } },
          {},
          { "a1.take" },
          {},
          { spared ("Beat 01.wav", "the groove uses it"), nothingWritten ("a1") } },
        { "an overdub's mix names a layer of the groove",
          { { "a2", takeRecord ({}, "gone", { "Gone layer 1.wav" }, "Riff 1.wav") } },
          {},
          { "a2.take" },
          {},
          { spared ("Riff 1.wav", "the groove uses it"), nothingWritten ("a2") } },
        { "an overdub with its pass written: its mix names the groove's mix",
          { { "a3", takeRecord ({}, "gone", { "Solo layer 1.wav" }, "Riff mix.wav") } },
          { "Solo layer 1.wav" },
          {},
          {},
          { spared ("Riff mix.wav", "the groove uses it") } },
        { "a record's mix names another record's new phrase",
          { { "b1", takeRecord ({}, "gone", { "Gone layer 1.wav" }, "Pad take 1.wav") },
            { "b2", takeRecord ({ "Pad take 1.wav" }) } },
          { "Pad take 1.wav" },
          { "b1.take" },
          {},
          { spared ("Pad take 1.wav", "a take record names it"), nothingWritten ("b1") } },
        { "a mix nothing uses goes",
          { { "c1", takeRecord ({}, "gone", { "Gone layer 1.wav" }, "Stray mix.wav") } },
          { "Stray mix.wav" },
          { "Stray mix.wav", "c1.take" },
          {},
          { "[groove] deleted Stray mix.wav at the start: the mix of a take whose layers weren't all written",
            nothingWritten ("c1") } },
        { "names with * and ? are names, not patterns",
          { { "d1", takeRecord ({ "Take*.wav" }) }, { "d2", takeRecord ({ "Take?.wav" }) } },
          { "Take*.wav", "Take?.wav", ".Take*_temp1a2b.wav", ".Take?_tempff.wav", ".Take 2_temp1a2b.wav", ".Takeover_temp99.wav",
            ".Take1_tempff.wav", ".TakeX_tempff.wav", ".Take*_tempnot.wav" },
          { ".Take*_temp1a2b.wav", ".Take?_tempff.wav" },
          {},
          { "[groove] deleted .Take*_temp1a2b.wav at the start: a copy of Take*.wav whose write was cut short",
            "[groove] deleted .Take?_tempff.wav at the start: a copy of Take?.wav whose write was cut short" } },
        { "a copy cut short by its name, which the groove uses",
          { { "d3", takeRecord ({ "Odd*.wav" }) } },
          { "Odd*.wav" },
          {},
          {},
          { "[groove] kept .Odd*_temp00.wav at the start (a copy of Odd*.wav whose write was cut short): the groove uses it" } },
        { "records naming a session's sample, by its name and by a path",
          { { "e1", takeRecord ({}, "gone", { "Gone layer 1.wav" }, sample.getFileName()) },
            { "e2", {}, nullptr },
            { "e3", {}, "{ not a record" } },
          {},
          { "e1.take", "e2.take", "e3.take" },
          { toSample },
          { nothingWritten ("e1"), "[groove] deleted e2.take at the start: a take record that can't be read",
            "[groove] deleted e3.take at the start: a take record that can't be read" } },
        { "a record whose mix names another record: that record stays and is placed",
          { { "g1", takeRecord ({}, "gone", { "Gone layer 1.wav" }, "g2.take") }, { "g2", takeRecord ({ "Pad 2.wav" }) } },
          { "Pad 2.wav" },
          { "g1.take" },
          {},
          { "[groove] deleted g1.take at the start: a take record that can't be read" },
          nullptr,
          { "g2.take", "Pad 2.wav" } },
        { "a record that names itself: no phrase of the groove plays a record",
          { { "h1", takeRecord ({ "h1.take" }) }, { "h2", takeRecord ({ "Pad 3.wav" }, {}, { "h2.take" }, "Pad 3 mix.wav") } },
          { "Pad 3.wav" },
          { "h1.take", "h2.take" },
          {},
          { "[groove] deleted h1.take at the start: a take record that can't be read",
            "[groove] deleted h2.take at the start: a take record that can't be read" } },
        { "the trash names a record, a phrase of the groove and a file nothing uses",
          { { "k1", takeRecord ({ "Pad k.wav" }) } },
          { "Pad k.wav", "Old.wav" },
          { "Old.wav" },
          {},
          { "[groove] kept k1.take at the start (listed in the groove's trash): it is a take record",
            "[groove] deleted Old.wav at the start: listed in the groove's trash" },
          "k1.take\r\nBeat 01.wav\r\nOld.wav\r\n",
          { "k1.take", "Pad k.wav", "Beat 01.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        studio.reset();
        data.getChildFile ("Groove").deleteRecursively();
        ASSERT_TRUE (writeGrooveFile (data.getChildFile ("Groove").getChildFile ("groove.json"), groove).isEmpty());
        for (const auto& name : grooveFiles)
            ASSERT_TRUE (writeWav (phrases.getChildFile (name), beatBar(), 48000)) << name;
        for (const auto& name : c.files)
            ASSERT_TRUE (writeWav (phrases.getChildFile (name), beatBar(), 48000)) << name;
        auto age = (int) c.records.size();
        for (const auto& r : c.records)
        {
            const auto file = TakeJournal::fileFor (phrases, r.id);
            if (r.text != nullptr)
                ASSERT_TRUE (file.replaceWithText (r.text));
            else if (r.journal.isVoid())
                // A record naming a file outside its folder.
                ASSERT_TRUE (
                    file.replaceWithText (juce::JSON::toString (takeRecord ({}, "gone", { "Gone layer 1.wav" }, toSample))));
            else
                ASSERT_TRUE (writeJsonFile (file, r.journal).isEmpty());
            ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (age--)));
        }

        if (c.trash != nullptr)
        {
            ASSERT_TRUE (phrases.getChildFile ("trash.txt").replaceWithText (c.trash));
        }

        testing::internal::CaptureStdout();
        open();
        const auto log = juce::String (testing::internal::GetCapturedStdout());
        for (const auto& name : c.stay)
            EXPECT_TRUE (phrases.getChildFile (name).existsAsFile()) << name << " is gone\n" << log;

        // What the groove uses, before the start and after it, is there; so is what the
        // records left for the next save name, every other file but those gone, and the
        // session's sample.
        auto used = filesInUse (studio->groove());
        used.insert (grooveFiles.begin(), grooveFiles.end());
        for (const auto& f : phrases.findChildFiles (juce::File::findFiles, false, "*.take"))
        {
            std::optional<TakeJournal> left;
            readJsonObject (f, [&left] (const json::In& o) { left = TakeJournal::fromJson (o); });
            ASSERT_TRUE (left.has_value()) << f.getFileName();
            for (const auto& name : left->files())
                if (c.files.contains (name))
                    used.insert (name);
        }
        // Of the other files, only those the case names as gone went.
        for (const auto& name : c.files)
            if (! c.gone.contains (name))
                used.insert (name);
        for (const auto& name : used)
            EXPECT_TRUE (phrases.getChildFile (name).existsAsFile()) << name << " is gone\n" << log;
        EXPECT_TRUE (sample.existsAsFile()) << log;
        EXPECT_TRUE (studio->files().sessionFile ("My kit").existsAsFile());
        for (const auto& name : c.kept)
            EXPECT_TRUE (phrases.getChildFile (name).existsAsFile()) << name << " is gone\n" << log;
        for (const auto& name : c.gone)
            EXPECT_FALSE (phrases.getChildFile (name).exists()) << name << " is still there";
        for (const auto& line : c.logged)
            EXPECT_EQ (test::linesWith (log, line).size(), 1) << line << "\n" << log;
        // Nothing else was deleted.
        EXPECT_EQ (test::linesWith (log, "[groove] deleted ").size(), c.gone.size()) << log;
    }
}

//==============================================================================
// A take killed while it records or right after its Stop: a process of this test program
// arms a take through the groove's own arming (its audio spooled to disk as it comes) and
// feeds it a tone in real time, noting how many frames it fed; the test kills it (SIGKILL)
// at a moment of the table. The next start places what the take had recorded, up to its
// last fraction of a second, and leaves nothing of it behind once saved.

namespace
{
constexpr const char* spoolKillData = "TAMBERLO_TEST_SPOOL_KILL_DATA";
constexpr const char* spoolKillPlan = "TAMBERLO_TEST_SPOOL_KILL_PLAN"; // "<loop> <seconds> <stop>"

/** What the recording process tells the killing test: frames fed, whether it stopped the
    take, and the take's offset in its first bar, three 64-bit numbers at the file's start. */
struct Progress
{
    long long fed = 0, stopped = 0, offset = 0;

    static juce::File fileIn (const juce::File& data) { return data.getChildFile ("take progress"); }
    static Progress read (const juce::File& data)
    {
        Progress p;
        juce::MemoryBlock bytes;
        if (fileIn (data).loadFileAsData (bytes) && bytes.getSize() >= sizeof (p))
            std::memcpy (&p, bytes.getData(), sizeof (p));
        return p;
    }
};

/// The tone a take's frame k holds.
float toneAt (long long k)
{
    return 0.4f * (float) std::sin (2 * M_PI * 440 * (double) k / 48000.0);
}
}

TEST_F (StudioGrooveTest, TakeRecordedUntilKilledInAProcessOfItsOwn)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable (spoolKillData, {});
    if (folder.isEmpty())
        GTEST_SKIP() << "the spool kill test's own process: it runs this with " << spoolKillData;
    const auto plan = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable (spoolKillPlan, "0 1 0"), false);
    const bool loop = plan[0] == "1", stop = plan[2] == "1";
    const auto frames = (long long) (plan[1].getDoubleValue() * 48000);
    studio.reset();
    data = juce::File (folder);
    open();
    // Loop passes repeat with the groove: two bars, so that one follows another at once.
    studio->grooveEdits().setGrooveBars (loop ? 2 : 16);
    settings->setValue ("groove.follow", false);
    GrooveTakes::TakeOrder order;
    order.track = 1;
    order.loop = loop;
    order.loopBars = 2;
    ASSERT_TRUE (studio->takes().armTake (order));
    const auto* take = studio->grooveEngine().armedTake();
    ASSERT_NE (take, nullptr);
    const long long start = take->start;
    const int kind = take->input;
    const int fd = ::open (Progress::fileIn (data).getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE (fd, 0);
    Progress progress;
    progress.offset = studio->takes().plan().offset;
    const auto tell = [&] { ASSERT_EQ (::pwrite (fd, &progress, sizeof (progress), 0), (ssize_t) sizeof (progress)); };
    tell();
    // In real time, as the input tap feeds it: a block of 512 frames every 10.7 ms.
    const auto began = juce::Time::getMillisecondCounterHiRes();
    juce::AudioBuffer<float> block (2, 512);
    while (progress.fed < frames)
    {
        const int n = (int) std::min<long long> (512, frames - progress.fed);
        juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), 2, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                part.setSample (c, i, toneAt (progress.fed + i));
        studio->audioSide().groove.feedInput (part, start + progress.fed, kind);
        progress.fed += n;
        tell();
        const double due = began + (double) progress.fed / 48.0;
        if (const auto now = juce::Time::getMillisecondCounterHiRes(); due > now)
            juce::Thread::sleep ((int) (due - now));
    }
    if (stop)
    {
        // Stop, and the take goes to its writer; the message loop never runs again here.
        studio->takes().stopOrCancelTake (start + progress.fed);
        studio->timerCallback();
        progress.stopped = 1;
        tell();
    }
    // Killed by the test.
    for (;;)
        juce::Thread::sleep (1000);
}

TEST_F (StudioGrooveTest, ATakeKilledWhileItRecordsOrRightAfterStopIsPlacedUpToItsLastMoment)
{
    struct Moment
    {
        const char* name;
        bool loop;
        double seconds; ///< fed before the kill (or the Stop)
        bool stop;      ///< stopped, then killed at once
    };
    const Moment moments[] {
        { "armed, nothing recorded", false, 0, false }, { "1 s into a take", false, 1, false },
        { "5 s into a take", false, 5, false },         { "in the third pass of a loop take of 2 bars", true, 9, false },
        { "right after Stop at 3 s", false, 3, true },  { "right after Stop of a loop take in its second pass", true, 6, true },
    };
    // Frames the kill may cost at most: the spool's writes every 0.1 s, stated at 1 s and
    // allowed twice that for a loaded machine; measured losses are printed.
    const double allowedLoss = 2.0 * 48000;
    const int barFramesHere = barFrames, perPass = 2 * barFramesHere;
    for (const auto& m : moments)
    {
        SCOPED_TRACE (m.name);
        test::TempDataFolder killed;
        const auto phrases = killed.folder.getChildFile ("Groove").getChildFile ("Phrases");
        const auto target = (long long) (m.seconds * 48000);
        juce::ChildProcess child;
        {
            test::ScopedEnv where (spoolKillData, killed.folder.getFullPathName());
            test::ScopedEnv what (spoolKillPlan,
                                  juce::String (m.loop ? "1 " : "0 ") + juce::String (m.seconds) + (m.stop ? " 1" : " 0"));
            ASSERT_TRUE (
                child.start (juce::StringArray { juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName(),
                                                 "--gtest_filter=StudioGrooveTest.TakeRecordedUntilKilledInAProcessOfItsOwn" },
                             0));
        }
        const auto records = [&] { return phrases.findChildFiles (juce::File::findFiles, false, "*.take"); };
        ASSERT_TRUE (test::waitUntil (
            [&] {
                const auto p = Progress::read (killed.folder);
                return ! child.isRunning()
                    || (! records().isEmpty() && ! phrases.findChildFiles (juce::File::findFiles, false, "*.spool").isEmpty()
                        && p.fed >= target && (! m.stop || p.stopped == 1));
            },
            120000));
        ASSERT_TRUE (child.isRunning()) << "the take's process ended by itself";
        ASSERT_TRUE (child.kill());
        child.waitForProcessToFinish (30000);
        const auto fed = Progress::read (killed.folder);
        EXPECT_EQ (records().size(), 1) << "the take's record is on disk from its arming";

        // The next start, in that data folder.
        studio.reset();
        data = killed.folder;
        testing::internal::CaptureStdout();
        open();
        const auto log = juce::String (testing::internal::GetCapturedStdout());
        const auto groove = studio->groove();
        if (m.seconds == 0)
        {
            EXPECT_TRUE (groove.phrases.empty());
            EXPECT_TRUE (records().isEmpty()) << log;
            EXPECT_TRUE (phrases.findChildFiles (juce::File::findFiles, false, "*.spool").isEmpty()) << log;
            EXPECT_EQ (test::linesWith (log, ".spool at the start: the spooled audio of a take record deleted").size(), 1) << log;
        }
        else
        {
            // Non-loop takes: one phrase holding everything recorded. Loop takes: a phrase per
            // whole pass (a pass cut short after one is dropped, as a stopped take's is).
            const int passes = m.loop ? (int) (fed.fed / perPass) : 1;
            ASSERT_EQ ((int) groove.phrases.size(), passes) << log;
            ASSERT_NE (groove.clipAt (1, 0), nullptr);
            EXPECT_EQ (groove.clipAt (1, 0)->phrase, groove.phrases.back().id);
            long long kept = 0;
            for (int p = 0; p < passes; ++p)
            {
                const auto audio = readRegion (phrases.getChildFile (groove.phrases[(size_t) p].file), 0, 1e9, 1e9);
                ASSERT_GT (audio.buffer.getNumSamples(), 0);
                const auto from = (long long) p * perPass;
                // The last frame that holds the tone, and no frame before it that doesn't
                // (3 ms fades at both ends aside).
                long long last = -1;
                const int frames =
                    (int) std::min<long long> (audio.buffer.getNumSamples() - fed.offset, m.loop ? perPass : 1LL << 40);
                for (int k = frames - 1; k >= 0 && last < 0; --k)
                    if (std::abs (toneAt (from + k)) > 0.05f
                        && std::abs (audio.buffer.getSample (0, (int) fed.offset + k) - toneAt (from + k)) < 1e-3f)
                        last = k;
                int holes = 0;
                for (int k = 200; k < last - 200; ++k)
                    holes += std::abs (audio.buffer.getSample (0, (int) fed.offset + k) - toneAt (from + k)) > 1e-3f ? 1 : 0;
                EXPECT_EQ (holes, 0) << "pass " << p;
                kept += last + 1;
            }
            const auto recorded = m.loop ? (long long) passes * perPass : fed.fed;
            const auto lost = recorded - kept;
            std::cout << "[measure] " << m.name << ": fed " << fed.fed / 48000.0 << " s, kept " << kept / 48000.0 << " s of "
                      << recorded / 48000.0 << " s placeable, lost " << juce::jmax (0LL, lost) * 1000 / 48000 << " ms\n";
            EXPECT_LE (lost, allowedLoss) << "kept " << kept << " of " << recorded;
            EXPECT_GE (lost, -600) << "no more than was fed";
        }
        // Saved with the take, its record and spool go; nothing else of it is left.
        ASSERT_TRUE (studio->files().save());
        EXPECT_TRUE (records().isEmpty());
        EXPECT_TRUE (phrases.findChildFiles (juce::File::findFiles, false, "*.spool").isEmpty());
        const auto used = filesInUse (studio->groove());
        for (const auto& f : phrases.findChildFiles (juce::File::findFiles, false, "*"))
        {
            if (f.getFileName() != "trash.txt")
            {
                EXPECT_TRUE (used.count (f.getFileName()) > 0) << f.getFileName() << " is used by nothing";
            }
        }
        studio.reset();
        open();
        EXPECT_EQ (studio->groove(), groove) << "the take stays after another start";
        studio.reset();
        data = harness.data.folder;
        open();
    }
}
