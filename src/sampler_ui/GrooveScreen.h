#pragma once
#include "app_state/AppState.h"
#include "core/StemKind.h"
#include "sampler/Groove.h"
#include "sampler_ui/GrooveRelink.h"
#include "sampler_ui/PadsScreen.h"
#include "sampler_ui/SamplerWidgets.h"
#include "sampler_ui/TrackPicker.h"
#include "ui/Buttons.h"
#include "ui/Motion.h"
#include "ui/PictureCache.h"
#include "ui/TypedText.h"
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrex::sampler
{
class GrooveEngine;
}
class SamplerStudio;
class GrooveBounce;
class GrooveEdits;
class GroovePhrases;
class GroovePlayer;
class GrooveTakes;

/** The groove screen (screen 4): phrases made from the decks, the pads or library tracks,
    placed as clips on bar lanes, takes recorded onto recording lanes, the selected clip's
    editor, the XY effect and the master strip. It keeps no groove data: everything is
    read from the studio after each of its change messages, and every edit is an
    operation of the studio's parts, which hands each panel the parts it uses. A 33 ms tick (a
    Motion) moves the playhead, the meters and the status texts while the screen is
    visible. Message thread. */
class GrooveScreen : public juce::Component, public juce::DragAndDropContainer, private juce::ChangeListener
{
public:
    explicit GrooveScreen (AppState& state);
    ~GrooveScreen() override;

    /// The same titled card as the pads screen's panels.
    using Panel = PadsScreen::Panel;

    /** The arrangement: a bar ruler, one lane per groove track with its header of keys
        and sliders, and the clips. Places, moves and removes clips, edits the lanes,
        opens the lane and clip menus and takes dropped phrases and library tracks. */
    class Lanes : public juce::Component, public juce::DragAndDropTarget
    {
    public:
        /// What the lanes read and edit of the studio.
        struct Parts
        {
            const ombrex::sampler::Groove& groove;
            const ombrex::sampler::GrooveEngine& grooveEngine;
            GrooveEdits& grooveEdits;
            const GroovePlayer& groovePlayer;
            GroovePhrases& phrases;
            const GrooveTakes& takes; ///< read: the take armed and the one being saved
            GrooveBounce& bounces;
        };
        Lanes (const Parts& studio, GrooveScreen& screen);

        static constexpr float ruler = 24.0f, header = 168.0f;
        /// The header's volume and pan sliders: their left edges and widths.
        static constexpr float volumeWidth = 0.58f * 134.0f, panLeft = 10.0f + 0.68f * 134.0f, panWidth = 0.32f * 134.0f;
        /// The lane at y (-1 on the ruler or without lanes); below the last lane, the last.
        int laneAt (float y) const;
        /// The bar at x (-1 in the header column), clamped to the groove.
        int barAt (float x) const;
        float lanePitch() const;
        float rowHeight() const;
        float barWidth() const;
        /// The rectangle the header controls of lane i sit in.
        juce::Rectangle<float> headerIn (int lane) const;
        /// Whether lane i shows its second row of keys (input, stereo, monitor).
        bool secondRow (int lane) const;

        /// What a press in a lane's header hits.
        enum class HeaderHit
        {
            none,
            arm,
            mute,
            solo,
            input,
            stereo,
            monitor,
            volume,
            pan
        };
        HeaderHit headerHitAt (int lane, juce::Point<float> p) const;

        /// The menu results a bounce item stands for: source (-1 the mix) and target
        /// (-2 a phrase only, -1 a new lane, else a lane); false for other results.
        static bool bounceFor (int lane, int result, int& source, int& target);
        void addBounceItems (juce::PopupMenu& menu, int lane);
        void trackMenu (int lane);
        /// The clip menu of lane `lane` at bar `bar`.
        juce::PopupMenu clipMenu (int lane, int bar);
        void clipMenuResult (int lane, int bar, const juce::String& phrase, int result);
        void trackMenuResult (int lane, int result);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;

        /// The lane, bar and phrase a dragged phrase or clip would land on (-1 and empty
        /// when none is over the lanes).
        int hoveredLane() const noexcept { return hoverLane; }
        int hoveredBar() const noexcept { return hoverBar; }
        const juce::String& hoveredPhrase() const noexcept { return hoverPhrase; }

