// The microphones' user side: settings keys with their defaults and clamps, switching
// on and off through the device manager, input routing, talkover, delayed calls that
// must not outlive the controller, and the sampler's first "Record input" switching
// MIC 1 on and recording.
#include "DecksHarness.h"
#include "sampler/Kit.h"
#include "studio/SampleStore.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioSampling.h"

using test::DecksHarness;

namespace
{
/// Pumps the message loop (bounded) until the condition holds.
template <typename Condition>
bool pumpUntil (Condition condition, int milliseconds = 30000)
{
    // Time is counted in pumps of 5 ms, not measured: the default 30000 allows up to 6000 rounds.
    // A condition that already holds returns before the first pump, so nothing else is delivered
    // in that case.
    for (int waited = 0; waited < milliseconds; waited += 5)
    {
        if (condition())
            return true;
        test::pumpMessages (5);
    }
    // One more look after the last pump, so that a condition that became true during it is not
    // reported as a timeout.
    return condition();
}

// Gives an empty set when no device is open, so isZero() holds both for a closed device and for an
// open one without active inputs. Tests that must tell the two apart ask the device manager for
// the device itself.
juce::BigInteger activeInputs (DecksHarness& h)
{
    auto* device = h.engine().deviceManager().getCurrentAudioDevice();
    return device != nullptr ? device->getActiveInputChannels() : juce::BigInteger();
}

// Puts raw values into the settings store and so goes round the microphones' setters and their
// clamps. A LiveDecks meant to see the values has to be built after this call.
void writeSettings (DecksHarness& h, const std::vector<std::pair<const char*, juce::var>>& values)
{
    for (auto& [key, value] : values)
        h.state->settings()->setValue (key, value);
}
}

TEST (Microphones, FreshSettingsGiveTheDefaultsAndAreWrittenWholeOnTheFirstChange)
{
    DecksHarness h;
    const auto& m1 = h.decks->microphones().mic (0);
    const auto& m2 = h.decks->microphones().mic (1);
    EXPECT_EQ (m1.left, 0);
    EXPECT_EQ (m2.left, 1);
    // -1 as the right input adds no channel: MIC 2 with left 1 and right -1 later opens device
    // input 1 and nothing else.
    EXPECT_EQ (m1.right, -1);
    EXPECT_EQ (m2.right, -1);
    for (auto* m : { &m1, &m2 })
    {
        EXPECT_FALSE (m->on);
        EXPECT_DOUBLE_EQ (m->level, 0.8);
        EXPECT_FALSE (m->speakers);
        EXPECT_TRUE (m->show);
        EXPECT_FALSE (m->phones);
        EXPECT_TRUE (m->params.lowCut);
        EXPECT_TRUE (m->params.gate);
        EXPECT_FLOAT_EQ (m->params.gateThresholdDb, -50.0f);
        EXPECT_TRUE (m->params.compressor);
    }
    EXPECT_TRUE (h.decks->microphones().talkover());
    EXPECT_DOUBLE_EQ (h.decks->microphones().talkoverDepth(), 12.0);
    EXPECT_TRUE (h.engine().talkover().automatic.load());
    EXPECT_FLOAT_EQ (h.engine().talkover().depthDb.load(), 12.0f);
    // The engine holds its own copy of the routing, level and talkover, so the defaults are
    // checked on both sides: a controller that only filled its own state would pass the checks
    // above.
    EXPECT_EQ (h.engine().mic (1).inputLeft(), 1);
    EXPECT_TRUE (h.engine().mic (0).toShow());
    EXPECT_FALSE (h.engine().mic (0).isOn());

    // Nothing is written at start; the first change writes every key.
    auto* s = h.state->settings();
    // These two checks must come before setLevel: that single call writes the keys of both
    // microphones and the shared ones, after which their absence could no longer be seen.
    EXPECT_FALSE (s->containsKey ("mic1.level"));
    EXPECT_FALSE (s->containsKey ("mic.talkover"));
    h.decks->microphones().setLevel (0, 0.5);
    for (auto* key : { "mic.device", "mic.talkover", "mic.talkoverDepth", "mic.showMic2", "mic.loopOffsetMs", "mic1.level",
                       "mic2.left", "mic2.right", "mic1.speakers", "mic1.show", "mic1.phones", "mic2.gain", "mic1.highPass",
                       "mic1.low", "mic1.mid", "mic1.high", "mic2.gate", "mic2.gateThreshold", "mic2.compressor" })
        EXPECT_TRUE (s->containsKey (key)) << key;
    // The fallback -5 is no value the test expects, so a missing key cannot pass for the stored 1.
    EXPECT_EQ (s->getIntValue ("mic2.left", -5), 1);
}

