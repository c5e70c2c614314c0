/*
 * Shows the tracks of a mix, or of the automatic mix while it is playing that same mix, with the
 * transition to the next track under each. update() takes a snapshot into rows and live, and sizes
 * the list to fit; painting, hit testing and the mouse handlers work from that snapshot. A click
 * starts the automatic mix at a row, and a drag carries the row's track away. Row heights of 58 px
 * with a transition and 42 px without appear in update, rowAt and paint, and have to stay equal in
 * all three.
 */
#include "decks_ui/DeckSidePanel.h"
#include "decks/AutoMix.h"
#include "decks/DeckLibrary.h"
#include "library/Library.h"
#include "mix/TransitionPreset.h"
#include "ui/Theme.h"

DeckSidePanel::MixList::MixList (const Parts& d) : decks (d) {}

juce::String DeckSidePanel::MixList::styleName (int preset)
{
    return ombrex::presetTitle ((ombrex::TransitionPreset) preset);
}

void DeckSidePanel::MixList::update()
{
    rows.clear();
    // The list counts as live only when the run belongs to the mix shown here; a run of another
    // mix leaves it a plain, clickable list.
    live = decks.autoMix.run().has_value() && decks.autoMix.run()->mixId == mixId;
    if (live)
    {
        const auto& run = *decks.autoMix.run();
        // The run may hold fewer transitions than tracks; rows past the end of them get none.
        for (size_t i = 0; i < run.trackIds.size(); ++i)
            rows.push_back ({ run.trackIds[i], i < run.transitions.size() ? std::optional (run.transitions[i]) : std::nullopt });
    }
    else if (const auto* mix = decks.library.library().mix (mixId); mix != nullptr && mixId.isNotEmpty())
        for (size_t i = 0; i < mix->entries.size(); ++i)
            rows.push_back ({ mix->entries[i].track,
                              i + 1 < mix->entries.size() ? std::optional (mix->entries[i].transition) : std::nullopt });
    // Three entries of a stored mix need 58 + 58 + 42 = 158 px, as the last has no transition. The
    // extra 30 px of a live list hold the hint line under the rows.
    int h = 0;
    for (const auto& r : rows)
        h += r.transition ? 58 : 42;
    // The width stays as the panel's layout set it. The explicit repaint covers new rows that add
    // up to the same height.
    setSize (getWidth(), h + (live ? 30 : 4));
    repaint();
}

int DeckSidePanel::MixList::rowAt (float y) const
{
    float bottom = 0.0f;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // A row's lower edge belongs to the next row: after a first row of 58 px, y = 58 is
        // already row 1. Above the first row or below the last the result is -1.
        bottom += rows[i].transition ? 58.0f : 42.0f;
        if (y < bottom)
            return y >= 0.0f ? (int) i : -1;
    }
    return -1;
}

