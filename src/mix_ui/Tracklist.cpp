/*
 * Draws the mix as a scrolling list of tracks with the transitions between them, and turns clicks
 * and drags into selection, reordering and removal. Rows keeps no copy of the mix: painting,
 * tooltips and mouse handling ask the controller again and work out positions from a fixed row
 * pitch. A press is remembered in pressIndex, a drag adds dragging and dropIndex, and mouseUp()
 * acts on them and clears them. Tracklist holds the viewport, and its update() must run when the
 * number of entries changes, since the height of the rows comes from it.
 */
#include "mix_ui/Tracklist.h"
#include "library_ui/ArtworkDrawing.h"
#include "mix/TransitionPreset.h"
#include "ui/Icons.h"
#include "ui/TextFit.h"
#include "ui/Theme.h"
#include <algorithm>

Tracklist::Rows::Rows (MixEditorController& c) : controller (&c) {}

juce::String Tracklist::Rows::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

// Runs the same shortening as paint(), on all titles at once with the same font and width, so a
// difference from the full title means the row shows it shortened. The title zone is the top 52 px
// of a row from x = 74, right of the number and artwork.
juce::String Tracklist::Rows::tooltipAt (juce::Point<int> at) const
{
    // Over a title that had to be shortened, the whole title.
    const int d = at.y / pitch;
    const auto all = titles();
    if (d >= 0 && d < all.size() && at.y - d * pitch < 52 && at.x >= 74)
        if (const auto shown = TextFit::apart (all, titleFont(), titleWidth()); shown[d] != all[d])
            return all[d];
    return juce::CharPointer_UTF8 ("Click the transition to edit it, click a track for its stem levels \xc2\xb7 drag to reorder "
                                   "\xc2\xb7 right-click to remove");
}

// Gives one title per entry, in mix order, so that an index here is also a row number. A track the
// library can't find still gets a placeholder; skipping it would shift the titles after it.
juce::StringArray Tracklist::Rows::titles() const
{
    juce::StringArray out;
    if (const auto* mix = controller->mix())
        for (const auto& entry : mix->entries)
        {
            const auto* track = controller->library().track (entry.track);
            out.add (track != nullptr ? track->title : juce::String ("Missing"));
        }
    return out;
}

// The last row has no next track and gives false. Comparing d + 1 with the size, and not d with
// size - 1, avoids wrapping round on an empty mix. An empty text from clash() means there is none.
bool Tracklist::Rows::clashes (size_t d) const
{
    const auto* mix = controller->mix();
    return mix != nullptr && d + 1 < mix->entries.size() && controller->clash (mix->entries[d], mix->entries[d + 1]).isNotEmpty();
}