TEST (Microphones, StoredValuesOutOfRangeAreClampedAndWrittenBack)
{
    DecksHarness h (48000.0, 4, 2, false);
    writeSettings (h,
                   { { "mic1.level", 1.7 },
                     { "mic.talkoverDepth", 2.0 },
                     { "mic.loopOffsetMs", -80.0 },
                     { "mic2.gain", 40.0 },
                     { "mic1.gateThreshold", -90.0 },
                     { "mic1.left", 999 },
                     { "mic2.right", -7 },
                     { "mic1.low", 5.0 },
                     { "mic2.level", "nonsense" } });
    // The controller is built here, after the settings were written, because it reads and corrects
    // them while it is constructed: the checks below follow without any pumping.
    LiveDecks decks (*h.state, h.time.clock());
    // An ordinary range is clamped to its nearest end: level 1.7 becomes 1.0, depth 2 becomes 3,
    // offset -80 becomes -50, gain 40 becomes 24 and gate threshold -90 becomes -70.
    EXPECT_DOUBLE_EQ (decks.microphones().mic (0).level, 1.0);
    EXPECT_DOUBLE_EQ (h.state->settings()->getDoubleValue ("mic1.level", 0.0), 1.0);
    EXPECT_DOUBLE_EQ (decks.microphones().talkoverDepth(), 3.0);
    EXPECT_DOUBLE_EQ (decks.microphones().loopOffsetMs(), -50.0);
    EXPECT_FLOAT_EQ (decks.microphones().mic (1).params.gainDb, 24.0f);
    EXPECT_FLOAT_EQ (decks.microphones().mic (0).params.gateThresholdDb, -70.0f);
    // An impossible input is not moved to the nearest channel: 999 falls back to MIC 1's default
    // 0, and a right input of -7 becomes -1.
    EXPECT_EQ (decks.microphones().mic (0).left, 0);
    EXPECT_EQ (decks.microphones().mic (1).right, -1);
    EXPECT_FLOAT_EQ (decks.microphones().mic (0).params.eqLow, 1.0f);
    // Text that is no number reads as 0, which lies inside the level's range. The result is
    // therefore 0.0 and not the default 0.8.
    EXPECT_DOUBLE_EQ (decks.microphones().mic (1).level, 0.0);
    // The corrected value replaces the stored one in the settings, so 999 is gone from there too.
    EXPECT_EQ (h.state->settings()->getIntValue ("mic1.left", -5), 0);
    EXPECT_FLOAT_EQ (h.engine().talkover().depthDb.load(), 3.0f);
    EXPECT_FLOAT_EQ (h.engine().mic (0).level(), 1.0f);
}

