/*
 * Checks the studio's sound makers: synth notes, grain textures, chords and pattern loops, from
 * the rendered samples to the pad they land on. Each test arranges a kit through the fixture, runs
 * a maker, then reads the pad, its cached audio and the messages collected in infos, errors or
 * boxes. Background jobs report through callbacks, so those tests pump the message loop with
 * waitFor before looking at results. Expected audio is made by a second, direct render and
 * compared with exact equality, which relies on rendering being repeatable. Undo, refusal and stop
 * checks compare the kit before and after.
 */
#include "StudioFixture.h"
#include "sampler_engine/SynthPatch.h"
#include "TestSupport.h"

using test::StudioTest;

using namespace ombrex::sampler;

namespace
{
/// Upward zero crossings per second of channel 0 over `from`..`from + n`.
double crossingRate (const float* x, int from, int n, double rate = 48000)
{
    // One crossing more or less shifts the result by rate / n. Over 14400 samples at 48000 that is
    // 3.3 Hz, over 48000 samples 1 Hz, which sets how tight a caller's tolerance can be.
    int count = 0;
    // Starts at from + 1 because each step looks back one sample, so no sample outside the window
    // is read. Silence counts nothing, since a crossing needs a sample strictly below zero first.
    for (int i = from + 1; i < from + n; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            ++count;
    return count * rate / n;
}

/// Pumps the message loop until `done` holds, for at most a minute.
bool waitFor (const std::function<bool()>& done)
{
    // The minute is counted in 5 ms pumps, not measured by a clock, so it is at most 12000 rounds.
    // The condition comes before the pump: if it already holds, no message is handled.
    for (int waited = 0; waited < 60000 && ! done(); waited += 5)
        test::pumpMessages (5);
    // Asks again so that a result arriving in the last pump still counts. As done runs more than
    // once after success, it must have no side effects.
    return done();
}
}

//==============================================================================
TEST (SynthPatch, RendersTheNoteForItsLengthAndRelease)
{
    ombrex::synth::Patch patch;
    // One oscillator, no sub, an open filter and no filter envelope leave a plain tone, so its
    // level and zero crossings can be predicted.
    patch.osc1 = 0;
    patch.osc2 = 5; // silent
    patch.sub = 0;
    patch.cutoff = 20000;
    patch.envAmount = 0;
    patch.resonance = 0;
    // The last value is the release, the field changed by name further down. Length and release
    // add up: (0.5 + 0.3) * 48000 = 38400 samples.
    patch.amp = { 0.0, 0.0, 1.0, 0.3 };
    patch.note = 69;
    patch.length = 0.5;
    const auto a = ombrex::synth::render (patch);
    ASSERT_EQ (a.getNumSamples(), 38400);
    EXPECT_NEAR (a.getMagnitude (0, 0, a.getNumSamples()), 0.891f, 1e-4f);
    // Samples 4800 to 19200 lie inside the held note, which ends at 24000, so neither the start
    // nor the release disturbs the count. Note 69 is 440 Hz, about 132 crossings in these 0.3 s.
    EXPECT_NEAR (crossingRate (a.getReadPointer (0), 4800, 14400), 440.0, 4.0);
    EXPECT_LT (std::abs (a.getSample (0, a.getNumSamples() - 1)), 0.891f / 240) << "the end is faded";
    // The release runs from sample 24000 to 38400, so this window opens about 90 % of the way
    // through it.
    EXPECT_LT (a.getMagnitude (0, 37000, 1400), 0.1f) << "the release has nearly ended";

    // Clamped ranges: a note of 20 s plays 8 s plus at most 10 s of release.
    patch.length = 20;
    patch.amp.release = 30;
    EXPECT_EQ (ombrex::synth::render (patch).getNumSamples(), 18 * 48000);

    // Each wave sounds at its pitch through an open filter; noise has no pitch but sounds.
    patch.length = 0.5;
    // Without a release the render is just the 24000 samples of the note, which is as far as the
    // checks below read.
    patch.amp.release = 0;
    for (int wave = 0; wave < 4; ++wave)
    {
        patch.osc1 = wave;
        const auto b = ombrex::synth::render (patch);
        // The tolerance is wider than for the first tone: 8 Hz allows two crossings of error, 4 Hz
        // allows one.
        EXPECT_NEAR (crossingRate (b.getReadPointer (0), 4800, 14400), 440.0, 8.0) << wave;
    }
    patch.osc1 = 4;
    EXPECT_GT (ombrex::synth::render (patch).getMagnitude (0, 0, 24000), 0.5f);
    patch.osc1 = 9;
    // Exact zero matters here: a silent render must stay silent and not be scaled up towards the
    // 0.891 peak that a sounding one reaches.
    EXPECT_EQ (ombrex::synth::render (patch).getMagnitude (0, 0, 24000), 0.0f) << "an unknown wave is silent";

    // Only the pitch class counts, and each fifth up adds one, wrapping after 12. C is 8; A is
    // three fifths higher, so 11; note 30 is F sharp, six fifths higher, so 14 wraps to 2.
    EXPECT_EQ (ombrex::synth::majorKey (60), "8B");
    EXPECT_EQ (ombrex::synth::majorKey (69), "11B");
    EXPECT_EQ (ombrex::synth::majorKey (30), "2B");
}

TEST_F (StudioTest, MakeSynthPutsTheNoteOnTheSelectedPad)
{
    ombrex::synth::Patch patch;
    patch.length = 0.5;
    patch.amp.release = 0.3;
    patch.note = 60;
    studio->selection().select (4);
    // Set on a pad that has no sound yet, to show that making a synth sound keeps the pad's own
    // choke group.
    studio->edits().editPad (4, [] (Pad& p) { p.choke = 3; });
    studio->processing().makeSynth (patch, "Sub bass");
    const auto& pad = studio->kit().banks[0].pads[4];
    EXPECT_EQ (pad.name, "Synth Sub bass");
    EXPECT_EQ (pad.mode, 0);
    EXPECT_EQ (pad.choke, 3);
    EXPECT_EQ (pad.bus, 2) << "an empty pad goes to the music bus";
    EXPECT_EQ (pad.sourceKey, "8B");
    const auto* audio = studio->samples().cachedSample (pad.sample);
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->buffer.getNumSamples(), 38400);
    EXPECT_EQ (audio->rate, 48000.0);
    const auto expected = ombrex::synth::render (patch);
    // Channel 1 is held against the render's channel 0: the note is the same on both sides.
    // Equality is exact, so any gain or conversion between the render and the cached sample fails
    // here. The stride of 113 keeps the number of assertions low.
    for (int i = 0; i < 38400; i += 113)
        ASSERT_EQ (audio->buffer.getSample (1, i), expected.getSample (0, i));
    EXPECT_TRUE (events.contains ("pads_synth"));
    EXPECT_GT (pressPeak (4), 0.01f);

