#pragma once
#include "generator/Rebound.h"
#include "sampler_engine/PadSound.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"
#include <map>
#include <memory>

class AppState;
class BankRenders;
class GeneratorResults;
class PadPlaying;
class PadSelection;
class SoundProcessing;
class StudioChanges;
class StudioTempo;

namespace samplerui
{
class RenderProgress;

/** The pads screen's page for the pattern generator: the mode, that mode's settings, the
    runs (Generate, Again, Undo), locked pads, renders of the pattern, its variations or
    its chords onto pads, textures, and the Rebound window. It keeps no generator settings
    of its own: every control reads and writes the studio's one settings record, and only
    the mode is remembered in the settings file. Message thread. */
class GeneratePage : public juce::Component, private juce::ChangeListener
{
public:
    /// What the page reads and runs of the studio, and the changes it follows.
    struct Parts
    {
        StudioChanges& changes;
        GeneratorResults& generator;
        const ombrex::sampler::Kit& kit;
        const PadSelection& selection;
        SoundProcessing& processing;
        BankRenders& renders;
        StudioTempo& tempo;
        PadPlaying& playing;
    };
    GeneratePage (AppState& app, const Parts& studio);
    ~GeneratePage() override;

    /// Titles, selections and the description brought up to date with the settings.
    void refresh();
    /// Places the current mode's controls in the settings area and hides the others.
    void layoutSettings (juce::Rectangle<int> area);
    void showLockMenu();
    void showKeyMenu();
    void showProgressionMenu();
    /// The menus and what choosing an item (its id; 0 when dismissed) does.
    juce::PopupMenu lockMenu() const;
    void lockChosen (int id);
    juce::PopupMenu keyMenu() const;
    void keyChosenFromMenu (int id);
    juce::PopupMenu progressionMenu() const;
    void progressionChosen (int id);
    /// Opens the Rebound window, or brings the open one to the front.
    void openRebound();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The bouncing balls: a square box whose edge zones play the pads as balls strike
        them, controls for the simulation, and a capture of the next bars into the bank's
        pattern. Sound leaves only as pad events pushed into the pad engine's queue. */
    class ReboundView : public juce::Component, public juce::Timer
    {
    public:
        /// What the view captures into and plays through.
        struct Parts
        {
            GeneratorResults& generator;
            PadPlaying& playing;
            const PadSelection& selection;
        };
        /// Where the pad events go; without one, the studio's pad engine queue.
        using Sink = std::function<void (const ombrex::sampler::Event&)>;
        explicit ReboundView (const Parts& studio, Sink sink = nullptr);
        ~ReboundView() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        /// Fades the flashes, releases held pads, advances four steps and sounds the hits.
        void timerCallback() override;

        /// A new opening throw from the controls and the throw number; held pads released.
        void rebuild();
        /// The steps the length choice asks for, at most the bank's pattern length.
        int captureSteps() const;

        /// The balls as they fly now.
        const ombrex::gen::Rebound& simulation() const noexcept { return rebound; }
        /// The square box the balls bounce in, in the view's coordinates.
        juce::Rectangle<float> boxArea() const noexcept { return box; }
        /// Pad key → ticks until its release, for the pads the balls hold down.
        const std::map<int, int>& heldPads() const noexcept { return held; }
        /// Zone → glow 0..1, for the edge zones struck lately.
        const std::map<int, float>& flashingZones() const noexcept { return flashes; }

    private:
        const Parts studio;
        uint32_t throwNumber = 1;
        ValueBox balls { "Balls", 1, 8, 1, 0 };
        ValueBox zones { "Zones", 4, 16, 1, 0 };
        ValueBox gravity { "Gravity", 0, 100, 1, 0 };
        ValueBox speed { "Speed", 0, 100, 1, 0 };
        ValueBox thinOut { "Thin out", 0, 90, 1, 0 };
        Toggle notes { "Notes", Theme::deckB };
        Toggle hear { "Hear", Theme::deckA };
        Choice length { { "1 bar", "2 bars", "4 bars" }, Theme::textSecondary };
        ChromeButton capture { "Capture", Icons::Record, Theme::actionRed };
        ChromeButton newThrow { "New throw", std::nullopt, juce::Colour (0xffebebeb) };
        juce::Label captionLabel;
        ombrex::gen::Rebound rebound;
        juce::Rectangle<float> box;
        juce::Point<float> dragStart;
        std::map<int, float> flashes;
        std::map<int, int> held;
        Sink sink;
        /// The boxes' numbers being typed, committed as the view goes.
        TypedText::Fields typing;

        void releaseHeld();
    };

    /// The 24 Camelot keys in menu order.
    static const juce::StringArray camelot;
    /// 1..2^30, never 0.
    static uint32_t newSeed();
    /// The bars the bars row asks for: 1, 2, 4 or 8.
    int renderBars() const;
    /// "Pattern ", the bank's letter, " ", bars and " bar" or " bars".
    static juce::String patternName (int bank, int bars);
    /// The mode-specific controls, for showing only the current mode's.
    std::vector<juce::Component*> modeControls();
    /// Where the lines between the page's three columns are, left to right.
    const std::vector<int>& columnDividers() const noexcept { return dividers; }
    /// Cuts `n` off the front of `remaining` (at most what is left) and returns it: each
    /// part of a layout takes what it asks for while anything is left.
    static int take (int& remaining, int n);

private:
    AppState& app;
    const Parts studio;