void Tracklist::Rows::paint (juce::Graphics& g)
{
    const auto* mix = controller->mix();
    if (mix == nullptr)
        return;
    const auto width = (float) getWidth();
    const auto n = mix->entries.size();
    const auto shownTitles = TextFit::apart (titles(), titleFont(), titleWidth());
    for (size_t d = 0; d < n; ++d)
    {
        const auto& entry = mix->entries[d];
        const auto* track = controller->library().track (entry.track);
        const auto y = (float) (pitch * (int) d);
        const auto last = d + 1 == n;
        // A selected track, or the row being dragged, wins over a selected transition. The track
        // highlight is 52 px high; the transition's is 72 to take in the strip below, except on
        // the last row, which has no strip.
        if (entry.id == controller->selectedEntry() || (dragging && (int) d == pressIndex))
        {
            g.setGradientFill (juce::ColourGradient::horizontal (Theme::actionRed.withAlpha (0.42f), 0.0f,
                                                                 Theme::actionRed.withAlpha (0.14f), width));
            g.fillRoundedRectangle (0.0f, y, width, 52.0f, 7.0f);
            g.setColour (Theme::actionRed);
            g.fillRoundedRectangle (0.0f, y + 9.0f, 3.0f, 34.0f, 1.5f);
        }
        else if (entry.id == controller->selectedTransition())
        {
            g.setGradientFill (juce::ColourGradient::horizontal (Theme::actionRed.withAlpha (0.18f), 0.0f,
                                                                 Theme::actionRed.withAlpha (0.06f), width));
            g.fillRoundedRectangle (0.0f, y, width, last ? 52.0f : 72.0f, 7.0f);
        }
        g.setColour (Theme::textSecondary);
        g.setFont (Theme::font (12.0f, Theme::Medium));
        g.drawText (juce::String ((int) d + 1), juce::Rectangle<float> (2.0f, y, 18.0f, 52.0f), juce::Justification::centred);
        Artwork::drawTrack (g, { 24.0f, y + 6.0f, 40.0f, 40.0f }, controller->artwork(),
                            track != nullptr ? track->id : juce::String());

        g.setColour (juce::Colours::white);
        g.setFont (titleFont());
        g.drawText (shownTitles[(int) d], juce::Rectangle<float> (74.0f, y + 6.0f, titleWidth(), 18.0f),
                    juce::Justification::centredLeft, true);
        juce::String detail;
        if (track != nullptr)
            detail =
                (track->bpm ? juce::String (*track->bpm, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))) + " BPM";
        // cueIn is shown one higher than stored, cueOut as stored. Cues of 8 and 40 read "bars
        // 9-40", 8 alone reads "9-end" and 40 alone "1-40".
        if (entry.cueIn || entry.cueOut)
            detail += juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 bars "))
                + juce::String (entry.cueIn ? (int) *entry.cueIn + 1 : 1) + "-"
                + (entry.cueOut ? juce::String ((int) *entry.cueOut) : juce::String ("end"));
        g.setColour (Theme::textSecondary);
        g.setFont (Theme::font (12.0f));
        g.drawText (detail, juce::Rectangle<float> (74.0f, y + 24.0f, width - 122.0f, 14.0f), juce::Justification::centredLeft,
                    true);
        Theme::keyChip (g, track != nullptr ? track->keyText : juce::String(), { width - 50.0f, y + 17.0f, 44.0f, 18.0f },
                        juce::Justification::centredRight);

        // The last row has no transition to draw, and entries[d + 1] below would be out of range.
        if (last)
            continue;
        const auto t = y + 49.0f;
        // Under 88 px the label is dropped and the icon gets what is left: a width of 84 gives 8
        // px, 76 or less gives none.
        const auto iconW = width < 88.0f ? juce::jmax (0.0f, width - 76.0f) : 12.0f;
        const auto& next = mix->entries[d + 1];
        juce::Colour colour = Theme::labelDim;
        juce::String label = "Carries straight on";
        auto glyph = Icons::ArrowDown;
        // The preset is read from the entry the transition leaves, joined from the entry it leads
        // to. A joined pair isn't checked for clashes.
        if (! next.joined)
        {
            label = ombrex::presetTitle (entry.transition.preset);
            const auto clash = clashes (d);
            colour = clash ? Theme::fx : Theme::transport;
            glyph = clash ? Icons::Warning : Icons::ArrowDown;
        }
        Icons::draw (g, glyph, { 75.0f, t + 1.0f, iconW, 14.0f }, colour, 1.8f);
        if (width >= 88.0f)
        {
            g.setColour (colour);
            g.setFont (Theme::font (11.0f, Theme::ExtraBold));
            g.drawText (label, juce::Rectangle<float> (94.0f, t, width - 94.0f, 16.0f), juce::Justification::centredLeft, true);
        }
        g.setColour (Theme::faceLine);
        g.fillRect (0.0f, y + 71.5f, width, 1.0f);
    }
    if (dragging && dropIndex >= 0)
    {
        g.setColour (Theme::actionRed);
        // The marker starts 2 px above the row boundary. For gap 0 it starts at -1, so 2 of its 3
        // px stay inside the component.
        g.fillRoundedRectangle (4.0f, dropIndex > 0 ? (float) (pitch * dropIndex - 2) : -1.0f, width - 8.0f, 3.0f, 1.5f);
    }
}

void Tracklist::Rows::removeEntry (const juce::String& entryId)
{
    controller->removeEntry (entryId);
}