    // A long note on a pad with a sound: gate mode, the pad's bus stays.
    studio->edits().editPad (4, [] (Pad& p) { p.bus = 1; });
    patch.length = 1.5;
    patch.note = 69;
    studio->processing().makeSynth (patch, "Pad");
    EXPECT_EQ (studio->kit().banks[0].pads[4].mode, 1);
    EXPECT_EQ (studio->kit().banks[0].pads[4].bus, 1);
    EXPECT_EQ (studio->kit().banks[0].pads[4].sourceKey, "11B");
    // The second sound is a single undo step: one undo brings back the first synth sound, not an
    // empty pad.
    studio->padsUndo().undo();
    EXPECT_EQ (studio->kit().banks[0].pads[4].name, "Synth Sub bass");
}

//==============================================================================
TEST_F (StudioTest, TexturesSprayGrainsOfThePadsRegion)
{
    Audio tone;
    tone.rate = 48000;
    tone.buffer.setSize (2, 48000);
    for (int i = 0; i < 48000; ++i)
    {
        tone.buffer.setSample (0, i, 0.3f * (float) std::sin (2 * M_PI * 300 * i / 48000.0));
        // The right channel is silent on purpose. With a width of 0 nothing may leak across, which
        // the check on channel 1 below relies on.
        tone.buffer.setSample (1, i, 0.0f);
    }
    const auto id = studio->samples().saveSample (tone, "Tone");
    studio->edits().editPad (0, [&] (Pad& p) {
        p.sample = id;
        p.name = "Tone";
        p.bus = 2;
        p.sourceKey = "4A";
        p.sampled = true;
    });
    studio->selection().select (0);

    ombrex::gen::TextureSettings settings;
    settings.length = 2;
    settings.width = 0;
    studio->processing().makeTexture (settings);
    // The texture goes to the next empty pad, and the selection follows it there. That is why the
    // later parts select pad 0 again before making another.
    EXPECT_EQ (studio->selection().selectedPad(), 1);
    const auto& pad = studio->kit().banks[0].pads[1];
    EXPECT_EQ (pad.name, "Tone texture");
    EXPECT_EQ (pad.mode, 1);
    EXPECT_EQ (pad.bus, 2);
    EXPECT_EQ (pad.sourceKey, "4A");
    EXPECT_TRUE (pad.sampled);
    const auto* audio = studio->samples().cachedSample (pad.sample);
    ASSERT_NE (audio, nullptr);
    ASSERT_EQ (audio->buffer.getNumSamples(), 96000);
    // With two arguments the magnitude covers both channels. The source peaks at 0.3, so reaching
    // 0.89 shows that the finished texture is scaled to a fixed peak.
    EXPECT_NEAR (audio->buffer.getMagnitude (0, 96000), 0.89f, 1e-5f);
    EXPECT_NEAR (crossingRate (audio->buffer.getReadPointer (0), 24000, 48000), 300.0, 10.0)
        << "untransposed grains keep the pitch";
    EXPECT_EQ (audio->buffer.getMagnitude (1, 0, 96000), 0.0f) << "the silent right channel stays silent";
    EXPECT_EQ (infos.joinIntoString ("|"), "Texture: The texture of pad 1 is on pad 2.");

    // Grains that all read past the region's end add nothing: saved silent, unscaled.
    studio->selection().select (0);
    // Position 1 puts the grains at the end of the region, and without spray none is moved back
    // inside it.
    settings.position = 1;
    settings.spray = 0;
    studio->processing().makeTexture (settings);
    // Pad 1 holds the first texture, so this one lands on pad 2. Though silent, it still occupies
    // the pad, and the fill below can start at 3.
    const auto* silent = studio->samples().cachedSample (studio->kit().banks[0].pads[2].sample);
    ASSERT_NE (silent, nullptr);
    EXPECT_EQ (silent->buffer.getMagnitude (0, silent->buffer.getNumSamples()), 0.0f);

    // No empty pad left.
    for (int p = 3; p < padsPerBank; ++p)
        studio->edits().editPad (p, [&] (Pad& x) { x.sample = id; });
    studio->selection().select (0);
    const auto kept = studio->kit().banks;
    errors.clear();
    studio->processing().makeTexture (settings);
    EXPECT_EQ (errors.joinIntoString ("|"), "No empty pad in this bank: clear one or add a bank.");
    EXPECT_TRUE (studio->kit().banks == kept);
}