        /// Whether clips are copied from their cached pictures; false draws them straight and
        /// leaves the pictures alone (tests compare the two).
        void setClipPictures (bool cached) noexcept { clipPictures = cached; }
        /// The clips' pictures as last painted, one for each look shown.
        const PictureCache& clipPictureCache() const noexcept { return clipCache; }

    private:
        const Parts studio;
        int drag = 0; ///< 0 none, 1 volume, 2 pan, 3 clip
        int dragLane = -1, clipLane = -1;
        ombrex::sampler::Clip pressedClip;
        int hoverLane = -1, hoverBar = -1;
        juce::String hoverPhrase;
        bool clipPictures = true;
        GrooveScreen& screen;
        juce::Point<float> pressAt;

        /** Everything a clip's picture is drawn from. */
        struct ClipFace
        {
            const ombrex::sampler::Clip& clip;
            const ombrex::sampler::Phrase* phrase;
            const std::vector<float>& peaks;
            bool missing;
            juce::Colour base;
            bool audible, selected, chosen;
        };
        /// Clips wider than this many device pixels are drawn straight.
        static constexpr int widestCachedClip = 2048;
        /// The clips' pictures at the zoom and size last painted, shared by clips that look alike.
        PictureCache clipCache;
        /// The peaks hashed in this paint (a phrase's peaks are part of its clips' look).
        std::vector<std::pair<const std::vector<float>*, std::uint64_t>> paintedPeaks;
        std::uint64_t peaksHash (const std::vector<float>& peaks);
        /// Draws a clip as its face says into box.
        static void drawClip (juce::Graphics&, const ClipFace&, juce::Rectangle<float> box);

        void sliderStep (float x);
        void removeClip (int lane, int bar);
        void paintLane (juce::Graphics&, int lane);
        void paintClip (juce::Graphics&, int lane, const ombrex::sampler::Clip&, juce::Rectangle<float> laneBox,
                        juce::Colour base, bool audible);
        void paintTake (juce::Graphics&);
    };

    /** The groove's phrases as rows: select one to place it, drag it onto a lane, or
        rename, relink or delete it from its menu. */
    class PhraseList : public juce::Component, private juce::ListBoxModel
    {
    public:
        /// What the list reads and edits of the studio.
        struct Parts
        {
            const ombrex::sampler::Groove& groove;
            GrooveEdits& grooveEdits;
            const GroovePlayer& groovePlayer;
            GroovePhrases& phrases;
        };
        explicit PhraseList (const Parts& studio);
        std::function<void (const juce::String&)> onRelink;

        /// Re-reads the rows and selects `row` (none for -1), scrolled into view.
        void showRows (int row);
        /// The selected row, -1 for none.
        int selectedRow() const;

        /// The row menu of a phrase; its items' results are 1 rename, 2 delete, 3 relink.
        juce::PopupMenu rowMenu (const juce::String& phraseId) const;
        void menuResult (const juce::String& phraseId, int result);
        /// Renames the phrase (a blank name keeps the old one); one undo step either way.
        void rename (const juce::String& phraseId, const juce::String& name);
        /// Deletes the phrase and every clip of it; its files are deleted at the next start.
        void remove (const juce::String& phraseId);
        /// "4 bars  120.0 BPM".
        static juce::String detailText (const ombrex::sampler::Phrase& phrase);

        void paint (juce::Graphics&) override;
        void resized() override;
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
        void selectedRowsChanged (int row) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
        juce::String getNameForRow (int row) override;

    private:
        const Parts studio;
        juce::ListBox list;
        std::unique_ptr<juce::AlertWindow> renameWindow;
    };

    /** The selected clip's trims, start, gain, fades, pitch and direction. */
    class ClipEditor : public juce::Component
    {
    public:
        /// What the editor reads and edits of the studio.
        struct Parts
        {
            const ombrex::sampler::Groove& groove;
            GrooveEdits& grooveEdits;
        };
        explicit ClipEditor (const Parts& studio);
        std::function<void()> onDone;
        /// "One  bar 5": the shown clip's phrase and bar.
        const juce::String& heading() const noexcept { return title; }

