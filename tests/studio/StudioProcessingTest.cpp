/*
 * Drives the studio operations that rework a pad: normalising, resampling through a bus chain,
 * matching a deck's key, and printing an instrument or an arpeggio. The tests build a kit through
 * `edits()` and `kitEdits()`, call `processing()`, then read the outcome from `kit()` and the
 * sample cache. What the user would be told arrives in the fixture's `errors`, `infos` and
 * `events` lists; these keep growing, so a test clears them before the call whose messages it
 * checks. Refused and failed operations are judged against a copy of the banks taken just before
 * them.
 */
#include "StudioFixture.h"
#include "audio/Deck.h"
#include "TestAudioFiles.h"

using test::StudioTest;

using namespace ombrex::sampler;

namespace
{
/// Stores a stereo sine (`hz`, `peak`) of `seconds` as a pad sample; its id.
juce::String storeSine (SamplerStudio& studio, double hz, float peak, double seconds, const juce::String& name = "Tone")
{
    // Both channels carry the same signal and nothing is faded, so the peak and the length are
    // known exactly: 0.1 s gives 4800 frames. A `peak` of 0 makes a sample that exists but is
    // silent.
    Audio audio;
    audio.rate = 48000;
    audio.buffer.setSize (2, (int) (seconds * 48000));
    for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.buffer.setSample (c, i, peak * (float) std::sin (2 * M_PI * hz * i / 48000.0));
    return studio.samples().saveSample (audio, name);
}

/// Upward zero crossings per second of channel 0 over `from`..`from + n`: the pitch of a plain tone.
double crossingRate (const juce::AudioBuffer<float>& b, int from, int n, double rate = 48000)
{
    // Counting whole crossings makes the result a multiple of `rate / n`: with 19200 frames at 48
    // kHz it moves in steps of 2.5 Hz, so a tolerance has to be wider than that. The buffer must
    // hold at least `from + n` frames, as nothing here checks it.
    int count = 0;
    const auto* x = b.getReadPointer (0);
    for (int i = from + 1; i < from + n; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            ++count;
    return count * rate / n;
}

/// The pads, steps and locks of every bank: what a failed operation must leave as it was.
std::vector<Bank> banksOf (const SamplerStudio& studio)
{
    // Returned by value, so the copy keeps the old state while the studio goes on changing its own
    // kit.
    return studio.kit().banks;
}
}

//==============================================================================
TEST_F (StudioTest, NormaliseBringsTheRegionToMinusOneDbAndStoresItAsPlayed)
{
    // A ramp peaking at 0.5 in the middle of the sample, played reversed over its second half.
    Audio ramp;
    // The ramp rises from 0 at the first frame to 0.5 at frame 4799. A rising ramp differs from
    // its mirror image, so storing the region the wrong way round would fail the sample comparison
    // below.
    ramp.rate = 48000;
    ramp.buffer.setSize (2, 4800);
    for (int i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            ramp.buffer.setSample (c, i, 0.5f * (float) i / 4799.0f);
    const auto id = studio->samples().saveSample (ramp, "Ramp");
    studio->edits().editPad (2, [&] (Pad& p) {
        p.sample = id;
        p.name = "Ramp";
        p.start = 0.5;
        p.end = 1.0;
        p.reverse = true;
        p.pitch = 3;
    });
    // The expected region is cut from the ramp in memory, before any gain: 2400 frames that begin
    // at the 0.5 peak and fall to about 0.25.
    const auto before = crop (ramp.buffer, 0.5, 1.0, true);

    events.clear();
    studio->processing().normalise (2);
    const auto& pad = studio->kit().banks[0].pads[2];
    // A new id means the old sample was not overwritten, which is what lets undo return to it.
    EXPECT_NE (pad.sample, id);
    EXPECT_EQ (pad.name, "Ramp");
    // The stored file holds just the region, so the pad must now play all of it; keeping 0.5 to
    // 1.0 would cut the region in half a second time.
    EXPECT_EQ (pad.start, 0.0);
    EXPECT_EQ (pad.end, 1.0);
    EXPECT_FALSE (pad.reverse) << "the region is stored reversed instead";
    // The pitch is not rendered into the stored samples, so the pad has to keep it to sound as
    // before.
    EXPECT_EQ (pad.pitch, 3.0);
    const auto* stored = studio->samples().cachedSample (pad.sample);
    ASSERT_NE (stored, nullptr);
    ASSERT_EQ (stored->buffer.getNumSamples(), before.getNumSamples());
    EXPECT_NEAR (stored->buffer.getMagnitude (0, stored->buffer.getNumSamples()), 0.891f, 1e-5f);
    // The peak of the region is 0.5, so the gain is 0.891 / 0.5 = 1.782. It is worked out from the
    // cropped region rather than from the whole sample, as a peak outside the region must not
    // count.
    const float gain = 0.891f / before.getMagnitude (0, before.getNumSamples());
    // One frame in 97 is compared, on the second channel, and the ASSERT stops at the first
    // mismatch instead of reporting every later one too.
    for (int i = 0; i < before.getNumSamples(); i += 97)
        ASSERT_NEAR (stored->buffer.getSample (1, i), before.getSample (1, i) * gain, 1e-5f) << i;
    EXPECT_TRUE (events.contains ("pads_normalise"));
    EXPECT_EQ (infos.joinIntoString ("|"), "Normalised: Pad 3 now peaks at -1 dB.");

    // A loud sound comes down to the same peak; the reload from disk agrees within 24 bits.
    studio->edits().editPad (4, [&] (Pad& p) {
        // At 440 Hz and 48 kHz frame 900 falls on 8.25 turns, the very top of the sine. The stored
        // peak is therefore 1.0 to float precision, which the exact comparison after the undo
        // depends on.
        p.sample = storeSine (*studio, 440, 1.0f, 0.1);
        p.gain = 1;
    });
    ms += 2000; // a separate undo step from the edit before
    studio->processing().normalise (4);
    // This reads the file instead of the cache, so it checks what was really written. The end of
    // 1e9 lies far beyond the 0.1 s sample and takes in the whole file.
    const auto file = studio->samplesFolder().getChildFile (studio->kit().banks[0].pads[4].sample);
    EXPECT_NEAR (readRegion (file, 0, 1e9, 1e9).buffer.getMagnitude (0, 4800), 0.891f, 1e-4f);

    // If the undo went back past the normalise to before the edit, pad 4 would lose its tone as
    // well; the full-scale peak two lines down shows that it stopped in between.
    studio->padsUndo().undo();
    EXPECT_EQ (studio->kit().banks[0].pads[4].gain, 1.0) << "one undo step per normalise";
    EXPECT_EQ (studio->samples().cachedSample (studio->kit().banks[0].pads[4].sample)->buffer.getMagnitude (0, 4800), 1.0f);
}

TEST_F (StudioTest, ProcessingRefusesPadsWithoutSoundAndLeavesThemAlone)
{
    // Three ways of having nothing to process are set up here: pad 1 has a sample of zeros, pad 3
    // names a file that does not exist, and pad 5 plays an instrument instead of a sample. Pad 0
    // stays empty as a fourth.
    studio->edits().editPad (1, [&] (Pad& p) { p.sample = storeSine (*studio, 440, 0.0f, 0.1, "Silence"); });
    studio->edits().editPad (3, [] (Pad& p) { p.sample = "missing 00000000.wav"; });
    studio->edits().setInstrument (5, ombrex::inst::Engine::kick);
    // Taken after the setup edits, so any difference found later comes from one of the cases.
    const auto kept = banksOf (*studio);
    struct Case
    {
        std::function<void()> run;
        // The full error text expected; an empty string means the call must do nothing and say
        // nothing.
        juce::String message;
    };
    // Pad numbers run from 0 to 15, so 16 and -1 are out of range and are ignored without a
    // message. The same silence is expected when a sample pad is printed as an instrument, or when
    // an empty pad's arpeggio is printed. Pad 1 has a sound but neither steps nor a held chord,
    // hence the longer arpeggiator message.
    const std::vector<Case> cases {
        { [&] { studio->processing().normalise (0); }, "Load a sound on this pad first." },
        { [&] { studio->processing().normalise (3); }, "Load a sound on this pad first." },
        { [&] { studio->processing().normalise (1); }, "This pad's sound is silent." },
        { [&] { studio->processing().resampleThroughChain (0); }, "Load a sound on this pad first." },
        { [&] { studio->processing().resampleThroughChain (5); }, "Load a sound on this pad first." },
        { [&] { studio->processing().printArp (1); },
          "Play a chord into the arpeggiator first (16 levels or a MIDI keyboard), or give the pad some steps." },
        { [&] { studio->processing().matchKey (1); }, "Play a deck with a detected key first." },
        { [&] { studio->processing().normalise (16); }, "" },
        { [&] { studio->processing().printToSample (1); }, "" },
        { [&] { studio->processing().printArp (0); }, "" },
        { [&] { studio->processing().printArp (-1); }, "" },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // The lists are joined and compared whole, so a message left from the previous case, or a
        // second one from this case, would make the comparison fail.
        errors.clear();
        infos.clear();
        cases[i].run();
        EXPECT_EQ (errors.joinIntoString ("|"), cases[i].message) << "case " << i;
        EXPECT_TRUE (infos.isEmpty()) << "case " << i;
        EXPECT_TRUE (studio->kit().banks == kept) << "case " << i;
    }
}

//==============================================================================
TEST_F (StudioTest, MatchKeyTransposesToTheLeadDecksTonicTheNearestWay)
{
    // Deck A plays a track with a beat grid: it leads the sampler.
    auto& deck = harness.engine.deck (0);
    const auto track = test::writeSine (harness.file ("lead.wav"), 48000.0, 200.0, 30.0, 0.1f);
    deck.load (track, std::nullopt, ombrex::BeatGrid { 120.0, 0.0, {} });
    // Decoding has to finish before playback starts, and the 4800 frames run after `play()` let
    // the engine take the deck up. Without a leading deck every case below would end in an error.
    ASSERT_TRUE (harness.waitDecoded (deck));
    deck.play();
    harness.run (4800);
    ASSERT_EQ (studio->decks().leadDeck(), 0);

    studio->edits().editPad (0, [&] (Pad& p) {
        p.sample = storeSine (*studio, 440, 0.5f, 0.5);
        p.gain = 1;
        p.pitch = 7;
    });
    struct Case
    {
        const char* pad;
        const char* deck;
        // The absolute pitch the pad must end with, not an amount added to its old one.
        double pitch; ///< NAN: unchanged
    };
    // One step up the Camelot numbers is a fifth, or 7 semitones, and the result is folded into -6
    // to 5. From 8B to 3B is five steps down: -35 semitones, which is 1 after adding 36. From 8B
    // to 2B is six steps down: -42, which lies 6 away in both directions, and the tie goes to -6.
    const Case cases[] {
        { "8B", "1B", -1 },                             // C to B
        { "8B", "3B", 1 },                              // C to D flat
        { "8B", "2B", -6 },                             // a tritone goes down
        { "8B", "7B", -7 + 12 },                        // C to F: up five, not down seven
        { "8A", "8B", 3 },                              // A minor's tonic to C: tonics, not relative keys
        { "8B", "8B", 0 },        { "8B", "13B", NAN }, // not a Camelot key: nothing
        { "C major", "8B", NAN },
    };
    for (const auto& c : cases)
    {
        // The pitch starts at 7 in every case. This tells a pitch that was replaced (8B to 8B
        // gives 0) from one that was added to, and shows 7 where nothing may change.
        studio->edits().editPad (0, [&] (Pad& p) {
            p.sourceKey = c.pad;
            p.pitch = 7;
        });
        deckKeys[0] = c.deck;
        errors.clear();
        studio->processing().matchKey (0);
        // A key that is present but not in Camelot form is passed over silently; an empty pad key,
        // tested further down, gives an error instead.
        EXPECT_TRUE (errors.isEmpty()) << c.pad << " to " << c.deck;
        // NAN compares unequal even to itself, so it has to be swapped for the starting pitch
        // before the comparison.
        EXPECT_EQ (studio->kit().banks[0].pads[0].pitch, std::isnan (c.pitch) ? 7.0 : c.pitch) << c.pad << " to " << c.deck;
    }

    // What plays: 440 Hz moved up one semitone.
    studio->edits().editPad (0, [] (Pad& p) { p.sourceKey = "8B"; });
    deckKeys[0] = "3B";
    studio->processing().matchKey (0);
    // The render plays the pattern, so the pad needs a step to be heard at all.
    studio->edits().toggleStep (0, 0);
    const auto render = studio->renders().renderBank (studio->kit().banks[0], 1, 48000, false, -1);
    // The first 50 ms are skipped and the window ends at frame 21600. That is inside the tone even
    // if playing it a semitone higher shortens its 24000 frames to about 22650. The target is
    // 466.2 Hz, so an untransposed 440 Hz falls well outside the tolerance of 5.
    EXPECT_NEAR (crossingRate (render.buffer, 2400, 19200), 440 * std::pow (2.0, 1 / 12.0), 5.0);

    // The pad's key unknown; the deck's track without a key; no deck leading.
    studio->edits().editPad (0, [] (Pad& p) { p.sourceKey = {}; });
    errors.clear();
    studio->processing().matchKey (0);
    EXPECT_EQ (errors.joinIntoString ("|"), "This pad's key isn't known (only sounds from your library have one).");
    studio->edits().editPad (0, [] (Pad& p) { p.sourceKey = "8B"; });
    deckKeys[0] = {};
    errors.clear();
    studio->processing().matchKey (0);
    EXPECT_EQ (errors.joinIntoString ("|"), "Play a deck with a detected key first.");
    // The key is put back so that the paused deck is the only thing left that can cause the
    // message.
    deckKeys[0] = "3B";
    deck.pause();
    harness.run (4800);
    errors.clear();
    studio->processing().matchKey (0);
    EXPECT_EQ (errors.joinIntoString ("|"), "Play a deck with a detected key first.");
}

//==============================================================================
TEST_F (StudioTest, ResampleThroughChainPrintsWhatTheBusWouldPlay)
{
    // A plain mix: the bus and master add nothing but the chain and the equaliser.
    studio->kitEdits().editBus (1, [] (Bus& b) {
        b.name = "Grit";
        b.chain[0] = { EffectKind::drive, 0.8, 0.5, 1.0, true };
        b.chain[1] = { EffectKind::echo, 0.5, 0.5, 0.5, false };
        b.lowCut = 300;
    });
    const auto id = storeSine (*studio, 220, 0.5f, 0.25);
    // Gain, mode, choke and key are given distinct values so that each can be recognised on the
    // new pad.
    studio->edits().editPad (6, [&] (Pad& p) {
        p.sample = id;
        p.name = "Tone";
        p.bus = 1;
        p.gain = 0.7;
        p.mode = 1;
        p.choke = 2;
        p.sourceKey = "5A";
    });
    studio->selection().select (6);

    studio->processing().resampleThroughChain (6);
    // The call returns no pad number; the selection it moves is how the test finds the new pad.
    const int target = studio->selection().selectedPad();
    EXPECT_EQ (target, 7) << "the next empty pad, now selected";
    const auto& made = studio->kit().banks[0].pads[(size_t) target];
    EXPECT_EQ (made.name, "Tone (Grit)");
    EXPECT_EQ (made.bus, 0) << "the first bus without effects, so the drive is not applied twice";
    // The gain stays a setting of the pad and is not printed: the expected samples below are
    // computed without it. Printing it too would apply 0.7 twice.
    EXPECT_EQ (made.gain, 0.7);
    EXPECT_EQ (made.mode, 1);
    EXPECT_EQ (made.choke, 2);
    EXPECT_EQ (made.sourceKey, "5A");
    EXPECT_EQ (infos.joinIntoString ("|"), "Resampled: Pad 7 through Grit's chain is on pad 8.");
    EXPECT_TRUE (events.contains ("pads_lab"));

    // The drive and the equaliser, run here on their own, give the same samples; no tail
    // from a drive or a switched-off echo.
    const auto* printed = studio->samples().cachedSample (made.sample);
    ASSERT_NE (printed, nullptr);
    const auto source = crop (studio->samples().cachedSample (id)->buffer, 0, 1, false);
    ASSERT_EQ (printed->buffer.getNumSamples(), source.getNumSamples());
    // A copy is processed in place, in the order the print must follow: the chain first, then the
    // bus equaliser.
    juce::AudioBuffer<float> expected (source);
    ChainEffect drive;
    drive.prepare (48000);
    BusEq eq;
    eq.prepare (48000);
    for (int f = 0; f < expected.getNumSamples(); f += 512)
    {
        // Both processors carry their state from block to block, so they must be fed in order
        // without gaps. The 12000 frames make 23 blocks of 512 and a last one of 224.
        const int n = std::min (512, expected.getNumSamples() - f);
        drive.process (expected.getWritePointer (0, f), expected.getWritePointer (1, f), n, studio->kit().buses[1].chain[0],
                       { studio->kit().bpm, 0 });
        eq.process (expected.getWritePointer (0, f), expected.getWritePointer (1, f), n, studio->kit().buses[1], 0, 0, 0);
    }
    // The final 240 frames, 5 ms, are faded in the print but not in the expected buffer, so the
    // comparison stops before them.
    const int fadeStart = expected.getNumSamples() - 240;
    for (int i = 0; i < fadeStart; i += 37)
        ASSERT_NEAR (printed->buffer.getSample (0, i), expected.getSample (0, i), 1e-5f) << i;
    EXPECT_NEAR (printed->buffer.getSample (0, expected.getNumSamples() - 1), 0.0f, 1e-6f) << "faded out";
    EXPECT_LT (printed->buffer.getMagnitude (0, 0, 2400), expected.getMagnitude (0, 0, 2400) + 1e-5f);

    // A filter may ring: it gets 4 s of room, whose silence is trimmed off again.
    studio->kitEdits().editBus (1, [] (Bus& b) { b.chain[1] = { EffectKind::filter, 0.5, 0.5, 1.0, true }; });
    // The previous resample moved the selection to its new pad; going back to pad 6 means that the
    // selection read afterwards is again the result of this call.
    studio->selection().select (6);
    studio->processing().resampleThroughChain (6);
    const auto* filtered =
        studio->samples().cachedSample (studio->kit().banks[0].pads[(size_t) studio->selection().selectedPad()].sample);
    ASSERT_NE (filtered, nullptr);
    // The source has 12000 frames, so the print must have between 12000 and 16800. Untrimmed, the
    // 4 s of room would make it 204000.
    EXPECT_GE (filtered->buffer.getNumSamples(), source.getNumSamples());
    EXPECT_LT (filtered->buffer.getNumSamples(), source.getNumSamples() + 4800) << "the silent room is trimmed";

    // An echo that is on rings on past the source, within 4 s.
    studio->kitEdits().editBus (1, [] (Bus& b) { b.chain[1] = { EffectKind::echo, 0.5, 0.5, 0.5, true }; });
    studio->selection().select (6);
    studio->processing().resampleThroughChain (6);
    const auto* echoed =
        studio->samples().cachedSample (studio->kit().banks[0].pads[(size_t) studio->selection().selectedPad()].sample);
    ASSERT_NE (echoed, nullptr);
    const int n = source.getNumSamples();
    ASSERT_GT (echoed->buffer.getNumSamples(), n + 4800);
    EXPECT_LE (echoed->buffer.getNumSamples(), n + 4 * 48000);
    // Only the part after the source's last frame is measured, so the dry tone cannot satisfy this
    // check.
    EXPECT_GT (echoed->buffer.getMagnitude (0, n, echoed->buffer.getNumSamples() - n), 0.01f) << "the echo is in the print";

    // Every bus with an effect: the print stays on the source's bus.
    for (int b = 0; b < busCount; ++b)
        studio->kitEdits().editBus (b, [] (Bus& bus) { bus.chain[2] = { EffectKind::crush, 0.2, 0.5, 1.0, true }; });
    studio->selection().select (6);
    studio->processing().resampleThroughChain (6);
    EXPECT_EQ (studio->kit().banks[0].pads[(size_t) studio->selection().selectedPad()].bus, 1);
}

//==============================================================================
TEST_F (StudioTest, PrintToSampleRendersTheInstrumentNoteOntoThePad)
{
    using ombrex::inst::Engine;
    studio->edits().setInstrument (0, Engine::kick);
    studio->edits().editPad (0, [] (Pad& p) {
        // Zero here matches the zero in the first expected length below, which leaves 0.08 * 7 =
        // 0.56 s, about 26880 frames, plus 64.
        p.params[2] = 0;
        p.mode = 2;
    });
    studio->edits().toggleStep (0, 0);
    studio->edits().editLock (0, 0, [] (StepLock& l) { l.pitch = 5; });
    studio->edits().editKnobLock (0, 0, 1, 20 / 254.0);
    studio->edits().setInstrument (1, Engine::bass);
    studio->edits().toggleStep (1, 4);

    struct Case
    {
        int pad;
        int frames;
        int mode;
    };
    const Case cases[] {
        { 0, (int) std::ceil ((0 * 1.2 + 0.08) * 7 * 48000.0) + 64, 2 }, // a kick keeps its mode
        { 1, 51904, 1 },                                                 // a bass holds: gate
    };
    for (const auto& c : cases)
    {
        infos.clear();
        studio->processing().printToSample (c.pad);
        const auto& pad = studio->kit().banks[0].pads[(size_t) c.pad];
        EXPECT_FALSE (pad.instrument);
        EXPECT_EQ (pad.mode, c.mode);
        // The print gets a key of its own, which is what `matchKey` needs to transpose it later.
        EXPECT_EQ (pad.sourceKey, "8B");
        EXPECT_FALSE (pad.sync);
        const auto* audio = studio->samples().cachedSample (pad.sample);
        ASSERT_NE (audio, nullptr);
        EXPECT_EQ (audio->buffer.getNumSamples(), c.frames);
        // Just above the -1 dB level of 0.891, to allow for rounding. It is an upper bound only;
        // the next check rules out a silent print.
        EXPECT_LE (audio->buffer.getMagnitude (0, c.frames), 0.8911f);
        EXPECT_GT (audio->buffer.getMagnitude (0, c.frames), 0.01f);
        // The two channels must be identical, not merely close, since the instrument's note is
        // printed the same on both.
        for (int i = 0; i < c.frames; i += 101)
            ASSERT_EQ (audio->buffer.getSample (0, i), audio->buffer.getSample (1, i));
        EXPECT_EQ (infos.joinIntoString ("|"),
                   "Printed: Pad " + juce::String (c.pad + 1) + " now plays a sample of its instrument.");
        EXPECT_GT (pressPeak (c.pad), 0.01f) << "the pad plays its print";
    }
    EXPECT_TRUE (studio->kit().banks[0].knobs[0][0].isEmpty()) << "knob locks of the old instrument are gone";
    EXPECT_EQ (studio->kit().banks[0].locks[0][0].pitch, 5) << "step locks stay";

    studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit().banks[0].pads[1].instrument);
    studio->processing().printToSample (1);
    studio->processing().printToSample (1); // now a sample pad: nothing
    EXPECT_FALSE (studio->kit().banks[0].pads[1].instrument);
}

TEST_F (StudioTest, PrintArpWritesTheArpeggioIntoThePadsSteps)
{
    // The steps themselves supply the chord: step 0 has no pitch lock and counts as 0, step 8 is
    // locked to 7. An upward pattern in sixteenths then fills all 16 steps with 0, 7, 0, 7 and so
    // on.
    loadBurstOnPad (2, 0.05);
    studio->edits().toggleStep (2, 0);
    studio->edits().toggleStep (2, 8);
    studio->edits().editLock (2, 8, [] (StepLock& l) { l.pitch = 7; });
    studio->edits().editPad (2, [] (Pad& p) {
        p.arp.on = true;
        p.arp.rate = arp::Rate::sixteenth;
        p.arp.pattern = arp::Pattern::up;
        p.arp.gate = 50;
    });

    studio->processing().printArp (2);
    const auto& bank = studio->kit().banks[0];
    // Left on, the arpeggiator would arpeggiate the notes it has just written.
    EXPECT_FALSE (bank.pads[2].arp.on);
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_EQ (bank.steps[2][(size_t) s], 100) << s;
        EXPECT_EQ (bank.locks[2][(size_t) s].pitch, s % 2 == 0 ? 0 : 7) << s;
        EXPECT_EQ (bank.locks[2][(size_t) s].len, 12) << s;
    }
    EXPECT_EQ (infos.joinIntoString ("|"),
               "Printed: 16 notes are in pad 3's pattern; its arpeggiator is off now so they play as written.");

