#pragma once
#include "decks/LiveDecks.h"
#include <functional>
#include <utility>

/** The live decks screen; owns the live decks controller. */
class LiveDecksScreen : public juce::Component
{
public:
    explicit LiveDecksScreen (AppState& state);
    ~LiveDecksScreen() override;
    void paint (juce::Graphics&) override;

private:
    AppState& state;
    std::unique_ptr<LiveDecks> decks;
};

/** The engine's running sample count and sample rate, for frame recordings; empty until the screen exists. */
std::function<std::pair<juce::int64, double>()>& demoEngineClock();
