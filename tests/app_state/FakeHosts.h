#pragma once
#include "app_state/AppState.h"
#include <functional>

namespace test
{
/** Stands in for the window's screens: each operation goes to its function, when set. */
struct FakeAppHost : AppHost
{
    std::function<void()> onPauseMixEditor, onExportMix;
    std::function<void (const juce::String&)> onShowTrackInfo, onOpenSettings;

    void pauseMixEditor() override
    {
        if (onPauseMixEditor)
            onPauseMixEditor();
    }
    void exportMix() override
    {
        if (onExportMix)
            onExportMix();
    }
    void showTrackInfo (const juce::String& id) override
    {
        if (onShowTrackInfo)
            onShowTrackInfo (id);
    }
    void openSettings (const juce::String& target) override
    {
        if (onOpenSettings)
            onOpenSettings (target);
    }
};

/** Stands in for the live decks controller, attached to a state for its lifetime: loads
    and MIC 1 questions go to its functions (none set: a question stays unanswered). */
struct FakeDecks : DecksHost
{
    explicit FakeDecks (AppState& s) : state (s) { state.attachDecks (*this); }
    ~FakeDecks() override { state.detachDecks (*this); }
    FakeDecks (const FakeDecks&) = delete;
    FakeDecks& operator= (const FakeDecks&) = delete;

    std::function<void (const juce::String&, int)> onLoad;
    std::function<void (std::function<void (MicAnswer)>)> onSwitchMicOn;
    double loopOffsetMs = 0.0;

    void loadOnDeck (const juce::String& id, int deck) override
    {
        if (onLoad)
            onLoad (id, deck);
    }
    void switchMicOn (std::function<void (MicAnswer)> answered) override
    {
        if (onSwitchMicOn)
            onSwitchMicOn (std::move (answered));
    }
    double micLoopOffsetMs() const override { return loopOffsetMs; }

private:
    AppState& state;
};
}