        /// Shows the selected clip; nothing without one.
        void load();
        /// Writes every control into the selected clip.
        void apply();
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        const Parts studio;
        juce::String title;
        std::array<std::unique_ptr<samplerui::ValueBox>, 8> boxes;
        samplerui::Toggle reverse { "REVERSE", Theme::fx };
        ChromeButton reset { "Reset", std::nullopt, juce::Colour (0xffebebeb) };
        ChromeButton done { "Done", std::nullopt, juce::Colour (0xffebebeb) };
        /// The boxes' numbers being typed, committed into the clip on Done and as the editor goes.
        TypedText::Fields typing;
        const ombrex::sampler::Clip* selectedClip() const;
    };

    /** Held, it runs the groove's XY effect steered by the pointer. */
    class XYPad : public juce::Component
    {
    public:
        explicit XYPad (GroovePlayer& player);
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        GroovePlayer& player;
        bool held = false;
        float x = 0.5f, y = 0.0f;
    };

    /** The groove's master volume, its level meter and the limiter key. */
    class MasterStrip : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        /// What the strip reads and edits of the studio.
        struct Parts
        {
            const ombrex::sampler::Groove& groove;
            GrooveEdits& grooveEdits;
        };
        explicit MasterStrip (const Parts& studio);
        /// Shows the meter's peak level and the limiter key: lit while the limiter is on,
        /// in the limiting colour while it pulls the level down. Repaints only what changed.
        void showLevel (float peak, bool limiterOn, bool isLimiting);
        /// Whether a drag across the volume band is setting the volume.
        bool isDragging() const noexcept { return dragging; }
        /// "-inf", "-1.4 dB", "0.0 dB".
        static juce::String volumeText (double volume);
        /// The meter segments (of 24) a peak level lights.
        static int litSegments (float level);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        const Parts studio;
        samplerui::Toggle limit { "LIMIT", Theme::deckB };
        float level = 0;
        bool limiting = false, dragging = false;
        void setVolume (float v);
    };

    /// Re-reads the studio into every control.
    void refresh();
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    /// Starts the 33 ms tick while the screen is visible, or keeps it going half a
    /// second more. It runs while the groove plays, a take, recording or capture runs or
    /// the master meter falls, then stops. For a key pressed, which the screen hears itself.
    void wake() { motion.wake(); }
    /// Whether the tick runs.
    bool isTicking() const noexcept { return motion.isRunning(); }
    /// Ticks in a row without anything moving after which the tick stops.
    static constexpr int settleTicks = 15;

    /// Stores the take option controls in the settings.
    void setTakeOptions();
    /// Arms a take when none is armed (once MIC 1 is on: it is switched on when it is off),
    /// else stops (or cancels) the armed one.
    void takeClicked();
    /// Whether a lane that exists is armed.
    bool armedLaneValid() const;
    /// Plans and arms a take on the armed lane from the take options (MIC 1 is on).
    void armTake();
    /// Asks the studio for a phrase cut from a library track (or stem) at "From bar".
    void addPhraseFrom (const juce::String& trackId, std::optional<ombrex::StemKind> stem);
    /// Opens the file chooser that finds a missing phrase's audio.
    void relink (const juce::String& phraseId);
    /// Copies the chosen audio (and any other missing phrase's file beside it) into the
    /// groove's phrases, off the message thread behind a progress window.
    void relinkFrom (const juce::String& phraseId, const juce::File& chosen);
    /// The other missing phrases' file names, which a relink looks for beside the chosen file.
    juce::StringArray otherMissingFiles (const juce::String& phraseId) const;
    /// Takes in what a relink copied: keeps the audio, rebuilds and says how many play again.
    void takeRelinked (const juce::String& phraseId, samplerui::RelinkResult result);
    /// Runs step `index` of the demo script and schedules the next.
    void runDemo (juce::StringArray steps, int index);
    /// The demo's summary of the groove after a step.
    juce::String demoLine (const juce::String& step) const;

    static constexpr int lengthChoices[] = { 4, 8, 16, 32, 64 };
    static constexpr int barChoices[] = { 1, 2, 4, 8 };
    static constexpr int loopChoices[] = { 1, 2, 4, 8 };

    /// Bars of a capture or a cut phrase, from the "1 bar" … "8 bars" keys.
    int captureBars() const;
    /// The "1 phrase file is missing: …" text for n missing files.
    static juce::String missingText (int n);
    /// The take button's label text while a take is armed or running.
    juce::String takeStatus() const;