TEST_F (StudioTest, RenderChordsPutsEachBarsFirstStepOnAPad)
{
    loadBurstOnPad (0, 0.05);
    studio->edits().editPad (0, [] (Pad& p) { p.sampled = true; });
    loadBurstOnPad (1, 0.05);
    // The two pads differ in pitch, so a chord built from the wrong pad would not match the
    // expected render.
    studio->edits().editPad (1, [] (Pad& p) { p.pitch = 12; });
    studio->edits().setLength (32);
    studio->edits().toggleStep (0, 0);
    studio->edits().toggleStep (0, 4); // not on a bar's first step: not in a chord
    studio->edits().toggleStep (1, 16);
    studio->edits().toggleStep (0, 16);
    // Shortened only after the steps are set. Steps 16 to 19 are all that is left of the second
    // bar, yet its first step still makes a chord.
    arrangeKit ([] (Kit& kit) { kit.banks[0].length = 20; }); // two bars, the second one cut short
    studio->selection().select (14);

    studio->processing().renderChords();
    const auto& bank = studio->kit().banks[0];
    ASSERT_EQ (bank.pads[14].name, "Chord 1");
    ASSERT_EQ (bank.pads[15].name, "Chord 2");
    EXPECT_TRUE (bank.pads[2].sample.isEmpty()) << "two bars make two chords";
    EXPECT_EQ (bank.pads[14].bus, 3);
    // The first chord contains only pad 0, which is marked as sampled, and the chord takes the
    // mark over.
    EXPECT_TRUE (bank.pads[14].sampled);
    EXPECT_EQ (infos.joinIntoString ("|"), "Rendered: 2 chords are on the pads from pad 15.");

    // Each chord is the one-bar loop render of what plays on the bar's first step.
    for (int bar = 0; bar < 2; ++bar)
    {
        Bank chord = studio->kit().banks[0];
        for (int p = 0; p < padsPerBank; ++p)
        {
            // The hit is read before the row is cleared, then put on step 0. For bar 1 that moves
            // step 16 to the start and drops everything else, such as the hit on step 4.
            const auto hit = chord.steps[(size_t) p][(size_t) (16 * bar)];
            chord.steps[(size_t) p].fill (0);
            chord.steps[(size_t) p][0] = hit;
        }
        // The copied bank still has a length of 20, which would make the expected loop longer than
        // one bar.
        chord.length = 16;
        const auto expected = studio->renders().renderBank (chord, 1, 48000, true, -1);
        const auto* made = studio->samples().cachedSample (bank.pads[(size_t) (14 + bar)].sample);
        ASSERT_NE (made, nullptr);
        ASSERT_EQ (made->buffer.getNumSamples(), expected.buffer.getNumSamples());
        for (int i = 0; i < expected.buffer.getNumSamples(); i += 53)
            ASSERT_EQ (made->buffer.getSample (0, i), expected.buffer.getSample (0, i)) << bar << " " << i;
        // With sixteenth steps at 120 beats per minute, step 4 would start at 4 * 0.125 s * 48000
        // = sample 24000, the start of this window.
        EXPECT_LT (made->buffer.getMagnitude (0, 24000, 12000), 1e-4f) << "step 4 is not in the chord";
    }

    // One undo takes every chord back.
    studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit().banks[0].pads[14].sample.isEmpty());
    EXPECT_TRUE (studio->kit().banks[0].pads[15].sample.isEmpty());
}

