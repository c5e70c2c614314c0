#pragma once
#include "decks_ui/DeckKeys.h"
#include "decks/DecksModel.h"
#include "ui/Motion.h"
#include "ui/PixelPicture.h"
#include "ui/ValueControls.h"
#include <array>
#include <memory>

namespace broadcast
{
class Controller;
}

/** The mixer between the deck panels: two channel strips (equaliser, filter, fader,
    headphone cue), level meters, key lock, headphone mix and level, set recording,
    going live, the crossfader with its stem effect and tempo blend keys, and the
    microphone row. Every control calls the part of the live decks controller it
    belongs to; refresh (from the screen's 16 ms timer) reads them back. Message thread. */
class MixerPanel : public juce::Component
{
public:
    /** The parts of the live decks controller the mixer works with. */
    struct Parts
    {
        const live::DecksModel& model;
        live::Mixer& mixer;
        live::Tempo& tempo;
        live::HeadphoneCue& headphones;
        live::SetRecording& recording;
        live::Microphones& microphones;
        broadcast::Controller& broadcaster;
        /// Opens the settings sheet at a target ("General:find=Microphone").
        std::function<void (const juce::String& target)> openSettings;
    };

    explicit MixerPanel (const Parts& decks);
    ~MixerPanel() override;

    /// Reads the controller and engine into the controls; frame rises by one per call.
    void refresh (int frame);
    /// Whether a refresh still has something to show move: a meter's peak falling to its
    /// level, the microphone meter lit.
    bool waitsForTicks() const noexcept;
    /// The crossfader label of a stem effect mode.
    static juce::String faderFXLabel (int mode);
    /// One tick of a meter's peak hold: a louder level holds for 60 ticks, then the
    /// peak falls by 0.02 a tick, never below the level.
    static void holdPeak (float level, float& peak, float& hold) noexcept;
    /// The segments a meter lights for a level and a held peak: how many from the bottom
    /// (0..28) and the peak's segment (-1 for none).
    static std::pair<int, int> meterLights (float level, float peak) noexcept;
    /// Draws a 28-segment level meter with its held peak.
    static void drawLEDMeter (juce::Graphics& g, juce::Rectangle<float> area, float level, float peak);

    /// Starts making the panel's face for the scale it will be shown at on a thread of its
    /// own, so that its first paint only copies it (the owner calls it once laid out).
    void preparePictures();
    void paint (juce::Graphics&) override;
    void resized() override;

    /// Puts the looper strip (from the looper's owner) at the foot of the mixer, in
    /// place of the one it held; none leaves the place empty.
    void setLooperSlot (std::unique_ptr<juce::Component> strip);

    const Parts decks;

private:
    /** One deck's channel strip. */
    struct Strip
    {
        explicit Strip (juce::Colour colour);
        Knob hi { "Hi", { -1.0, 1.0 } }, mid { "Mid", { -1.0, 1.0 } }, low { "Low", { -1.0, 1.0 } },
            filter { "Filter", { -1.0, 1.0 } };
        ChannelFader fader;
        CueKey cue;
    };

    std::array<Strip, 2> strips;
    RoundButton keyLock, record;
    KeyButton faderFX { "XF: OFF", Theme::fx }, tempoBlend { "BLEND", Theme::fx }, live { "LIVE", Theme::ledRed };
    Knob cueMix { "Cue mix", { 0.0, 1.0 } }, phones { "Phones", { 0.0, 1.0 } };
    Crossfader crossfader;
    KeyButton mic { "MIC", Theme::actionRed }, mic2 { "2", Theme::actionRed }, talk { "TALK", Theme::fx };
    AmountBar micLevel;
    std::unique_ptr<juce::Component> looperSlot; ///< the looper strip, filled by the looper owner

    PixelPicture background;
    std::array<float, 2> peaks {}, holds {};
    juce::Rectangle<int> meters, recArea, micMeter;
    bool mic2Shown = false;
    // What the meters and the recording clock showed when last repainted.
    std::array<Motion::Drawn<std::pair<int, int>>, 2> metersShown;
    Motion::Drawn<int> micShown; ///< at rest while dark
    juce::String recShown;

    juce::Rectangle<float> meterArea (int deck) const;
    /// The microphone meter's bar in quarter pixels plus one, 0 when dark, +1e6 when red.
    int micBar() const;
    juce::String recText() const;
    /// The shapes of the panel's face at its size (any thread: it holds values, no text).
    std::function<void (juce::Graphics&)> faceShapes() const;
};
