// The groove screen's layout: four panels and every control inside them. The
// rectangles' removeFrom… calls take at most what is left, so narrow windows shrink
// the last controls first.
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"
#include "studio/SamplerStudio.h"

namespace
{
/// Removes a gap of at most n pixels from the left.
void skipLeft (juce::Rectangle<int>& r, int n)
{
    r.removeFromLeft (n);
}
}

void GrooveScreen::resized()
{
    // The panels get their bounds first because each block below reads its panel's size.
    // Visibility is decided here as well, from the phrase source and the selected clip, so a
    // change to either needs another call even when the window keeps its size.
    const int W = getWidth();
    auto inner = getLocalBounds().reduced (12);
    const int iw = juce::jmax (0, inner.getWidth());
    groovePanel.setBounds (inner.removeFromTop (74));
    inner.removeFromTop (12);
    // A quarter of the inner width, held between 240 and 310. At W = 984 the inner width is 960
    // and a quarter is exactly 240, so the switch at 983 causes no jump.
    phrasesPanel.setBounds (inner.removeFromLeft (juce::jmin (iw, W <= 983 ? 240 : juce::jmin (iw / 4, 310))));
    inner.removeFromLeft (12);
    const int rw = inner.getWidth();
    // The same scheme on what the phrases panel left: 220 up to 879, then a quarter, capped at
    // 300. With W = 1200 the phrases panel takes 294, rw is 870, this panel gets 220 and the
    // tracks panel 638.
    xyPanel.setBounds (inner.removeFromRight (juce::jmin (rw, rw <= 879 ? 220 : juce::jmin (rw / 4, 300))));
    inner.removeFromRight (12);
    tracksPanel.setBounds (inner);

    // The Groove panel: one row.
    {
        const int gw = groovePanel.getWidth(), gh = groovePanel.getHeight();
        // Centres the 42-pixel row: with a panel 74 high this is 4 + 12 = 16, leaving 16 pixels
        // below as well.
        const int rowY = (gh - 24 - 42) / 2 + 12;
        juce::Rectangle<int> row (16, rowY, juce::jmax (0, gw - 32), 42);
        skipLeft (row, 80);
        // Only the horizontal extent comes from the slot. The dy values centre each control in the
        // 42-pixel row: 34 high at 4, 30 at 6, 28 at 7.
        auto place = [rowY] (juce::Component& c, juce::Rectangle<int> slot, int dy, int height) {
            c.setBounds (slot.getX(), rowY + dy, slot.getWidth(), height);
        };
        place (playButton, row.removeFromLeft (100), 4, 34);
        skipLeft (row, 10);
        place (bpmBox, row.removeFromLeft (84), 0, 42);
        skipLeft (row, 10);
        place (followToggle, row.removeFromLeft (110), 6, 30);
        skipLeft (row, 16);
        place (barsLabel, row.removeFromLeft (38), 0, 42);
        place (barsChoice, row.removeFromLeft (200), 7, 28);
        // Keeps the row clear of the help key, which is placed by panel coordinates further down.
        // The row then ends at gw - 52, 8 pixels before the key at gw - 44.
        row.removeFromRight (36);
        place (exportButton, row.removeFromRight (170), 4, 34);
        row.removeFromRight (8);
        place (recordButton, row.removeFromRight (140), 4, 34);
        row.removeFromRight (12);
        place (redoButton, row.removeFromRight (70), 4, 34);
        row.removeFromRight (6);
        place (undoButton, row.removeFromRight (70), 4, 34);
        row.removeFromRight (12);
        // The label gets whatever is left. The fixed widths and gaps before it add up to 1172, so
        // it has no width until the panel is wider than 1204.
        place (captureLabel, row, 0, 42);
        groovePanel.placeHelp ({ gw - 44, (gh - 26) / 2, 28, 26 });
    }

    // The Phrases panel: the phrase list with its capture keys, or the library picker.
    {
        juce::Rectangle<int> area (14, 12, juce::jmax (0, phrasesPanel.getWidth() - 28),
                                   juce::jmax (0, phrasesPanel.getHeight() - 24));
        const int w = area.getWidth();
        const bool library = sourceChoice.selected() == 1;
        area.removeFromTop (22);
        sourceChoice.setBounds (area.removeFromTop (28));
        area.removeFromTop (8);
        // The two sets of controls share the same space, so exactly one set is visible at a time.
        // The source choice and the bars choice serve both.
        for (auto* c : std::initializer_list<juce::Component*> { &trackPicker, &fromBarBox, &addPhraseButton })
            c->setVisible (library);
        for (auto* c :
             std::initializer_list<juce::Component*> { phraseList.get(), &recordMasterButton, &recordPadsButton, &tipLabel })
            c->setVisible (! library);
        // The bottom block is cut off first so that the list or picker takes all the remaining
        // height. For the library 82 is 26 + 8 for the bars and 48 for the box row; otherwise 116
        // is 26 + 8, then 32 + 6 for the record keys and 44 for the tip.
        auto block = area.removeFromBottom (library ? 82 : 116);
        captureBarsChoice.setBounds (block.removeFromTop (26));
        block.removeFromTop (8);
        if (library)
        {
            auto box = block.removeFromLeft (80);
            box.setHeight (juce::jmin (42, box.getHeight()));
            fromBarBox.setBounds (box);
            block.removeFromLeft (8);
            addPhraseButton.setBounds (block.getX(), box.getY() + 4, block.getWidth(), juce::jmax (0, box.getHeight() - 8));
        }
        else
        {
            auto row = block.removeFromTop (32);
            // Splits the row evenly around the 6-pixel gap: a width of 212 gives 103 + 6 + 103.
            recordMasterButton.setBounds (row.removeFromLeft (juce::jmin (w, w / 2 - 3)));
            row.removeFromLeft (6);
            recordPadsButton.setBounds (row);
            block.removeFromTop (6);
            tipLabel.setBounds (block);
        }
        area.removeFromBottom (8);
        (library ? static_cast<juce::Component&> (trackPicker) : *phraseList).setBounds (area);
    }

    // The Tracks panel: the title row's buttons, the lanes, the clip editor and the take row.
    {
        juce::Rectangle<int> area (14, 12, juce::jmax (0, tracksPanel.getWidth() - 28),
                                   juce::jmax (0, tracksPanel.getHeight() - 24));
        auto title = area.removeFromTop (22);
        title.removeFromRight (34);
        const auto recordingSlot = title.removeFromRight (178);
        title.removeFromRight (8);
        const auto trackSlot = title.removeFromRight (110);
        // Both buttons keep their full size, centred on their slots, even when a narrow panel
        // shrinks the slot. At 24 high they stand out one pixel above and below the 22-pixel title
        // row.
        addRecordingTrackButton.setBounds (juce::Rectangle<int> (178, 24).withCentre (recordingSlot.getCentre()));
        addTrackButton.setBounds (juce::Rectangle<int> (110, 24).withCentre (trackSlot.getCentre()));
        title.removeFromLeft (80);
        title.removeFromRight (8);
        missingLabel.setBounds (title);

        auto row = area.removeFromBottom (34);
        area.removeFromBottom (8);
        const int ry = row.getY(), rr = row.getHeight();
        // Captures row by reference, so each call consumes its slot and gap and the order of the
        // calls below is the order on screen. They use 610 pixels in all before the label gets the
        // rest.
        auto placeTake = [ry, rr, &row] (juce::Component& c, int width, int inset, int gap) {
            const auto slot = row.removeFromLeft (width);
            c.setBounds (slot.getX(), ry + inset, slot.getWidth(), juce::jmax (0, rr - 2 * inset));
            row.removeFromLeft (gap);
        };
        placeTake (takeButton, 140, 2, 10);
        placeTake (takeStartChoice, 150, 4, 14);
        placeTake (loopToggle, 58, 4, 4);
        placeTake (loopBarsChoice, 124, 4, 14);
        placeTake (overdubToggle, 84, 4, 12);
        takeLabel.setBounds (row);

        auto& edits = studio.grooveEdits();
        // Asked of the groove on each layout, since a selected track and bar need not have a clip.
        // Without one the editor is hidden and the lanes gain its 58 pixels.
        const bool clipSelected = studio.groove().clipAt (edits.selectedClipTrack(), edits.selectedClipBar()) != nullptr;
        clipEditor->setVisible (clipSelected);
        if (clipSelected)
        {
            clipEditor->setBounds (area.removeFromBottom (50));
            area.removeFromBottom (8);
        }
        area.removeFromTop (6);
        lanes->setBounds (area);
    }

    // The XY effect panel: the pad, square while there is room, and the master strip.
    {
        juce::Rectangle<int> area (14, 12, juce::jmax (0, xyPanel.getWidth() - 28), juce::jmax (0, xyPanel.getHeight() - 24));
        area.removeFromTop (22);
        masterStrip->setBounds (area.removeFromBottom (60));
        area.removeFromBottom (14);
        // With an area 192 wide the pad is 192 by 192. When less height is left it keeps the full
        // width and becomes wider than tall.
        xyPad->setBounds (area.getX(), area.getY(), area.getWidth(), juce::jmin (area.getWidth(), area.getHeight()));
    }
}
