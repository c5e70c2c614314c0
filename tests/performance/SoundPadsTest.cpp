/*
 * Checks the pads' sound and the settings behind them. SoundPads holds one sample per pad and
 * plays the held ones into a block; SoundPadBank describes each pad in a slot, passes changes on
 * to SoundPads and stores the slots as JSON in a PropertiesFile. The pad tests press, release and
 * change levels between rendered blocks, then read single frames. The bank tests follow an edit to
 * the places it must reach: the slot, the pad's sample and the stored text.
 */
#include "performance/SoundPadBank.h"
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using lumo::BuiltInSound;
using lumo::SoundPads;

namespace
{
/** Pads at 48 kHz with a folder for fixture files. */
struct PadsRig
{
    test::TempDataFolder data;
    SoundPads pads { 48000.0 };

    // Fixtures are 16-bit WAV files; fn gives the sample for a channel and a frame. The default
    // quiet sine will do where only the length matters.
    juce::File wav (
        const juce::String& name, double rate, int channels, long long frames,
        std::function<float (int, int)> fn = [] (int, int i) { return 0.25f * (float) std::sin (i * 0.05); })
    {
        auto file = data.file (name);
        juce::WavAudioFormat format;
        EXPECT_TRUE (test::writeAudio (format, file, rate, channels, (int) frames, 16, fn));
        return file;
    }

    /// Renders n frames of the pads alone; channel 0 and 1.
    juce::AudioBuffer<float> render (int n, int block = 480)
    {
        // A default block of 480 frames is 10 ms at 48 kHz. A level change is spread over one
        // block, so the block size decides from which frame on a test may expect the settled
        // value.
        juce::AudioBuffer<float> all (2, n), part (2, block);
        for (int done = 0; done < n; done += block)
        {
            const int m = std::min (block, n - done);
            part.setSize (2, m, false, false, true);
            // Resizing leaves old samples in place, so without this the previous block could leak
            // into the result.
            part.clear();
            pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&part, 0, m));
            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, done, part, ch, 0, m);
        }
        return all;
    }
};

// With a flat sample an output frame is simply value times gain, so repeats, fades and ramps can
// be read from single frames.
juce::AudioBuffer<float> constant (int frames, float value)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, frames);
    return b;
}
}

TEST (SoundPadsTest, FilesUpToThirtySecondsAreAcceptedAndLongerOnesRefused)
{
    PadsRig rig;
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        long long frames;
        juce::String error;
        long long padFrames;
    };
    // 30 s at 48 kHz are 1440000 frames, and 3 more are already refused, so the length is not
    // rounded first. The 44100 mono frames last one second and become 48000.
    const std::vector<Case> cases = {
        { "exactly 30.0 s", 48000.0, 2, 48000LL * 30, {}, 48000LL * 30 },
        { "a few samples longer", 48000.0, 2, 48000LL * 30 + 3, SoundPads::tooLong(), 0 },
        { "mono 44.1 kHz, resampled", 44100.0, 1, 44100, {}, std::llround (44100.0 * 48000.0 / 44100.0) },
        { "empty", 48000.0, 2, 0, SoundPads::unreadable, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A sound of 10 frames goes in before each case. If the pad still has 10 afterwards, the
        // refused file did not touch it.
        rig.pads.setBuffer (constant (10, 0.1f), 0);
        const auto file = rig.wav (juce::String (c.name).replaceCharacter (' ', '_') + ".wav", c.rate, c.channels, c.frames);
        EXPECT_EQ (rig.pads.setFile (file, 0), c.error);
        if (c.error.isEmpty())
            EXPECT_EQ (rig.pads.sample (0)->audio.getNumSamples(), c.padFrames);
        else
            EXPECT_EQ (rig.pads.sample (0)->audio.getNumSamples(), 10) << "the pad keeps its sound";
    }
    EXPECT_EQ (rig.pads.setFile (rig.data.file ("missing.wav"), 0), SoundPads::unreadable);
    rig.data.file ("text.wav").replaceWithText ("not audio");
    // Text under a .wav name, a file that does not exist and a WAV without frames all give the
    // same reason.
    EXPECT_EQ (rig.pads.setFile (rig.data.file ("text.wav"), 0), SoundPads::unreadable);
}