    // Sixteenth triplets: two notes share a step now and then and are counted, not lost silently.
    studio->padsUndo().undo();
    studio->edits().editPad (2, [] (Pad& p) { p.arp.rate = arp::Rate::sixteenthTriplet; });
    infos.clear();
    studio->processing().printArp (2);
    int hits = 0;
    for (int s = 0; s < 16; ++s)
        hits += studio->kit().banks[0].steps[2][(size_t) s] != 0;
    // A bar holds 24 sixteenth triplets but only 16 steps, so every step gets a note and 8 notes
    // find theirs taken.
    EXPECT_EQ (hits, 16);
    EXPECT_TRUE (infos[0].contains (" fell on a step that had one already")) << infos[0];
    EXPECT_TRUE (infos[0].startsWith ("Printed: 16 notes are in pad 3")) << infos[0];

    // A chord held into the selected pad's arpeggiator is printed instead of its steps' pitches.
    studio->padsUndo().undo();
    studio->edits().editPad (2, [] (Pad& p) { p.arp.rate = arp::Rate::sixteenth; });
    studio->selection().select (2);
    // Neither note is released, so both are still held when the arpeggio is printed. They replace
    // the 0 and 7 of the steps, giving 3 on even steps and 10 on odd ones.
    studio->playing().arpNoteOn (3);
    studio->playing().arpNoteOn (10);
    studio->processing().printArp (2);
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (studio->kit().banks[0].locks[2][(size_t) s].pitch, s % 2 == 0 ? 3 : 10) << s;
}

