// The mixer's hand-over to the engine: equaliser and trim mappings, key lock, effect
// switches, echo lengths and the headphone routing.
#include "DecksHarness.h"
#include "audio/Deck.h"
#include "audio/PreviewPlayer.h"

using test::DecksHarness;

TEST (DeckMixer, KnobsReachTheEngineInDecibelsAndLinearTrim)
{
    DecksHarness h;
    struct Case
    {
        double knob;
        float eqDb; ///< an equaliser knob at this value
        float trim; ///< the trim knob at this value, as a factor
        float filter;
    };
    // An equaliser knob gives 26 dB per unit below zero but 6 dB above, so -0.5 is -13 dB and 0.5
    // is 3 dB. Trim is 12 dB per unit both ways, turned into a factor: 0.5 is 6 dB, about 1.995.
    // The rows with -3.0 and 2.5 match those of -1 and 1 because the knob is clamped to that
    // range.
    const Case cases[] = {
        { -1.0, -26.0f, 0.25118864f, -1.0f }, { -0.5, -13.0f, 0.5011872f, -0.5f }, { 0.0, 0.0f, 1.0f, 0.0f },
        { 0.5, 3.0f, 1.9952623f, 0.5f },      { 1.0, 6.0f, 3.9810717f, 1.0f },     { -3.0, -26.0f, 0.25118864f, -1.0f },
        { 2.5, 6.0f, 3.9810717f, 1.0f },
    };
    // The controls are read straight after each mixer call; no audio callback has to run for a
    // value to arrive.
    auto& c = h.deck (1).controls();
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.knob);
        auto& mixer = h.decks->mixer();
        for (auto band : { live::Mixer::Band::low, live::Mixer::Band::mid, live::Mixer::Band::high })
            mixer.setEq (1, band, k.knob);
        mixer.setGain (1, k.knob);
        mixer.setFilter (1, k.knob);
        // The fader gets the same knob values but its range is 0 to 1, so the negative rows end at
        // 0 and 2.5 ends at 1.
        mixer.setVolume (1, k.knob);
        EXPECT_FLOAT_EQ (c.eqLowDb.load(), k.eqDb);
        EXPECT_FLOAT_EQ (c.eqMidDb.load(), k.eqDb);
        EXPECT_FLOAT_EQ (c.eqHighDb.load(), k.eqDb);
        EXPECT_FLOAT_EQ (c.trim.load(), k.trim);
        EXPECT_FLOAT_EQ (c.filter.load(), k.filter);
        EXPECT_FLOAT_EQ (c.fader.load(), (float) std::clamp (k.knob, 0.0, 1.0));
    }
    // Deck A is untouched by deck B's knobs.
    EXPECT_FLOAT_EQ (h.deck (0).controls().eqLowDb.load(), 0.0f);
    // Nothing here has set deck A's fader, so 0.85 is its starting level.
    EXPECT_FLOAT_EQ (h.deck (0).controls().fader.load(), 0.85f);

    h.decks->tempo().setKeyLock (1, false);
    // Key lock can be read through the deck and in its controls, and both have to follow the
    // switch.
    EXPECT_FALSE (h.deck (1).keyLock());
    EXPECT_FALSE (c.keyLock.load());
}

TEST (DeckMixer, EffectSwitchesAmountsAndEchoLengths)
{
    DecksHarness h;
    auto& c = h.deck (0).controls();
    const auto& s = h.deckState (0);
    const auto& mix = h.mixerState (0);
    // The second argument picks the effect: 0 is echo, 1 reverb, 2 crush. Amounts are clamped to 0
    // to 1, so 1.7 becomes 1 and -0.2 becomes 0, and they are stored even while the effects are
    // off.
    h.decks->mixer().setEffectAmount (0, 0, 0.3);
    h.decks->mixer().setEffectAmount (0, 1, 1.7);
    h.decks->mixer().setEffectAmount (0, 2, -0.2);
    h.decks->mixer().toggleEffect (0, Deck::Effect::reverb);
    EXPECT_TRUE (c.reverbOn.load());
    EXPECT_FALSE (c.echoOn.load());
    EXPECT_FLOAT_EQ (c.echoAmount.load(), 0.3f);
    EXPECT_FLOAT_EQ (c.reverbAmount.load(), 1.0f);
    EXPECT_FLOAT_EQ (c.crushAmount.load(), 0.0f);
    h.decks->mixer().toggleEffect (0, Deck::Effect::reverb);
    EXPECT_FALSE (c.reverbOn.load());
    // 7 is none of the effects used here, and the call must not add an event to the two counted
    // below.
    h.decks->mixer().toggleEffect (0, (Deck::Effect) 7);
    h.decks->mixer().toggleEffect (0, Deck::Effect::crush);
    EXPECT_TRUE (c.crushOn.load());
    // Only turning an effect on is reported, with its name.
    const auto events = h.eventsNamed ("deck_effect");
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0]["effect"].toString(), "reverb");
    EXPECT_EQ (events[1]["effect"].toString(), "crush");

    struct Step
    {
        double from;
        int step;
        double to;
        const char* status;
    };
    // Steps go along 1/4, 1/2, 3/4, 1 and 2 beats and stop at both ends. 1.5 is not in that row
    // and steps as 0.75 would: down to 0.5, up to 1.
    const Step steps[] = {
        { 0.25, -1, 0.25, "Echo 1/4 beat" }, { 0.5, -1, 0.25, "Echo 1/4 beat" }, { 0.75, 1, 1.0, "Echo 1 beat" },
        { 1.0, 1, 2.0, "Echo 2 beats" },     { 2.0, 1, 2.0, "Echo 2 beats" },    { 1.5, -1, 0.5, "Echo 1/2 beat" },
        { 1.5, 1, 1.0, "Echo 1 beat" },      { 0.5, 1, 0.75, "Echo 3/4 beat" },
    };
    for (const auto& st : steps)
    {
        // Setting the length first keeps each row independent of the one before.
        h.decks->mixer().setEchoBeats (0, st.from);
        h.decks->mixer().stepEchoBeats (0, st.step);
        EXPECT_DOUBLE_EQ (mix.echoBeats, st.to) << st.from << " " << st.step;
        EXPECT_FLOAT_EQ (c.echoBeats.load(), (float) st.to);
        // The status names the length even when a step at the end of the row changed nothing.
        EXPECT_EQ (s.status, st.status);
    }
}

