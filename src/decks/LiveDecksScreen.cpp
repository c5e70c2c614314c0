/*
 * Hosts the two-deck controller and publishes the engine's callback count and device rate through
 * one shared function object. The constructor builds the controller first, then installs the
 * clock, and finally loads the files named in the environment, which needs the controller in
 * place.
 */
#include "decks/LiveDecksScreen.h"
#include "audio/DeckEngine.h"
#include "ui/ScreenCaption.h"

std::function<std::pair<juce::int64, double>()>& demoEngineClock()
{
    static std::function<std::pair<juce::int64, double>()> clock;
    return clock;
}

LiveDecksScreen::LiveDecksScreen (AppState& s) : state (s)
{
    setComponentID ("live_decks");
    decks = std::make_unique<LiveDecks> (state);

    // The clock reads the engine through a liveness flag, so a late caller after
    // the state is gone gets nothing instead of a destroyed engine.
    auto alive = state.library.liveness.token();
    auto* engine = &state.engine;
    demoEngineClock() = [alive, engine]() -> std::pair<juce::int64, double> {
        if (! alive.isAlive())
            return { 0, 44100.0 };
        auto* device = engine->deviceManager().getCurrentAudioDevice();
        return { engine->callbackCount(), device != nullptr ? device->getCurrentSampleRate() : 44100.0 };
    };

    for (int deck = 0; deck < 2; ++deck)
    {
        // Each deck has its own variable. A relative path is resolved against the working
        // directory, while an absolute one is kept as it is.
        const auto path = juce::SystemStats::getEnvironmentVariable (deck == 0 ? "OMBREX_LOAD_A" : "OMBREX_LOAD_B", {});
        if (path.isNotEmpty())
            decks->loadFile (juce::File::getCurrentWorkingDirectory().getChildFile (path), deck);
    }
}

LiveDecksScreen::~LiveDecksScreen()
{
    decks.reset();
}

void LiveDecksScreen::paint (juce::Graphics& g)
{
    paintScreenCaption (g, *this, "Live Decks");
}
