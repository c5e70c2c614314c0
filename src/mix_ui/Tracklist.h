#pragma once
#include "mix_edit/MixEditorController.h"
#include "ui/Theme.h"

/** The mix editor's left panel: the entries of the current mix as numbered rows
    (artwork, title, tempo, cue range, key) with the transition into the next entry
    between them and a warning where two tracks clash. A click selects a track or
    a transition, a drag reorders the mix, a right-click removes an entry.
    Message thread only. */
class Tracklist : public juce::Component
{
public:
    /** The rows, inside the panel's viewport. Entry d takes the 72 px from y = 72 d:
        its track in the top 52, the transition line in the 20 below. */
    class Rows : public juce::Component, public juce::TooltipClient
    {
    public:
        static constexpr int pitch = 72;
        explicit Rows (MixEditorController& controller);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        juce::String getTooltip() override;
        /// The tooltip at a point of the rows: the whole title over a shortened one, else the help.
        juce::String tooltipAt (juce::Point<int> at) const;
        /// The height for n entries: 72 n - 12, 0 without entries.
        static int heightFor (int n) { return n > 0 ? pitch * n - 12 : 0; }
        /// Removes every entry with that id, drops it from the selection, saves.
        void removeEntry (const juce::String& entryId);
        /// Whether the transition from entry d into d + 1 of the current mix clashes.
        bool clashes (size_t d) const;
        /// The rows' titles as the entries show them (missing tracks read "Missing").
        juce::StringArray titles() const;

        /// Whether a press on a row has moved far enough to be a reorder drag.
        bool isDragging() const noexcept { return dragging; }

    private:
        MixEditorController* controller;
        int pressIndex = -1;
        int dropIndex = -1;
        bool dragging = false;
        static juce::Font titleFont() { return Theme::font (14.0f, Theme::SemiBold); }
        float titleWidth() const { return juce::jmax (0.0f, (float) getWidth() - 122.0f); }
        void selectTransitionAfter (size_t d);
        void selectNothing();
    };

    explicit Tracklist (MixEditorController& controller);
    ~Tracklist() override;
    /// Sizes the rows to the viewport's width and the entries' height, and repaints.
    void update();
    void paint (juce::Graphics&) override;
    void resized() override;

    Rows& rows() noexcept { return rowsComponent; }

private:
    MixEditorController& controller;
    juce::Viewport view;
    Rows rowsComponent;
};