TEST (DeckMixer, HeadphoneCueNeedsAHeadphoneOutputAndCarriesTheCuedDeck)
{
    DecksHarness h;
    test::ClickTrack loud;
    // The checks below look at a single sample, so the track has to be loud at that very sample.
    loud.bed = 0.5f;
    h.decks->loader().load (h.addTrack ("a", loud), 0, false);
    ASSERT_TRUE (h.waitDecoded (0));
    h.decks->transport().togglePlay (0);

    // No headphone pair: cueing says where to choose one and changes nothing.
    h.decks->headphones().toggleCue (0);
    EXPECT_EQ (h.deckState (0).status,
               juce::String (juce::CharPointer_UTF8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio")));
    EXPECT_FALSE (h.decks->headphones().cueOn (0));

    // The channel is the first of a pair, counted from 0: 2 puts the cue beside the main output,
    // which starts at 0.
    h.decks->headphones().setCueChannel (2);
    // The default passed here differs from the expected value, so a setting that was never written
    // fails the check. The reads further down do the same.
    EXPECT_EQ (h.state->settings()->getIntValue ("decks.cueChannel", -1), 2);
    h.decks->headphones().setCueVolume (1.0);
    h.decks->headphones().toggleCue (0);
    EXPECT_TRUE (h.decks->headphones().cueOn (0));
    EXPECT_TRUE (h.engine().cue().decks[0].load());
    h.run (4800);
    EXPECT_GT (std::abs (h.outputs[2][4000]), 0.1f);

    // A channel without a pair on the device stops the cue: both flags go, the phones are quiet.
    h.decks->headphones().setCueChannel (3);
    EXPECT_FALSE (h.decks->headphones().cueOn (0));
    EXPECT_FALSE (h.engine().cue().decks[0].load());
    h.decks->headphones().setCueChannel (-1);
    EXPECT_EQ (h.state->settings()->getIntValue ("decks.cueChannel", 0), -1);
    // Cleared so that sound left from the earlier run cannot pass for a cue that still plays. The
    // main output is checked too: the deck goes on playing, so the quiet phones come from the
    // routing.
    h.clearOutputs();
    h.run (4800);
    EXPECT_EQ (h.outputs[2][4000], 0.0f);
    EXPECT_GT (std::abs (h.outputs[0][4000]), 0.1f);

    // The headphone mix and level are stored clamped and reach the engine.
    h.decks->headphones().setCueMix (1.4);
    h.decks->headphones().setCueVolume (-0.3);
    EXPECT_FLOAT_EQ (h.engine().cue().mix.load(), 1.0f);
    EXPECT_FLOAT_EQ (h.engine().cue().volume.load(), 0.0f);
    EXPECT_DOUBLE_EQ (h.state->settings()->getDoubleValue ("decks.cueMix", 0.0), 1.0);
}

TEST (DeckMixer, PreviewsGoToTheHeadphonesOnlyWhileAHeadphonePairRuns)
{
    DecksHarness h;
    const auto file = h.media.getChildFile ("preview.wav");
    test::DecksHarness::writeClickTrack (file, {});
    h.decks->headphones().setCueChannel (2);
    h.decks->headphones().setCueVolume (1.0);
    h.state->preview().play ("p", file, 0.0);

    // Waits (bounded) until the preview's read-ahead delivers sound on one of two pairs.
    auto heardOn = [&h] (int channel) {
        // Up to 400 rounds of 512 frames, about 4.3 s of audio at 48 kHz; silence through all of
        // them returns false.
        for (int i = 0; i < 400; ++i)
        {
            // Without this, a sample from an earlier round or route could be found again.
            h.clearOutputs();
            h.run (512);
            // The first pair with sound decides, and the main pair is looked at first. So heardOn
            // (2) holds only while the main pair is silent; a preview on both pairs would fail it.
            for (int pair = 0; pair < 4; pair += 2)
                if (std::abs (h.outputs[(size_t) pair][300]) > 0.05f)
                    return pair == channel;
            test::pumpMessages (5);
        }
        return false;
    };
    EXPECT_TRUE (heardOn (2));
    // The preview is already running, so the change must show at once: sound still on the old pair
    // makes heardOn return false.
    h.decks->headphones().setPreviewInHeadphones (false);
    EXPECT_TRUE (heardOn (0));
    h.decks->headphones().setPreviewInHeadphones (true);
    EXPECT_TRUE (heardOn (2));
    // The headphone setting is still on, but with no pair to go to the preview falls back to the
    // main output.
    h.decks->headphones().setCueChannel (-1);
    EXPECT_TRUE (heardOn (0));
    h.state->preview().stop();
}
