// Times the mix timeline: painting a 40-entry mix with open stem and effect lanes at
// 1440 px wide, and one step of a block drag (the pending edit, the canvas rebuild
// and the repaint of what is visible). Built with the project, not run by ctest.
#include "mix_ui/MixTimelineView.h"
#include "mix_ui/ExportDialog.h"
#include "library/Identifiers.h"
#include "BenchLibrary.h"
#include "BenchTiming.h"
#include "ui/Theme.h"
#include <algorithm>
#include <random>

namespace
{
using bench::report;
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = bench::useTemporaryDataFolder ("tamberlo-bench-mix");
    constexpr int runs = 30;
    std::mt19937 random (20240601);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    {
        AppState state;
        auto& mix = state.library().newMix ("Bench", {});
        state.setCurrentMix (mix.id);
        for (int i = 0; i < 40; ++i)
        {
            ombrex::Track t;
            t.id = ombrex::newIdentifier();
            t.title = "Track " + juce::String (i);
            t.artist = "Artist";
            t.path = "/nowhere/" + t.id + ".flac";
            t.duration = 360.0;
            t.bpm = 120.0 + 8.0 * unit (random);
            t.firstBeat = 0.3 * unit (random);
            t.keyText = juce::String (1 + i % 12) + "A";
            t.stemCount = i % 3 == 0 ? 6 : 4;
            t.stemStatus = ombrex::StemStatus::ready;
            t.analysis = ombrex::AnalysisState::done;
            state.library().addTrack (t);
            state.library().setWaveform (t.id, bench::randomOverview (6, random));
            state.library().append (mix, t.id);
        }
        // Every entry has drawn lanes; every other one is expanded with volume and pan.
        MixEditorController controller (state);
        for (size_t i = 0; i < mix.entries.size(); ++i)
        {
            auto& e = mix.entries[i];
            std::vector<ombrex::StemAutomation::Point> dots;
            for (int d = 0; d < 16; ++d)
                dots.push_back ({ 4.0 * d, unit (random) });
            e.stemAutomation[ombrex::StemKind::vocals] = ombrex::StemAutomation (dots);
            e.automation[ombrex::AutoParam::volume] = ombrex::StemAutomation (dots);
            e.stemGains[ombrex::StemKind::bass] = 0.5;
            if (i % 2 == 0)
                controller.expand (e.id);
        }

        // The typefaces load once per process, with the first window, before any screen paints.
        const auto fonts = bench::sortedTimes (1, [] (int) { Theme::font (12.0f); });
        report ("typefaces loaded: " + juce::String (fonts[0], 2) + " ms");
        ExportSheets exportSheets (controller);
        MixTimelineView view (state, controller, exportSheets);
        view.setSize (1440, 900);
        const auto& tl = view.canvas().timelineCopy();
        report ("40 entries, " + juce::String (tl.totalBars(), 0) + " bars, canvas " + juce::String (view.canvas().getHeight())
                + " px high");

        const auto paintVisible = [&] {
            auto& vp = view.viewport();
            juce::Image image (juce::Image::ARGB, vp.getMaximumVisibleWidth(), vp.getMaximumVisibleHeight(), true);
            juce::Graphics g (image);
            g.setOrigin (-vp.getViewPosition());
            view.canvas().paintEntireComponent (g, true);
        };

        // The first paint at a zoom draws what later paints reuse.
        for (const double px : { 14.0, (1440.0 - 24.0) / tl.totalBars(), 60.0 })
        {
            controller.setPixelsPerBar (px);
            view.update();
            view.viewport().setViewPosition (view.canvas().getWidth() / 3, 0);
            const auto first = bench::sortedTimes (1, [&] (int) { paintVisible(); });
            const auto t = bench::sortedTimes (runs, [&] (int) { paintVisible(); });
            report ("paint the visible timeline at " + juce::String (px, 2) + " px per bar (1440 px view): first "
                    + juce::String (first[0], 2) + " ms, then " + bench::medianAndWorst (t));
        }

        // A block drag at the default zoom: each step sets the pending offset, rebuilds
        // the canvas from the controller's timeline and repaints what is visible.
        controller.setPixelsPerBar (14.0);
        view.update();
        auto& canvas = view.canvas();
        const int item = 20;
        const auto block = canvas.blockRect (item);
        view.viewport().setViewPosition (std::max (0, (int) block.getX() - 400), 0);
        const juce::Point<float> from (block.getX() + 30.0f, block.getY() + 40.0f);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto eventAt = [&] (juce::Point<float> p, juce::ModifierKeys mods) {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (source, p, mods, juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &canvas, &canvas, now,
                                     from, now, 1, false);
        };
        const auto buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        canvas.mouseDown (eventAt (from, buttons));
        const auto steps = bench::sortedTimes (runs, [&] (int run) {
            canvas.mouseDrag (eventAt (from + juce::Point<float> (14.0f * (float) (1 + run % 8), 0.0f), buttons));
            paintVisible();
        });
        canvas.mouseUp (eventAt (from + juce::Point<float> (14.0f, 0.0f), {}));
        report ("drag step (pending edit, rebuild, repaint of the 1440 px view): " + bench::medianAndWorst (steps));
        state.library().flush();
    }
    folder.deleteRecursively();
    return 0;
}
