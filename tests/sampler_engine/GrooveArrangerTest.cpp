// The groove arranger: samples from bars and beats, the stretch cache, lane gains, and
// an arranged groove played by the engine.
#include "sampler_engine/GrooveArranger.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
// At this rate and the tests' usual 120 BPM a beat is 60 / 120 × 48000 = 24000 samples and a
// four-beat bar 96000; the expected numbers below build on these two.
constexpr double rate = 48000;

/** Phrase audio by id, counting how often the arranger asked (each ask is one stretch). */
struct Phrases
{
    // The arranger is handed pointers into this map. Map nodes stay where they are when other ids
    // are added, so those pointers survive later calls of add.
    std::map<juce::String, Audio> audio;
    int asked = 0;

    // The source is at 44100 Hz while the builds run at 48000, so a result of the right length
    // also proves that the source rate was dealt with. The channels are one radian apart, which
    // makes a swapped channel show.
    void add (const juce::String& id, double seconds)
    {
        Audio a;
        a.rate = 44100;
        const int n = (int) (seconds * a.rate);
        a.buffer.setSize (2, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                a.buffer.setSample (c, i, 0.3f * (float) std::sin (i * 0.05 + c));
        audio[id] = std::move (a);
    }

    // The returned function captures this object, so the Phrases must outlive each build that uses
    // it. The count rises before the lookup, so a request for unknown audio is counted too.
    GrooveArranger::PhraseAudio function()
    {
        return [this] (const Phrase& p) -> const Audio* {
            ++asked;
            auto found = audio.find (p.id);
            return found == audio.end() ? nullptr : &found->second;
        };
    }
};

// Tempo 120 and a phrase made at 90 force a real stretch. No tracks are added here: the tests rely
// on a default Groove already having at least four.
Groove grooveWith (int bars = 16)
{
    Groove g;
    g.bpm = 120;
    g.bars = bars;
    Phrase p;
    p.id = "p1";
    p.bars = 2;
    p.bpm = 90;
    g.phrases.push_back (p);
    return g;
}

Clip clipAt (int bar, int bars)
{
    Clip c;
    c.phrase = "p1";
    c.bar = bar;
    c.bars = bars;
    return c;
}
}

// Follows one clip from bars to samples. The source lasts 1 second, although 2 bars at 90 BPM
// would be 5.33 seconds, so the expected 192000 samples can only come from the phrase's bar count
// and the groove's tempo.
TEST (GrooveArranger, BarsBecomeSamplesAndPhrasesLastTheirBars)
{
    Phrases phrases;
    phrases.add ("p1", 1.0);
    auto g = grooveWith();
    g.tracks[0].clips.push_back (clipAt (2, 2));
    GrooveArranger arranger;
    const auto a = arranger.build (g, rate, phrases.function(), {});
    // 16 bars × 4 beats × 24000 samples.
    EXPECT_EQ (a->length, 1536000);
    EXPECT_EQ (a->rate, rate);
    EXPECT_EQ (a->bpm, 120);
    ASSERT_EQ (a->lanes.size(), g.tracks.size());
    ASSERT_EQ (a->lanes[0].clips.size(), 1u);
    const auto& play = a->lanes[0].clips[0];
    // Bar 2 counts from zero: 2 × 96000.
    EXPECT_EQ (play.start, 192000);
    EXPECT_EQ (play.length, 192000);
    ASSERT_NE (play.audio, nullptr);
    EXPECT_EQ (play.audio->getNumSamples(), 192000) << "a 2-bar phrase made at 90 BPM, stretched to 120";
    EXPECT_EQ (a->holders.size(), 1u);
}

