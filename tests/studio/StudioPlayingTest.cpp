// Live playing and recording through the studio, on the real engines.
#include "StudioFixture.h"
#include "sampler/SampleAudio.h"

using namespace ombrex::sampler;
using test::StudioTest;

namespace
{
constexpr int stepFrames = 6000; // a sixteenth at 120 BPM and 48 kHz

/// Frames where the signal rises above `level` after at least `gap` frames below it.
std::vector<int> onsets (const std::vector<float>& x, float level, int gap = 1200)
{
    std::vector<int> found;
    int quiet = gap;
    for (int i = 0; i < (int) x.size(); ++i)
    {
        if (std::abs (x[(size_t) i]) > level)
        {
            if (quiet >= gap)
                found.push_back (i);
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return found;
}

float peakOf (const std::vector<float>& x, int from = 0, int to = -1)
{
    float peak = 0;
    for (int i = from; i < (to < 0 ? (int) x.size() : std::min (to, (int) x.size())); ++i)
        peak = std::max (peak, std::abs (x[(size_t) i]));
    return peak;
}
}

struct StudioPlaying : StudioTest
{
    long long clock() const { return (long long) harness.engine.sampleClock(); }

    /// Renders until the engine clock reaches `time` (the last block is shortened).
    void runTo (long long time)
    {
        if (time > clock())
            harness.run ((int) (time - clock()));
    }

    /// Starts the pattern now (no deck plays: 1024 frames ahead); the time of step 0.
    long long start()
    {
        const long long requested = clock() + 1024;
        studio->playing().playPattern();
        const int bars = studio->playing().recordOn() ? studio->playing().countInBars() : 0;
        return requested + std::llround (bars * 4 * 60.0 / studio->kit().bpm * 48000.0);
    }
};

//==============================================================================
// The kit's engine holds no buffers or effects while the kit has not sounded (the device
// started before the studio); each way to make it sound first makes them.
TEST_F (StudioPlaying, TheKitsEngineIsMadeByItsFirstSound)
{
    const std::pair<const char*, std::function<void (SamplerStudio&)>> firsts[] = {
        { "a pad pressed", [] (SamplerStudio& s) { s.playing().padDown (0, 1.0f); } },
        { "the pattern played", [] (SamplerStudio& s) { s.playing().playPattern(); } },
        { "the song played",
          [] (SamplerStudio& s) {
              s.kitEdits().editSong ([] (std::vector<ombrex::sampler::SongEntry>& song, bool&) { song.push_back ({}); });
              s.playing().playSong();
          } },
    };
    for (const auto& [what, first] : firsts)
    {
        reopen();
        EXPECT_FALSE (studio->padEngine().isReady()) << what;
        harness.run (2048);
        first (*studio);
        EXPECT_TRUE (studio->padEngine().isReady()) << what;
        studio->playing().stopPattern();
    }

    // Once made, the kit sounds.
    loadBurstOnPad (2, 0.5);
    harness.clearOutputs();
    studio->playing().padDown (2, 1.0f);
    harness.run (9600);
    EXPECT_GT (peakOf (harness.outputs[0]), 0.1f);
}

TEST_F (StudioPlaying, ModeKeysPlayTheSelectedPadAtTheirPitchOrVelocity)
{
    loadBurstOnPad (2, 0.5);
    studio->selection().select (2);

    auto press = [&] (int key) {
        harness.run (48000); // the previous press has ended
        harness.clearOutputs();
        studio->playing().padDown (key, 1.0f);
        harness.run (9600);
        return harness.outputs[0];
    };

    studio->playing().setRecMode (PadPlaying::RecMode::chromatic);
    for (int key : { 0, 7, 14 })
    {
        const auto out = press (key);
        const double expected = 220.0 * std::pow (2.0, key / 12.0);
        EXPECT_NEAR (test::dominantFrequency (out.data() + 1200, 8192, 48000, 150, 700), expected, 3) << "key " << key;
        EXPECT_EQ (studio->selection().selectedPad(), 2) << "the keys play the selected pad, they do not select";
    }

    studio->playing().setRecMode (PadPlaying::RecMode::velocities);
    const float loudest = peakOf (press (15));
    ASSERT_GT (loudest, 0.1f);
    for (int key : { 0, 3, 7 })
        EXPECT_NEAR (peakOf (press (key)) / loudest, (key + 1) / 16.0, 0.01) << "key " << key;

    studio->playing().setRecMode (PadPlaying::RecMode::normal);
    EXPECT_EQ (peakOf (press (5)), 0.0f) << "an empty pad, now selected";
    EXPECT_EQ (studio->selection().selectedPad(), 5);
    EXPECT_EQ (events.indexOf ("pads_record_mode") >= 0, true);
}

// A press is written where the pattern was when it came: rounded to the grid chosen, the
// remainder kept as a nudge, at the velocity and pitch the mode played.
TEST_F (StudioPlaying, RecordedPressesLandOnTheirStep)
{
    struct Case
    {
        int quantise;
        double position;
        PadPlaying::RecMode mode;
        int key;
        bool fixed;
        int step, nudge, velocity, pitch;
    };
    using M = PadPlaying::RecMode;
    const Case cases[] = {
        { 1, 3.6, M::normal, 0, false, 4, 0, 127, 0 },
        { 0, 3.6, M::normal, 0, false, 4, -10, 127, 0 },
        { 2, 2.9, M::normal, 0, false, 2, 0, 127, 0 },
        { 3, 3.6, M::normal, 0, false, 4, -11, 127, 0 }, // 3.5: the later step, nudged back
        { 4, 3.6, M::normal, 0, false, 3, 8, 127, 0 },   // 10/3 on the triplet grid
        { 1, 17.2, M::normal, 0, false, 1, 0, 127, 0 },  // the second time round
        { 1, 5.0, M::normal, 0, true, 5, 0, 100, 0 },
        { 1, 5.0, M::velocities, 0, false, 5, 0, 8, 0 },   // 1/16 of full velocity
        { 1, 5.0, M::chromatic, 14, false, 5, 0, 127, 2 }, // 14 semitones: an octave lower
        { 1, 5.0, M::chromatic, 3, false, 5, 0, 127, 3 },
    };
    for (const auto& c : cases)
    {
        reopen();
        loadBurstOnPad (0, 0.05);
        studio->selection().select (0);
        settings->setValue ("pads.recQuantise", c.quantise);
        settings->setValue ("pads.recFixedVelocity", c.fixed);
        studio->playing().setRecMode (c.mode);
        studio->playing().setRecord (true);
        const long long zero = start();
        runTo (zero + std::llround (c.position * stepFrames));
        studio->playing().padDown (c.key, 1.0f);

        const auto& b = studio->kit().banks[0];
        const auto what =
            "quantise " + std::to_string (c.quantise) + " at " + std::to_string (c.position) + " key " + std::to_string (c.key);
        EXPECT_EQ (b.steps[0][(size_t) c.step], c.velocity) << what;
        EXPECT_EQ (b.locks[0][(size_t) c.step].nudge, c.nudge) << what;
        EXPECT_EQ (b.locks[0][(size_t) c.step].pitch, c.pitch) << what;
        EXPECT_EQ (b.locks[0][(size_t) c.step].len, 24) << what;
        int hits = 0;
        for (auto v : b.steps[0])
            hits += v != 0 ? 1 : 0;
        EXPECT_EQ (hits, 1) << what;
        EXPECT_EQ (studio->playing().lastPress ((size_t) c.key).step, c.step) << what;
        EXPECT_EQ (studio->playing().lastPress ((size_t) c.key).pad, 0) << what;
        EXPECT_NEAR (studio->playing().lastPress ((size_t) c.key).position, c.position, 1e-6) << what;
        studio->padsUndo().undo();
        EXPECT_EQ (studio->kit().banks[0].steps[0][(size_t) c.step], 0) << what << ": undo takes the press back";
    }

    // Neither an empty pad nor a stopped pattern nor record off writes anything.
    reopen();
    studio->playing().setRecord (true);
    const long long zero = start();
    runTo (zero + 2 * stepFrames);
    studio->playing().padDown (3, 1.0f);
    EXPECT_EQ (studio->kit().banks[0].steps[3][2], 0) << "a pad without a sound plays but is not recorded";
    EXPECT_EQ (studio->playing().lastPress (3).step, -1);
    loadBurstOnPad (3);
    studio->playing().setRecord (false);
    studio->playing().padDown (3, 1.0f);
    EXPECT_EQ (studio->kit().banks[0].steps[3][2], 0);
    studio->playing().setRecord (true);
    studio->playing().stopPattern();
    studio->playing().padDown (3, 1.0f);
    EXPECT_EQ (studio->kit().banks[0].steps[3][2], 0);
}

// With record on, a count-in of two bars clicks eight beats and moves step 0 four
// seconds on; presses during it are not written; a press after it plays on the next loop.
TEST_F (StudioPlaying, CountInDelaysStepZeroAndIsNotRecorded)
{
    loadBurstOnPad (0, 0.05);
    settings->setValue ("pads.countIn", 2);
    EXPECT_EQ (studio->playing().countInBars(), 2);
    const long long requested = clock() + 1024;
    studio->playing().setRecord (true);
    const long long zero = start();
    EXPECT_EQ (zero - requested, 192000) << "two bars at 120 BPM";

    harness.clearOutputs();
    const long long from = clock();
    runTo (zero - 2000);
    const auto clicks = onsets (harness.outputs[0], 0.01f);
    ASSERT_EQ (clicks.size(), 8u) << "one click a beat";
    EXPECT_NEAR (clicks[0] + from, requested, 64);
    EXPECT_NEAR (clicks[7] + from, requested + 7 * 24000, 64);

    studio->playing().padDown (0, 1.0f);
    int hits = 0;
    for (auto v : studio->kit().banks[0].steps[0])
        hits += v != 0 ? 1 : 0;
    EXPECT_EQ (hits, 0) << "a press in the count-in is not recorded";

    runTo (zero + 4 * stepFrames + 100);
    studio->playing().padDown (0, 1.0f);
    EXPECT_EQ (studio->kit().banks[0].steps[0][4], 127);

    // The next time round the pattern plays the recorded step by itself.
    runTo (zero + 16 * stepFrames);
    harness.clearOutputs();
    runTo (zero + 32 * stepFrames);
    const auto heard = onsets (harness.outputs[0], 0.05f);
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_NEAR (heard[0], 4 * stepFrames, 128);

    // Without record the count-in is left out.
    studio->playing().stopPattern();
    studio->playing().setRecord (false);
    const long long plain = clock() + 1024;
    EXPECT_EQ (start(), plain);
    EXPECT_EQ (studio->padEngine().countInFrom(), -1);
}

TEST_F (StudioPlaying, MetronomeFollowsItsSettingAndTheRecordFlag)
{
    struct Case
    {
        int setting;
        bool record;
        bool clicks;
    };
    for (const auto& c : { Case { 0, true, false }, Case { 1, false, true }, Case { 2, false, false }, Case { 2, true, true },
                           Case { -1, true, false } })
    {
        settings->setValue ("pads.metronome", c.setting);
        studio->playing().setRecord (c.record);
        studio->playing().playPattern();
        EXPECT_EQ (studio->padEngine().isMetronomeOn(), c.clicks) << c.setting << " record " << c.record;
        studio->playing().stopPattern();
    }
}

//==============================================================================
TEST_F (StudioPlaying, ChromaticPressesHoldArpeggiatorNotes)
{
    loadBurstOnPad (0, 0.03);
    studio->selection().select (0);
    studio->playing().setRecMode (PadPlaying::RecMode::chromatic);
    studio->playing().padDown (4, 1.0f);
    EXPECT_TRUE (studio->playing().heldNotes().empty()) << "the arpeggiator is off";
    EXPECT_EQ (studio->playing().heldKeyCount(), 0);

    studio->edits().editArp (0, [] (arp::Settings& a) { a.on = true; });
    harness.run (48000);
    harness.clearOutputs();
    studio->playing().padDown (0, 1.0f);
    harness.run (48000);
    EXPECT_GE (onsets (harness.outputs[0], 0.05f, 600).size(), 6u) << "a held note repeats at the arpeggiator's rate";

    for (int i = 1; i < 20; ++i)
        studio->playing().padDown (i % 16, 1.0f);
    EXPECT_EQ (studio->playing().heldKeyCount(), 20);
    ASSERT_EQ (studio->playing().heldNotes().size(), 16u);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ (studio->playing().heldNotes()[(size_t) n], n) << "each note once, in the order played";

    // The callers count the releases down; the next press starts a new chord.
    while (studio->playing().heldKeyCount() > 0)
        studio->playing().releaseKey();
    studio->playing().padDown (9, 1.0f);
    EXPECT_EQ (studio->playing().heldNotes(), std::vector<int> { 9 });
    EXPECT_EQ (studio->playing().heldKeyCount(), 1);
}

// The XY effect works on the bus of "pads.xyBus" (read at every call): its echo leaves a
// tail after the pad's burst only when the pad plays through that bus.
TEST_F (StudioPlaying, XYWorksOnTheChosenBus)
{
    loadBurstOnPad (0, 0.05);
    struct Case
    {
        int setting;
        int padBus;
        int storedBus;
        bool tail;
    };
    // The case without a tail comes first: an effect left idle keeps its echo buffer.
    const Case cases[] = { { 2, 0, 2, false }, { -1, 0, -1, true }, { 0, 0, 0, true }, { 9, 3, 3, true }, { -7, 2, -1, true } };
    for (const auto& c : cases)
    {
        studio->edits().editPad (0, [&c] (Pad& p) { p.bus = c.padBus; });
        settings->setValue ("pads.xyBus", c.setting);
        studio->playing().setXY (true, 0.5f, 1.0f);
        EXPECT_EQ (studio->padEngine().xyBus(), c.storedBus);
        harness.run (48000);
        harness.clearOutputs();
        studio->playing().padDown (0, 1.0f);
        harness.run (48000);
        const float tail = peakOf (harness.outputs[0], 9600, 48000);
        EXPECT_EQ (tail > 1e-3f, c.tail) << "setting " << c.setting << ", pad on bus " << c.padBus << ": tail " << tail;
        studio->playing().setXY (false, 0.5f, 1.0f);
        harness.run (48000 * 3); // the echo dies away
    }
    harness.clearOutputs();
    studio->playing().padDown (0, 1.0f);
    harness.run (48000);
    EXPECT_LT (peakOf (harness.outputs[0], 9600, 48000), 1e-4f) << "XY off leaves the pad dry";
}

//==============================================================================
struct StudioAutomation : StudioPlaying
{
    const ModTarget level { ModTargetKind::busLevel, 0 };

    void SetUp() override
    {
        StudioPlaying::SetUp();
        loadBurstOnPad (0, 0.05);
        studio->automation().arm (true);
    }

    void setLevel (double v)
    {
        studio->kitEdits().editBus (0, [v] (Bus& b) { b.level = v; });
    }
};

TEST_F (StudioAutomation, OverwriteKeepsWritingTheStepsThePatternPasses)
{
    const long long zero = start();
    runTo (zero + 2 * stepFrames + 3000);
    setLevel (0.2);
    studio->automation().touchControl (level);
    auto& b = studio->kit().banks[0];
    ASSERT_EQ (b.automation.size(), 1u);
    EXPECT_EQ (b.automation[0].target, level);
    for (int s = 0; s < maxSteps; ++s)
        EXPECT_FLOAT_EQ (b.automation[0].values[(size_t) s], 0.2f) << "a new lane starts at the present value";
    EXPECT_EQ (studio->automation().lane(), 0);

    runTo (zero + 6 * stepFrames + 3000);
    setLevel (0.9);
    studio->automation().touchControl (level);
    for (int s = 0; s < 16; ++s)
        EXPECT_FLOAT_EQ (b.automation[0].values[(size_t) s], s >= 3 && s <= 6 ? 0.9f : 0.2f) << s;

    // The timer goes on writing while armed; the pattern wraps at its length.
    runTo (zero + 17 * stepFrames + 3000);
    tick (50);
    for (int s = 0; s < 16; ++s)
        EXPECT_FLOAT_EQ (b.automation[0].values[(size_t) s], s == 2 ? 0.2f : 0.9f) << s;

    // The lane reaches the engine: the pad's hit plays at the lane's level.
    setLevel (1.0); // the kit's own level no longer counts while the lane runs
    studio->automation().arm (false);
    studio->edits().toggleStep (0, 2);
    studio->edits().toggleStep (0, 8);
    runTo (zero + 32 * stepFrames);
    harness.clearOutputs();
    runTo (zero + 48 * stepFrames);
    // The engine glides from each step's value to the next one's: the first cycle of each
    // hit is heard at close to its own step's value.
    const float atStep2 = peakOf (harness.outputs[0], 2 * stepFrames, 2 * stepFrames + 240);
    const float atStep8 = peakOf (harness.outputs[0], 8 * stepFrames, 8 * stepFrames + 240);
    ASSERT_GT (atStep8, 0.05f);
    EXPECT_NEAR (atStep2 / atStep8, 0.2 / 0.9, 0.05);

    // One undo takes the whole first gesture back, lane and all.
    while (studio->padsUndo().canUndo())
        studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit().banks[0].automation.empty());
    int reports = 0;
    for (const auto& e : events)
        reports += e == "pads_automation" ? 1 : 0;
    EXPECT_EQ (reports, 1);
}

TEST_F (StudioAutomation, OverdubEndsAGesture150MsAfterTheLastMove)
{
    studio->automation().setOverdub (true);
    const long long zero = start();
    runTo (zero + 1 * stepFrames + 3000);
    setLevel (0.3);
    studio->automation().touchControl (level);
    tick (100);
    runTo (zero + 4 * stepFrames + 3000);
    tick (100); // 200 ms after the move: the gesture has ended
    auto& values = studio->kit().banks[0].automation.at (0).values;
    EXPECT_EQ (studio->automation().touch().lastStep, -1);
    setLevel (0.7);
    tick (50);
    EXPECT_FLOAT_EQ (values[4], 0.3f) << "an ended gesture writes nothing more";

    // Moved again: a new gesture with its own undo step.
    studio->automation().touchControl (level);
    EXPECT_FLOAT_EQ (values[4], 0.7f);
    studio->padsUndo().undo();
    EXPECT_FLOAT_EQ (studio->kit().banks[0].automation.at (0).values[4], 0.3f);
    studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit().banks[0].automation.empty());
}

