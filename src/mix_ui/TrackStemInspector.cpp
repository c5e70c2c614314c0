/*
 * Shows and edits the stem levels of the selected mix entry. update() reads the entry and its stem
 * list, then sets the faders, pads, links and split button; resized() places them and stores the
 * text rectangles that paint() draws into. Fader and pad edits copy the entry's levels, change one
 * and go through commit(), while the links change the entry directly; both end in
 * controller.edited(). A stem with no stored level counts as 1.0. The stem list decides how many
 * of the six columns are in use, so it must be current before layout or painting.
 */
#include "mix_ui/TrackStemInspector.h"
#include "library_ui/ArtworkDrawing.h"
#include "artwork/ArtworkCache.h"
#include "stems/StemService.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include <cmath>

// Draws the X as two strokes inset by 4.5 px: at 18 by 18 they run from 4.5 to 13.5. Under 9 px
// the max() holds their length at zero, so they don't turn back on themselves.
void TrackStemInspector::CloseButton::paintButton (juce::Graphics& g, bool over, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float dx = std::max (0.0f, w - 9.0f), dy = std::max (0.0f, h - 9.0f);
    juce::Path x;
    x.startNewSubPath (4.5f, 4.5f);
    x.lineTo (4.5f + dx, 4.5f + dy);
    x.startNewSubPath (4.5f + dx, 4.5f);
    x.lineTo (4.5f, 4.5f + dy);
    g.setColour (over ? juce::Colours::white : Theme::labelDim);
    g.strokePath (x, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Builds all six columns once, hidden, and leaves it to update() to show as many as there are
// stems. The callbacks capture the column number and not the stem, because the stem in a column
// can change with the list.
TrackStemInspector::TrackStemInspector (MixEditorController& c) : controller (c)
{
    close.setTooltip ("Back to the transition");
    close.onClick = [this] {
        controller.clearSelection();
        controller.changed();
    };
    addAndMakeVisible (close);

    const auto all = ombrex::stemList (6);
    for (size_t k = 0; k < 6; ++k)
    {
        faders[k] = std::make_unique<ChannelFader>();
        faders[k]->setCapColour (Theme::actionRed);
        faders[k]->setDefaultValue (1.0);
        faders[k]->setValue (1.0);
        faders[k]->setTooltip (
            juce::String::fromUTF8 ("Drag to set this stem's level for the whole track \xc2\xb7 double-click to reset"));
        faders[k]->onChange = [this, k] (double v) {
            auto* entry = selected();
            // The column may no longer have a stem when this runs, and stems[k] would then read
            // past the end.
            if (entry == nullptr || k >= stems.size())
                return;
            auto levels = entry->stemGains;
            levels[stems[k]] = v;
            commit (levels);
        };
        addChildComponent (*faders[k]);

        pads[k] = std::make_unique<PadButton> (ombrex::stemShortName (all[k]), Theme::stem ((int) all[k]));
        pads[k]->onClick = [this, k] { pressPad (k); };
        addChildComponent (*pads[k]);
    }

    // The links only paint their text: titles let screen readers and the UI script read them.
    resetAll.setText ("Reset all to 100%");
    resetAll.setTitle (resetAll.getText());
    resetAll.onClick = [this] {
        if (auto* entry = selected())
        {
            // An empty map puts the stems at 100%, because update() reads a missing level as 1.0.
            entry->stemGains.clear();
            saved();
        }
    };
    clearDots.setText ("Clear all dots");
    clearDots.setTitle (clearDots.getText());
    clearDots.onClick = [this] {
        if (auto* entry = selected())
        {
            // Only the drawn lanes are replaced here; the fader levels in stemGains are a separate
            // setting.
            entry->setAutomation ({});
            controller.edited();
        }
    };
    split.setTooltip (
        "Separate the stems (vocals, drums, bass and other, plus guitar and piano with 6 stems) so these levels apply");
    split.onClick = [this] {
        if (auto* entry = selected())
            controller.splitStems (entry->track);
    };
    addChildComponent (resetAll);
    addChildComponent (clearDots);
    addChildComponent (split);
}

TrackStemInspector::~TrackStemInspector() = default;

// Looks the entry up afresh at each call and returns null without a mix or a selection. The result
// points into the mix's entries, so use it at once and don't keep it: adding, removing or moving
// entries can make it invalid. The cast relies on entryIndex() giving either a negative number or
// a valid position.
ombrex::MixEntry* TrackStemInspector::selected() const
{
    auto* m = controller.mix();
    const int index = controller.entryIndex (controller.selectedEntry());
    return m == nullptr || index < 0 ? nullptr : &m->entries[(size_t) index];
}

void TrackStemInspector::saved()
{
    controller.edited();
}

// The map comes by value, so it can be rounded here and moved into the entry without touching the
// caller's copy. Each level in it is rounded, not just the changed one: 0.876 becomes 87.6, then
// 88, then 0.88. No range is enforced.
void TrackStemInspector::commit (std::map<ombrex::StemKind, double> levels)
{
    for (auto& [stem, v] : levels)
        v = std::round (100.0 * v) / 100.0;
    if (auto* entry = selected())
        entry->stemGains = std::move (levels);
    saved();
}

void TrackStemInspector::pressPad (size_t k)
{
    auto* entry = selected();
    if (entry == nullptr || k >= stems.size())
        return;
    auto levels = entry->stemGains;
    // A stem with no stored level is at full, so its first tap mutes it. With 0.6 stored, one tap
    // gives 0.0 and the next 1.0. The 0.001 limit matches the one update() uses to light the pad,
    // and as commit() rounds to hundredths it separates 0.00 from 0.01.
    const auto found = levels.find (stems[k]);
    // Un-muting restores full level, not the level before muting.
    levels[stems[k]] = found != levels.end() && found->second <= 0.001 ? 1.0 : 0.0;
    commit (levels);
}

// Without a selected entry this returns early and leaves the children as they were. The order
// counts: the new stem list goes in first, because the layout, the loops below and paint() index
// by it.
void TrackStemInspector::update()
{
    const auto* entry = selected();
    if (entry == nullptr)
        return;
    const auto list = controller.stemsOf (entry->id);
    const bool changedList = list != stems;
    stems = list;
    for (size_t k = 0; k < 6; ++k)
    {
        const bool shown = k < stems.size();
        faders[k]->setVisible (shown);
        pads[k]->setVisible (shown);
        if (shown)
        {
            pads[k]->setTitleText (ombrex::stemShortName (stems[k]));
            pads[k]->setPadColour (Theme::stem ((int) stems[k]));
        }
    }
    // Column width depends on the number of stems, so a new list needs a new layout even when the
    // panel keeps its size.
    if (changedList)
        resized();

    bool lowered = false;
    for (size_t k = 0; k < stems.size(); ++k)
    {
        const auto found = entry->stemGains.find (stems[k]);
        const double v = found != entry->stemGains.end() ? found->second : 1.0;
        // Just the fader gets the clamped value. A stored 1.2 shows as 1.0, while the pad and the
        // reset link test the stored number.
        const double shown = juce::jlimit (0.0, 1.0, v);
        if (std::abs (faders[k]->getValue() - shown) > 1e-12)
        {
            faders[k]->setValue (shown);
            faders[k]->repaint();
        }
        pads[k]->setOn (v > 0.001);
        pads[k]->repaint();
        // A level stored as 1.0 doesn't count as lowered, so dragging the last lowered fader back
        // to full hides the reset link. 0.99, the next step down after rounding, shows it.
        lowered = lowered || (found != entry->stemGains.end() && v < 0.999);
    }

    bool dots = false;
    // A lane can exist without points, so the test is for points and not for lanes.
    for (const auto& [stem, lane] : entry->stemAutomation)
        dots = dots || ! lane.points.empty();
    // resized() gives the reset link a row only while it is visible, so showing or hiding it moves
    // the rows below.
    if (resetAll.isVisible() != lowered || clearDots.isVisible() != dots)
    {
        resetAll.setVisible (lowered);
        clearDots.setVisible (dots);
        resized();
    }

    const auto* track = controller.library().track (entry->track);
    // A failed split can be requested again. The button is hidden while the track is splitting,
    // once its stems are ready, or when the library has no such track.
    const bool canSplit = track != nullptr
        && (track->stemStatus == ombrex::StemStatus::notSplit || track->stemStatus == ombrex::StemStatus::failed);
    if (split.isVisible() != canSplit)
    {
        split.setVisible (canSplit);
        resized();
    }
    repaint();
}

// Cuts rows off the top of one shrinking rectangle, so the order of the take() calls is the order
// on screen and a changed height shifts the rows after it. In a short panel the later rows shrink
// to nothing. The visibility of split and resetAll must be set beforehand, since both affect the
// row heights.
void TrackStemInspector::resized()
{
    auto area = getLocalBounds().reduced (14);
    const int w = std::max (0, area.getWidth());
    // Puts the right edge of the X on the inner margin: a panel 300 px wide gives w = 272, so the
    // button runs from 268 to 286, which is 300 - 14.
    close.setBounds (getLocalBounds().getX() + w - 4, getLocalBounds().getY() + 12, 18, 18);
    const auto take = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    take (28);
    trackBlock = take (40);
    take (10);
    statusBlock = take (split.isVisible() ? 76 : 46);
    const int splitWidth = split.idealWidth();
    // The button takes the bottom 28 px of the block. paint() keeps its text 34 px clear of the
    // bottom, which leaves a gap of 6.
    split.setBounds (statusBlock.getX(), statusBlock.getBottom() - 28, splitWidth, 28);
    take (6);
    levelRow = take (16);
    take (6);
    const auto faderRow = take (130);
    // At least one column, so that an empty stem list doesn't divide by zero. For w = 272, four
    // stems get (272 - 36) / 4 = 59 px each and six get (272 - 30) / 6 = 40 px, rounded down.
    const int n = std::max (1, (int) stems.size());
    const int gap = n <= 4 ? 12 : 6;
    const int column = (w - (n - 1) * gap) / n;
    for (size_t k = 0; k < stems.size(); ++k)
        faders[k]->setBounds (faderRow.getX() + (int) k * (column + gap), faderRow.getY(), column, faderRow.getHeight());
    take (6);
    const auto padRow = take (58);
    // Pads stick out 3 px on either side of the fader above. With the 12 px gap, 6 px stay between
    // them; with the 6 px gap they touch.
    for (size_t k = 0; k < stems.size(); ++k)
        pads[k]->setBounds (padRow.getX() - 3 + (int) k * (column + gap), padRow.getY(), column + 6, padRow.getHeight());
    take (10);
    hint = take (44);
    if (resetAll.isVisible())
    {
        take (4);
        resetAll.setBounds (take (18).withWidth (140));
    }
    take (16);
    drawnCaption = take (14);
    take (6);
    drawnText = take (44);
    take (4);
    laneSummary = take (16);
    take (4);
    clearDots.setBounds (take (18).withWidth (110));
}

// Draws into the rectangles that resized() stored, so a layout must come first. The track block,
// status and percentages need a track the library knows; the hints are drawn regardless.
void TrackStemInspector::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16.0f);
    const auto area = getLocalBounds().reduced (14).toFloat();
    Theme::silk (g, "Track stems", area.withHeight (14.0f), juce::Justification::centredLeft, Theme::textPrimary, 11.0f);

    const auto* entry = selected();
    const auto* track = entry != nullptr ? controller.library().track (entry->track) : nullptr;
    if (track != nullptr)
    {
        const auto block = trackBlock.toFloat();
        // If the block is narrower than the 40 px picture, the picture is centred on it: at 30 px
        // the shortfall is 10 and it starts 5 px further left.
        const float shortfall = std::max (0.0f, 40.0f - block.getWidth());
        const juce::Rectangle<float> art (block.getX() - shortfall / 2.0f, block.getCentreY() - 20.0f, 40.0f, 40.0f);
        const auto image = controller.artwork().forTrack (track->id);
        if (image.isValid())
        {
            Artwork::draw (g, art, image);
        }
        else
        {
            // The cast picks the overload that takes alpha as a byte, where 0x80 is about half.
            // The float overload runs from 0 to 1.
            g.setGradientFill (juce::ColourGradient (Theme::deckB.withAlpha ((juce::uint8) 0x80), art.getTopLeft(),
                                                     Theme::transport.withAlpha ((juce::uint8) 0x59), art.getBottomRight(),
                                                     false));
            g.fillRoundedRectangle (art, 5.0f);
            Icons::draw (g, Icons::Music, juce::Rectangle<float> (art.getX() + 11.0f, art.getY() + 11.0f, 18.0f, 18.0f),
                         juce::Colours::white.withAlpha ((juce::uint8) 0xcc), 1.6f);
        }
        const auto text = block.withTrimmedLeft (art.getRight() - block.getX() + 10.0f);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, Theme::SemiBold));
        g.drawText (track->title, text.withTrimmedTop (2.0f).withHeight (block.getHeight() / 2.0f - 2.0f),
                    juce::Justification::bottomLeft, true);
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.0f));
        g.drawText (track->artist, text.withTrimmedTop (block.getHeight() / 2.0f + 2.0f), juce::Justification::topLeft, true);

        juce::String status;
        const auto rest = juce::String (". Until then it plays its full mix at the average level.");
        switch (track->stemStatus)
        {
            case ombrex::StemStatus::splitting:
                // The percentage appears for the track the controller is splitting now, so a
                // progress of 0.42 reads 42%; other tracks in this state read as queued. The sum
                // binds tighter than the ?:, so both texts end in rest.
                status = controller.splittingTrack() == track->id ? juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 ")
                        + juce::String (juce::roundToInt (track->splitProgress * 100.0)) + "%" + rest
                                                                  : "Queued for splitting" + rest;
                break;
            case ombrex::StemStatus::notSplit:
            case ombrex::StemStatus::failed:
                status = juce::String::fromUTF8 ("Split this track\xe2\x80\x99s stems to hear these levels") + rest;
                break;
            // Finished stems leave the status empty, and the block below then draws nothing.
            case ombrex::StemStatus::ready:
            default:
                break;
        }
        if (status.isNotEmpty())
        {
            g.setColour (Theme::fx);
            g.setFont (Theme::font (12.0f));
            g.drawFittedText (status, split.isVisible() ? statusBlock.withTrimmedBottom (34) : statusBlock,
                              juce::Justification::topLeft, 3);
        }
        g.setColour (Theme::label);
        g.setFont (Theme::font (11.0f));
        // The numbers come from the faders and not from the entry, so they match the positions on
        // screen, and they borrow the faders' x and width to stay centred over them.
        for (size_t k = 0; k < stems.size(); ++k)
            g.drawText (juce::String (juce::roundToInt (faders[k]->getValue() * 100.0)),
                        levelRow.withX (faders[k]->getX()).withWidth (faders[k]->getWidth()), juce::Justification::centred,
                        false);
    }

    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f));
    g.drawFittedText ("Levels apply to the whole track and combine with the transition curves. Double-click a fader to reset it; "
                      "tap a pad to mute.",
                      hint, juce::Justification::topLeft, 4);
    Theme::silk (g, "Drawn levels", drawnCaption.toFloat(), juce::Justification::centredLeft, Theme::label, 9.0f);
    g.setColour (Theme::labelDim);
    g.drawFittedText ("Double-click the track on the timeline to open its stem lanes, then click or drag on a lane to draw dots. "
                      "The mix follows the line through them; before the first dot the stem plays at full level.",
                      drawnText, juce::Justification::topLeft, 4);

    if (entry != nullptr)
    {
        juce::StringArray items;
        // Goes through the current stem list, which fixes the order and leaves out stems without
        // dots. Each item is the short name followed by the number of dots.
        for (const auto stem : stems)
            if (const auto lane = entry->stemAutomation.find (stem);
                lane != entry->stemAutomation.end() && ! lane->second.points.empty())
                items.add (juce::String (ombrex::stemShortName (stem)) + " " + juce::String ((int) lane->second.points.size()));
        if (! items.isEmpty())
        {
            g.setColour (Theme::label);
            g.setFont (Theme::font (12.0f));
            g.drawText (items.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 ")) + " dots", laneSummary,
                        juce::Justification::centredLeft, true);
        }
    }
}