private:
    // Members in the order they are built.
    AppState& state;
    SamplerStudio& studio;
    Panel groovePanel, phrasesPanel, tracksPanel, xyPanel;
    ChromeButton playButton { "Play", Icons::Play, Theme::actionRed };
    samplerui::ValueBox bpmBox { "BPM", 40, 250, 0.1, 1 };
    samplerui::Toggle followToggle { "Follow decks", Theme::deckB };
    samplerui::Choice barsChoice { { "4", "8", "16", "32", "64" }, Theme::textSecondary };
    juce::Label barsLabel { {}, "BARS" };
    juce::Label captureLabel;
    ChromeButton recordButton { "Record", Icons::Record, juce::Colour (0xffebebeb) };
    ChromeButton exportButton { "Export to library", Icons::Export, juce::Colour (0xffebebeb) };
    ChromeButton undoButton { "Undo", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton redoButton { "Redo", std::nullopt, juce::Colour (0xffebebeb) };
    samplerui::Choice sourceChoice { { "Phrases", "From library" }, Theme::textSecondary };
    std::unique_ptr<PhraseList> phraseList;
    samplerui::Choice captureBarsChoice { { "1 bar", "2 bars", "4 bars", "8 bars" }, Theme::actionRed };
    ChromeButton recordMasterButton { "Record master", Icons::Record, juce::Colour (0xffebebeb) };
    ChromeButton recordPadsButton { "Record pads", Icons::Grid, juce::Colour (0xffebebeb) };
    samplerui::TrackPicker trackPicker;
    samplerui::ValueBox fromBarBox { "From bar", 1, 999, 1, 0 };
    ChromeButton addPhraseButton { "Add phrase", Icons::Plus, Theme::actionRed };
    juce::Label tipLabel;
    std::unique_ptr<Lanes> lanes;
    ChromeButton addTrackButton { "Add track", Icons::Plus, juce::Colour (0xffebebeb) };
    ChromeButton addRecordingTrackButton { "Add recording track", Icons::Mic, juce::Colour (0xffebebeb) };
    ChromeButton takeButton { "Record take", Icons::Record, juce::Colour (0xffebebeb) };
    samplerui::Choice takeStartChoice { { "NEXT BAR", "NOW" }, Theme::textSecondary };
    samplerui::Toggle loopToggle { "LOOP", Theme::actionRed };
    samplerui::Toggle overdubToggle { "OVERDUB", Theme::fx };
    samplerui::Choice loopBarsChoice { { "1", "2", "4", "8" }, Theme::textSecondary };
    juce::Label takeLabel;
    std::unique_ptr<XYPad> xyPad;
    std::unique_ptr<MasterStrip> masterStrip;
    std::unique_ptr<ClipEditor> clipEditor;
    juce::Label missingLabel;
    std::unique_ptr<juce::FileChooser> relinkChooser;

    /// Whether anything the tick shows moves.
    bool moving() const;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /// The tick's work: the lanes, the master strip, keys and status texts; whether
    /// anything moves.
    bool showLive();
    void buildControls();
    void buildPhraseControls();
    void buildTakeControls();
    void recordMaster();
    void recordPads();
    void addPhraseClicked();
    juce::PropertiesFile& settings() const;
    /// The relink job while it runs.
    class RelinkJob;
    std::unique_ptr<juce::ThreadWithProgressWindow> relinkJob;
    bool editorShown = false;
    /// The boxes' numbers being typed, committed as the screen goes, while all it edits is there.
    TypedText::Fields typing;

    /// Last: it goes first, before anything its tick reads.
    Motion motion { { 33, settleTicks }, [this] { return showLive(); } };
};