void DeckSidePanel::MixList::paint (juce::Graphics& g)
{
    if (! live && rows.empty())
        return;
    const float W = (float) getWidth();
    const int current = live ? decks.autoMix.run()->currentEntry : -1;
    float y = 0.0f;
    const auto& lib = decks.library.library();
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        const float rowH = row.transition ? 58.0f : 42.0f;
        const float top = y;
        // Advanced before the track lookup, so a row whose track is gone leaves a gap and the rows
        // below still match rowAt.
        y += rowH;
        const auto* t = lib.track (row.trackId);
        if (t == nullptr)
            continue;
        // Entries already played in the run are dimmed.
        const float alpha = live && i < current ? 0.45f : 1.0f;
        const bool isCurrent = live && i == current, isNext = live && i == current + 1;
        if (isCurrent)
        {
            g.setColour (Theme::faceRaised);
            g.fillRoundedRectangle (0.0f, top + 1.0f, W, rowH - 2.0f, 8.0f);
        }
        auto content = juce::Rectangle<float> (6.0f, top + 5.0f, juce::jmax (0.0f, W - 12.0f), 32.0f);
        const auto numberCell = content.removeFromLeft (juce::jmin (22.0f, content.getWidth()));
        const bool onA = row.trackId == decks.model.deck (0).trackId, onB = row.trackId == decks.model.deck (1).trackId;
        // Only the current and next entries swap their number for a deck letter, and only while
        // the track is loaded. A track on both decks shows B.
        if ((isCurrent || isNext) && (onA || onB))
        {
            const auto tag = numberCell.withSizeKeepingCentre (20.0f, 20.0f);
            g.setColour (onB ? Theme::deckB : Theme::deckA);
            g.fillRoundedRectangle (tag, 5.0f);
            g.setColour (juce::Colours::black);
            g.setFont (Theme::font (11.0f, Theme::SemiBold));
            g.drawText (onB ? "B" : "A", tag, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (Theme::labelDim.withMultipliedAlpha (alpha));
            g.setFont (Theme::mono (11.0f));
            g.drawText (juce::String (i + 1), numberCell, juce::Justification::centred, false);
        }
        content.removeFromLeft (juce::jmin (8.0f, content.getWidth()));
        // The key chip and then the speaker or NEXT mark are cut from the right, and the title
        // gets the rest. At 300 px wide the next row's title has 182 px.
        const float chipW = juce::jmin (40.0f, content.getWidth());
        const auto chip = content.removeFromRight (chipW);
        Theme::keyChip (g, t->keyText, chip, juce::Justification::centredRight);
        if (isCurrent)
        {
            const auto slot = content.removeFromRight (juce::jmin (22.0f, content.getWidth()));
            Icons::draw (g, Icons::Speaker, { slot.getX() + 3.0f, top + 13.0f, 16.0f, 16.0f }, Theme::ledGreen, 1.6f);
        }
        else if (isNext)
        {
            const auto slot = content.removeFromRight (juce::jmin (36.0f, content.getWidth()));
            g.setColour (Theme::fx);
            g.setFont (Theme::font (9.0f, Theme::ExtraBold));
            g.drawText ("NEXT", slot, juce::Justification::centredRight, false);
        }
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.setFont (Theme::font (14.0f, Theme::SemiBold));
        g.drawText (t->title, juce::Rectangle<float> (content.getX(), top + 5.0f, content.getWidth(), 18.0f),
                    juce::Justification::centredLeft, true);
        g.setColour (Theme::labelDim.withMultipliedAlpha (alpha));
        g.setFont (Theme::font (11.0f));
        g.drawText (t->bpmText() + juce::String::fromUTF8 (" \xc2\xb7 ") + t->durationText(),
                    juce::Rectangle<float> (content.getX(), top + 23.0f, content.getWidth(), 14.0f),
                    juce::Justification::centredLeft, true);
        // The track's text ends 37 px down; the transition line takes the next 16 px, which is
        // what the taller row adds.
        if (row.transition)
        {
            const auto colour = Theme::transport.withMultipliedAlpha (alpha);
            // Too narrow for the label, so the arrow stands alone, centred in what is left of the
            // line.
            if (W < 42.0f)
                Icons::draw (g, Icons::ArrowDown,
                             juce::Rectangle<float> (36.0f, top + 37.0f, juce::jmax (0.0f, W - 36.0f), 16.0f)
                                 .withSizeKeepingCentre (10.0f, 10.0f),
                             colour, 1.8f);
            else
            {
                Icons::draw (g, Icons::ArrowDown, { 37.0f, top + 40.0f, 10.0f, 10.0f }, colour, 1.8f);
                g.setColour (colour);
                g.setFont (Theme::font (11.0f, Theme::ExtraBold));
                g.drawText (styleName ((int) row.transition->preset) + juce::String::fromUTF8 (" \xc2\xb7 ")
                                + juce::String (row.transition->bars) + " bars",
                            juce::Rectangle<float> (52.0f, top + 37.0f, juce::jmax (0.0f, W - 6.0f - 52.0f), 16.0f),
                            juce::Justification::centredLeft, true);
            }
        }
    }
    // y is now the bottom of the last row, and the hint fits in the 30 px that update() reserved.
    if (live)
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.0f));
        g.drawText ("Load a track onto the free deck to make it next.", juce::Rectangle<float> (0.0f, y + 6.0f, W, 18.0f),
                    juce::Justification::centred, true);
    }
}

void DeckSidePanel::MixList::mouseUp (const juce::MouseEvent& e)
{
    // A running mix is not restarted by a click, and the release that ends a drag is not taken for
    // one.
    if (live || e.mouseWasDraggedSinceMouseDown())
        return;
    const int row = rowAt (e.position.y);
    if (row >= 0)
        decks.autoMix.startAutoMix (mixId, row);
}

void DeckSidePanel::MixList::mouseDrag (const juce::MouseEvent& e)
{
    // Small movements of up to 5 px still count as holding still.
    if (juce::roundToInt (e.getDistanceFromDragStart()) <= 5)
        return;
    // Taken from where the button went down, so the pressed row is dragged even if the pointer has
    // since moved onto another. This works in a live list too.
    const int row = rowAt (e.mouseDownPosition.y);
    if (row >= 0)
        startTrackDrag (this, decks.library.library().track (rows[(size_t) row].trackId));
}
