#pragma once
#include "app_state/AppState.h"
#include "ui/Motion.h"
#include "ui/SettingsForm.h"

class DeckEngine;

namespace live
{
class Microphones;
}

/** A microphone's live input level, read from the engine's published meter every 50 ms
    while the audio device runs; it repaints when what it draws changes. Without a running
    device no input comes: it shows none and rests until the device changes (its Motion
    watches the device manager). */
class InputMeter : public juce::Component
{
public:
    InputMeter (DeckEngine& engine, int mic);
    ~InputMeter() override;

    void paint (juce::Graphics&) override;
    /// The bar's width and colour for a meter value at a meter width (tests).
    static std::pair<float, juce::Colour> bar (float meter, float width);
    /// "LIVE", "SIGNAL" or "OFF".
    juce::String stateText() const;
    /// Whether it looks at the engine's meter (tests).
    bool isWatching() const noexcept { return motion.isRunning(); }

private:
    /** What the meter draws: the bar in whole pixels, its colour and the state's text. */
    struct Shown
    {
        int width = -1;
        juce::Colour colour;
        juce::String text;
        bool operator== (const Shown&) const = default;
    };

    DeckEngine& engine;
    int mic;
    Motion::Drawn<Shown> shown;

    Shown now() const;
    /// The tick: a new look is drawn; whether the device runs (the level may move).
    bool look();
    /// Last: it goes first, before anything its tick reads.
    Motion motion { { 50, 1 }, [this] { return look(); } };
};

/** The Microphone page of the settings sheet: the input device, and for both
    microphones their input channels, live meter, routing, gain, equaliser, low cut,
    gate and compressor; then MIC 2 on the mixer, talkover and the looper's timing.
    Every control changes the live decks' microphones, which save and apply at once;
    without microphones (null) the controls do nothing. Message thread. */
class MicSection : public SettingsForm
{
public:
    MicSection (AppState& state, live::Microphones* microphones);
    ~MicSection() override;

    /// Refills the device list, both channel lists and every control from the controller.
    void update();
    /// The page's slider look; returns the slider.
    static juce::Slider& styled (juce::Slider& slider, double min, double max, double step);

private:
    struct MicUI
    {
        juce::ComboBox input;
        std::unique_ptr<InputMeter> meter;
        SettingsSwitch speakers, show, phones, lowCut, gate, compressor;
        juce::Slider gain, eqLow, eqMid, eqHigh;
        std::vector<std::pair<int, int>> choices; ///< (left, right), right -1 for mono
    };

    juce::ComboBox device;
    juce::StringArray deviceNames;
    std::array<MicUI, 2> mics;
    SettingsSwitch showMic2, talkover;
    juce::Slider talkoverDepth, loopTiming;

    AppState& state;
    DeckEngine& engine;
    live::Microphones* microphones;

    void build (int index);
};
