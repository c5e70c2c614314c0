// Where the pads screen's panels and controls go at every window size. Every rectangle
// is cut from what is left of its parent, so a small window squeezes the last items.
#include "sampler_ui/PadsScreen.h"
#include "sampler/Kit.h"

namespace
{
/// Takes up to `amount` pixels off the top of r (never a negative size).
juce::Rectangle<int> cutTop (juce::Rectangle<int>& r, int amount)
{
    // The limit also turns a negative amount into 0, so callers can pass the result of a
    // subtraction without checking it first.
    return r.removeFromTop (juce::jlimit (0, r.getHeight(), amount));
}
juce::Rectangle<int> cutLeft (juce::Rectangle<int>& r, int amount)
{
    return r.removeFromLeft (juce::jlimit (0, r.getWidth(), amount));
}
juce::Rectangle<int> cutRight (juce::Rectangle<int>& r, int amount)
{
    return r.removeFromRight (juce::jlimit (0, r.getWidth(), amount));
}
}

// The controls of the editor's first tab, which layoutEditor shows or hides as one group. The
// const_cast is there because the method is const while its callers need pointers they can change
// the controls through. A control left out of this list would stay visible behind the other tabs'
// pages.
std::vector<juce::Component*> PadsScreen::soundControls() const
{
    auto* self = const_cast<PadsScreen*> (this);
    return { &self->padName,        &self->waveView,        &self->playMode,      &self->pitchKnob, &self->levelKnob,
             &self->panKnob,        &self->reverseKey,      &self->syncKey,       &self->busChoice, &self->chokeChoice,
             &self->matchKeyButton, &self->normaliseButton, &self->clearPadButton };
}

// The controls that belong to the first lab tab, shown or hidden together by layoutLab. The wave
// strip, the notes grid, the lane target button, the Rec auto key and the overdub key are left out
// because their visibility depends on more than the tab, so layoutLab handles them separately.
std::vector<juce::Component*> PadsScreen::patternControls() const
{
    auto* self = const_cast<PadsScreen*> (this);
    return { &self->playButton,
             &self->recStepsKey,
             &self->recOptionsKey,
             &self->followKey,
             &self->bpmBox,
             &self->swingBox,
             &self->lengthChoice,
             &self->fillKey,
             &self->muteKey,
             &self->soloKey,
             &self->volumeKnob,
             &self->recordButton,
             &self->clearPatternButton,
             &self->layerKey,
             &self->notesKey,
             &self->waveKey,
             &self->toolsKey,
             &self->redoKey,
             &self->undoKey,
             &self->playingLabel,
             self->stepRow.get(),
             &self->laneChoice,
             self->stepDetail.get() };
}

// Tab 0 has no page of its own, as the pattern controls sit directly in the panel, so it gives
// null. Callers use the result without a null check and must therefore pass 1 to 7.
juce::Component* PadsScreen::labPage (int tab) const
{
    switch (tab)
    {
        case 1:
            return busPage.get();
        case 2:
            return modPage.get();
        case 3:
            return performPage.get();
        case 4:
            return generatePage.get();
        case 5:
            return mixerPage.get();
        case 6:
            return songPage.get();
        case 7:
            return kitEffects.get();
        default:
            return nullptr;
    }
}