TEST (Microphones, SwitchingOnOpensExactlyTheInputsTheMicrophonesUse)
{
    DecksHarness h (48000.0, 2, 4);
    EXPECT_TRUE (activeInputs (h).isZero()); // never opened at start
    // Inputs 0 and 2 leave a gap at 1, so the comparison below fails if the device opens a run of
    // channels from 0 to 2 instead of just those two.
    h.decks->microphones().setInput (0, 0, 2);
    h.decks->microphones().setRoute (0, live::Microphones::Route::speakers, true);

    h.decks->microphones().setMicOn (0, true);
    // Switching on is completed through the message loop, so the state is only looked at after
    // pumping; a check straight after setMicOn would come too early.
    ASSERT_TRUE (pumpUntil ([&] { return h.decks->microphones().mic (0).on; }));
    EXPECT_TRUE (h.engine().mic (0).isOn());
    auto expected = juce::BigInteger();
    expected.setBit (0);
    expected.setBit (2);
    EXPECT_EQ (activeInputs (h), expected);
    const auto on = h.eventsNamed ("mic_on");
    ASSERT_EQ (on.size(), 1u);
    // Events count microphones from 1 while the calls count from 0: microphone 0 is reported as 1.
    EXPECT_EQ ((int) on[0]["mic"], 1);
    EXPECT_EQ ((int) on[0]["speakers"], 1);
    EXPECT_EQ ((int) on[0]["talkover"], 1);

    h.decks->microphones().setMicOn (1, true);
    ASSERT_TRUE (pumpUntil ([&] { return h.decks->microphones().mic (1).on; }));
    // MIC 2 brings its default input 1, so the open set grows from {0, 2} to {0, 1, 2}.
    expected.setBit (1);
    EXPECT_EQ (activeInputs (h), expected);

    // MIC 2 off while MIC 1 stays on: the inputs stay as they are.
    h.decks->microphones().setMicOn (1, false);
    EXPECT_FALSE (h.engine().mic (1).isOn());
    // Longer than the 200 ms after which inputs are closed, so a close wrongly scheduled by MIC 2
    // going off would have happened by the next check.
    test::pumpMessages (300);
    EXPECT_EQ (activeInputs (h), expected);
    EXPECT_TRUE (h.engine().mic (0).isOn());

    // Both off: the inputs close 200 ms later, unless one is switched on meanwhile.
    h.decks->microphones().setMicOn (0, false);
    // No pumping between the two calls: MIC 2 comes on while the close scheduled by MIC 1 is still
    // pending. The 300 ms that follow take the test past the moment at which that close falls due.
    h.decks->microphones().setMicOn (1, true);
    test::pumpMessages (300);
    EXPECT_TRUE (h.decks->microphones().mic (1).on);
    EXPECT_FALSE (activeInputs (h).isZero());
    h.decks->microphones().setMicOn (1, false);
    // Looked at before the loop runs again: switching off silences the microphone at once, but the
    // inputs stay open until the delayed close arrives.
    EXPECT_FALSE (activeInputs (h).isZero());
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs (h).isZero(); }));
    // One event for each switch-off above: MIC 2, then MIC 1, then MIC 2 again. The delayed close
    // of the inputs adds none.
    EXPECT_EQ (h.eventsNamed ("mic_off").size(), 3u);
}

TEST (Microphones, ADeviceWithoutInputsLeavesTheMicrophoneOffAndSaysWhere)
{
    DecksHarness h (48000.0, 2, 0);
    h.decks->microphones().setMicOn (0, true);
    // The refusal, like a successful switch, arrives through the message loop, and the text in
    // deck 0's status is the sign that it has come.
    ASSERT_TRUE (pumpUntil ([&] { return h.deckState (0).status.isNotEmpty(); }));
    EXPECT_EQ (h.deckState (0).status, "No microphone input: choose one in Settings > General > Microphone");
    EXPECT_FALSE (h.decks->microphones().mic (0).on);
    EXPECT_FALSE (h.engine().mic (0).isOn());
    EXPECT_TRUE (h.eventsNamed ("mic_on").empty());
    EXPECT_NE (h.engine().deviceManager().getCurrentAudioDevice(), nullptr); // the speakers play on

    // A caller waiting for the microphone hears the same.
    std::vector<MicAnswer> answers;
    // switchOn takes a callback where setMicOn shows a status. The vector is captured by reference
    // and has to live until the answer has been pumped through.
    h.decks->microphones().switchOn (0, [&answers] (MicAnswer a) { answers.push_back (a); });
    ASSERT_TRUE (pumpUntil ([&] { return ! answers.empty(); }));
    EXPECT_EQ (answers, std::vector<MicAnswer> { MicAnswer::noInput });
    EXPECT_FALSE (h.engine().mic (0).isOn());
}

