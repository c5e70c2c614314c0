/*
 * Builds the controls that edit one transition of the mix and paints the captions, tempo and key
 * summary around them. Changes flow from a control's callback through edit(), which finds the
 * transition in the mix, alters it and hands over to saved(). The other way, update() reads the
 * mix into the controls and caches the shown index and the stem list. resized() lays out by that
 * stem list and stores the rectangles that paint() draws its text into, so after a change of mix
 * or selection update() has to run before the panel shows it.
 */
#include "mix_ui/TransitionInspector.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

TransitionInspector::TransitionInspector (MixEditorController& c) : controller (c)
{
    // The loop number doubles as the preset's enum value: it picks the title here and the button
    // to light in update(), so the buttons must stay in enum order.
    for (int p = 0; p < 6; ++p)
    {
        auto button = std::make_unique<PadButton> (ombrex::presetTitle ((ombrex::TransitionPreset) p), Theme::actionRed);
        button->setTextHeight (10.5f);
        button->setTitle (button->getTitleText());
        button->onClick = [this, p] {
            // The spec is built anew from the preset, which drops the old length and curves. Only
            // the tempo mode is carried over.
            edit ([p] (ombrex::TransitionSpec& t) {
                t = ombrex::TransitionSpec ((ombrex::TransitionPreset) p, std::nullopt, t.tempoMode);
            });
        };
        presets.push_back (std::move (button));
    }
    // Titles for screen readers and the UI script, which read nothing a control only paints.
    length.setTitle ("Transition length");
    tempoMode.setTitle ("Tempo mode");
    length.onChange = [this] {
        // The item id is the bar count itself, as update() fills the box. An id of 0 means nothing
        // is selected and must not become a length.
        if (const int id = length.getSelectedId(); id > 0)
            edit ([id] (ombrex::TransitionSpec& t) { t.bars = id; });
    };
    tempoMode.onChange = [this] (int mode) {
        // The segment's position is cast straight to the enum and cast back in update(), so the
        // order of the labels in the header has to match RampMode.
        edit ([mode] (ombrex::TransitionSpec& t) { t.tempoMode = (ombrex::TempoMatcher::RampMode) mode; });
    };
    followTempo.setClickingTogglesState (true);
    followTempo.setTooltip ("Off: the whole mix plays at the master BPM. On: the tempo glides between tracks during transitions "
                            "using the mode above.");
    followTempo.onClick = [this] {
        // This switch belongs to the whole mix, not to a transition, so it bypasses edit() and
        // needs its own null check.
        if (auto* m = controller.mix())
        {
            m->followTempo = followTempo.getToggleState();
            saved();
        }
    };
    reset.setText ("Reset");
    reset.setTitle (reset.getText());
    reset.setTextColour (Theme::transport);
    reset.setTextHeight (11.0f);
    reset.onClick = [this] {
        // Reset keeps the preset, length and tempo mode. It rewrites the curves alone and clears
        // the flag, which hides the link at the next update().
        edit ([] (ombrex::TransitionSpec& t) {
            ombrex::presetCurves (t.preset, t.outgoing, t.incoming);
            t.isCustom = false;
        });
    };
    // All six pairs are made once, enough for the larger stem layout. children() dereferences
    // them, so they must exist before the controls are added below.
    for (size_t k = 0; k < 6; ++k)
    {
        outgoing[k] = std::make_unique<CurveEditor>();
        outgoing[k]->setColour (Theme::deckA);
        outgoing[k]->onChange = [this, k] (const ombrex::GainCurve& curve) {
            // k is a row, not a stem. The stem is looked up when the curve changes, because
            // update() may have switched between four and six rows since this callback was made.
            if (k < stems.size())
                edit ([&] (ombrex::TransitionSpec& t) {
                    t.outgoing[stems[k]] = curve;
                    t.isCustom = true;
                });
        };
        incoming[k] = std::make_unique<CurveEditor>();
        incoming[k]->setColour (Theme::deckB);
        incoming[k]->onChange = [this, k] (const ombrex::GainCurve& curve) {
            if (k < stems.size())
                edit ([&] (ombrex::TransitionSpec& t) {
                    t.incoming[stems[k]] = curve;
                    t.isCustom = true;
                });
        };
    }
    // Added without being made visible: update() decides what shows.
    for (auto* child : children())
        addChildComponent (child);
    update();
}

TransitionInspector::~TransitionInspector() = default;