// The pattern strip is cut first over the full width, then the sounds panel on the left and the
// pad editor on the right, and the pads get the rest. At 1200 by 800 the strip is 214 high, the
// sounds panel 294 wide (1176 / 4), the editor 290 (870 / 3) and the pads 568.
void PadsScreen::resized()
{
    const int W = getWidth(), H = getHeight();
    auto area = getLocalBounds().reduced (12);
    patternPanel.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), H < 760 ? 186 : 214)));
    area.removeFromBottom (juce::jmin (area.getHeight(), 12));
    // At a width of 984 a quarter of the inner width is exactly 240, so the fixed size takes over
    // there without a jump.
    soundsPanel.setBounds (cutLeft (area, W < 984 ? 240 : juce::jmin (320, (W - 24) / 4)));
    cutLeft (area, 12);
    // The editor's share is worked out from the width left after the sounds panel. The switch at
    // 780 is again seamless, since 780 / 3 is 260.
    const int left = area.getWidth();
    padPanel.setBounds (cutRight (area, left < 780 ? 260 : juce::jmin (340, left / 3)));
    cutRight (area, 12);
    padsPanel.setBounds (area);

    // Sounds panel.
    {
        auto c = soundsPanel.getLocalBounds().reduced (14, 12);
        cutTop (c, 22);
        // 204 is the sum of all rows and gaps cut from the block below. The picker gets only the
        // height above that block, so in a short panel it shrinks to nothing before the buttons
        // start to lose height.
        const bool full = c.getHeight() >= 204;
        auto block = c.removeFromBottom (juce::jmin (c.getHeight(), 204));
        picker.setBounds (c);
        cutTop (block, 8);
        chopBy.setBounds (cutTop (block, 28));
        cutTop (block, 6);
        auto row = cutTop (block, 40);
        fromBar.setBounds (cutLeft (row, 78));
        cutLeft (row, 8);
        chopButton.setBounds (row);
        cutTop (block, 10);
        sampleBars.setBounds (cutTop (block, 26));
        cutTop (block, 6);
        row = cutTop (block, 32);
        // Taking 3 off the half and then cutting a gap of 6 gives two equal buttons: a row of 266
        // becomes 130, 6 and 130.
        sampleMasterButton.setBounds (cutLeft (row, row.getWidth() / 2 - 3));
        cutLeft (row, 6);
        resampleButton.setBounds (row);
        cutTop (block, 6);
        recordInputButton.setBounds (cutTop (block, 32));
        captureLabel.setBounds (cutTop (block, full ? 10 : 18));
    }

    // Pads panel.
    {
        auto c = padsPanel.getLocalBounds().reduced (16, 12);
        cutTop (c, 20);
        auto row = cutTop (c, 30);
        // The right-hand keys are cut before the bank keys, so the bank row has to share whatever
        // width is left.
        levelsKey.setBounds (cutRight (row, 86));
        cutRight (row, 6);
        velocitiesKey.setBounds (cutRight (row, 70));
        cutRight (row, 8);
        sessionButton.setBounds (cutRight (row, juce::jmin (170, row.getWidth() / 3)));
        cutRight (row, 10);
        const int banks = bankKeys.size();
        // One extra share and 34 pixels are held back for the add key, which also keeps the
        // divisor above zero with no banks. With 3 banks in 150 pixels a key gets (150 - 34) / 4 =
        // 29; the result stays within 22 to 34.
        const int keyWidth = juce::jmax (22, juce::jmin (34, (row.getWidth() - 34) / (banks + 1)));
        for (auto* key : bankKeys)
            key->setBounds (cutLeft (row, keyWidth));
        addBankKey.setVisible (banks < ombrex::sampler::maxBanks);
        addBankKey.setBounds (cutLeft (row, 34));
        cutTop (c, 10);
        // The grid keeps a 5 to 4 shape while the panel is wide enough: 400 high gives 500 wide.
        // In a narrower panel it takes the full width instead.
        const int gridWidth = juce::jmin (c.getHeight() * 5 / 4, c.getWidth());
        padGrid->setBounds (c.withSizeKeepingCentre (gridWidth, c.getHeight()));
    }

    // Both calls read the local bounds of panels placed above, so they have to come after those
    // setBounds calls.
    layoutEditor();
    layoutLab();
}