// Each row builds one edited clip and checks the sample values derived from it. Edits are given in
// beats, so a trim of 1 becomes 24000 and an offset of 3 becomes 72000.
TEST (GrooveArranger, ClipPlaysFromEditsTable)
{
    struct Case
    {
        const char* what;
        int bars;
        // All four are in beats. trimEnd counts back from the clip's end: 2 beats off a 2-bar clip
        // leave 192000 - 48000 = 144000 as the end.
        double trimStart, trimEnd, offset, fadeIn;
        bool reverse;
        // These are samples. An end of -1 is expected in the first row, where the 4-bar clip
        // outlasts the 2-bar phrase and nothing cuts the audio short.
        long long offsetSamples, trim, end;
        // The fade-in is checked as a lower bound, the fade-out exactly. The short fades of 2 ms
        // are 96 samples at 48 kHz, and half a beat of fade-in is 12000.
        int fadeInAtLeast, fadeOut;
    };
    // The phrase is 2 bars = 192000 samples; a beat is 24000.
    const Case cases[] = {
        { "unedited, longer than the phrase: no fade-out", 4, 0, 0, 0, 0, false, 0, 0, -1, 0, 0 },
        { "unedited, shorter: a 2 ms fade-out at its end", 1, 0, 0, 0, 0, false, 0, 0, 96000, 0, 96 },
        { "trimmed start: a fade-in of at least 2 ms", 1, 1, 0, 0, 0, false, 0, 24000, 96000, 96, 96 },
        { "trimmed end and a long fade-in", 2, 0, 2, 0, 0.5, false, 0, 0, 192000 - 48000, 12000, 96 },
        { "offset into the phrase", 1, 0, 0, 3, 0, false, 72000, 0, 96000, 96, 96 },
        { "reversed", 2, 0, 0, 0, 0, true, 0, 0, 192000, 96, 96 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new arranger and new phrases for each row keep one row's cached audio out of the next.
        Phrases phrases;
        phrases.add ("p1", 1.0);
        auto g = grooveWith();
        auto clip = clipAt (0, c.bars);
        clip.trimStart = c.trimStart;
        clip.trimEnd = c.trimEnd;
        clip.offset = c.offset;
        clip.fadeIn = c.fadeIn;
        clip.reverse = c.reverse;
        g.tracks[0].clips.push_back (clip);
        GrooveArranger arranger;
        const auto a = arranger.build (g, rate, phrases.function(), {});
        ASSERT_EQ (a->lanes[0].clips.size(), 1u);
        const auto& play = a->lanes[0].clips[0];
        EXPECT_EQ (play.offset, c.offsetSamples);
        EXPECT_EQ (play.trimStart, c.trim);
        EXPECT_EQ (play.end, c.end);
        EXPECT_GE (play.fadeIn, c.fadeInAtLeast);
        EXPECT_EQ (play.fadeOut, c.fadeOut);
    }
}

// Counts requests and cached buffers over a series of builds with one arranger. The order matters,
// since each expected count includes what the earlier builds left behind.
TEST (GrooveArranger, StretchesOnlyWhatItHasNotCached)
{
    Phrases phrases;
    phrases.add ("p1", 1.0);
    auto g = grooveWith();
    g.tracks[0].clips.push_back (clipAt (0, 2));
    auto up = clipAt (4, 2);
    up.semitones = 3;
    g.tracks[0].clips.push_back (up);
    auto upAgain = clipAt (8, 2);
    upAgain.semitones = 3;
    upAgain.reverse = true;
    g.tracks[1].clips.push_back (upAgain);
    GrooveArranger arranger;
    // The options choose all lanes (-1), respect mute and solo (false), and ask for a live build
    // (true), which is the kind that drops unused buffers.
    auto a = arranger.build (g, rate, phrases.function(), { -1, false, true });
    EXPECT_EQ (phrases.asked, 2) << "plain and +3 semitones";
    const auto* plus3 = a->lanes[0].clips[1].audio;
    const auto* reversed = a->lanes[1].clips[0].audio;
    ASSERT_NE (plus3, reversed);
    const int n = plus3->getNumSamples();
    // Frame i of the reversed buffer must be frame n - 1 - i of the +3 buffer. Exact equality
    // rules out a second stretch of reversed audio; the stride of 997 samples the whole length
    // cheaply.
    for (int i = 0; i < n; i += 997)
        ASSERT_EQ (reversed->getSample (1, i), plus3->getSample (1, n - 1 - i)) << "reversed by copying";
    // Plain, +3 semitones and +3 reversed: three buffers from only two stretches.
    EXPECT_EQ (arranger.cachedBuffers(), 3);

    // Moving, trimming and re-gaining stretch nothing; a live build drops what is unused.
    g.tracks[0].clips[0].gainDb = -6;
    g.tracks[0].clips[0].trimEnd = 1;
    g.tracks[1].clips.clear();
    a = arranger.build (g, rate, phrases.function(), { -1, false, true });
    EXPECT_EQ (phrases.asked, 2);
    // The reversed copy left with the cleared clip of track 1; plain and +3 remain.
    EXPECT_EQ (arranger.cachedBuffers(), 2);
    EXPECT_EQ (a->holders.size(), 2u);
    // -6 dB is 10^(-6/20) = 0.501187.
    EXPECT_NEAR (a->lanes[0].clips[0].gain, 0.501187f, 1e-5f);
    // A change of tempo re-stretches every phrase once.
    g.bpm = 124;
    arranger.build (g, rate, phrases.function(), { -1, false, false });
    // The two pitches are stretched anew for 124 BPM, so the count goes from 2 to 4, and the two
    // buffers made for 120 BPM stay beside the new ones.
    EXPECT_EQ (phrases.asked, 4);
    EXPECT_EQ (arranger.cachedBuffers(), 4) << "an offline build keeps what it added";

    // New audio for the phrase (an overdub writes a new file) is stretched again.
    g.phrases[0].file = "p1 mix.wav";
    arranger.build (g, rate, phrases.function(), { -1, false, false });
    // Tempo and pitches are unchanged, so only the new file name can account for these two further
    // requests.
    EXPECT_EQ (phrases.asked, 6) << "stale audio of the old file must not play";
}

// Pan lowers the opposite side and leaves its own side at the full volume: 0.8 with pan 0.5 gives
// 0.8 × (1 - 0.5) = 0.4 on the left and 0.8 on the right.
TEST (GrooveArranger, LaneGainsFromVolumePanMuteSoloAndOptions)
{
    Phrases phrases;
    phrases.add ("p1", 0.5);
    auto g = grooveWith();
    g.tracks[0].volume = 0.8, g.tracks[0].pan = 0.5;
    g.tracks[1].volume = 0.8, g.tracks[1].pan = -1;
    g.tracks[2].mute = true;
    g.tracks[2].clips.push_back (clipAt (0, 1));
    GrooveArranger arranger;
    auto a = arranger.build (g, rate, phrases.function(), {});
    EXPECT_FLOAT_EQ (a->lanes[0].left, 0.4f);
    EXPECT_FLOAT_EQ (a->lanes[0].right, 0.8f);
    EXPECT_FLOAT_EQ (a->lanes[1].left, 0.8f);
    EXPECT_FLOAT_EQ (a->lanes[1].right, 0.0f);
    EXPECT_EQ (a->lanes[2].left, 0.0f);
    EXPECT_EQ (a->lanes[2].clips.size(), 1u) << "a muted lane keeps its clips";

    // The second option set to true lifts the mute: the same lane now comes out at full gain on
    // both sides.
    a = arranger.build (g, rate, phrases.function(), { -1, true, false });
    EXPECT_EQ (a->lanes[2].left, 1.0f);
    EXPECT_EQ (a->lanes[2].right, 1.0f);

    g.tracks[3].solo = true;
    a = arranger.build (g, rate, phrases.function(), {});
    EXPECT_EQ (a->lanes[0].left, 0.0f) << "another lane is soloed";

    // Choosing lane 2 overrides both its own mute and the solo on track 3 as far as its clips go.
    // The other lanes stay in the list, silent and empty, so lane numbers still match track
    // numbers.
    a = arranger.build (g, rate, phrases.function(), { 2, false, false });
    ASSERT_EQ (a->lanes.size(), g.tracks.size());
    for (int j : { 0, 1, 3 })
    {
        EXPECT_EQ (a->lanes[(size_t) j].left, 0.0f);
        EXPECT_TRUE (a->lanes[(size_t) j].clips.empty());
    }
    EXPECT_EQ (a->lanes[2].clips.size(), 1u);
}

// Only an id that the groove lists but whose audio can't be had is reported as missing. The second
// build uses the same arranger, so a failed lookup must not be remembered as final.
TEST (GrooveArranger, MissingPhraseAudioLeavesItsClipsOutUntilItReturns)
{
    Phrases phrases;
    auto g = grooveWith();
    g.tracks[0].clips.push_back (clipAt (0, 2));
    auto stray = clipAt (4, 1);
    stray.phrase = "nobody";
    g.tracks[0].clips.push_back (stray);
    GrooveArranger arranger;
    auto a = arranger.build (g, rate, phrases.function(), { -1, false, true });
    EXPECT_TRUE (a->lanes[0].clips.empty());
    EXPECT_EQ (arranger.missingPhrases(), std::set<juce::String> { "p1" }) << "an unknown id is dropped silently";
    phrases.add ("p1", 1.0);
    a = arranger.build (g, rate, phrases.function(), { -1, false, true });
    EXPECT_EQ (a->lanes[0].clips.size(), 1u);
    EXPECT_TRUE (arranger.missingPhrases().empty());
    EXPECT_TRUE (GrooveArranger().build (g, rate, {}, {})->lanes[0].clips.empty()) << "no reader at all";
}

// Renders two passes of an arranged groove. The clip starts at bar 1 and asks for 4 bars of a
// 4-bar loop, so only 3 bars fit, and the 2-bar phrase fills just the first 96000 samples of them.
TEST (GrooveArranger, ArrangedGroovePlaysItsClipsAtTheirBars)
{
    Phrases phrases;
    phrases.add ("p1", 1.0);
    auto g = grooveWith (4);
    g.bpm = 240; // bars of 48000 samples keep the render short
    g.limiter = false;
    g.masterVolume = 1.0;
    g.tracks[1].volume = 0.5;
    g.tracks[1].clips.push_back (clipAt (1, 4)); // runs past the loop's end: not wrapped
    GrooveArranger arranger;
    auto a = arranger.build (g, rate, phrases.function(), {});
    // This shares ownership of the audio before the arrangement is moved into the renderer; the
    // comparison below still needs it.
    const auto audio = a->holders[0];
    const auto out = GrooveEngine::renderOffline (std::move (a), 2 * 4 * 48000);
    for (int loop = 0; loop < 2; ++loop)
        for (int k = 0; k < 3 * 48000; k += 101)
        {
            const int at = loop * 4 * 48000 + 48000 + k;
            const float expected = k < audio->getNumSamples() ? 0.5f * audio->getSample (0, k) : 0.0f;
            ASSERT_EQ (out.getSample (0, at), expected) << loop << " " << k;
        }
    // Had the clip's fourth bar wrapped round, it would sound here, in bar 0 of a pass.
    EXPECT_EQ (out.getMagnitude (0, 0, 48000), 0.0f);
}