TEST (SoundPadsTest, MonoFileIsTheSameOnBothChannelsAndResamplingKeepsThePitch)
{
    PadsRig rig;
    const double hz = 1000.0;
    const auto file = rig.wav ("tone.wav", 44100.0, 1, 44100,
                               [=] (int, int i) { return 0.5f * (float) std::sin (2.0 * M_PI * hz * i / 44100.0); });
    // An empty string means success; otherwise setFile() returns the reason.
    ASSERT_EQ (rig.pads.setFile (file, 2), juce::String());
    const auto& audio = rig.pads.sample (2)->audio;
    for (int i = 0; i < audio.getNumSamples(); i += 97)
        ASSERT_EQ (audio.getSample (0, i), audio.getSample (1, i));
    // At 48 kHz the tone's zero crossings are 24 frames apart.
    int crossings = 0;
    // Counts sign changes over 20000 frames, away from the file's ends. About 833 are expected;
    // without resampling they would be 22.05 frames apart and number about 907.
    for (int i = 10000; i < 30000; ++i)
        if ((audio.getSample (0, i - 1) < 0) != (audio.getSample (0, i) < 0))
            ++crossings;
    EXPECT_NEAR (crossings, 20000 / 24.0, 3);
}

TEST (SoundPadsTest, HoldRepeatsReleaseFadesWithin18ms)
{
    PadsRig rig;
    rig.pads.setLevel (1.0);
    rig.render (480); // settle the level ramp
    rig.pads.setBuffer (constant (1000, 0.5f), 1);
    EXPECT_FALSE (rig.pads.press (4)) << "no sample: nothing";
    EXPECT_FALSE (rig.pads.isHeld (4));
    ASSERT_TRUE (rig.pads.press (1));
    EXPECT_FALSE (rig.pads.press (1)) << "already held";
    // 4800 frames run through the 1000-frame sample almost five times, and frame 3500 lies in the
    // fourth pass.
    auto out = rig.render (4800);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR (out.getSample (1, 3500), 0.5f, 1e-6f) << "repeats while held";
    // Taking the peak also resets it. No block runs between the two calls, so the second finds 0
    // although the pad is still held.
    EXPECT_NEAR (rig.pads.takePeak(), 0.5f, 1e-6f);
    EXPECT_EQ (rig.pads.takePeak(), 0.0f);

    ASSERT_TRUE (rig.pads.release (1));
    out = rig.render (4800);
    EXPECT_LT (out.getSample (0, 100), 0.5f);
    // 18 ms at 48 kHz are 864 frames. From there on the output must be exactly 0, not just quiet.
    for (int i = 864; i < 4800; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << "silent 18 ms after the release, frame " << i;

    // A press and a release between two blocks: the last one wins (silence).
    rig.pads.press (1);
    // No block runs between the two calls. Had the press been played first, the release would
    // leave a fading tail in the output.
    rig.pads.release (1);
    out = rig.render (960);
    EXPECT_EQ (out.getMagnitude (0, 0, 960), 0.0f);
    // Release then press again: the pad plays from the start.
    rig.pads.press (1);
    out = rig.render (480);
    // The very first frame has full level: a press does not fade in, while a release fades out.
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1e-6f);

    // A new sample for a held pad stops it at once.
    rig.pads.setBuffer (constant (500, 0.25f), 1);
    // Replacing the sample also ends the hold, so the pad must be pressed again to sound. The next
    // block is silent from its first frame, without the fade of a release.
    EXPECT_FALSE (rig.pads.isHeld (1));
    out = rig.render (480);
    EXPECT_EQ (out.getMagnitude (0, 0, 480), 0.0f);
}

TEST (SoundPadsTest, LevelRampsAcrossOneBlock)
{
    PadsRig rig;
    rig.pads.setLevel (1.0);
    rig.render (480);
    // Long enough that the 1440 frames rendered here never reach the end of the sample.
    rig.pads.setBuffer (constant (100000, 0.5f), 0);
    rig.pads.press (0);
    rig.render (480);
    rig.pads.setLevel (0.0);
    // Two blocks of 480. The gain falls from 1 to 0 across the first, so frame 240 is near 0.25;
    // frame 500 lies in the second, where it has settled at 0.
    const auto out = rig.render (960);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1e-3f);
    EXPECT_GT (out.getSample (0, 240), 0.2f);
    EXPECT_LT (out.getSample (0, 240), 0.3f);
    EXPECT_EQ (out.getSample (0, 500), 0.0f);
    rig.pads.setLevel (3.0);
    EXPECT_EQ (rig.pads.getLevel(), 1.0f);
}