// Serves both the adding in the constructor and the showing and hiding in update(). A new control
// has to be listed here, or it neither appears nor disappears with the others.
std::vector<juce::Component*> TransitionInspector::children()
{
    std::vector<juce::Component*> out;
    for (auto& p : presets)
        out.push_back (p.get());
    out.push_back (&length);
    out.push_back (&tempoMode);
    out.push_back (&followTempo);
    out.push_back (&reset);
    for (size_t k = 0; k < 6; ++k)
    {
        out.push_back (outgoing[k].get());
        out.push_back (incoming[k].get());
    }
    return out;
}

// An empty selection means the first transition. The last entry has none leading out of it, so
// with three entries 0 and 1 are valid and 2 gives -1; a mix of one entry gives -1 too.
int TransitionInspector::resolve() const
{
    const auto* m = controller.mix();
    if (m == nullptr || m->entries.empty())
        return -1;
    const int i = controller.selectedTransition().isEmpty() ? 0 : controller.entryIndex (controller.selectedTransition());
    if (i < 0 || (int) m->entries.size() <= i + 1)
        return -1;
    return i;
}

void TransitionInspector::saved()
{
    controller.edited();
}

// Resolves the selection again instead of using the cached index, so a change lands on the
// transition selected now, even if update() has not run since. Without one, nothing is changed or
// saved.
void TransitionInspector::edit (const std::function<void (ombrex::TransitionSpec&)>& change)
{
    const int i = resolve();
    if (i < 0)
        return;
    change (controller.mix()->entries[(size_t) i].transition);
    saved();
}

void TransitionInspector::update()
{
    index = resolve();
    if (index < 0)
    {
        for (auto* child : children())
            child->setVisible (false);
        repaint();
        return;
    }
    // Everything is shown first; the reset link and the unused curve rows are hidden again further
    // down, so this must come before them.
    for (auto* child : children())
        child->setVisible (true);

    const auto* m = controller.mix();
    const auto& entry = m->entries[(size_t) index];
    const auto& t = entry.transition;
    for (int p = 0; p < 6; ++p)
    {
        presets[(size_t) p]->setOn ((int) t.preset == p);
        presets[(size_t) p]->repaint();
    }

    // Refilled each time, so an extra length added for the transition shown before does not
    // linger.
    length.clear (juce::dontSendNotification);
    for (const int bars : { 1, 2, 4, 8, 16, 32 })
        length.addItem (juce::String (bars) + " bars", bars);
    // A length outside the usual six, such as 12 bars, gets its own item so the box can show it. A
    // combo box reserves id 0 for no selection, hence the check above zero.
    if (length.indexOfItemId (t.bars) < 0 && t.bars > 0)
        length.addItem (juce::String (t.bars) + " bars", t.bars);
    // Silent on purpose: a notification would run onChange, and merely showing a transition would
    // edit and save the mix.
    length.setSelectedId (t.bars, juce::dontSendNotification);

    tempoMode.setSelected ((int) t.tempoMode);
    tempoMode.repaint();
    followTempo.setToggleState (m->followTempo, juce::dontSendNotification);
    reset.setVisible (t.isCustom);

    const auto a = controller.stemsOf (entry.id);
    const auto b = controller.stemsOf (m->entries[(size_t) index + 1].id);
    // One track with more than four stems is enough for six rows. The entry at index + 1 exists
    // because resolve() checked it.
    const auto list = ombrex::stemList (a.size() > 4 || b.size() > 4 ? 6 : 4);
    // Row count and row height both depend on the stems, so a new list needs a new layout;
    // otherwise the bounds stay as they are.
    if (list != stems)
    {
        stems = list;
        resized();
    }
    for (size_t k = 0; k < 6; ++k)
    {
        const bool shown = k < stems.size();
        outgoing[k]->setVisible (shown);
        incoming[k]->setVisible (shown);
        if (! shown)
            continue;
        const auto* out = ombrex::curveFor (t.outgoing, stems[k]);
        const auto* in = ombrex::curveFor (t.incoming, stems[k]);
        // A stem without a stored curve shows a plain fade, which is not written to the transition
        // here.
        outgoing[k]->setCurve (out != nullptr ? *out : ombrex::GainCurve::fadeOut());
        incoming[k]->setCurve (in != nullptr ? *in : ombrex::GainCurve::fadeIn());
    }
    repaint();
}

