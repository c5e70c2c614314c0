// The application state with a temporary data folder, library tracks and a mix
// editor controller, for the mix editor's tests.
#pragma once
#include "mix_edit/MixEditorController.h"
#include "library/Identifiers.h"
#include "audio/PreviewPlayer.h"
#include "stems/StemService.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <optional>

namespace test
{
class MixEditorTest : public ::testing::Test
{
protected:
    MixEditorTest()
    {
        state.setNotifier ([] (const ombrex::Notice&) {});
        controller.emplace (state);
        controller->onChange = [this] { ++changes; };
        controller->onMixChanged = [this] { ++mixChanges; };
    }
    ~MixEditorTest() override
    {
        controller.reset();
        state.library().flush();
    }

    /// Adds a track (120 BPM, 8A, 64 s) to the library and returns its id.
    juce::String addTrack (const juce::String& title, std::function<void (ombrex::Track&)> set = {})
    {
        ombrex::Track t;
        t.id = ombrex::newIdentifier();
        t.title = title;
        t.artist = "Artist";
        t.path = data.file (title + ".wav").getFullPathName();
        t.duration = 64.0;
        t.bpm = 120.0;
        t.keyText = "8A";
        t.analysis = ombrex::AnalysisState::done;
        if (set)
            set (t);
        state.library().addTrack (t);
        return t.id;
    }

    /// A mix of n new tracks (made current); returns it.
    ombrex::Mix& mixOf (int n)
    {
        juce::StringArray ids;
        for (int i = 0; i < n; ++i)
            ids.add (addTrack ("T" + juce::String (i)));
        auto& m = state.library().newMix ("Set", {});
        for (const auto& id : ids)
            state.library().append (m, id);
        state.setCurrentMix (m.id);
        return m;
    }

    ombrex::Mix& current() { return *controller->mix(); }

    std::vector<juce::String> trackOrder()
    {
        std::vector<juce::String> out;
        for (const auto& e : current().entries)
            out.push_back (state.library().track (e.track)->title);
        return out;
    }

    TempDataFolder data;
    AppState state;
    std::optional<MixEditorController> controller;
    int changes = 0;
    int mixChanges = 0;
};
}