//==============================================================================
// Loops and chords rendered on the background worker land exactly what the render on the
// message thread makes; a stop lands nothing.

namespace
{
juce::String kitText (SamplerStudio& studio)
{
    // Puts the whole kit state on one line so two moments can be compared as text. Whatever toVar
    // writes takes part, so an unexpected change to any of it shows up.
    return juce::JSON::toString (studio.kit().toVar(), true);
}
}

TEST_F (StudioTest, BackgroundLoopsLandTheRenderOnEmptyPadsWithOneUndo)
{
    loadBurstOnPad (0, 0.05);
    studio->edits().toggleStep (0, 0);
    studio->edits().toggleStep (0, 6);
    Bank second = studio->kit().banks[0];
    // The second bank keeps the same sounds but gets a different rhythm, so loops landing in
    // swapped order would fail the comparison.
    second.steps[0].fill (0);
    second.steps[0][3] = 100;
    arrangeKit ([&second] (Kit& kit) { kit.banks.push_back (second); });
    studio->selection().select (4);

    // Copied before the loops land, because they land in this very bank and the expected render
    // needs it as it was.
    const Bank first = studio->kit().banks[0];
    // -2 is no pad index, so the wait below ends on any answer, even an empty list.
    std::vector<int> landed { -2 };
    std::vector<double> told;
    ASSERT_TRUE (studio->renders().renderToPadsInBackground (
        { { 0, "Pattern A 2 bars" }, { 1, "Pattern B 2 bars" } }, 2, [&] (double p) { told.push_back (p); },
        [&] (std::vector<int> pads) { landed = pads; }));
    // Asked before any message is pumped, while the first job is still open. The refusal must not
    // disturb that job, whose results are checked below.
    EXPECT_FALSE (studio->renders().renderToPadsInBackground ({ { 0, "Again" } }, 1, {}, {})) << "one at a time";
    EXPECT_TRUE (studio->kit().banks[0].pads[4].sample.isEmpty()) << "nothing lands before the renders are done";
    ASSERT_TRUE (waitFor ([&] { return landed != std::vector<int> { -2 }; }));
    ASSERT_EQ (landed, (std::vector<int> { 4, 5 }));
    EXPECT_TRUE (std::is_sorted (told.begin(), told.end()));
    EXPECT_FALSE (studio->renders().isRenderingBank());

    const Bank* sources[] { &first, &second };
    for (int i = 0; i < 2; ++i)
    {
        const auto& pad = studio->kit().banks[0].pads[(size_t) (4 + i)];
        EXPECT_EQ (pad.name, i == 0 ? "Pattern A 2 bars" : "Pattern B 2 bars");
        EXPECT_EQ (pad.mode, 2);
        const auto expected = studio->renders().renderBank (*sources[i], 2, 48000, true, -1);
        const auto* made = studio->samples().cachedSample (pad.sample);
        ASSERT_NE (made, nullptr);
        ASSERT_EQ (made->buffer.getNumSamples(), expected.buffer.getNumSamples()) << i;
        for (int s = 0; s < expected.buffer.getNumSamples(); s += 41)
            ASSERT_EQ (made->buffer.getSample (1, s), expected.buffer.getSample (1, s)) << i << " " << s;
    }

    studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit().banks[0].pads[4].sample.isEmpty());
    EXPECT_TRUE (studio->kit().banks[0].pads[5].sample.isEmpty()) << "one undo step for both loops";
}