TEST (Microphones, TheMicrophoneIsHeardFromItsOwnInputWhereItIsRouted)
{
    struct Case
    {
        int left;
        bool speakers;
        bool heard;
    };
    // The microphone is heard only when both conditions hold: it listens to input 1, where the
    // tone is, and it is routed to the speakers. The second and third cases each break one of
    // them.
    for (const auto& c : { Case { 1, true, true }, Case { 0, true, false }, Case { 1, false, false } })
    {
        SCOPED_TRACE (juce::String (c.left) + (c.speakers ? " speakers" : " show only"));
        DecksHarness h (48000.0, 2, 2);
        auto& mics = h.decks->microphones();
        // setInput takes both sides at once, so the present right input is handed back unchanged
        // and only the left one varies between the cases.
        mics.setInput (0, c.left, mics.mic (0).right);
        mics.setRoute (0, live::Microphones::Route::speakers, c.speakers);
        auto params = mics.mic (0).params;
        // The gate is on by default and depends on the signal's level. With it off, what is
        // measured depends on input and routing rather than on the gate opening.
        params.gate = false;
        mics.setParams (0, params);
        h.decks->microphones().setMicOn (0, true);
        ASSERT_TRUE (pumpUntil ([&] { return h.decks->microphones().mic (0).on; }));
        // A tone on device input 1 only.
        h.inputSignal = [] (int channel, juce::int64 frame) {
            // 0.05 radians per frame is about 382 Hz at 48 kHz. A sine with a peak of 0.3 has an
            // RMS of about 0.21, far above the 0.01 that separates heard from silent below.
            return channel == 1 ? 0.3f * (float) std::sin ((double) frame * 0.05) : 0.0f;
        };
        h.run (48000);
        // Only the second half of the second is measured, which keeps the start, where levels may
        // still be settling, out of the result.
        const double level = h.rmsOf (0, 24000, 24000);
        EXPECT_EQ (level > 0.01, c.heard) << level;
    }
}

TEST (Microphones, MinutesOfUseAndTalkoverReachTheEngine)
{
    DecksHarness h (48000.0, 2, 2);
    h.decks->microphones().setMicOn (0, true);
    ASSERT_TRUE (pumpUntil ([&] { return h.decks->microphones().mic (0).on; }));
    // The harness's clock is moved by hand, so no real minute passes. 59 s count as 0 minutes and
    // the later 61 s as 1: whole minutes, rounded down.
    h.time.milliseconds += 59000;
    h.decks->microphones().setMicOn (0, false);
    h.decks->microphones().setMicOn (0, true);
    ASSERT_TRUE (pumpUntil ([&] { return h.decks->microphones().mic (0).on; }));
    h.time.milliseconds += 61000;
    h.decks->microphones().setMicOn (0, false);
    const auto off = h.eventsNamed ("mic_off");
    ASSERT_EQ (off.size(), 2u);
    EXPECT_EQ ((int) off[0]["minutes"], 0);
    EXPECT_EQ ((int) off[1]["minutes"], 1);

    h.decks->microphones().setTalkover (false);
    h.decks->microphones().setTalkoverDepth (20.0);
    EXPECT_FALSE (h.engine().talkover().automatic.load());
    EXPECT_FLOAT_EQ (h.engine().talkover().depthDb.load(), 20.0f);
    // The fallback is true, so this passes only if false was really stored and not if the key is
    // missing.
    EXPECT_FALSE (h.state->settings()->getBoolValue ("mic.talkover", true));
}

TEST (Microphones, CallsDueAfterTheControllerIsGoneDoNothing)
{
    DecksHarness h (48000.0, 2, 2);
    // The permission's answer arrives through the message loop: the controller goes first.
    h.decks->microphones().setMicOn (0, true);
    // Nothing is pumped between switching on and this reset, so the answer is still queued when
    // its controller goes. The pumping that follows delivers it with nobody left to act on it.
    h.decks.reset();
    test::pumpMessages (50);
    EXPECT_FALSE (h.engine().mic (0).isOn());
    EXPECT_TRUE (activeInputs (h).isZero());

    // The delayed close of the inputs, 200 ms after the last microphone went off.
    h.decks = std::make_unique<LiveDecks> (*h.state, h.time.clock());
    h.decks->microphones().setMicOn (0, true);
    ASSERT_TRUE (pumpUntil ([&] { return h.decks->microphones().mic (0).on; }));
    h.decks->microphones().setMicOn (0, false);
    h.decks.reset();
    // Twice the 200 ms delay, so the close scheduled by the destroyed controller falls due within
    // this wait. The inputs must be closed all the same.
    test::pumpMessages (400);
    EXPECT_TRUE (activeInputs (h).isZero());
}

