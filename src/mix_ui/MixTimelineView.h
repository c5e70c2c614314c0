#pragma once
#include "mix_edit/MixEditorController.h"
#include "analysis/BeatMarkers.h"
#include "render/Bounce.h"
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class ExportSheets;

/** The mix laid out on one bar grid: a bar ruler, one block per entry on two
    alternating rows, the transition regions between them, the stem and effect
    lanes of expanded entries and a playhead. A framed panel around a scrollable
    canvas that draws everything and takes every gesture; it keeps no model of
    its own, only a copy of the controller's timeline taken on each update().
    Also the drop target for tracks dragged from the library.

    Message thread only. */
class MixTimelineView : public juce::Component, public juce::DragAndDropTarget
{
public:
    class Canvas;

    /** The red line at the playback position; dragging it seeks. */
    class Playhead : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Playhead();
        ~Playhead() override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /// Draws the line as stopped at the start of the mix (true) or as moved on.
        void setIdle (bool atStart) noexcept { idle = atStart; }

        std::function<void (float)> onDrag; ///< the pointer's x in canvas pixels

    private:
        bool idle = true; ///< stopped at the start of the mix
        bool dragging = false;
    };

    /** The timeline's drawing surface and gesture handler (in the viewport). */
    class Canvas : public juce::Component, public juce::TooltipClient
    {
    public:
        enum class HitKind
        {
            none = 0,
            ruler = 1,
            lengthHandle = 2,
            block = 3,
            transition = 4,
            lane = 5,
            gridFlag = 6
        };

        /** What lies under a point. */
        struct Hit
        {
            HitKind kind = HitKind::none;
            int index = -1; ///< item (block, lane, flag) or transition (handle, transition)
            int item = -1;  ///< item of a block or flag; the block under a transition or -1
            int lane = -1;
            int bar = 0; ///< a flag's bar number from the track's first downbeat
        };

        static constexpr float rulerHeight = 24.0f;
        static constexpr float laneStride = 38.0f;
        static constexpr float laneHeight = 34.0f;

        Canvas (AppState& app, MixEditorController& controller, ExportSheets& exportSheets);
        ~Canvas() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override;

        /// Takes the controller's timeline again and derives lanes and row heights.
        void rebuild();
        /// The block of item i (a valid index).
        juce::Rectangle<float> blockRect (int i) const;
        /// Lane k of item i; empty when out of range or collapsed.
        juce::Rectangle<float> stemLaneRect (int i, int k) const;
        /// The library track of item i, or null.
        const ombrex::Track* trackOf (int i) const;
        juce::String laneName (int i, int k) const;
        std::optional<ombrex::AutoParam> paramOf (int i, int k) const;
        int laneCount (int i) const;
        /// The beat-grid lines over item i, on the mix grid.
        std::vector<ombrex::BeatMarkers::Line> gridLines (int i) const;
        /// The size the canvas wants for a visible area.
        juce::Rectangle<int> wantedSize (int visibleWidth, int visibleHeight) const;
        /// Mix bar at a canvas x and back.
        double barAt (float x) const;
        float xOf (double bar) const;

        Hit hitAt (juce::Point<float> p) const;
        void dragGrid (const juce::MouseEvent& e, bool finish);

        // Lanes and dots
        std::vector<ombrex::StemAutomation::Point> dotsOf (int i, int k) const;
        void editDots (const juce::MouseEvent& e, bool finish);
        void commitDots (int i, int k, const std::vector<ombrex::StemAutomation::Point>& dots);
        void toggleParam (int i, ombrex::AutoParam param);
        /// The lane's right-click menu; empty for a stem lane without dots.
        juce::PopupMenu laneMenu (int i, int k);
        /// The block's context menu for a press at canvas x; empty without a library track.
        juce::PopupMenu blockMenu (int i, float mouseX);
        void clearDotsMenu (int i, int k);
        /// A press at from, one drag to `to` when different, a release at to.
        void simulate (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {});
        /// A scripted stroke on lane k of item i from (bar, gain) to (bar, gain).
        void simulateDraw (int i, int k, double fromBar, double fromGain, double toBar, double toGain,
                           juce::ModifierKeys mods = {});
        /// A press on the playhead, one drag to canvas x and a release there.
        void simulatePlayheadDrag (float toX);

        std::function<void (double, float)> onZoom; ///< factor, anchor x
        std::function<void()> onTick;               ///< moves the playhead

        const ombrex::MixTimeline& timelineCopy() const noexcept { return tl; }
        float rowHeight (int row) const noexcept { return rows[row == 0 ? 0 : 1]; }
        /// The current beat-grid drag offset in seconds (0 when none).
        double gridDragOffset() const noexcept { return grid.active ? grid.offset : 0.0; }

    private:
        friend class MixTimelineView; // places the playhead and seeks where it is dragged
        Playhead playhead;
        AppState& app; // the block menu's beat grid, guidance, bounce and hardware exports
        MixEditorController& controller;
        ExportSheets& exportSheets;
        ombrex::MixTimeline tl;
        std::vector<std::vector<ombrex::StemKind>> stemLanes;
        std::vector<std::vector<ombrex::AutoParam>> paramLanes;
        float rows[2] { 74.0f, 74.0f };

        // Gesture state
        Hit pressed;
        bool moved = false;
        juce::Point<float> lastPointer;
        struct GridDrag
        {
            bool active = false;
            int item = -1;
            int bar = 0;
            double startFirstBeat = 0.0;
            double offset = 0.0;
        } grid;

        // Dot editing
        bool editing = false;
        int editItem = -1, editLane = -1;
        ombrex::StemAutomation working;
        int draggedDot = -1;
        bool draggingDot = false;
        bool drawing = false;
        double lastDrawnBar = 0.0;
        bool dotsDone = false;

        /** A block's overview outline, drawn once per waveform, size and colour and then
            copied onto each paint; the glow's reach is drawn around the strip. */
        struct StripImage
        {
            std::uint64_t revision = 0;
            size_t points = 0;
            int width = 0, height = 0, palette = 0;
            float scale = 1.0f; ///< the display's, so that the copy is pixel for pixel
            juce::Image image;
        };
        static constexpr int stripGlow = 3;
        /// Strips wider than this are drawn directly, a visible part at a time.
        static constexpr int widestCachedStrip = 4096;
        std::unordered_map<juce::String, StripImage> strips; ///< by entry id

        /** A whole block as last drawn, copied onto paints until the timeline is rebuilt
            or the zoom, the selection or the drag changes; a block being edited is drawn
            directly. */
        struct BlockImage
        {
            juce::Rectangle<int> area; ///< canvas pixels, the block and the reach of its outline
            double pixelsPerBar = 0.0;
            bool selected = false, dragged = false;
            float scale = 1.0f;
            juce::Image image;
        };
        /// Blocks wider than this are drawn directly, a visible part at a time.
        static constexpr int widestCachedBlock = 2048;
        std::unordered_map<juce::String, BlockImage> blocks; ///< by entry id; emptied by rebuild

        /// The entry's strip image of that size, made when missing or out of date.
        const juce::Image& stripImage (const juce::String& entryId, const ombrex::Waveform& wave, int width, int height,
                                       int palette, float scale);

        const ombrex::MixEntry* entryOf (int i) const;
        ombrex::MixEntry* entryOf (int i);
        bool expanded (int i) const;
        void paintRuler (juce::Graphics& g, juce::Rectangle<int> clip);
        void paintTransitions (juce::Graphics& g, juce::Rectangle<int> clip);
        void paintTransitionLabels (juce::Graphics& g, juce::Rectangle<int> clip);
        void paintBlockItem (juce::Graphics& g, int i, juce::Rectangle<int> clip);
        void paintBlock (juce::Graphics& g, int i, juce::Rectangle<int> clip);
        void drawBlock (juce::Graphics& g, int i, juce::Rectangle<int> clip);
        void paintGrid (juce::Graphics& g, int i, juce::Rectangle<float> inner);
        void paintStemLane (juce::Graphics& g, int i, int k, juce::Rectangle<float> inner, juce::Rectangle<int> clip);
        void paintParamLane (juce::Graphics& g, int i, int k, juce::Rectangle<float> inner, juce::Rectangle<int> clip);
        double transitionFactor (int i, ombrex::StemKind stem, double bar) const;
        void send (const juce::MouseEvent& e, int type);
    };

    /// app: what the block menu opens beyond the editor (track info, bounces, hardware
    /// exports); sheets: where it opens an export of one entry.
    MixTimelineView (AppState& app, MixEditorController& controller, ExportSheets& sheets);
    ~MixTimelineView() override;

    /// Rebuilds and resizes the canvas, repaints it and places the playhead.
    void update();
    /// Moves the playhead to the playback position (repaints only when it moved).
    void tick();
    /// Zooms by a factor, keeping the bar under the anchor x (canvas pixels) in place.
    void zoom (double factor, float anchorX);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /// What a bounce started from the mix editor needs of the application.
    static Bounce::Services bounceServices (AppState& state);

    Canvas& canvas() noexcept { return canvasComponent; }
    juce::Viewport& viewport() noexcept { return view; }

private:
    MixEditorController& controller;
    juce::Viewport view;
    Canvas canvasComponent;
    bool dropHover = false;
    int lastPlayheadX = -1;
};
