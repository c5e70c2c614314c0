// Times the pads screen's kit pages on the message thread: one mixer level drag on a
// synced pad whose sample is 60 seconds long (each drag step is one turn of the message
// loop: the edit, then the strip's repaint), against the edit that builds the pad's
// sound again; and the mixer page's paint with sixteen pads playing, whole and for one
// meter tick. Built with the project, not run by ctest.
#include "BenchLibrary.h"
#include "BenchTiming.h"
#include "app_state/AppState.h"
#include "audio/EngineHarness.h"
#include "sampler/SampleAudio.h"
#include "sampler_engine/PadEngine.h"
#include "sampler_ui/MixerPage.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/SampleStore.h"
#include "studio/SamplerStudio.h"
#include <cmath>

namespace
{
using bench::report;
namespace sm = ombrex::sampler;

juce::String storeSeconds (SamplerStudio& studio, double seconds)
{
    sm::Audio audio;
    audio.rate = 48000;
    audio.buffer.setSize (2, (int) (seconds * 48000));
    for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.buffer.setSample (c, i, 0.3f * (float) std::sin (2 * M_PI * 110 * i / 48000.0));
    return studio.samples().saveSample (audio, "Long");
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    bench::useTemporaryDataFolder ("tamberlo-bench-pages");
    test::OfflineDevice device (48000.0, 2);
    {
        AppState state;
        state.engine().deviceManager().closeAudioDevice();
        state.engine().audioDeviceAboutToStart (&device);
        auto& studio = state.sampler();
        studio.finishBackgroundWork();

        // Sixteen pads with sound; pad 1 plays a synced 60-second sample.
        const auto id = storeSeconds (studio, 60.0);
        const auto shortId = storeSeconds (studio, 0.5);
        for (int p = 0; p < sm::padsPerBank; ++p)
            studio.edits().editPad (p, [&] (sm::Pad& pad) {
                pad.sample = p == 0 ? id : shortId;
                pad.name = "Pad " + juce::String (p + 1);
                if (p == 0)
                {
                    pad.sync = true;
                    pad.sourceBpm = 100;
                }
            });
        studio.finishBackgroundWork();

        samplerui::MixerPage page (
            samplerui::MixerPage::Parts { studio.kit(), studio.selection(), studio.edits(), studio.meters(), studio.changes() });
        page.setSize (1280, 300);
        juce::Image image (juce::Image::ARGB, 1280, 300, true);
        const auto& fader = page.parts (0).fader;

        // A drag of 120 steps over the fader, each step one message-loop turn, after one
        // paint and one block that load the fonts and start the engine.
        std::vector<float> out (512 * 2);
        float* outs[] = { out.data(), out.data() + 512 };
        {
            juce::Graphics g (image);
            page.paint (g);
            state.engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
        }
        const auto drag = bench::sortedTimes (120, [&] (int step) {
            const float y = fader.getBottom() - fader.getHeight() * (float) (step % 60) / 60.0f;
            studio.edits().setLevel (0, (fader.getBottom() - y) / fader.getHeight());
            juce::Graphics g (image);
            g.reduceClipRegion (page.parts (0).strip.toNearestInt());
            page.paint (g);
            state.engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
        });
        report ("mixer level drag, synced 60 s pad, level only: " + bench::medianAndWorst (drag));

        // The same drag through the edit that builds the pad's sound again.
        const auto rebuilt = bench::sortedTimes (20, [&] (int step) {
            studio.edits().editPad (0, [step] (sm::Pad& pad) { pad.gain = 0.5 + 0.01 * step; });
            state.engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
        });
        report ("the same step with a rebuilt sound: " + bench::medianAndWorst (rebuilt));

        // Sixteen pads playing: every meter moves every tick.
        for (int p = 0; p < sm::padsPerBank; ++p)
            studio.playing().padDown (p, 1.0f);
        const auto whole = bench::sortedTimes (60, [&] (int) {
            for (int b = 0; b < 4; ++b)
                state.engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
            page.feedMeters();
            juce::Graphics g (image);
            page.paint (g);
        });
        report ("mixer page, 16 pads playing, whole paint: " + bench::medianAndWorst (whole));
        const auto meters = bench::sortedTimes (60, [&] (int) {
            for (int b = 0; b < 4; ++b)
                state.engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
            page.feedMeters();
            juce::Graphics g (image);
            for (int j = 0; j < sm::padsPerBank; ++j)
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (page.parts (j).meter.getSmallestIntegerContainer());
                page.paint (g);
            }
        });
        report ("mixer page, 16 pads playing, meters only: " + bench::medianAndWorst (meters));
        state.engine().audioDeviceStopped();
    }
    return 0;
}