// Sets visibility for every tab first, then places only what the selected tab shows. Tab 0 lays
// out the sound controls row by row, while the others hand the remaining area to a single page and
// return early.
void PadsScreen::layoutEditor()
{
    auto c = padPanel.getLocalBounds().reduced (14, 12);
    cutTop (c, 20);
    // The tab strip sits beside the title and isn't cut from c. Its right edge stays 30 pixels
    // inside, and when the width limit applies, 40 pixels stay free on the left: with 262 pixels
    // the strip is 192 wide. The outer jmax stops a very narrow panel from giving a negative
    // width.
    soundTab.setBounds (c.getRight() - 30 - juce::jmin (290, c.getWidth() - 70), 10,
                        juce::jmax (0, juce::jmin (290, c.getWidth() - 70)), 22);
    // The clamped value indexes pages, whose entry 0 is null. Both the loop and the branch below
    // skip that entry.
    const int tab = juce::jlimit (0, 5, soundTab.selected());
    juce::Component* pages[] = {
        nullptr, shapePage.get(), instrumentPage.get(), arpPage.get(), synthPage.get(), padEffects.get()
    };
    for (int t = 1; t < 6; ++t)
        pages[t]->setVisible (t == tab);
    for (auto* control : soundControls())
        control->setVisible (tab == 0);
    if (tab != 0)
    {
        cutTop (c, 6);
        pages[tab]->setBounds (tab == 5 ? c.withHeight (juce::jmin (260, c.getHeight())) : c);
        return;
    }
    // Measured before any row is cut, because the wave's height and the visibility of the bottom
    // buttons both depend on the full height.
    const int below = c.getHeight();
    padName.setBounds (cutTop (c, 26));
    cutTop (c, 6);
    // The wave takes the height the fixed rows don't need, within 40 to 120. With below at 400,
    // 368 is left here and the wave gets 368 - 290 = 78. Under 330 less is held back, as the
    // bottom buttons are hidden then.
    waveView.setBounds (cutTop (c, juce::jlimit (40, 120, c.getHeight() - (below < 330 ? 250 : 290))));
    cutTop (c, 10);
    playMode.setBounds (cutTop (c, 28));
    cutTop (c, 8);
    auto row = cutTop (c, 66);
    const int third = row.getWidth() / 3;
    pitchKnob.setBounds (cutLeft (row, third));
    levelKnob.setBounds (cutLeft (row, third));
    panKnob.setBounds (row);
    cutTop (c, 6);
    row = cutTop (c, 26);
    reverseKey.setBounds (cutLeft (row, row.getWidth() / 2));
    syncKey.setBounds (row);
    cutTop (c, 8);
    busChoice.setBounds (cutTop (c, 26));
    cutTop (c, 8);
    chokeChoice.setBounds (cutTop (c, 26));
    cutTop (c, 10);
    row = cutTop (c, 30);
    const int w = (row.getWidth() - 12) / 3;
    matchKeyButton.setBounds (cutLeft (row, w));
    cutLeft (row, 6);
    normaliseButton.setBounds (cutLeft (row, w));
    cutLeft (row, 6);
    clearPadButton.setBounds (row);
    // The same limit as in the wave's height. At 330 the rows with a 40 pixel wave need 324, so
    // the buttons just fit; below that they are hidden. Change both places together.
    const bool buttons = below > 329;
    for (auto* b : { &matchKeyButton, &normaliseButton, &clearPadButton })
        b->setVisible (buttons);
}