TEST_F (StudioTest, BackgroundRendersRefuseOrStopWithoutChangingThePads)
{
    loadBurstOnPad (0, 0.05);
    studio->edits().toggleStep (0, 0);
    studio->edits().setLength (48);
    studio->edits().toggleStep (0, 16);

    // Stopped while rendering: nothing lands, nothing more can be undone.
    struct Case
    {
        const char* name;
        // Gives both jobs one shape, a progress and a done callback returning whether the job
        // started, so the same stop check runs on each.
        std::function<bool (std::function<void (double)>, std::function<void()>)> start;
    };
    const Case cases[] {
        { "loops",
          [&] (auto progress, auto done) {
              // The loop job hands over a list of pads; it is dropped here because only the end of
              // the job matters.
              return studio->renders().renderToPadsInBackground ({ { 0, "Pattern A 8 bars" } }, 8, progress,
                                                                 [done] (std::vector<int>) { done(); });
          } },
        { "chords", [&] (auto progress, auto done) { return studio->processing().renderChordsInBackground (progress, done); } },
    };
    for (const auto& c : cases)
    {
        const auto before = kitText (*studio);
        // The setup may already have left steps to undo, so the check compares with this value
        // instead of expecting none.
        const bool couldUndo = studio->padsUndo().canUndo();
        bool done = false;
        ASSERT_TRUE (c.start ({}, [&] { done = true; })) << c.name;
        // A stopped job still calls done, and the wait depends on that.
        studio->renders().stopBankRender();
        ASSERT_TRUE (waitFor ([&] { return done; })) << c.name;
        // Pumps a little longer after done, so that a landing still queued in the message loop
        // would be caught.
        test::pumpMessages (20);
        EXPECT_EQ (kitText (*studio), before) << c.name;
        EXPECT_EQ (studio->padsUndo().canUndo(), couldUndo) << c.name;
        EXPECT_FALSE (studio->renders().isRenderingBank()) << c.name;
    }
    EXPECT_EQ (errors.joinIntoString ("|"), "");

    // A full bank refuses before rendering, with the reason; a missing bank refuses quietly.
    for (int p = 1; p < padsPerBank; ++p)
        loadBurstOnPad (p, 0.01);
    EXPECT_FALSE (studio->renders().renderToPadsInBackground ({ { 0, "Full" } }, 1, {}, {}));
    EXPECT_FALSE (studio->processing().renderChordsInBackground ({}, {}));
    EXPECT_EQ (errors.joinIntoString ("|"),
               "No empty pad in this bank: clear one or add a bank.|"
               "No empty pad in this bank: clear one or add a bank.");
    EXPECT_FALSE (studio->renders().renderToPadsInBackground ({ { 7, "None" } }, 1, {}, {}));
    EXPECT_FALSE (studio->renders().isRenderingBank());
}