void TransitionInspector::resized()
{
    auto area = getLocalBounds().reduced (14);
    const int w = std::max (0, area.getWidth());
    // Cuts the next strip off the top of what is left, limited to the remaining height, so a panel
    // that is too short yields empty strips. The order of the calls is the layout from top to
    // bottom.
    const auto take = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    take (26);
    namesArea = take (54);
    take (10);
    const auto grid = take (154);
    // Three columns with 2 px between them: a width of 244 gives 80 px each, at 0, 82 and 164.
    // Preset 4 lands in column 1 of the second row, 74 px down.
    const int column = (w - 4) / 3;
    for (size_t j = 0; j < presets.size(); ++j)
        presets[j]->setBounds (grid.getX() + (int) (j % 3) * (column + 2), grid.getY() + (int) (j / 3) * 74, column, 72);
    lengthCaption = take (14);
    take (6);
    length.setBounds (take (28).withWidth (112));
    take (12);
    tempoCaption = take (14);
    take (6);
    tempoMode.setBounds (take (30).withWidth (std::min (w, 236)));
    take (6);
    followTempo.setBounds (take (17).withX (area.getX() - 3).withWidth (w));
    take (4);
    tempoLine = take (30);
    take (4);
    keyRow = take (22);
    take (12);
    curvesHeader = take (26);
    // Right-aligned and centred in the 26 px header, so 5 px from its top.
    reset.setBounds (curvesHeader.getX() + w - 36, curvesHeader.getY() + (26 - 16) / 2, 36, 16);
    take (6);
    const bool six = stems.size() > 4;
    // Six rows take 6 * (28 + 4) = 192 px and four take 4 * (38 + 5) = 172, so both layouts need
    // similar room.
    const int rowHeight = six ? 28 : 38, gap = six ? 4 : 5;
    const int r = w - 40 - 4;
    // What remains beside the 40 px label and its gap is halved around a 6 px gap. With w = 244, r
    // is 200 and both curves get 97 px; an odd pixel goes to the incoming one.
    const int outWidth = std::min (r, (r - 6) / 2);
    for (size_t k = 0; k < 6; ++k)
    {
        if (k >= stems.size())
        {
            stemLabels[k] = {};
            continue;
        }
        const auto row = take (rowHeight);
        take (gap);
        stemLabels[k] = row.withWidth (40);
        outgoing[k]->setBounds (row.getX() + 44, row.getY(), outWidth, row.getHeight());
        incoming[k]->setBounds (row.getX() + 44 + outWidth + 6, row.getY(), std::max (0, r - outWidth - 6), row.getHeight());
    }
    hint = take (32);
}

