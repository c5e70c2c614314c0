// What the sampler screens' tests share: mouse events with modifiers and an application
// state whose studio runs on a private engine the test drives.
#pragma once
#include "TestSupport.h"
#include "audio/EngineHarness.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include "sampler/Kit.h"
#include "sampler/SampleAudio.h"
#include "sampler_engine/PadEngine.h"
#include "sampler/Groove.h"
#include "studio/GrooveEdits.h"
#include "studio/SampleStore.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioFiles.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

namespace padstest
{
/// A mouse event on a component at `at`, pressed at `down`.
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {},
                               int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, clicks, false);
}

inline juce::MouseEvent mouse (juce::Component& c, float x, float y, juce::ModifierKeys mods = {})
{
    return mouse (c, { x, y }, { x, y }, mods);
}

/** An application state in a temporary data folder whose sampler studio is driven by
    rendering blocks of its pad engine, with the messages and usage events it sends. */
struct AppFixture : ::testing::Test
{
    test::TempDataFolder data;
    test::OfflineDevice device { 48000.0, 2 };
    /// The texts of boxes that stopped an action (failures and guidance), and of results
    /// ("title: text"); every box with its kind and title in `boxes`.
    juce::StringArray errors, infos, events;
    std::vector<ombrex::Notice> boxes;
    juce::int64 framesRun = 0;
    std::unique_ptr<AppState> state;
    SamplerStudio* studio = nullptr;

    void SetUp() override
    {
        // Alert windows and menus lay themselves out on a screen: give the desktop one.
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
        if (displays.displays.isEmpty())
        {
            juce::Displays::Display screen;
            screen.totalArea = screen.userArea = { 0, 0, 1920, 1080 };
            screen.isMain = true;
            screen.scale = 1.0;
            screen.dpi = 96.0;
            displays.displays.add (screen);
        }
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet&) { events.add (name); });
        state = std::make_unique<AppState> ([this] (const ombrex::Notice& notice) {
            if (notice.kind == ombrex::BoxKind::success)
                infos.add (notice.title + ": " + notice.message);
            else
                errors.add (notice.message);
            boxes.push_back (notice);
        });
        // Only the test drives the engine: a device that happened to open is closed.
        state->engine().deviceManager().closeAudioDevice();
        state->engine().setSilent (false);
        state->engine().audioDeviceAboutToStart (&device);
        studio = &state->sampler();
        studio->finishBackgroundWork();
    }

    void TearDown() override
    {
        if (state != nullptr)
            state->engine().audioDeviceStopped();
        state.reset();
        Analytics::setObserver (nullptr);
    }

    /// Arranges the kit a test starts from: a changed copy is loaded as a kit from
    /// elsewhere would be (pattern stopped, first bank and pad selected, no undo steps).
    void arrangeKit (const std::function<void (ombrex::sampler::Kit&)>& change)
    {
        auto kit = studio->kit();
        change (kit);
        studio->files().loadKit (std::move (kit));
        studio->finishBackgroundWork();
    }

    /// Arranges the groove a test starts from: a changed copy is loaded whole (no undo
    /// steps; the selection keeps what still exists).
    void arrangeGroove (const std::function<void (ombrex::sampler::Groove&)>& change)
    {
        auto groove = studio->groove();
        change (groove);
        studio->grooveEdits().loadGroove (std::move (groove));
    }

    /// A stereo sine of `seconds` stored as a pad sample; its id.
    juce::String storeSine (double seconds = 0.25, float level = 0.5f)
    {
        ombrex::sampler::Audio audio;
        audio.rate = 48000;
        audio.buffer.setSize (2, (int) (seconds * 48000));
        for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.buffer.setSample (c, i, level * (float) std::sin (2 * M_PI * 220 * i / 48000.0));
        return studio->samples().saveSample (audio, "Sine");
    }

    /// Runs the engine's callback for `frames` frames; the largest output level.
    float render (int frames)
    {
        std::vector<float> left (512), right (512);
        float* outs[] = { left.data(), right.data() };
        float peak = 0;
        for (int done = 0; done < frames; done += 512)
        {
            state->engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
            framesRun += 512;
            for (float v : left)
                peak = juce::jmax (peak, std::abs (v));
        }
        return peak;
    }
};
}