TEST (SoundPadsTest, BuiltInSoundsAreFiniteAndFinishedAtEveryRate)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0 })
        for (auto sound : lumo::allBuiltInSounds)
        {
            SCOPED_TRACE (lumo::soundTitle (sound) + " at " + juce::String (rate));
            const auto x = lumo::makeBuiltInSound (sound, rate);
            ASSERT_FALSE (x.empty());
            float peak = 0.0f;
            for (auto v : x)
            {
                ASSERT_TRUE (std::isfinite (v));
                peak = std::max (peak, std::abs (v));
            }
            // Normalised to 0.7 before the 4 ms fades, which may shave a peak that lies in them.
            EXPECT_LE (peak, 0.7f + 1e-6f);
            // Rules out silence, and shows that the fades take no more than 0.02 off the peak.
            EXPECT_GE (peak, 0.68f);
            // With 0 at both ends, a held pad repeats without a jump.
            EXPECT_EQ (x.front(), 0.0f);
            EXPECT_EQ (x.back(), 0.0f);
        }
    // The length is seconds times rate: 26400 frames for the air horn at 48 kHz, 44100 for the
    // riser at 22050 Hz.
    EXPECT_EQ (lumo::makeBuiltInSound (BuiltInSound::airHorn, 48000.0).size(), (size_t) (0.55 * 48000.0));
    EXPECT_EQ (lumo::makeBuiltInSound (BuiltInSound::riser, 22050.0).size(), (size_t) (2 * 22050.0));
    // A value outside the enumeration gives an empty sound and an empty title.
    EXPECT_TRUE (lumo::makeBuiltInSound ((BuiltInSound) 9, 48000.0).empty());
    EXPECT_EQ (lumo::soundTitle ((BuiltInSound) 9), juce::String());
    EXPECT_EQ (lumo::soundRawValue (BuiltInSound::noise), "noise");
}

TEST (SoundPadsTest, RiserAt22kStaysBoundedThroughTheMaster)
{
    // Below ~29 kHz the linear one-pole coefficient would pass 2 and the riser would blow up.
    SoundPads pads (22050.0);
    pads.setLevel (1.0);
    pads.setBuiltIn (BuiltInSound::riser, 3);
    pads.press (3);
    // 120 blocks of 441 are 52920 frames, more than the riser's 44100, so the whole sound is heard
    // and the start of its repeat.
    juce::AudioBuffer<float> block (2, 441);
    float loudest = 0.0f;
    for (int b = 0; b < 120; ++b)
    {
        block.clear();
        pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 441));
        for (int i = 0; i < 441; ++i)
        {
            ASSERT_TRUE (std::isfinite (block.getSample (0, i)));
            loudest = std::max (loudest, std::abs (block.getSample (0, i)));
        }
    }
    EXPECT_LE (loudest, 0.7f + 1e-5f);
    // Silence would also stay below the upper bound, so the riser must be heard as well.
    EXPECT_GT (loudest, 0.1f);
}

TEST (SoundPadsTest, NonFiniteFileSamplesNeverReachTheMaster)
{
    PadsRig rig;
    // NaN, infinity and 0.3 take turns in a single channel. 480 frames play these 100 more than
    // four times, so each bad value comes up, and both output channels are checked.
    juce::AudioBuffer<float> bad (1, 100);
    for (int i = 0; i < 100; ++i)
        bad.setSample (0, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 1 ? INFINITY : 0.3f));
    rig.pads.setBuffer (std::move (bad), 0);
    rig.pads.press (0);
    const auto out = rig.render (480);
    for (int i = 0; i < 480; ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)) && std::isfinite (out.getSample (1, i)));
}