TEST_F (StudioTest, BackgroundChordsEqualTheChordsRenderedAtOnce)
{
    loadBurstOnPad (0, 0.05);
    loadBurstOnPad (1, 0.05);
    studio->edits().editPad (1, [] (Pad& p) { p.pitch = 7; });
    studio->edits().setLength (32);
    // Each bar plays a different pad, the second pitched up by 7, so the two chords cannot be
    // mistaken for each other.
    studio->edits().toggleStep (0, 0);
    studio->edits().toggleStep (1, 16);
    studio->selection().select (10);

    studio->processing().renderChords();
    std::vector<Audio> atOnce;
    for (int p : { 10, 11 })
    {
        const auto* made = studio->samples().cachedSample (studio->kit().banks[0].pads[(size_t) p].sample);
        ASSERT_NE (made, nullptr);
        // Keeps a copy of the audio, so the comparison does not depend on what the cache does
        // after the undo.
        atOnce.push_back (*made);
    }
    // Empties pads 10 and 11 again, so the background job can land on the same pads.
    studio->padsUndo().undo();
    infos.clear();

    bool done = false;
    ASSERT_TRUE (studio->processing().renderChordsInBackground ({}, [&] { done = true; }));
    ASSERT_TRUE (waitFor ([&] { return done; }));
    EXPECT_EQ (infos.joinIntoString ("|"), "Rendered: 2 chords are on the pads from pad 11.");
    for (int i = 0; i < 2; ++i)
    {
        const auto& pad = studio->kit().banks[0].pads[(size_t) (10 + i)];
        EXPECT_EQ (pad.name, "Chord " + juce::String (i + 1));
        const auto* made = studio->samples().cachedSample (pad.sample);
        ASSERT_NE (made, nullptr);
        ASSERT_EQ (made->buffer.getNumSamples(), atOnce[(size_t) i].buffer.getNumSamples());
        for (int s = 0; s < made->buffer.getNumSamples(); s += 37)
            ASSERT_EQ (made->buffer.getSample (0, s), atOnce[(size_t) i].buffer.getSample (0, s)) << i << " " << s;
    }
}

