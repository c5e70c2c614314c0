// Pad voices: starting, cutting, stealing, releasing and rendering, through the callback.
#include "GoldenRender.h"
#include "PadEngineFixtures.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
void press (test::PadRig& rig, int pad, float velocity = 1.0f, double note = 0)
{
    // The event is only queued; the next render takes it up. The note is an offset in semitones,
    // with 0 playing a sample at its own pitch.
    rig.engine->push ({ Event::press, pad, velocity, note });
}

void release (test::PadRig& rig, int pad)
{
    rig.engine->push ({ Event::release, pad, 1.0f, 0 });
}
}

TEST (PadVoices, PlaysTheSampleAtItsPitchAndLevel)
{
    struct Case
    {
        double padPitch, note;
        double expectHz;
    };
    // The pad's pitch and the played note both shift in semitones: +12 doubles the 1000 Hz tone,
    // -12 halves it, and +7 gives about 1498 Hz.
    const Case cases[] = { { 0, 0, 1000 }, { 12, 0, 2000 }, { 0, -12, 500 }, { 7, 0, 1000 * std::pow (2.0, 7 / 12.0) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pitch " << c.padPitch << " note " << c.note);
        test::PadRig rig;
        auto sound = test::sineSound (1000, 48000, 0.5f);
        // The pitch is written before the sound is moved into the engine, because this pointer is
        // empty afterwards.
        sound->pitch = c.padPitch;
        rig.engine->setSound (3, std::move (sound));
        rig.render (64); // the bus has faded in
        press (rig, 3, 1.0f, c.note);
        const auto out = rig.render (8192);
        // The first 256 frames are left out so that the start of the voice does not disturb the
        // count. The level check below shows that changing the pitch leaves the amplitude alone.
        EXPECT_NEAR (test::measuredFrequency (out.getReadPointer (0, 256), 7000, 48000.0), c.expectHz, c.expectHz * 0.002);
        EXPECT_NEAR (out.getMagnitude (0, 256, 4000), 0.5f, 0.01f);
    }
}

TEST (PadVoices, VelocityPanMutesAndSolo)
{
    test::PadRig rig;
    auto lab = test::plainLab();
    lab.pads[1].pan = 0.5f;
    // At 1.0 the velocity scales the level fully, so a press at 0.5 halves it. Together with the
    // pan this gives 0.125 on the left and 0.25 on the right.
    lab.pads[1].velLevel = 1.0;
    rig.engine->publish (lab);
    rig.engine->setSound (1, test::constantSound (4800, 0.5f, 0));
    rig.render (64);
    press (rig, 1, 0.5f);
    auto out = rig.render (512);
    EXPECT_NEAR (out.getSample (0, 100), 0.5f * 0.5f * 0.5f, 1e-6f); // velocity × (1 − pan)
    EXPECT_NEAR (out.getSample (1, 100), 0.5f * 0.5f, 1e-6f);

    rig.engine->setSoloMask (0, 1 << 2); // another pad soloed
    out = rig.render (512);
    // Reading 200 frames into the buffer leaves time for the voice to fade after the mask changes.
    EXPECT_EQ (out.getSample (0, 200), 0.0f);
    EXPECT_EQ (rig.voicesOf (1), 1); // silenced, still running
    // The solo is lifted first, so the silence that follows can come from the mix mute alone.
    rig.engine->setSoloMask (0, 0);
    rig.engine->setMixMuteMask (0, 1 << 1);
    out = rig.render (512);
    EXPECT_EQ (out.getSample (1, 200), 0.0f);
}

TEST (PadVoices, RetriggerChokeAndStealing)
{
    {
        SCOPED_TRACE ("retrigger fades the old voice over 512 frames");
        test::PadRig rig;
        rig.engine->setSound (0, test::constantSound (48000, 0.25f));
        rig.render (64);
        press (rig, 0);
        rig.render (512);
        press (rig, 0);
        rig.render (256);
        // 256 frames after the second press the old voice is halfway through its fade, so both
        // voices count. After 768 frames it has gone.
        EXPECT_EQ (rig.voicesOf (0), 2);
        rig.render (512);
        EXPECT_EQ (rig.voicesOf (0), 1);
    }
    {
        SCOPED_TRACE ("choke groups cut within a bank only");
        test::PadRig rig;
        // All three pads share choke group 1, but pad 16 is the first pad of the next bank.
        for (int pad : { 0, 1, 16 })
            rig.engine->setSound (pad, test::constantSound (48000, 0.25f, 0, 1));
        rig.render (64);
        press (rig, 0);
        press (rig, 16);
        rig.render (512);
        press (rig, 1);
        // The choked voice fades as well, so the render has to outlast that fade before the voices
        // are counted.
        rig.render (1024);
        EXPECT_EQ (rig.voicesOf (0), 0);
        EXPECT_EQ (rig.voicesOf (1), 1);
        EXPECT_EQ (rig.voicesOf (16), 1);
    }
    {
        SCOPED_TRACE ("a 33rd voice takes the oldest at once");
        test::PadRig rig;
        for (int pad = 0; pad < 33; ++pad)
            rig.engine->setSound (pad, test::constantSound (48000, 0.01f));
        // One press per block gives the 32 voices distinct ages, which makes pad 0 clearly the
        // oldest.
        for (int pad = 0; pad < 32; ++pad)
        {
            press (rig, pad);
            rig.render (64, 64);
        }
        press (rig, 32);
        rig.render (64, 64);
        // A single 64-frame block is enough for pad 0 to be gone, whereas a retriggered voice
        // still counts during its 512-frame fade.
        EXPECT_EQ (rig.voicesOf (0), 0);
        EXPECT_EQ (rig.voicesOf (1), 1);
        EXPECT_EQ (rig.voicesOf (32), 1);
    }
    {
        SCOPED_TRACE ("a ninth note of an instrument pad fades its oldest");
        test::PadRig rig;
        auto s = std::make_unique<Sound>();
        s->instrument = true;
        s->engine = ombrex::inst::Engine::poly;
        rig.engine->setSound (5, std::move (s));
        // Nine different notes arrive in one block. The limit is eight sounding notes per
        // instrument pad, and the oldest keeps counting while it fades, so nine voices show first
        // and eight later.
        for (int i = 0; i < 9; ++i)
            press (rig, 5, 1.0f, i);
        rig.render (64, 64);
        EXPECT_EQ (rig.voicesOf (5), 9);
        rig.render (1024);
        EXPECT_EQ (rig.voicesOf (5), 8);
    }
}

TEST (PadVoices, ModesReleaseAndLoop)
{
    {
        SCOPED_TRACE ("One-shot ignores the release, Gate enters it");
        test::PadRig rig;
        // The third argument is the mode: 0 is One-shot and 1 is Gate. Both samples last 24000
        // frames, far beyond this test, so a voice that ends does so because of its release.
        rig.engine->setSound (0, test::constantSound (24000, 0.25f, 0));
        rig.engine->setSound (1, test::constantSound (24000, 0.25f, 1));
        press (rig, 0);
        press (rig, 1);
        rig.render (1024);
        release (rig, 0);
        release (rig, 1);
        rig.render (1024); // release 10 ms = 480 frames
        EXPECT_EQ (rig.voicesOf (0), 1);
        EXPECT_EQ (rig.voicesOf (1), 0);
    }
    {
        SCOPED_TRACE ("Loop wraps from the last frame to the first until released");
        test::PadRig rig;
        auto s = std::make_unique<Sound>();
        // The 101st frame repeats the value of the first, since 100 mod 100 is 0. Wrapping from
        // the last frame to the first therefore makes a period of 100 frames and not 101.
        s->audio.setSize (2, 101);
        for (int i = 0; i < 101; ++i)
            for (int c = 0; c < 2; ++c)
                s->audio.setSample (c, i, (float) (i % 100) / 100.0f);
        s->mode = 2;
        rig.engine->setSound (0, std::move (s));
        rig.render (64);
        press (rig, 0);
        const auto out = rig.render (1000);
        // A 100-frame sawtooth: frame i after the press plays sample i mod 100.
        for (int i : { 0, 50, 99, 100, 150, 250, 899 })
            EXPECT_NEAR (out.getSample (0, i), (float) (i % 100) / 100.0f, 1e-5f) << i;
        EXPECT_EQ (rig.voicesOf (0), 1);
        release (rig, 0);
        // A looping voice never reaches the end of its sample, so the release has to end it.
        rig.render (2048);
        EXPECT_EQ (rig.voicesOf (0), 0);
    }
    {
        SCOPED_TRACE ("sustain 0 ends the voice after its decay, even while held");
        test::PadRig rig;
        auto lab = test::plainLab();
        lab.pads[0].sustain = 0;
        // A decay of 0.01 s is 480 frames. The pad is in Gate mode and is not released, and its
        // sample lasts a full second, so the decay to 0 is what frees the voice within 1024
        // frames.
        lab.pads[0].decay = 0.01;
        rig.engine->publish (lab);
        rig.engine->setSound (0, test::constantSound (48000, 0.25f, 1));
        press (rig, 0);
        rig.render (1024);
        EXPECT_EQ (rig.voicesOf (0), 0);
    }
}

TEST (PadVoices, FilterFromAStepLockFilterWhenThePadHasNone)
{
    // -50 gives a low-pass at about 1.8 kHz, +50 a high-pass at about 224 Hz.
    struct Case
    {
        int lockFilter;
        double hz;
        float lowGain, highGain;
    };
    // Each lock is tried once in its pass band, where the gain must stay within 5 % of 1, and once
    // well outside it, where an upper bound is enough.
    for (const auto& c : { Case { -50, 100, 0.95f, 1.05f }, Case { -50, 12000, 0.0f, 0.1f }, Case { 50, 60, 0.0f, 0.3f },
                           Case { 50, 5000, 0.95f, 1.05f } })
    {
        SCOPED_TRACE (testing::Message() << "lock " << c.lockFilter << " at " << c.hz << " Hz");
        test::PadRig rig;
        rig.engine->setSound (0, test::sineSound (c.hz, 48000, 0.5f));
        // The pad itself keeps the plain kit's settings, so the filtering heard here comes from
        // the lock on this step.
        rig.engine->setStep (0, 0, 0, 127);
        StepLock lock;
        lock.filter = c.lockFilter;
        rig.engine->setLock (0, 0, 0, lock);
        rig.engine->setStartAt (64);
        rig.engine->setPlaying (true);
        const auto out = rig.render (24000);
        // The peak is taken from frame 12000 on, after the filter has settled. The 8000 frames
        // hold ten cycles even at 60 Hz, so a true peak is among them.
        const float gain = out.getMagnitude (0, 12000, 8000) / 0.5f;
        EXPECT_GE (gain, c.lowGain);
        EXPECT_LE (gain, c.highGain);
    }
}

TEST (PadVoices, EveryInstrumentEngineSoundsFiniteAndInTune)
{
    for (int e = 0; e < ombrex::inst::engineCount; ++e)
    {
        SCOPED_TRACE (testing::Message() << "engine " << e);
        test::PadRig rig;
        auto lab = test::plainLab();
        // The patch on the pad and the engine named in the sound below are set to the same engine,
        // so the two must be changed together.
        lab.pads[0].patch = ombrex::inst::defaultPatch ((ombrex::inst::Engine) e);
        lab.pads[0].gain = 0.8f;
        rig.engine->publish (lab);
        auto s = std::make_unique<Sound>();
        s->instrument = true;
        s->engine = (ombrex::inst::Engine) e;
        rig.engine->setSound (0, std::move (s));
        rig.render (64);
        press (rig, 0, 1.0f, 9); // note 57: A3, 220 Hz
        const auto out = rig.render (24000);
        bool finite = true;
        // The result is gathered in one flag, so a broken engine reports a single failure and not
        // one for every sample.
        for (int i = 0; i < out.getNumSamples(); ++i)
            finite = finite && std::isfinite (out.getSample (0, i));
        EXPECT_TRUE (finite);
        EXPECT_GT (out.getMagnitude (0, 0, 24000), 1e-3f);
        // This relies on the order of the Engine enum: the pitched engines come first and wave is
        // the last of them. An engine added to the enum has to go on the right side of it.
        if (e <= (int) ombrex::inst::Engine::wave)
        {
            // Pitched engines: the fundamental of A3 from the autocorrelation peak.
            const float* x = out.getReadPointer (0, 2400);
            const int n = 9600;
            int best = 0;
            double bestValue = -1e30;
            // These lags cover 480 Hz down to about 120 Hz. 220 Hz lies at a lag of about 218,
            // while twice that lag, which would match just as well, is out of range.
            for (int lag = 100; lag < 400; ++lag)
            {
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    sum += (double) x[i] * x[i + lag];
                // The strict comparison keeps the shortest lag when two are equal.
                if (sum > bestValue)
                    bestValue = sum, best = lag;
            }
            // Lags are whole frames, so the estimate moves in steps of about 1 Hz: 218 gives 220.2
            // Hz. The tolerance accepts lags 217 to 220.
            EXPECT_NEAR (48000.0 / best, 220.0, 2.0);
        }
    }
}

namespace
{
/** One pad voice setting rendered against its golden fingerprint: pad 2 of a plain
    kit with the settings `setup` writes, played by a press (or a sequenced step with a
    lock), released after 9000 frames and rendered for 7000 more. */
struct VoiceCase
{
    const char* name;
    test::Fingerprint golden;
    // This is a plain function pointer, so the lambdas in the table cannot capture anything. The
    // second argument is pad 2 of the same kit, which lets a case set both modulators and pad
    // settings.
    void (*setup) (LabState&, PadLab&);
    int mode = 0; ///< the sample's mode; -1 plays the poly instrument
    float velocity = 1.0f;
    // The lock is not owned, so it has to outlive the case; the table points at locks of namespace
    // scope.
    const StepLock* lock = nullptr; ///< played by the sequencer's first step with this lock
    bool retrigger = false;         ///< a second press at frame 4000 fades the first voice
};

std::unique_ptr<Sound> richSound (int mode)
{
    // The channel number goes into the signal, so left and right can differ and the fingerprint
    // covers each of them. The 20000 frames outlast the 16000 that playPad renders at normal
    // speed.
    auto s = std::make_unique<Sound>();
    const int n = 20000;
    s->audio.setSize (2, n);
    for (int c = 0; c < 2; ++c)
    {
        const auto x = test::richSignal (n, c);
        s->audio.copyFrom (c, 0, x.data(), n);
    }
    s->mode = mode;
    return s;
}

std::vector<float> playPad (const VoiceCase& c)
{
    test::PadRig rig;
    auto lab = test::plainLab();
    c.setup (lab, lab.pads[2]);
    // The gain is written after setup has run, so a gain set by a case would be overwritten.
    lab.pads[2].gain = c.mode < 0 ? 0.8f : 0.9f; // the level the fingerprints were taken at
    rig.engine->publish (lab);
    if (c.mode < 0)
    {
        auto s = std::make_unique<Sound>();
        s->instrument = true;
        s->engine = ombrex::inst::Engine::poly;
        rig.engine->setSound (2, std::move (s));
    }
    else
        rig.engine->setSound (2, richSound (c.mode));
    // The bus fades in over this block. It stays out of the result, which starts with the press or
    // the first step.
    rig.render (64);
    if (c.lock != nullptr)
    {
        // The sequencer takes a whole-number velocity, and the cast cuts off the fraction: 0.75 ×
        // 127 = 95.25 becomes 95.
        rig.engine->setStep (0, 2, 0, (unsigned char) (c.velocity * 127));
        rig.engine->setLock (0, 2, 0, *c.lock);
        // Step 0 falls on the first frame of the recorded buffer, the same place where a direct
        // press would start.
        rig.engine->setStartAt (rig.now);
        rig.engine->setPlaying (true);
    }
    else
        press (rig, 2, c.velocity, c.mode < 0 ? 9 : 0);
    // 9000 frames before the release and 7000 after it fill the buffer exactly. The pieces below
    // must add up to these lengths, or part of the buffer would be left unwritten.
    juce::AudioBuffer<float> out (2, 16000);
    if (c.retrigger)
    {
        const auto first = rig.render (4000);
        // The second press uses note 0, the sample's own pitch. An instrument case plays note 9
        // the first time, so with retrigger it would change pitch here.
        press (rig, 2, c.velocity);
        out.copyFrom (0, 0, first, 0, 0, 4000);
        out.copyFrom (1, 0, first, 1, 0, 4000);
        // 4000 and 5000 frames bring this path to the same 9000 as the other one, so the release
        // comes at the same frame in both.
        const auto rest = rig.render (5000);
        out.copyFrom (0, 4000, rest, 0, 0, 5000);
        out.copyFrom (1, 4000, rest, 1, 0, 5000);
    }
    else
    {
        const auto held = rig.render (9000);
        out.copyFrom (0, 0, held, 0, 0, 9000);
        out.copyFrom (1, 0, held, 1, 0, 9000);
    }
    // The release is sent in every case. A One-shot pad ignores it, while Gate and Loop pads go
    // into their release stage.
    release (rig, 2);
    const auto after = rig.render (7000);
    out.copyFrom (0, 9000, after, 0, 0, 7000);
    out.copyFrom (1, 9000, after, 1, 0, 7000);
    return test::joined (out);
}

// Fields of the lock that are not passed here, such as ratchet, nudge and chance, keep their
// defaults.
StepLock lockOf (int pitch, int filter, int pan, int fx)
{
    StepLock l;
    l.pitch = pitch;
    l.filter = filter;
    l.pan = pan;
    l.fx = fx;
    return l;
}

// The table below stores the addresses of these two, so they have to be declared before it.
const StepLock darkLock = lockOf (3, -40, 30, 60), brightLock = lockOf (-2, 70, -50, 100);

Modulator sineOn (ModTargetKind kind, double hz, double depth)
{
    Modulator m;
    // Turning sync off makes hz set the rate, so the tempo has no part in the result. The shape is
    // left at the default of Modulator.
    m.sync = false;
    m.hz = hz;
    m.depth = depth;
    // Index 2 is the pad that playPad sounds. A change of pad there has to be made here as well.
    m.target = { kind, 2 };
    return m;
}

// Trailing fields left out of a case take the defaults of VoiceCase: mode 0, full velocity, no
// lock and no retrigger. A fingerprint belongs to its settings and to the timing in playPad, so a
// change to either calls for new numbers.
const VoiceCase voiceCases[] = {
    { "plain one-shot",
      { { 0.228694449898, 0.226574323051, 0.245416101347, 0.226133860487, 0.231061813857, 0.224950665136, 0.243792663402,
          0.226611632587 },
        { -0.0397857614f, -0.109519549f, -0.0194850396f, 0.224106640f, 0.0856454819f, 0.258196920f, 0.00177195843f,
          -0.254022181f } },
      [] (LabState&, PadLab&) {} },
    { "envelope and velocity on a gate",
      { { 0.118675903466, 0.0770352704345, 0.0652206744944, 0.00443178577096, 0.118902877089, 0.0764832265793, 0.0646679726632,
          0.00444911894405 },
        { -0.0179399978f, -0.0372366458f, -0.00403550407f, 0.00000000f, 0.0386188328f, 0.0877869502f, 0.000366986438f,
          0.00000000f } },
      [] (LabState&, PadLab& p) {
          // The times are in seconds: the release of 0.08 is 3840 frames, which fits within the
          // 7000 rendered after the release. Mode 1 is needed for that stage to be heard.
          p.attack = 0.02, p.decay = 0.05, p.sustain = 0.4, p.release = 0.08;
          p.velLevel = 0.5, p.velDecay = 0.6;
      },
      1,
      0.7f },
    { "resonant low-pass moved by the envelope",
      { { 0.142404393319, 0.0534490002389, 0.0326363087986, 0, 0.143781761258, 0.0552022733849, 0.0359268607272, 0 },
        { -0.224341691f, -0.0435356945f, 0.00863725971f, 0.00000000f, -0.152590841f, 0.0605947375f, 0.0133623937f,
          0.00000000f } },
      [] (LabState&, PadLab& p) {
          // Filter 1 is the low-pass, 2 the high-pass and 3 the band-pass. Envelope and velocity
          // both act on the cutoff here, so this case covers the two together.
          p.filter = 1, p.cutoff = 0.45, p.resonance = 0.7, p.envAmount = 0.6, p.velFilter = 0.5;
          p.attack = 0.01, p.decay = 0.1, p.sustain = 0.3, p.release = 0.05;
      },
      2,
      0.8f },
    { "high-pass panned left",
      { { 0.141257943088, 0.136606616635, 0.105201243564, 0, 0.0847097392125, 0.0819540964001, 0.0608374123824, 0 },
        { 0.240946352f, 0.0329974666f, 0.00000000f, 0.00000000f, 0.146376416f, 0.00998921227f, 0.00000000f, 0.00000000f } },
      [] (LabState&, PadLab& p) { p.filter = 2, p.cutoff = 0.6, p.resonance = 0.3, p.pan = -0.4f; },
      1 },
    { "band-pass panned right",
      { { 0.00683383337171, 0.00194191157582, 0.00193885790037, 0, 0.0177041457725, 0.00671872796876, 0.00593700604702, 0 },
        { -0.000755538116f, 0.00254856423f, 0.00000000f, 0.00000000f, -0.00728052948f, -0.00319256797f, 0.00000000f,
          0.00000000f } },
      [] (LabState&, PadLab& p) { p.filter = 3, p.cutoff = 0.5, p.resonance = 0.9, p.pan = 0.6f; },
      2 },
    { "equaliser",
      { { 0.306757136943, 0.301599523862, 0.194300490557, 0, 0.251037634129, 0.242110817894, 0.167129641794, 0 },
        { -0.158340693f, -0.312643856f, 0.00000000f, 0.00000000f, 0.131409794f, 0.333261460f, 0.00000000f, 0.00000000f } },
      [] (LabState&, PadLab& p) { p.eq.low = 6, p.eq.mid = -4, p.eq.midHz = 2500, p.eq.midQ = 2, p.eq.high = 5; },
      2 },
    { "modulated cutoff without a filter",
      { { 0.166129461602, 0.168066837816, 0.127584764857, 0, 0.181400115908, 0.179062076582, 0.126664053586, 0 },
        { 0.259937406f, 0.185477003f, 0.00000000f, 0.00000000f, 0.164316192f, 0.0198034588f, 0.00000000f, 0.00000000f } },
      [] (LabState& lab, PadLab&) { lab.mods[0] = sineOn (ModTargetKind::padCutoff, 3, 0.6); },
      2 },
    { "modulated resonance, pan and pitch",
      { { 0.134129937194, 0.194199958419, 0.103792990155, 0, 0.207601881875, 0.151462058848, 0.0779291868213, 0 },
        { 0.0534990169f, -0.238477379f, 0.00000000f, 0.00000000f, -0.235485867f, 0.160666764f, 0.00000000f, 0.00000000f } },
      [] (LabState& lab, PadLab& p) {
          // Three modulators in separate slots run at 2, 5 and 4 Hz. The 16000 frames are a third
          // of a second, so the slowest covers two thirds of a cycle and the fastest more than one
          // and a half.
          p.filter = 1, p.cutoff = 0.5;
          lab.mods[0] = sineOn (ModTargetKind::padResonance, 2, 0.8);
          lab.mods[1] = sineOn (ModTargetKind::padPan, 5, 0.5);
          lab.mods[2] = sineOn (ModTargetKind::padPitch, 4, 0.3);
      },
      2 },
    { "instrument through filter and equaliser",
      { { 0.0942285566005, 0.170381222121, 0.147715862513, 0.143624153301, 0.0942285566005, 0.170381222121, 0.147715862513,
          0.143624153301 },
        { -0.0513537638f, 0.178227082f, 0.104155965f, -0.0229278188f, -0.0513537638f, 0.178227082f, 0.104155965f,
          -0.0229278188f } },
      [] (LabState&, PadLab& p) {
          // A mode of -1 makes playPad load the poly engine, so the patch must be the one for
          // poly.
          p.patch = ombrex::inst::defaultPatch (ombrex::inst::Engine::poly);
          p.filter = 1, p.cutoff = 0.55, p.resonance = 0.4, p.eq.high = -3;
      },
      -1,
      0.9f },
    { "sequenced dark lock",
      { { 0.109430867317, 0.0762501845902, 0, 0, 0.15710148124, 0.108832619204, 0, 0 },
        { -0.114515036f, 0.00000000f, 0.00000000f, 0.00000000f, 0.221538365f, 0.00000000f, 0.00000000f, 0.00000000f } },
      [] (LabState&, PadLab&) {},
      2,
      0.75f,
      &darkLock },
    { "sequenced bright lock on a filtered pad",
      { { 0.0420748877875, 0.0662682648259, 0.0661982423098, 0.04429304401, 0.0210427766545, 0.0331957513493, 0.0313916438014,
          0.0221724425594 },
        { -0.0611685887f, 0.0455366783f, 0.0512741692f, 0.0701504797f, -0.0332639664f, 0.0263981931f, 0.0255184975f,
          0.0364545323f } },
      [] (LabState&, PadLab& p) { p.filter = 3, p.cutoff = 0.4, p.resonance = 0.5; },
      0,
      1.0f,
      &brightLock },
    { "retrigger fade",
      { { 0.210394496951, 0.224495018199, 0.200995970853, 0.199971628054, 0.212650107101, 0.216837315603, 0.199453833462,
          0.199377630898 },
        { -0.239464208f, -0.239464208f, -0.142004490f, 0.169970885f, -0.0977203250f, -0.0977203250f, 0.268435478f,
          0.204123840f } },
      [] (LabState&, PadLab& p) { p.filter = 1, p.cutoff = 0.7; },
      0,
      1.0f,
      nullptr,
      true },
};
}

TEST (PadVoices, EverySettingMatchesItsGoldenRender)
{
    for (const auto& c : voiceCases)
    {
        SCOPED_TRACE (c.name);
        // Every case gets a new rig inside playPad, so no voice, filter or modulator state carries
        // over and the order of the table does not matter.
        test::expectGolden (playPad (c), c.golden, c.name);
    }
}