TEST (Microphones, AtTheQuitTheDeviceClosesAndNothingReopensIt)
{
    // A microphone on at the quit: the device closes at once, and neither the controller
    // going (which closes the inputs) nor a microphone switched off (whose inputs close
    // 200 ms later) nor the change the close announces opens a device again.
    for (const bool offFirst : { false, true })
    {
        SCOPED_TRACE (offFirst ? "the microphone switched off just before" : "the microphone on");
        DecksHarness h (48000.0, 2, 2);
        h.decks->microphones().setMicOn (0, true);
        ASSERT_TRUE (pumpUntil ([&] { return h.decks->microphones().mic (0).on; }));
        ASSERT_FALSE (activeInputs (h).isZero());
        if (offFirst)
            h.decks->microphones().setMicOn (0, false);
        h.engine().closeDeviceForQuit();
        EXPECT_EQ (h.engine().deviceManager().getCurrentAudioDevice(), nullptr);
        // The order matters: the device is closed first and the controller goes afterwards, so its
        // clean-up works on an engine that has no device. The 400 ms below then cover the delayed
        // close as well.
        h.decks.reset();
        test::pumpMessages (400);
        EXPECT_EQ (h.engine().deviceManager().getCurrentAudioDevice(), nullptr);
    }
}

TEST (Microphones, TheDemoSwitchesTheFirstMicrophoneOnWithoutADevice)
{
    struct Case
    {
        const char* off;
        const char* route;
        bool on;
        bool speakers, show, phones;
    };
    // The second case shows that a route list replaces the defaults instead of adding to them:
    // "speakers+phones" also turns off show, which is on in fresh settings. An off value of "0"
    // leaves the microphone on, "1" keeps it off.
    for (const auto& c : { Case { "", "", true, false, true, false }, Case { "0", "speakers+phones", true, true, false, true },
                           Case { "1", "", false, false, true, false } })
    {
        DecksHarness h (48000.0, 2, 0, false);
        test::ScopedEnv demo ("OMBREX_DEMO_MIC", "demo.wav");
        test::ScopedEnv off ("OMBREX_DEMO_MIC_OFF", c.off);
        test::ScopedEnv route ("OMBREX_DEMO_MIC_ROUTE", c.route);
        // Built after the environment variables are set, since the demo takes effect during
        // construction: the microphone's state is checked with no pumping.
        LiveDecks decks (*h.state, h.time.clock());
        EXPECT_EQ (decks.microphones().mic (0).on, c.on) << c.off;
        EXPECT_EQ (h.engine().mic (0).isOn(), c.on);
        EXPECT_EQ (decks.microphones().mic (0).speakers, c.speakers);
        EXPECT_EQ (decks.microphones().mic (0).show, c.show);
        EXPECT_EQ (decks.microphones().mic (0).phones, c.phones);
        // The device was made with no inputs, and the demo neither opens any nor reports a mic_on
        // event, which only a real switch does.
        EXPECT_TRUE (activeInputs (h).isZero());
        EXPECT_TRUE (h.eventsNamed ("mic_on").empty());
    }
}