TEST_F (StudioAutomation, ASeventeenthLaneIsRefusedAndDisarms)
{
    arrangeKit ([] (Kit& kit) {
        for (int l = 0; l < maxLanes; ++l)
        {
            AutomationLane lane;
            lane.target = { ModTargetKind::padPitch, l };
            kit.banks[0].automation.push_back (lane);
        }
        kit.banks[0].pads[0] = {};
    });
    loadBurstOnPad (0, 0.05); // the undo step a refused write must not add to
    const long long zero = start();
    runTo (zero + stepFrames + 3000);
    const auto before = studio->kit().banks[0];
    studio->automation().touchControl (level);
    EXPECT_EQ (errors, juce::StringArray ("This bank has 16 automation lanes already: clear one first."));
    EXPECT_FALSE (studio->automation().armed());
    EXPECT_FALSE (studio->automation().touch().touched);
    EXPECT_TRUE (studio->kit().banks[0] == before);
    studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit().banks[0].pads[0].sample.isEmpty()) << "a refused write leaves no undo step";
    studio->padsUndo().redo();

    // A control that has a lane already is still recorded.
    studio->automation().arm (true);
    studio->automation().touchControl ({ ModTargetKind::padPitch, 3 });
    EXPECT_EQ (studio->automation().lane(), 3);
    EXPECT_FLOAT_EQ (studio->kit().banks[0].automation[3].values[1], 0.5f);
}