TEST (SoundPadBankTest, SettingsRoundTripAndBadTextGivesDefaults)
{
    PadsRig rig;
    auto settings = std::make_unique<juce::PropertiesFile> (rig.data.file ("settings.xml"), juce::PropertiesFile::Options());
    SoundPadBank bank (rig.pads, *settings);
    // Nothing is stored yet, so this gives the defaults and also puts a sample on each pad.
    bank.load();
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (bank.slots()[i].builtIn);
        EXPECT_EQ (bank.slots()[i].name, lumo::soundTitle (lumo::allBuiltInSounds[i]));
        EXPECT_NE (rig.pads.sample ((int) i), nullptr);
    }
    EXPECT_EQ (SoundPadBank::toJSON (SoundPadBank::defaults()).upToFirstOccurrenceOf ("},", true, false),
               "[{\"builtIn\": \"airHorn\", \"name\": \"Air horn\"},");

    const auto take = rig.wav ("take.wav", 48000.0, 2, 4800);
    // Pads count from 0, so 5 is the last of six. The slot's name is the file name without its
    // extension.
    ASSERT_TRUE (bank.assignFile (take, 5));
    EXPECT_EQ (bank.slots()[5].name, "take");
    const auto stored = settings->getValue ("soundPads");
    EXPECT_TRUE (stored.contains ("\"file\"")) << stored;
    EXPECT_EQ (SoundPadBank::parse (stored)[5].file, take.getFullPathName());
    EXPECT_FALSE (SoundPadBank::parse (stored)[5].builtIn);

    // A second bank on the same settings comes back the same.
    SoundPads other (48000.0);
    SoundPadBank again (other, *settings);
    again.load();
    EXPECT_EQ (SoundPadBank::toJSON (again.slots()), SoundPadBank::toJSON (bank.slots()));
    // 4800 frames show that the second bank loaded the file's audio and did not just copy the
    // slot's text.
    EXPECT_EQ (other.sample (5)->audio.getNumSamples(), 4800);

    // A failed assignment keeps the pad and reports.
    const auto longFile = rig.wav ("long.wav", 8000.0, 1, 8000 * 31);
    // 31 s at 8 kHz are only 248000 frames, fewer than the 1440000 of an accepted 30 s file at 48
    // kHz. The limit goes by duration, not by frame count.
    EXPECT_FALSE (bank.assignFile (longFile, 5));
    EXPECT_EQ (bank.error(), "Couldn't use long.wav: " + SoundPads::tooLong());
    EXPECT_EQ (bank.slots()[5].name, "take");
    EXPECT_FALSE (bank.assignFile (take, 6));

    struct Bad
    {
        const char* name;
        juce::String text;
    };
    // Anything but an array of six elements gives the defaults as a whole. The seven come from
    // cutting the closing bracket and adding two empty objects.
    const juce::String five = "[{\"name\":\"a\"},{\"name\":\"a\"},{\"name\":\"a\"},{\"name\":\"a\"},{\"name\":\"a\"}]";
    for (const auto& bad : std::vector<Bad> { { "empty", "" },
                                              { "not JSON", "{{{" },
                                              { "an object", "{\"a\":1}" },
                                              { "five elements", five },
                                              { "seven elements", five.dropLastCharacters (1) + ",{},{}]" } })
    {
        SCOPED_TRACE (bad.name);
        EXPECT_EQ (SoundPadBank::toJSON (SoundPadBank::parse (bad.text)), SoundPadBank::toJSON (SoundPadBank::defaults()));
    }

    // An unknown sound without a file, and a file that is gone: the pad's own sound.
    settings->setValue ("soundPads",
                        "[{\"builtIn\":\"kazoo\",\"name\":\"K\"},{\"file\":\"/nowhere/x.wav\",\"name\":\"X\"},"
                        "{\"name\":\"c\"},{\"name\":\"d\"},{\"name\":\"e\"},{\"name\":\"f\"}]");
    // Out of range on purpose: the pads play at 1 while the bank goes on reporting the 1.7 it
    // read.
    settings->setValue ("soundPadLevel", 1.7);
    bank.load();
    // Both entries are replaced whole, so the names K and X go with them and the default for that
    // position comes in.
    EXPECT_EQ (bank.slots()[0].name, "Air horn");
    EXPECT_EQ (bank.slots()[1].name, "Siren");
    EXPECT_TRUE (bank.slots()[1].builtIn);
    EXPECT_EQ (rig.pads.getLevel(), 1.0f);
    EXPECT_EQ (bank.getLevel(), 1.7) << "the stored value stays until the knob changes it";
}