void TransitionInspector::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16.0f);
    const auto area = getLocalBounds().reduced (14).toFloat();
    Theme::silk (g, "Transition", area.withHeight (14.0f), juce::Justification::centredLeft, Theme::textPrimary, 11.0f);
    const auto* m = controller.mix();
    // The index dates from the last update() and the mix may have shrunk since, so it is checked
    // against the entries of now before they are read.
    if (index < 0 || m == nullptr || index + 1 >= (int) m->entries.size())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (13.0f));
        g.drawFittedText ("Add at least two tracks to edit a transition.",
                          area.withTrimmedTop (26.0f + 14.0f).withHeight (40.0f).toNearestInt(), juce::Justification::topLeft, 3);
        return;
    }
    const auto& from = m->entries[(size_t) index];
    const auto& to = m->entries[(size_t) index + 1];
    // A track the library does not find comes back null: its title becomes a dash, and the tempo
    // and key lines are left out.
    const auto* a = controller.library().track (from.track);
    const auto* b = controller.library().track (to.track);
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x94");

    auto names = namesArea.toFloat();
    g.setFont (Theme::font (15.0f, Theme::SemiBold));
    g.setColour (Theme::deckA);
    g.drawText (a != nullptr ? a->title : dash, names.removeFromTop (18.0f), juce::Justification::centredLeft, true);
    const auto arrowLine = names.removeFromTop (18.0f);
    Icons::draw (g, Icons::ArrowDown, juce::Rectangle<float> (arrowLine.getX() + 1.0f, arrowLine.getY() + 1.0f, 12.0f, 16.0f),
                 Theme::labelDim, 1.6f);
    g.setColour (Theme::deckB);
    g.drawText (b != nullptr ? b->title : dash, names.removeFromTop (18.0f), juce::Justification::centredLeft, true);

    Theme::silk (g, "Length", lengthCaption.toFloat(), juce::Justification::centredLeft, Theme::label, 9.0f);
    Theme::silk (g, "Tempo", tempoCaption.toFloat(), juce::Justification::centredLeft, Theme::label, 9.0f);

    if (a != nullptr && b != nullptr && a->bpm && b->bpm)
    {
        const auto match = ombrex::TempoMatcher::match (*b->bpm, *a->bpm, 16.0, true);
        // The ratio as a percentage: 1.024 reads "+2.4%" and 0.97 reads "-3.0%". Only the plus is
        // added by hand, as a negative number brings its own sign.
        const double p = (match.ratio - 1.0) * 100.0;
        auto text = juce::String (*a->bpm, 1) + juce::String::fromUTF8 (" \xe2\x86\x92 ") + juce::String (*b->bpm, 1)
            + juce::String::fromUTF8 (" BPM \xc2\xb7 incoming ") + (p >= 0.0 ? "+" : "") + juce::String (p, 1) + "%";
        if (match.multiple)
            text << " (half/double time)";
        g.setColour (match.withinRange ? Theme::label : Theme::fx);
        g.setFont (Theme::font (12.0f));
        g.drawFittedText (text, tempoLine, juce::Justification::centredLeft, 2);
    }

    if (a != nullptr && b != nullptr && a->key() && b->key())
    {
        auto row = keyRow.toFloat();
        // keyChip returns the width it used, and the row is trimmed by that, so the arrow, second
        // chip and verdict follow whatever the key texts' lengths are.
        const float w1 = Theme::keyChip (g, a->keyText, row, juce::Justification::centredLeft);
        row.removeFromLeft (w1 + 6.0f);
        Icons::draw (g, Icons::ArrowRight, row.removeFromLeft (16.0f).withSizeKeepingCentre (16.0f, 16.0f), Theme::label, 1.6f);
        row.removeFromLeft (6.0f);
        const float w2 = Theme::keyChip (g, b->keyText, row, juce::Justification::centredLeft);
        row.removeFromLeft (w2 + 8.0f);
        const bool compatible = a->key()->isCompatible (*b->key());
        g.setColour (compatible ? Theme::ledGreen : Theme::fx);
        g.setFont (Theme::font (12.0f, Theme::ExtraBold));
        g.drawText (compatible ? "Harmonic match" : "Key clash", row, juce::Justification::centredLeft, true);
    }

    const auto header = curvesHeader.toFloat();
    Theme::silk (g, juce::String::fromUTF8 ("Stem curves \xc2\xb7"), header.withHeight (header.getHeight() / 2.0f),
                 juce::Justification::centredLeft, Theme::label, 9.0f);
    Theme::silk (g, "Out / in", header.withTrimmedTop (header.getHeight() / 2.0f), juce::Justification::centredLeft, Theme::label,
                 9.0f);
    if (from.transition.isCustom)
    {
        const auto caption = juce::String::fromUTF8 ("STEM CURVES \xc2\xb7");
        // The badge starts after the caption: its measured width, plus 0.13 of the 9 px text size
        // per character (13 characters add about 15 px), plus a 10 px gap. A change to the
        // caption's text or size has to be repeated here.
        const float x = header.getX() + Theme::font (9.0f, Theme::ExtraBold).getStringWidthFloat (caption)
            + (float) caption.length() * 9.0f * 0.13f + 10.0f;
        const juce::Rectangle<float> badge (x, header.getY() + header.getHeight() / 2.0f - 6.5f, 52.0f, 13.0f);
        g.setColour (Theme::fx);
        g.fillRoundedRectangle (badge, 6.5f);
        g.setColour (juce::Colour (0xbf000000));
        g.setFont (Theme::font (8.0f, Theme::Black));
        g.drawText ("CUSTOM", badge, juce::Justification::centred, false);
    }
    for (size_t k = 0; k < stems.size(); ++k)
    {
        g.setColour (Theme::stem ((int) stems[k]));
        g.setFont (Theme::font (11.0f, Theme::ExtraBold));
        g.drawText (ombrex::stemShortName (stems[k]), stemLabels[k], juce::Justification::centredLeft, false);
    }
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f));
    g.drawFittedText (juce::String::fromUTF8 ("Drag points \xc2\xb7 double-click to add \xc2\xb7 Alt+click to delete"), hint,
                      juce::Justification::topLeft, 2);
}