TEST (Microphones, SwitchOnAnswersEveryWaitingCallerOnceAndAsksOnce)
{
    DecksHarness h (48000.0, 2, 2);
    auto& mics = h.decks->microphones();
    std::vector<MicAnswer> answers;
    auto record = [&answers] (MicAnswer a) { answers.push_back (a); };
    mics.switchOn (0, record);
    mics.switchOn (0, record);
    // Both requests are waiting here. If one were answered inside its own call, a caller could be
    // called back before switchOn had returned to it.
    EXPECT_TRUE (answers.empty()) << "the answer comes through the message loop";
    ASSERT_TRUE (pumpUntil ([&] { return answers.size() == 2; }));
    EXPECT_EQ (answers, (std::vector<MicAnswer> { MicAnswer::on, MicAnswer::on }));
    EXPECT_TRUE (h.engine().mic (0).isOn());
    EXPECT_EQ (h.eventsNamed ("mic_on").size(), 1u) << "switched on once";
    mics.switchOn (0, record);
    // With the microphone already on there is nothing to wait for: the third answer arrives during
    // the call, with no pumping in between.
    EXPECT_EQ (answers.size(), 3u) << "on already: answered at once";

    // The controller gone before the answer: nobody is called.
    h.decks->microphones().setMicOn (0, false);
    answers.clear();
    // The microphone has just been switched off, so this request has to wait again, and the reset
    // comes before its answer can be delivered.
    h.decks->microphones().switchOn (0, record);
    h.decks.reset();
    test::pumpMessages (50);
    EXPECT_TRUE (answers.empty());
}

TEST (Microphones, TheSamplersFirstRecordInputSwitchesMic1OnAndRecordsIt)
{
    DecksHarness h (48000.0, 2, 2);
    auto& studio = h.state->sampler();
    studio.finishBackgroundWork();
    // A tone on device input 0, MIC 1's by default.
    h.inputSignal = [] (int channel, juce::int64 frame) {
        return channel == 0 ? 0.3f * (float) std::sin ((double) frame * 0.05) : 0.0f;
    };
    EXPECT_FALSE (h.engine().mic (0).isOn());

    studio.sampling().recordInput (0, 1);
    // A pending capture appears only after the microphone has answered through the message loop,
    // so the state of MIC 1 is checked after this wait.
    ASSERT_TRUE (pumpUntil ([&] { return studio.sampling().pendingCapture().has_value(); }));
    EXPECT_TRUE (h.decks->microphones().mic (0).on);
    EXPECT_TRUE (h.engine().mic (0).isOn());
    EXPECT_FALSE (activeInputs (h).isZero());
    EXPECT_TRUE (h.errorsSoFar().isEmpty()) << h.errorsSoFar().joinIntoString ("|");

    // One bar at the kit's tempo from 512 samples ahead, then the tick lands it on pad 1.
    const double bpm = studio.kit().bpm;
    // Four beats last 4 * 60 / bpm seconds: at 120 bpm that is 2 s or 96000 frames. The extra
    // 48000 frames cover the 512 samples of lead and leave room to spare.
    h.run ((int) (48000.0 * 4 * 60 / bpm) + 48000);
    // The tick is called directly instead of waiting for the timer, so the finished capture is on
    // its pad when the next line reads it.
    studio.timerCallback();
    const auto& pad = studio.kit().banks[0].pads[0];
    EXPECT_EQ (pad.name, "Input 1 bar");
    const auto* audio = studio.samples().cachedSample (pad.sample);
    ASSERT_NE (audio, nullptr);
    // The tone's peak is 0.3, so 0.05 leaves room for the microphone's level and processing and
    // still fails on a silent recording.
    EXPECT_GT (audio->buffer.getMagnitude (0, audio->buffer.getNumSamples()), 0.05f) << "the tone was recorded";
}

TEST (Microphones, TheSamplersPressOnADeviceWithoutInputsSaysWhyAndArmsNothing)
{
    DecksHarness h (48000.0, 2, 0);
    auto& studio = h.state->sampler();
    studio.sampling().recordInput (0, 1);
    // The press itself returns before the outcome is known; the error arrives once the
    // microphone's refusal has come through the loop.
    ASSERT_TRUE (pumpUntil ([&] { return ! h.errorsSoFar().isEmpty(); }));
    EXPECT_EQ (h.errorsSoFar(),
               juce::StringArray { "No microphone input: choose one in Settings > General > Microphone, then try again." });
    // Checked after the error, when the request is settled: a capture left armed here would start
    // with no input to record from.
    EXPECT_FALSE (studio.sampling().pendingCapture().has_value());
    EXPECT_FALSE (h.engine().mic (0).isOn());
}
