// Times the groove screen's lanes painting twelve lanes filled with one-bar clips of
// phrases with waveforms, at the widest zoom the bars keys give (64 bars) and at the
// groove's longest (256 bars), on the screen's 1440 x 820 layout; then the message-thread
// turn of arming a take (a single take over the groove, and loop passes), which builds
// and clears the take's buffer. Built with the project, not run by ctest.
#include "BenchTiming.h"
#include "BenchLibrary.h"
#include "audio/DeckEngine.h"
#include "audio/EngineHarness.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/SamplerStudio.h"

namespace
{
using bench::medianAndWorst;
using bench::report;

void fillLanes (SamplerStudio& studio, int bars)
{
    namespace sm = ombrex::sampler;
    auto& groove = studio.groove();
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
    studio.groovePlayer().rebuildArrangement();
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = bench::useTemporaryDataFolder ("tamberlo-bench-groove");
    {
        AppState state;
        test::OfflineDevice device { 48000.0, 2 };
        state.engine.deviceManager().closeAudioDevice();
        state.engine.audioDeviceAboutToStart (&device);
        auto& studio = state.sampler();
        GrooveScreen screen (state);
        screen.setSize (1440, 820);
        auto& lanes = *screen.lanes;
        studio.grooveEngine().playing.store (true);
        for (int bars : { 64, 256 })
        {
            fillLanes (studio, bars);
            screen.refresh();
            juce::Image image (juce::Image::ARGB, lanes.getWidth(), lanes.getHeight(), true);
            juce::Graphics g (image);
            lanes.paintEntireComponent (g, false); // warms the peaks cache
            const auto times = bench::sortedTimes (40, [&] (int) { lanes.paintEntireComponent (g, false); });
            report ("lanes paint, 12 lanes x " + juce::String (bars) + " one-bar clips, " + juce::String (lanes.getWidth())
                    + " x " + juce::String (lanes.getHeight()) + ": " + medianAndWorst (times));
        }
        studio.grooveEngine().playing.store (false);

        // Arming a take: the whole click handler, on the message thread.
        state.engine.mic (0).on.store (true);
        state.settings()->setValue ("groove.follow", false);
        studio.grooveEdits().selectTrack (8);
        for (const auto& [name, bars, loop] :
             { std::tuple { "single take, 16 bars", 16, false },
               std::tuple { "single take, 150 bars (the longest under five minutes)", 150, false },
               std::tuple { "loop passes of 4 bars (16 passes)", 16, true } })
        {
            studio.grooveEdits().setGrooveBars (bars);
            state.settings()->setValue ("groove.rec.loop", loop);
            std::vector<double> times;
            for (int run = 0; run < 5; ++run)
            {
                const auto start = bench::Clock::now();
                screen.takeClicked();
                times.push_back (bench::millisecondsSince (start));
                studio.grooveEngine().swapTake (nullptr);
                studio.grooveEngine().playing.store (false);
            }
            std::sort (times.begin(), times.end());
            report ("arming a take, " + juce::String (name) + ": " + medianAndWorst (times));
        }
        state.engine.audioDeviceStopped();
    }
    folder.deleteRecursively();
    return 0;
}
