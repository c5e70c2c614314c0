// Times the groove screen's lanes painting twelve lanes filled with one-bar clips of
// phrases with waveforms, at the widest zoom the bars keys give (64 bars) and at the
// groove's longest (256 bars), on the screen's 1440 x 820 layout: the clips drawn
// straight, copied from their cached pictures, and the first paint at a new zoom, which
// makes the pictures. Then the message thread's cost of arming a take (a single take over
// the groove, and loop passes), side by side: the take's buffer made and cleared on the
// message thread, as arming did before, and the longest block of the message thread from
// the click until the worker has made the rest of the buffer (the click, which hands the
// engine the take with its first seconds made, and every later message-loop turn); the
// same for withdrawing the take before its start; and completing a take recorded through
// the groove's end into its phrase: the timer step that completes it, and the longest
// block of the message thread until the phrase, written on the take writer, is placed.
// Built with the project, not run by ctest.
#include "BenchTiming.h"
#include "BenchLibrary.h"
#include "audio/DeckEngine.h"
#include "audio/EngineHarness.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/GrooveTakeTiming.h"
#include "studio/SamplerStudio.h"

namespace
{
using bench::medianAndWorst;
using bench::report;

void fillLanes (SamplerStudio& studio, int bars)
{
    namespace sm = ombrex::sampler;
    auto groove = studio.groove();
    groove.tracks.clear();
    for (int i = 0; i < sm::maxTracks; ++i)
    {
        sm::GrooveTrack t;
        t.name = (i < sm::maxPlainTracks ? "Track " : "Rec ") + juce::String (i + 1);
        t.recording = i >= sm::maxPlainTracks;
        groove.tracks.push_back (t);
    }
    groove.bars = bars;
    juce::AudioBuffer<float> audio (2, 96000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.5f * (float) std::sin (i * 0.01) * (float) std::exp (-(i % 24000) / 6000.0));
    groove.phrases.clear();
    for (int k = 0; k < 4; ++k)
    {
        sm::Phrase p;
        p.id = GroovePhrases::newPhraseID();
        p.name = "Phrase " + juce::String (k + 1);
        p.file = studio.phrases().writePhraseAudio (audio, p.name, 48000);
        p.bars = 1;
        groove.phrases.push_back (p);
    }
    for (int t = 0; t < sm::maxTracks; ++t)
        for (int b = 0; b < bars; ++b)
        {
            sm::Clip c;
            c.phrase = groove.phrases[(size_t) ((t + b) % 4)].id;
            c.bar = b;
            c.fadeIn = b % 3 == 0 ? 1 : 0;
            c.gainDb = b % 5 == 0 ? -3 : 0;
            groove.place (t, c);
        }
    studio.grooveEdits().loadGroove (groove);
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = bench::useTemporaryDataFolder ("tamberlo-bench-groove");
    {
        AppState state;
        test::OfflineDevice device { 48000.0, 2 };
        state.engine().deviceManager().closeAudioDevice();
        state.engine().audioDeviceAboutToStart (&device);
        auto& studio = state.sampler();
        GrooveScreen screen (state);
        screen.setSize (1440, 820);
        // The lanes, in one of the screen's cards.
        GrooveScreen::Lanes* shown = nullptr;
        for (auto* card : screen.getChildren())
            for (auto* child : card->getChildren())
                if (auto* l = dynamic_cast<GrooveScreen::Lanes*> (child))
                    shown = l;
        auto& lanes = *shown;
        // The lanes paint as while the groove plays.
        studio.audioSide().groove.setPlaying (true);
        for (int bars : { 64, 256 })
        {
            fillLanes (studio, bars);
            screen.refresh();
            juce::Image image (juce::Image::ARGB, lanes.getWidth(), lanes.getHeight(), true);
            juce::Graphics g (image);
            auto paint = [&] (int) { lanes.paintEntireComponent (g, false); };
            // Wall and thread CPU times of a paint, sorted: on a shared machine the CPU time
            // shows what the paint itself cost.
            auto timed = [&] (int runs, auto&& before) {
                std::vector<double> wall, cpu;
                for (int run = 0; run < runs; ++run)
                {
                    before();
                    const auto start = bench::Clock::now();
                    const double cpu0 = bench::threadCpuMilliseconds();
                    paint (run);
                    cpu.push_back (bench::threadCpuMilliseconds() - cpu0);
                    wall.push_back (bench::millisecondsSince (start));
                }
                std::sort (wall.begin(), wall.end());
                std::sort (cpu.begin(), cpu.end());
                return medianAndWorst (wall) + " (CPU median " + juce::String (cpu[cpu.size() / 2], 2) + " ms)";
            };
            // The clips drawn straight, as before the pictures; then a paint at half the
            // bars before each timed one, so that the timed paint makes its pictures anew.
            lanes.setClipPictures (false);
            paint (0); // warms the peaks cache
            const auto straight = timed (40, [] {});
            lanes.setClipPictures (true);
            const auto fresh = timed (10, [&] {
                auto zoomed = studio.groove();
                zoomed.bars = bars / 2;
                studio.grooveEdits().loadGroove (zoomed);
                paint (0);
                zoomed.bars = bars;
                studio.grooveEdits().loadGroove (zoomed);
            });
            const auto cached = timed (40, [] {});
            report ("lanes paint, 12 lanes x " + juce::String (bars) + " one-bar clips, " + juce::String (lanes.getWidth())
                    + " x " + juce::String (lanes.getHeight()) + ": clips drawn straight " + straight + " | cached pictures "
                    + cached + ", " + juce::String ((int) lanes.clipPictureCache().size())
                    + " pictures | the first paint at a new zoom " + fresh);
        }
        studio.audioSide().groove.setPlaying (false);

        // Arming a take, on the message thread.
        namespace sm = ombrex::sampler;
        auto& engine = studio.audioSide().groove;
        state.engine().mic (0).setOn (true);
        state.settings()->setValue ("groove.follow", false);
        studio.grooveEdits().selectTrack (8);
        // The longest message-loop turn (1 ms slices) until done() holds.
        auto longestTurnUntil = [] (auto&& done) {
            double longest = 0;
            while (! done())
            {
                const auto turn = bench::Clock::now();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                longest = std::max (longest, bench::millisecondsSince (turn));
            }
            return longest;
        };
        const long long bytesBefore = sm::TakeAudio::bytesAlive();
        for (const auto& [name, bars, loop] :
             { std::tuple { "single take, 16 bars", 16, false },
               std::tuple { "single take, 150 bars (the longest under five minutes)", 150, false },
               std::tuple { "loop passes of 4 bars (16 passes)", 16, true } })
        {
            studio.grooveEdits().setGrooveBars (bars);
            state.settings()->setValue ("groove.rec.loop", loop);
            // What the new length sets off (the arrangement's rebuild, the autosave) settles first.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
            // Before: the plan, the buffer made and cleared, the hand-over, all in the click.
            std::vector<double> before;
            for (int run = 0; run < 5; ++run)
            {
                sm::TakeRequest request;
                request.rate = engine.sampleRate();
                request.bpm = studio.groove().bpm;
                request.bars = studio.groove().bars;
                request.now = state.engine().sampleClock();
                request.loop = loop;
                const auto start = bench::Clock::now();
                const auto timing = sm::planTake (request);
                engine.swapTake (
                    sm::GrooveEngine::Take::make (timing.start, timing.stride, timing.perPass, timing.passes, 0, false));
                before.push_back (bench::millisecondsSince (start));
                engine.swapTake (nullptr);
            }
            // Now: the click, then every turn until the worker has made the whole buffer; then
            // the click that withdraws the take, and every turn until its buffer is given back.
            std::vector<double> arming, withdrawing;
            for (int run = 0; run < 5; ++run)
            {
                auto start = bench::Clock::now();
                screen.takeClicked();
                const double click = bench::millisecondsSince (start);
                const auto* take = engine.armedTake();
                if (take == nullptr)
                {
                    report ("arming a take, " + juce::String (name) + ": no take was armed");
                    return 1;
                }
                arming.push_back (std::max (click, longestTurnUntil ([take] { return take->audio.isComplete(); })));
                start = bench::Clock::now();
                screen.takeClicked();
                const double withdraw = bench::millisecondsSince (start);
                withdrawing.push_back (
                    std::max (withdraw, longestTurnUntil ([bytesBefore] { return sm::TakeAudio::bytesAlive() == bytesBefore; })));
                engine.setPlaying (false);
            }
            for (auto* v : { &before, &arming, &withdrawing })
                std::sort (v->begin(), v->end());
            report ("arming a take, " + juce::String (name) + ": buffer made on the message thread " + medianAndWorst (before)
                    + " | longest message-thread block (1 ms slices) from the click to the whole buffer made "
                    + medianAndWorst (arming) + ", withdrawing it " + medianAndWorst (withdrawing));
        }

        // Completing a single take over the whole 150-bar groove: fed through its end, the
        // timer's next step turns it into a phrase and a clip.
        {
            studio.grooveEdits().setGrooveBars (150);
            state.settings()->setValue ("groove.rec.loop", false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
            screen.takeClicked();
            const auto* take = engine.armedTake();
            if (take == nullptr)
            {
                report ("completing a take: no take was armed");
                return 1;
            }
            longestTurnUntil ([take] { return take->audio.isComplete(); });
            const long long end = take->start + take->perPass;
            const double seconds = take->perPass / engine.sampleRate();
            juce::AudioBuffer<float> block (2, 512);
            block.clear();
            engine.feedInput (block, end + take->latency, take->input);
            const auto phrasesBefore = studio.groove().phrases.size();
            const auto start = bench::Clock::now();
            studio.timerCallback();
            const double step = bench::millisecondsSince (start);
            const bool completed = engine.armedTake() == nullptr;
            const double later =
                longestTurnUntil ([&studio, phrasesBefore] { return studio.groove().phrases.size() > phrasesBefore; });
            const double placed = bench::millisecondsSince (start);
            report ("completing a single take of 150 bars (" + juce::String (seconds, 1) + " s): the timer step "
                    + juce::String (step, 2) + " ms" + (completed ? "" : " (not completed)")
                    + ", longest message-thread block (1 ms slices) until its phrase is in the groove "
                    + juce::String (std::max (step, later), 2) + " ms, placed after " + juce::String (placed, 0) + " ms");
        }
        state.engine().audioDeviceStopped();
    }
    folder.deleteRecursively();
    return 0;
}
