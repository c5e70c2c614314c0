#pragma once
#include "decks_ui/DeckKeys.h"
#include "decks_ui/JogWheel.h"
#include "decks/DecksModel.h"
#include "ui/PixelPicture.h"
#include "ui/ValueControls.h"
#include <array>
#include <memory>
#include <vector>

class ArtworkCache;

/** The panel of one live deck: header with the track, its whole-track waveform and
    remaining time, transport keys, hot cues, stem pads, effects, loop and beat jump
    keys, pitch fader and jog wheel. A thin view over the parts of the live decks
    controller it uses: controls call their operations; refresh (from the screen's
    16 ms timer) brings the controls in line with the model. Accepts dropped audio
    files and track drags. Message thread. */
class DeckPanel : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    /** The parts of the live decks controller a deck panel works with. */
    struct Parts
    {
        const live::DecksModel& model;
        live::Transport& transport;
        live::Loops& loops;
        live::Tempo& tempo;
        live::Mixer& mixer;
        live::HeadphoneCue& headphones;
        live::StemPads& stemPads;
        live::Loader& loader;
        const live::AutoMix& autoMix;
        live::DeckLibrary& library;
        /// Where the panel keeps its loop length.
        juce::PropertiesFile& settings;
        ArtworkCache& artwork;
    };

    DeckPanel (const Parts& decks, int deck);
    ~DeckPanel() override;

    /// Brings the controls in line with the controller; frame rises by one per call.
    void refresh (int frame);
    /// Matches the stem pads to the stems loaded on the engine deck.
    void updatePadKinds();
    void showLoopMenu();
    void showEchoMenu();

    /// The pitch in percent for a fader value (0 bottom .. 1 top) and a range in percent;
    /// within 2 % of the range of the centre it is exactly 0.
    /// Designed 650 px wide; narrower, down to this, its jog wheel gives up the width.
    static constexpr int narrowestWidth = 574;
    static double pitchForFader (double value, double range) noexcept;
    /// The beat jump size after size: 1, 4, 16, 32, then 1 again; any other size gives 1.
    static int nextJumpSize (int size) noexcept;
    /// The pitch range after range: 8, 16, 50, then 8; any other range gives 8.
    static double nextPitchRange (double range) noexcept;
    /// True when a click at x inside a Loop button of width bw lies in its arrow zone.
    static bool inLoopArrow (int x, int bw) noexcept;
    /// An echo length as a key label: "¼", "½", "¾", whole digits, else "%.2g".
    static juce::String echoText (double beats);

    /// Where the deck's status message shows: a pill in the band between the transport
    /// keys and the blocks below them, clear of every control; empty without a message.
    juce::Rectangle<float> statusPill() const;
    /// What the pill says: the deck's status message, or while the deck plays without a
    /// device calling back, that no sound comes (waitingForSoundText).
    juce::String shownStatus() const;
    static constexpr const char* waitingForSoundText = "No sound: waiting for the audio device";

    /// Starts making the panel's face and the jog wheel's pictures for the scale they will
    /// be shown at, on threads of their own, so that the panel's first paint only copies
    /// them (the owner calls it once laid out).
    void preparePictures();
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override { setHighlight (true); }
    void fileDragExit (const juce::StringArray&) override { setHighlight (false); }
    void filesDropped (const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override { setHighlight (true); }
    void itemDragExit (const SourceDetails&) override { setHighlight (false); }
    void itemDropped (const SourceDetails&) override;

    /// Puts the deck's effect slot (from the looper's owner) in the panel, in place of
    /// the one it held; none leaves the place empty.
    void setInsertSlot (std::unique_ptr<juce::Component> slot);

    const int deck;
    const Parts decks;

private:
    std::array<std::unique_ptr<StemPad>, 6> pads;
    JogWheel jog;
    ChannelFader pitchFader;
    KeyButton pitchRange;
    std::array<std::unique_ptr<KeyButton>, 8> hotCueKeys;
    std::array<std::unique_ptr<KeyButton>, 3> effectKeys;
    std::array<AmountBar, 3> amountBars;
    KeyButton echoKey;
    Knob amountKnob { {}, { 0.0, 1.0 } };
    CueKey cueKey;
    KeyButton loopIn, loopOut, reloop, jumpBack, jumpForward, jumpSize, slip, quantise, brake, stemTarget;
    TransportButton cueButton, syncButton, playButton, setCueButton, nextBeat, nextBar, loopButton;
    std::unique_ptr<juce::Component> insertSlot; ///< the deck's effect slot, filled by the looper owner
    int loopBeats = 4;

    juce::Colour deckColour;
    std::vector<ombrex::StemKind> padKinds;
    bool syncDown = false, syncShiftPress = false;
    bool highlight = false;
    double shownAngle = -1.0;
    juce::String headerSignature;
    juce::String pitchShown;        ///< the pitch readout's text as last painted
    std::vector<double> stripShown; ///< what the whole-track strip's marks showed, see stripMarks()
    PixelPicture background, waveformImage;
    juce::Rectangle<int> header, remainingArea, titleArea, stripArea, pitchCaption, pitchReadout, cueCaption, stemCaption,
        statusBand;

    const Deck& engineDeck() const;
    /// The shapes of the panel's face at its size (any thread: it holds values, no text).
    std::function<void (juce::Graphics&)> faceShapes() const;
    void setHighlight (bool on);
    void syncStateChanged();
    void paintHeader (juce::Graphics&);
    void paintStrip (juce::Graphics&);
    /// The pitch readout's text.
    juce::String pitchText() const;
    /// What the whole-track strip draws over its cached waveform, in pixels of the strip:
    /// the play position's, the loop's ends, the hot cues' and the cue point's.
    std::vector<double> stripMarks() const;
};