//==============================================================================
struct StudioRecordings : StudioPlaying
{
    juce::Array<juce::File> recordings (bool groove) const
    {
        const auto folder =
            groove ? studio->grooveFolder().getChildFile ("Exports") : studio->padsFolder().getChildFile ("Recordings");
        return folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    }
};

TEST_F (StudioRecordings, PadsRecordingHoldsWhatPlayedAndIsImported)
{
    loadBurstOnPad (0, 0.1);
    studio->recorder().toggleRecord (false);
    ASSERT_TRUE (studio->recorder().isRecording (false));
    harness.clearOutputs();
    studio->playing().padDown (0, 1.0f);
    harness.run (24000);
    studio->recorder().toggleRecord (false);
    EXPECT_FALSE (studio->recorder().isRecording (false));
    EXPECT_EQ (studio->padEngine().currentRecorder(), nullptr);

    const auto file = studio->recorder().recordingFile (false);
    EXPECT_TRUE (file.getFileName().startsWith ("Pads recording "));
    EXPECT_EQ (recordings (false), juce::Array<juce::File> (file));
    const auto audio = readRegion (file, 0, 1e9, 1e9);
    ASSERT_EQ (audio.buffer.getNumSamples(), 24000);
    EXPECT_GT (audio.buffer.getMagnitude (0, 0, 24000), 0.1f);
    for (int i = 0; i < 24000; i += 37)
        ASSERT_NEAR (audio.buffer.getSample (0, i), harness.outputs[0][(size_t) i], 1e-4f) << i;
    EXPECT_EQ (imported, juce::Array<juce::File> (file));
    EXPECT_EQ (infos, juce::StringArray ("Recording saved: " + file.getFileNameWithoutExtension() + " is in your library."));
    EXPECT_NE (events.indexOf ("pads_record"), -1);
}