//==============================================================================
TEST_F (StudioTest, UnwritableSamplesLeaveThePadsAndSayOnce)
{
    loadBurstOnPad (0, 0.05);
    studio->edits().toggleStep (0, 0);
    studio->edits().setInstrument (1, ombrex::inst::Engine::snare);
    studio->selection().select (0);
    // A file where the samples folder should be: no sample can be written (also as root).
    const auto samples = studio->samplesFolder();
    const auto aside = samples.getSiblingFile ("Samples aside");
    ASSERT_TRUE (samples.moveFileTo (aside));
    ASSERT_TRUE (samples.replaceWithText ("not a folder"));
    // The reference copy is taken after the folder was blocked, right before the cases, and serves
    // all of them: none may leave a trace for the next to inherit.
    const auto kept = banksOf (*studio);
    const bool couldUndo = studio->padsUndo().canUndo();

    struct Case
    {
        std::function<void()> run;
        const char* message;
    };
    ombrex::synth::Patch patch;
    const std::vector<Case> cases {
        { [&] { studio->processing().normalise (0); }, "Couldn't save the normalised sound." },
        { [&] { studio->processing().resampleThroughChain (0); }, "Couldn't save the resampled sound." },
        { [&] { studio->processing().printToSample (1); }, "Couldn't save the printed sound." },
        { [&] { studio->processing().makeSynth (patch, "Bass"); }, "Couldn't save the synth sound." },
        { [&] { studio->processing().makeTexture ({}); }, "Couldn't save the texture." },
        { [&] { studio->renders().renderToPad (0, 1, "Loop"); }, "Couldn't save the rendered pattern." },
        { [&] { studio->processing().renderChords(); }, "Couldn't save the chord of bar 1." },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        errors.clear();
        infos.clear();
        events.clear();
        cases[i].run();
        EXPECT_EQ (errors.joinIntoString ("|"), cases[i].message) << "case " << i;
        EXPECT_TRUE (infos.isEmpty()) << "case " << i;
        EXPECT_TRUE (events.isEmpty()) << "case " << i << ": " << events.joinIntoString (",");
        EXPECT_TRUE (studio->kit().banks == kept) << "case " << i;
        EXPECT_EQ (studio->padsUndo().canUndo(), couldUndo) << "case " << i;
    }
    // The plain file has to go before the real folder can take its name back.
    samples.deleteFile();
    aside.moveFileTo (samples);
}