// Places the lower panel according to the selected tab, the Wave and Notes keys and the chosen
// lane as they stand at the time of the call, and not by size alone. It returns early for another
// tab's page and for the notes grid, so each of those paths has to hide the lane buttons itself.
void PadsScreen::layoutLab()
{
    auto c = patternPanel.getLocalBounds().reduced (16, 12);
    auto title = cutTop (c, 24);
    // A quarter of the title row at least is kept for the learn label, and more once the tabs
    // reach 720.
    labTab.setBounds (cutLeft (title, juce::jmin (title.getWidth(), 720, title.getWidth() * 3 / 4)));
    learnLabel.setBounds (title);
    cutTop (c, 8);

    const int tab = juce::jlimit (0, 7, labTab.selected());
    for (int t = 1; t < 8; ++t)
        labPage (t)->setVisible (t == tab);
    const bool pattern = tab == 0;
    for (auto* control : patternControls())
        control->setVisible (pattern);
    // Both are false on the other tabs even if their keys are on, which hides the strip and the
    // grid there.
    const bool wave = pattern && waveKey.isOn(), notes = pattern && notesKey.isOn();
    waveStrip->setVisible (wave);
    notesGrid->setVisible (notes);
    if (! pattern)
    {
        laneTargetButton.setVisible (false);
        recAutoKey.setVisible (false);
        overdubKey.setVisible (false);
        labPage (tab)->setBounds (tab == 7 ? c.withWidth (juce::jmin (900, c.getWidth())) : c);
        if (tab == 6)
            songPage->refresh();
        return;
    }

    // This column has a fixed width, so its rows add up to 250: the first is 96 + 8 + 78 + 8,
    // which leaves 60 for the swing box.
    auto left = cutLeft (c, 250);
    auto row = cutTop (left, 40);
    playButton.setBounds (cutLeft (row, 96));
    cutLeft (row, 8);
    bpmBox.setBounds (cutLeft (row, 78));
    cutLeft (row, 8);
    swingBox.setBounds (row);
    cutTop (left, 6);
    row = cutTop (left, 26);
    followKey.setBounds (cutLeft (row, left.getWidth() / 2 - 3));
    cutLeft (row, 6);
    recOptionsKey.setBounds (cutRight (row, 28));
    cutRight (row, 3);
    recStepsKey.setBounds (row);
    cutTop (left, 6);
    lengthChoice.setBounds (cutTop (left, 24));
    cutTop (left, 6);
    row = cutTop (left, 26);
    const int third = (left.getWidth() - 8) / 3;
    fillKey.setBounds (cutLeft (row, third));
    cutLeft (row, 4);
    muteKey.setBounds (cutLeft (row, third));
    cutLeft (row, 4);
    soloKey.setBounds (cutLeft (row, third));

    cutLeft (c, 16);
    // The column and its gap are cut in one go, then the gap is taken off its left side, leaving
    // 120 for the knob and the record button.
    auto right = cutRight (c, 120 + 16);
    cutLeft (right, 16);
    volumeKnob.setBounds (cutTop (right, 64));
    cutTop (right, 6);
    recordButton.setBounds (cutTop (right, 32));

    auto middle = c;
    row = cutTop (middle, 22);
    // Cut from right to left, so the playing label gets what is left after 466 pixels of keys and
    // gaps. In a narrow window the label vanishes first, then the undo key shrinks.
    clearPatternButton.setBounds (cutRight (row, 70));
    cutRight (row, 6);
    layerKey.setBounds (cutRight (row, 64));
    cutRight (row, 6);
    notesKey.setBounds (cutRight (row, 64));
    cutRight (row, 6);
    waveKey.setBounds (cutRight (row, 56));
    cutRight (row, 6);
    toolsKey.setBounds (cutRight (row, 64));
    cutRight (row, 6);
    redoKey.setBounds (cutRight (row, 52));
    cutRight (row, 4);
    undoKey.setBounds (cutRight (row, 52));
    cutRight (row, 10);
    playingLabel.setBounds (row);
    cutTop (middle, 4);
    if (wave)
    {
        const int rest = middle.getHeight();
        // A fifth of the height, from 22 to 34. With 132 left the strip gets 26; at 110 a fifth is
        // 22, so the switch is seamless.
        waveStrip->setBounds (cutTop (middle, rest <= 109 ? 22 : juce::jmin (34, rest / 5)));
        cutTop (middle, 4);
    }
    // Has to follow the patternControls loop above, which has just made these three visible.
    for (juce::Component* c2 : std::initializer_list<juce::Component*> { stepRow.get(), &laneChoice, stepDetail.get() })
        c2->setVisible (! notes);
    if (notes)
    {
        notesGrid->setBounds (middle);
        laneTargetButton.setVisible (false);
        recAutoKey.setVisible (false);
        overdubKey.setVisible (false);
        return;
    }
    const int rest = middle.getHeight();
    // A third of what is left, from 28 to 44: 132 gives 44, and 102, with the wave strip open,
    // gives 34.
    stepRow->setBounds (cutTop (middle, rest < 84 ? 28 : juce::jmin (44, rest / 3)));
    cutTop (middle, 6);
    row = cutTop (middle, 20);
    const int lane = laneChoice.selected();
    // Lanes 10 and 11 share their row with extra buttons, cut from the right before laneChoice
    // takes the rest. Lane 11 is the automation lane (see laneTargetMenu) and gives up 294 pixels
    // for three buttons and their gaps; the other lanes leave the full row to laneChoice.
    if (lane == 10)
    {
        laneTargetButton.setBounds (cutRight (row, 110));
        cutRight (row, 6);
    }
    else if (lane == 11)
    {
        overdubKey.setBounds (cutRight (row, 62));
        cutRight (row, 4);
        recAutoKey.setBounds (cutRight (row, 68));
        cutRight (row, 4);
        laneTargetButton.setBounds (cutRight (row, 150));
        cutRight (row, 6);
    }
    laneChoice.setBounds (row);
    cutTop (middle, 4);
    stepDetail->setBounds (middle);
    refreshLaneControls();
}