TEST_F (StudioRecordings, AShortRecordingStaysOnDiskWithoutImport)
{
    studio->recorder().toggleRecord (false);
    studio->recorder().toggleRecord (false);
    const auto file = studio->recorder().recordingFile (false);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_LE (file.getSize(), 1000);
    EXPECT_TRUE (imported.isEmpty());
    EXPECT_TRUE (infos.isEmpty());
}

// The file name has the time to the second; a name taken already (an earlier recording in
// the same second, or any other file) gets a new name rather than a stream that appends.
TEST_F (StudioRecordings, ARecordingNeverWritesIntoAnExistingFile)
{
    const auto folder = studio->padsFolder().getChildFile ("Recordings");
    ASSERT_TRUE (folder.createDirectory());
    const auto t = juce::Time::getCurrentTime();
    for (int s = 0; s < 120; ++s)
        folder.getChildFile ("Pads recording " + (t + juce::RelativeTime::seconds (s)).formatted ("%Y-%m-%d %H.%M.%S") + ".wav")
            .replaceWithText ("earlier");
    for (int take = 0; take < 2; ++take)
    {
        loadBurstOnPad (0);
        studio->recorder().toggleRecord (false);
        studio->playing().padDown (0, 1.0f);
        harness.run (12000);
        studio->recorder().toggleRecord (false);
        const auto file = studio->recorder().recordingFile (false);
        EXPECT_EQ (readRegion (file, 0, 1e9, 1e9).buffer.getNumSamples(), 12000) << file.getFileName();
    }
    int earlier = 0;
    for (const auto& f : recordings (false))
        earlier += f.loadFileAsString() == "earlier" ? 1 : 0;
    EXPECT_EQ (earlier, 120) << "no earlier file was written into";
    EXPECT_EQ (recordings (false).size(), 122);
}

