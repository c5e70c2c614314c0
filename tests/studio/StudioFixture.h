#pragma once
#include "studio/SamplerStudio.h"
#include "audio/EngineHarness.h"
#include "core/UsageEvents.h"
#include "generator/TextureGrains.h"
#include "sampler/Groove.h"
#include "sampler/Kit.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_engine/PadEngine.h"
#include "sampler_engine/SynthPatch.h"
#include "studio/AutomationRecording.h"
#include "studio/BankRenders.h"
#include "studio/GeneratorResults.h"
#include "studio/GrooveBounce.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/GrooveTakes.h"
#include "studio/KitEdits.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/SoundProcessing.h"
#include "studio/StudioDecks.h"
#include "studio/StudioFiles.h"
#include "studio/StudioMicrophone.h"
#include "studio/StudioRecorder.h"
#include "studio/StudioSampling.h"
#include "studio/StudioScenes.h"
#include "studio/StudioTempo.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

namespace test
{
using namespace ombrex::sampler;

/// A studio on a private live engine whose callback the test drives, in a temporary data
/// folder, with a millisecond counter the test steps and recorders for its messages.
struct StudioTest : ::testing::Test
{
    test::EngineHarness harness { 48000.0 };
    juce::File data = harness.data.folder;
    uint32_t ms = 1000;
    /// The texts of boxes that stopped an action (failures and guidance), results as
    /// "title: text"; every box with its kind and title in `boxes`.
    juce::StringArray errors, events, infos;
    std::vector<ombrex::Notice> boxes;
    juce::Array<juce::File> imported;
    juce::String deckKeys[2]; ///< what the host says of the tracks on the decks
    /// The host's switch of MIC 1 (none: no live decks); set before open().
    std::function<void (std::function<void (MicAnswer)>)> switchMicOn;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<SamplerStudio> studio;

    void SetUp() override
    {
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet&) { events.add (name); });
        open();
    }

    void TearDown() override
    {
        studio.reset();
        Analytics::setObserver (nullptr);
    }

    StudioHost host()
    {
        if (settings == nullptr)
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "studio-test";
            options.doNotSave = true;
            settings = std::make_unique<juce::PropertiesFile> (juce::File(), options);
        }
        StudioHost h;
        h.engine = &harness.engine;
        h.dataFolder = data;
        h.settings = settings.get();
        h.show = [this] (const ombrex::Notice& notice) {
            if (notice.kind == ombrex::BoxKind::success)
                infos.add (notice.title + ": " + notice.message);
            else
                errors.add (notice.message);
            boxes.push_back (notice);
        };
        h.importFile = [this] (const juce::File& file, std::optional<double>) {
            imported.add (file);
            return true;
        };
        h.deckKey = [this] (int deck) { return deckKeys[deck]; };
        h.milliseconds = [this] { return ms; };
        h.switchMicOn = switchMicOn;
        return h;
    }

    /// A new studio with its kit's sounds built (they are built in the background).
    void open()
    {
        studio = std::make_unique<SamplerStudio> (host());
        studio->finishBackgroundWork();
    }
    void reopen()
    {
        studio.reset();
        open();
    }

    /// A short stereo burst stored as a pad sample; its id.
    juce::String storeBurst (double seconds = 0.25)
    {
        Audio audio;
        audio.rate = 48000;
        audio.buffer.setSize (2, (int) (seconds * 48000));
        for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.buffer.setSample (c, i, 0.5f * (float) std::sin (2 * M_PI * 220 * i / 48000.0));
        return studio->samples().saveSample (audio, "Burst");
    }

    void loadBurstOnPad (int pad, double seconds = 0.25)
    {
        const auto id = storeBurst (seconds);
        ASSERT_TRUE (id.isNotEmpty());
        studio->edits().editPad (pad, [&] (Pad& p) {
            p.sample = id;
            p.name = "Burst";
            p.gain = 1.0;
        });
    }

    /// Presses a pad of the current bank and renders `seconds`; the peak of the output.
    float pressPeak (int pad, double seconds = 0.3)
    {
        Event e;
        e.pad = studio->selection().currentBank() * padsPerBank + pad;
        studio->playing().send (e);
        harness.clearOutputs();
        harness.run ((int) (seconds * 48000));
        float peak = 0;
        for (float v : harness.outputs[0])
            peak = std::max (peak, std::abs (v));
        return peak;
    }

    /// Frames from a press until the output last rises above a small level.
    int pressLength (int pad)
    {
        Event e;
        e.pad = studio->selection().currentBank() * padsPerBank + pad;
        studio->playing().send (e);
        harness.clearOutputs();
        harness.run (48000 * 2);
        int last = 0;
        for (int i = 0; i < (int) harness.outputs[0].size(); ++i)
            if (std::abs (harness.outputs[0][(size_t) i]) > 1e-3f)
                last = i;
        return last;
    }

    /// Arranges the kit a test starts from: a changed copy is loaded as a kit from
    /// elsewhere would be (pattern stopped, first bank and pad selected, no undo steps).
    void arrangeKit (const std::function<void (Kit&)>& change)
    {
        auto kit = studio->kit();
        change (kit);
        studio->files().loadKit (std::move (kit));
        studio->finishBackgroundWork();
    }

    /// Arranges the groove a test starts from: a changed copy is loaded whole (no undo
    /// steps; the selection keeps what still exists).
    void arrangeGroove (const std::function<void (Groove&)>& change)
    {
        auto groove = studio->groove();
        change (groove);
        studio->grooveEdits().loadGroove (std::move (groove));
    }

    void tick (uint32_t advance)
    {
        ms += advance;
        studio->timerCallback();
        // What the tick started in the background (saves, re-stretches) has landed.
        studio->finishBackgroundWork();
    }
};
}