    Choice modeRow1 { { "Drums", "Pulses", "Melody", "Chords" }, Theme::actionRed };
    Choice modeRow2 { { "Variations", "Vocal chops", "Rebound", "Texture" }, Theme::actionRed };
    ChromeButton generateButton { "Generate", Icons::Burst, Theme::actionRed };
    ChromeButton againButton { "Again", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton undoButton { "Undo", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton lockButton { "Lock pads", std::nullopt, juce::Colour (0xffebebeb) };
    juce::Label description;
    juce::Label modeCaption;
    juce::Label renderCaption;
    Choice styleRow1 { { "Boom bap", "House", "Trap", "Drill" }, Theme::deckA };
    Choice styleRow2 { { "Drum and bass", "Lo-fi", "Reggaeton", "Afrobeats" }, Theme::deckA };
    ChromeButton tempoButton { "Set tempo", std::nullopt, juce::Colour (0xffebebeb) };
    ValueBox density { "Density", 0, 100, 1, 0 };
    ValueBox complexity { "Complexity", 0, 100, 1, 0 };
    ValueBox pulsePads { "Pads", 2, 6, 1, 0 };
    ValueBox chopPads { "Pads", 2, 16, 1, 0 };
    ChromeButton keyButton { "Key 8A", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton progressionButton { "Any progression", std::nullopt, juce::Colour (0xffebebeb) };
    Choice scaleRow1 { { "Minor", "Major", "Dorian", "Phrygian" }, Theme::deckB };
    Choice scaleRow2 { { "Minor pent.", "Major pent.", "Blues" }, Theme::deckB };
    Choice rangeRow { { "1 octave", "2 octaves" }, Theme::textSecondary };
    Toggle basslineKey { "Bassline", Theme::deckB };
    Choice rhythmRow1 { { "Stabs", "Offbeat", "Held" }, Theme::deckB };
    Choice rhythmRow2 { { "Arp up", "Arp down", "Arp up/down" }, Theme::deckB };
    ValueBox voices { "Voices", 2, 4, 1, 0 };
    ValueBox variations { "Variations", 1, 3, 1, 0 };
    ValueBox amount { "Amount", 0, 100, 1, 0 };
    ChromeButton reboundButton { "Open Rebound", Icons::Circle, Theme::actionRed };
    ValueBox grainLength { "Grain ms", 10, 500, 1, 0 };
    ValueBox grainRate { "Grains/s", 1, 100, 1, 0 };
    ValueBox position { "Position", 0, 100, 1, 0 };
    ValueBox spray { "Spray", 0, 100, 1, 0 };
    ValueBox pitchRange { "Pitch +-", 0, 12, 0.5, 1 };
    ValueBox textureLength { "Length s", 1, 16, 0.5, 1 };
    ChromeButton textureButton { "Make texture", Icons::Burst, Theme::actionRed };
    Choice barsRow { { "1 bar", "2", "4", "8" }, Theme::textSecondary };
    ChromeButton renderPatternButton { "Render pattern", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton renderVariationsButton { "Render variations", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton renderChordsButton { "Render chords", std::nullopt, juce::Colour (0xffebebeb) };

    std::unique_ptr<juce::DocumentWindow> reboundWindow;
    std::vector<int> dividers;
    bool keyChosen = false;
    /// The running render's progress over the page, or null.
    std::unique_ptr<RenderProgress> progress;
    /// The boxes' numbers being typed, committed as the page goes.
    TypedText::Fields typing;

    void generate (bool newSeedFirst);
    void undoGenerated();
    void setTempo();
    void makeTexture();
    void renderPattern();
    void renderVariations();
    void renderChords();
    /// Covers the page with the progress of the studio's background render; its Stop asks
    /// the render to stop.
    void showProgress (const juce::String& title);
    void progressed (double fraction);
    void hideProgress();
    /// Callbacks for the studio's background jobs that reach the page only while it exists.
    std::function<void (double)> reporter();
    std::function<void()> hider();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showMode();
    void showMenu (juce::PopupMenu menu, juce::Component& at, void (GeneratePage::*chosen) (int));
};

/** The progress of a render over the page that started it: a title, a bar and a Stop key.
    It takes the clicks meant for the page beneath while it shows. Message thread. */
class RenderProgress : public juce::Component
{
public:
    RenderProgress (const juce::String& title, std::function<void()> stop);
    ~RenderProgress() override;

    /// Shows how much of the render is done (0..1), repainting the bar when it changed.
    void setFraction (double f);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    double fraction = 0;
    juce::ProgressBar bar { fraction };
    ChromeButton stopButton { "Stop", Icons::Stop, juce::Colour (0xffebebeb) };
    const juce::String title;
};
}