TEST_F (StudioRecordings, GrooveRecordingGoesToExportsAndBothCanRun)
{
    loadBurstOnPad (0);
    studio->recorder().toggleRecord (true);
    studio->recorder().toggleRecord (false);
    EXPECT_TRUE (studio->recorder().isRecording (true));
    EXPECT_TRUE (studio->recorder().isRecording (false));
    EXPECT_EQ (studio->grooveEngine().currentRecorder() != nullptr, true);
    studio->playing().padDown (0, 1.0f);
    harness.run (24000);
    studio->recorder().toggleRecord (true);
    EXPECT_FALSE (studio->recorder().isRecording (true));
    EXPECT_TRUE (studio->recorder().isRecording (false));
    EXPECT_EQ (studio->grooveEngine().currentRecorder(), nullptr);
    const auto grooveFile = studio->recorder().recordingFile (true);
    EXPECT_TRUE (grooveFile.getFileName().startsWith ("Groove recording "));
    EXPECT_EQ (grooveFile.getParentDirectory(), studio->grooveFolder().getChildFile ("Exports"));
    EXPECT_NE (events.indexOf ("groove_record"), -1);

    // Closing the studio closes the open pads recording whole.
    const auto padsFile = recordings (false).getFirst();
    studio.reset();
    EXPECT_EQ (readRegion (padsFile, 0, 1e9, 1e9).buffer.getNumSamples(), 24000);
}

TEST_F (StudioRecordings, AFolderThatCannotBeWrittenIsReported)
{
    studio->padsFolder().createDirectory(); // a start that changes nothing writes nothing
    studio->padsFolder().getChildFile ("Recordings").replaceWithText ("in the way");
    studio->recorder().toggleRecord (false);
    EXPECT_FALSE (studio->recorder().isRecording (false));
    EXPECT_EQ (studio->padEngine().currentRecorder(), nullptr);
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Couldn't create " + studio->padsFolder().getChildFile ("Recordings").getFullPathName()));
    EXPECT_EQ (events.indexOf ("pads_record"), -1);
    EXPECT_EQ (studio->padsFolder().getChildFile ("Recordings").loadFileAsString(), "in the way");
}