TEST (SoundPadBankTest, EditsReachThePadsAndTheStoredSetting)
{
    PadsRig rig;
    auto settings = std::make_unique<juce::PropertiesFile> (rig.data.file ("settings.xml"), juce::PropertiesFile::Options());
    SoundPadBank bank (rig.pads, *settings);
    bank.load();
    const auto take = rig.wav ("take.wav", 48000.0, 2, 4800);
    ASSERT_TRUE (bank.assignFile (take, 5));
    // Parses the setting anew on each call, so the checks see what was stored and not the bank's
    // own slots.
    const auto stored = [&] { return SoundPadBank::parse (settings->getValue ("soundPads")); };

    // A built-in sound replaces the file: slot, pad and setting.
    bank.useBuiltIn (5, lumo::BuiltInSound::laser);
    EXPECT_TRUE (bank.slots()[5].builtIn);
    EXPECT_TRUE (bank.slots()[5].file.isEmpty());
    EXPECT_EQ (bank.slots()[5].name, "Laser");
    EXPECT_EQ (bank.slots()[5].sound, lumo::BuiltInSound::laser);
    // The slot alone would not show that the audio changed, so the pad's length is compared with a
    // freshly made laser at the same rate.
    EXPECT_EQ (rig.pads.sample (5)->audio.getNumSamples(),
               (int) lumo::makeBuiltInSound (lumo::BuiltInSound::laser, 48000.0).size());
    EXPECT_TRUE (stored()[5].builtIn);
    EXPECT_EQ (stored()[5].sound, lumo::BuiltInSound::laser);

    // A name changes only the name, and is stored.
    bank.rename (2, "Drop");
    EXPECT_EQ (bank.slots()[2].name, "Drop");
    // Pad 2 has the laser as its own sound, so two pads now share it; a sound may be used more
    // than once.
    EXPECT_EQ (bank.slots()[2].sound, lumo::BuiltInSound::laser);
    EXPECT_EQ (stored()[2].name, "Drop");
    bank.rename (6, "Nowhere");
    EXPECT_EQ (SoundPadBank::toJSON (stored()), SoundPadBank::toJSON (bank.slots())) << "a pad beyond six changes nothing";

    // Whoever shows a failure takes it; the next reader finds none.
    EXPECT_FALSE (bank.assignFile (rig.data.file ("missing.wav"), 1));
    // Taking the error clears it, so the text is kept in a variable for the checks that follow.
    const auto failure = bank.takeError();
    EXPECT_TRUE (failure.startsWith ("Couldn't use missing.wav: ")) << failure;
    EXPECT_TRUE (bank.error().isEmpty());
    EXPECT_TRUE (bank.takeError().isEmpty());

    // Reset: every pad its own sound again, stored.
    bank.resetAll();
    EXPECT_EQ (SoundPadBank::toJSON (bank.slots()), SoundPadBank::toJSON (SoundPadBank::defaults()));
    EXPECT_EQ (SoundPadBank::toJSON (stored()), SoundPadBank::toJSON (SoundPadBank::defaults()));
    // Pad 5 gives up the laser for the boom, its own sound by position.
    EXPECT_EQ (rig.pads.sample (5)->audio.getNumSamples(),
               (int) lumo::makeBuiltInSound (lumo::BuiltInSound::boom, 48000.0).size());
}

TEST (SoundPadBankTest, NestedSettingCrashedTheStartAndNowGivesTheDefaultsWithOneMessage)
{
    PadsRig rig;
    const auto file = rig.data.file ("settings.xml");
    {
        // The writer has its own scope, so the file is saved and the writer gone before a second
        // PropertiesFile reads it, as at a new start.
        juce::PropertiesFile written (file, juce::PropertiesFile::Options());
        written.setValue ("soundPads", test::deeplyNestedJson());
        written.setValue ("soundPadLevel", 0.5);
        ASSERT_TRUE (written.saveIfNeeded());
    }
    juce::PropertiesFile settings (file, juce::PropertiesFile::Options());
    SoundPadBank bank (rig.pads, settings);
    // Capturing covers load() alone, so output from the set-up cannot be counted among its
    // messages.
    testing::internal::CaptureStdout();
    bank.load();
    const auto log = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_EQ (SoundPadBank::toJSON (bank.slots()), SoundPadBank::toJSON (SoundPadBank::defaults()));
    // Default slots over empty pads would look right and stay silent, so the samples are checked
    // too.
    for (int p = 0; p < SoundPads::numPads; ++p)
        EXPECT_NE (rig.pads.sample (p), nullptr);
    EXPECT_EQ (bank.getLevel(), 0.5) << "the other settings are read";
    const auto lines = test::linesWith (log, "soundPads");
    // The six pads share one setting, so its failure is reported once and not per pad.
    ASSERT_EQ (lines.size(), 1) << log;
    EXPECT_TRUE (lines[0].contains ("nests deeper")) << lines[0];
}