TEST_F (StudioTest, BackgroundTexturesEqualTheTextureMadeAtOnceAndAStopLandsNone)
{
    loadBurstOnPad (0, 0.4);
    studio->selection().select (0);
    ombrex::gen::TextureSettings settings;
    settings.length = 2;
    settings.pitchRange = 3;
    // A fixed seed makes the grain choices repeat; without the same seed the two textures could
    // not be compared sample by sample.
    settings.seed = 77;

    studio->processing().makeTexture (settings);
    const auto* first = studio->samples().cachedSample (studio->kit().banks[0].pads[1].sample);
    ASSERT_NE (first, nullptr);
    const Audio atOnce = *first;
    studio->padsUndo().undo();
    // Making the texture moved the selection to pad 1, which the undo has just emptied. The source
    // has to be selected again.
    studio->selection().select (0);

    // Stopped: nothing lands.
    const auto before = kitText (*studio);
    bool done = false;
    ASSERT_TRUE (studio->processing().makeTextureInBackground (settings, {}, [&] { done = true; }));
    studio->renders().stopBankRender();
    ASSERT_TRUE (waitFor ([&] { return done; }));
    EXPECT_EQ (kitText (*studio), before);

    // Still true from the stopped job; left so, the next wait would return at once.
    done = false;
    infos.clear();
    std::vector<double> told;
    ASSERT_TRUE (studio->processing().makeTextureInBackground (
        settings, [&] (double p) { told.push_back (p); }, [&] { done = true; }));
    EXPECT_FALSE (studio->processing().makeTextureInBackground (settings, {}, {})) << "one at a time";
    ASSERT_TRUE (waitFor ([&] { return done; }));
    EXPECT_EQ (infos.joinIntoString ("|"), "Texture: The texture of pad 1 is on pad 2.");
    EXPECT_EQ (studio->selection().selectedPad(), 1);
    EXPECT_FALSE (told.empty());
    EXPECT_TRUE (std::is_sorted (told.begin(), told.end()));
    // Progress is told only while work remains, so it stays below 1. The end is announced by done
    // alone.
    EXPECT_LT (told.back(), 1.0);
    const auto* made = studio->samples().cachedSample (studio->kit().banks[0].pads[1].sample);
    ASSERT_NE (made, nullptr);
    ASSERT_EQ (made->buffer.getNumSamples(), atOnce.buffer.getNumSamples());
    for (int s = 0; s < made->buffer.getNumSamples(); s += 29)
        ASSERT_EQ (made->buffer.getSample (1, s), atOnce.buffer.getSample (1, s)) << s;
}