void Tracklist::Rows::mouseDown (const juce::MouseEvent& e)
{
    const auto* mix = controller->mix();
    if (mix == nullptr)
        return;
    const auto i = e.y / pitch;
    dragging = false;
    // e.y is tested itself, because integer division rounds toward zero and a small negative y
    // would count as row 0.
    if (e.y < 0 || i >= (int) mix->entries.size())
    {
        pressIndex = -1;
        return;
    }
    pressIndex = i;
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        // The id is copied and not the row number, because the menu is answered later and the rows
        // may have moved by then.
        menu.addItem ("Remove from mix", [weak = juce::Component::SafePointer<Rows> (this), id = mix->entries[(size_t) i].id] {
            if (weak != nullptr)
                weak->removeEntry (id);
        });
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
        // Forgetting the press keeps the release of this same click from selecting anything.
        pressIndex = -1;
    }
}

// Movement under 5 px doesn't start a drag, so a slightly shaky click still counts as a click.
void Tracklist::Rows::mouseDrag (const juce::MouseEvent& e)
{
    const auto* mix = controller->mix();
    if (mix == nullptr || pressIndex < 0 || juce::roundToInt (e.getDistanceFromDragStart()) < 5)
        return;
    dragging = true;
    // dropIndex is a gap and not a row: 0 is above the first entry and the entry count is below
    // the last, with the dragged row still counted. Adding 36 makes the gap change 36 px before a
    // row boundary. Far above the list the division would go negative, so those positions are set
    // to 0.
    dropIndex = e.y < -107 ? 0 : juce::jmin ((e.y + 36) / pitch, (int) mix->entries.size());
    repaint();
}

// Needs a mix and a valid d, which mouseUp() has checked. A transition is identified by the entry
// before it.
void Tracklist::Rows::selectTransitionAfter (size_t d)
{
    controller->selectTransition (controller->mix()->entries[d].id);
}

void Tracklist::Rows::selectNothing()
{
    controller->clearSelection();
    controller->changed();
}

void Tracklist::Rows::mouseUp (const juce::MouseEvent& e)
{
    const auto* mix = controller->mix();
    // The row is checked against the mix again, which may have become shorter since the press.
    if (pressIndex >= 0 && mix != nullptr && pressIndex < (int) mix->entries.size())
    {
        if (dragging)
            controller->moveEntry (pressIndex, dropIndex);
        else if (! e.mods.isPopupMenu())
        {
            const auto d = (size_t) pressIndex;
            const auto& id = mix->entries[d].id;
            const auto hasNext = d + 1 < mix->entries.size();
            const auto selected = id == controller->selectedEntry();
            // The top 45 px stand for the track, the rest for the transition after it. Clicking a
            // selected track again moves on to its transition, or clears the selection on the last
            // row. With no transition there, the last row's lower part selects or clears the track
            // instead.
            if (e.y - pitch * pressIndex <= 45)
            {
                if (! selected)
                    controller->selectTrack (id);
                else if (hasNext)
                    selectTransitionAfter (d);
                else
                    selectNothing();
            }
            else if (hasNext)
                selectTransitionAfter (d);
            else if (selected)
                selectNothing();
            else
                controller->selectTrack (id);
        }
    }
    pressIndex = dropIndex = -1;
    dragging = false;
    repaint();
}

//==============================================================================
Tracklist::Tracklist (MixEditorController& c) : controller (c), rowsComponent (c)
{
    setComponentID ("mix_tracklist");
    view.setScrollBarsShown (true, false);
    // The false keeps ownership here: rowsComponent is a member, so the viewport must not delete
    // it.
    view.setViewedComponent (&rowsComponent, false);
    addAndMakeVisible (view);
}

Tracklist::~Tracklist() = default;

void Tracklist::update()
{
    const auto* mix = controller.mix();
    rowsComponent.setSize (view.getMaximumVisibleWidth(), Rows::heightFor (mix != nullptr ? (int) mix->entries.size() : 0));
    // setSize() does nothing when the size is unchanged, so new titles, order or selection need
    // this repaint to show.
    rowsComponent.repaint();
}

void Tracklist::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16.0f);
    Theme::silk (g, "Tracklist",
                 juce::Rectangle<int> (14, 12, juce::jmax (0, getWidth() - 28), juce::jmin (16, juce::jmax (0, getHeight() - 24)))
                     .toFloat(),
                 juce::Justification::centredLeft, Theme::textPrimary, 11.0f);
}

void Tracklist::resized()
{
    // Leaves 36 px above for the caption and 12 below: at a height of 400 the list is 352 px high
    // and ends at 388. update() follows because the rows take their width from the viewport.
    view.setBounds (10, 36, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 48));
    update();
}