TEST_F (StudioTest, PatternsThatSoundNothingAreNotRenderedIntoSilentPads)
{
    // Render pattern, the variations and the chords on kits that sound nothing: each is
    // refused with the reason and what to do, writes no file and changes no pad.
    struct Kit
    {
        const char* name;
        std::function<void (StudioTest&)> arrange;
    };
    const auto silence = [] (StudioTest& t) {
        Audio zeros;
        zeros.rate = 48000;
        zeros.buffer.setSize (2, 12000);
        // setSize does not clear the samples it allocates, so the zeros have to be written
        // explicitly.
        zeros.buffer.clear();
        const auto id = t.studio->samples().saveSample (zeros, "Silence");
        // The pad gets a real sample that holds only zeros, so having a sample on the pad is not
        // enough to pass as sounding.
        t.studio->edits().editPad (0, [&] (Pad& p) { p.sample = id; });
    };
    const auto steps = [] (StudioTest& t) {
        t.studio->edits().setLength (32);
        // Steps 0 and 16 are the first steps of both bars, so the chord render has hits to look at
        // in each bar.
        t.studio->edits().toggleStep (0, 0);
        t.studio->edits().toggleStep (0, 16);
    };
    const Kit kits[] {
        { "a fresh kit", [] (StudioTest&) {} },
        { "steps on pads without sounds", steps },
        { "a sound without steps", [] (StudioTest& t) { t.loadBurstOnPad (0); } },
        { "a silent sound on the steps",
          [=] (StudioTest& t) {
              silence (t);
              steps (t);
          } },
        { "a sound turned all the way down",
          [=] (StudioTest& t) {
              t.loadBurstOnPad (0);
              t.studio->edits().editPad (0, [] (Pad& p) { p.gain = 0.0; });
              steps (t);
          } },
        { "a muted pad",
          [=] (StudioTest& t) {
              t.loadBurstOnPad (0);
              steps (t);
              // The local struct Kit hides the sampler's type of that name, so the full name is
              // needed here and in the loop below.
              t.arrangeKit ([] (ombrex::sampler::Kit& kit) { kit.banks[0].muted = 1; });
          } },
    };
    struct Render
    {
        const char* name;
        std::function<bool (StudioTest&, std::function<void()>)> start;
    };
    const Render renders[] {
        { "Render pattern",
          [] (StudioTest& t, std::function<void()> done) {
              return t.studio->renders().renderToPadsInBackground ({ { 0, "Pattern A 2 bars" } }, 2, {},
                                                                   [done] (std::vector<int>) { done(); });
          } },
        { "Render variations",
          [] (StudioTest& t, std::function<void()> done) {
              return t.studio->renders().renderToPadsInBackground ({ { 0, "Pattern A 2 bars" }, { 1, "Pattern B 2 bars" } }, 2,
                                                                   {}, [done] (std::vector<int>) { done(); });
          } },
        { "Render chords",
          [] (StudioTest& t, std::function<void()> done) { return t.studio->processing().renderChordsInBackground ({}, done); } },
    };
    // Runs every kit with every render: 6 * 3 = 18 combinations in one fixture.
    for (const auto& kit : kits)
        for (const auto& render : renders)
        {
            SCOPED_TRACE (juce::String (kit.name) + ", " + render.name);
            // Starts each round from a fresh kit; otherwise sounds, steps and the added bank would
            // carry over from the previous round.
            arrangeKit ([] (ombrex::sampler::Kit& k) { k = {}; });
            kit.arrange (*this);
            // A second bank like the first: the variations render both.
            arrangeKit ([] (ombrex::sampler::Kit& k) { k.banks.push_back (k.banks[0]); });
            studio->selection().select (4);
            const auto before = kitText (*studio);
            // Counted after the kit is arranged, so a sample saved during the setup is not
            // mistaken for a rendered one.
            const auto written = data.findChildFiles (juce::File::findFiles, true, "*.wav").size();
            errors.clear();
            infos.clear();
            boxes.clear();
            bool done = false;
            // Both ways of refusing are accepted: start may return false at once, or the job may
            // run and find only silence. Only a started job calls done, so only then is there
            // something to wait for.
            if (render.start (*this, [&] { done = true; }))
            {
                ASSERT_TRUE (waitFor ([&] { return done; }));
            }
            test::pumpMessages (20);
            EXPECT_EQ (kitText (*studio), before);
            EXPECT_EQ (data.findChildFiles (juce::File::findFiles, true, "*.wav").size(), written);
            EXPECT_TRUE (infos.isEmpty()) << infos.joinIntoString ("|");
            // Exactly one box, even when two loops or chords were asked for. This must be an
            // ASSERT, because the lines below index the first box.
            ASSERT_EQ (boxes.size(), 1u) << errors.joinIntoString ("|");
            EXPECT_EQ (boxes[0].kind, ombrex::BoxKind::guidance);
            EXPECT_EQ (boxes[0].title, "Nothing to render");
            EXPECT_TRUE (boxes[0].message.contains (": ")) << "why, then what to do: " << boxes[0].message;
        }
}

TEST_F (StudioTest, OneChordIsCountedAsOne)
{
    loadBurstOnPad (0, 0.05);
    studio->edits().toggleStep (0, 0);
    studio->selection().select (3);
    bool done = false;
    ASSERT_TRUE (studio->processing().renderChordsInBackground ({}, [&] { done = true; }));
    ASSERT_TRUE (waitFor ([&] { return done; }));
    // Message numbers count from 1, so the selected pad 3 is reported as pad 4. One chord needs
    // the singular noun and verb.
    EXPECT_EQ (infos.joinIntoString ("|"), "Rendered: 1 chord is on the pads from pad 4.");
}
