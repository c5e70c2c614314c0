/*
 * Edits the kit's buses and master and draws the bus levels. Knob movements are turned into stored
 * units such as hertz or half decibels and sent as edits of the bus in `selected`; refresh() turns
 * the stored values back into knob positions, captions and tooltips. The same index decides
 * whether the right side shows a bus or the master, and resized() sets that visibility along with
 * the layout, so a change of `selected` needs both calls, as select() makes them. The meters stand
 * apart from this: they move only when feedMeters() is called repeatedly.
 */
#include "sampler_ui/BusPage.h"
#include "sampler_ui/DuckBox.h"
#include "sampler_engine/PadEngine.h"
#include "studio/KitEdits.h"
#include "studio/PadMeters.h"
#include "studio/PadSelection.h"
#include "studio/StudioTempo.h"
#include "ui/WindowPlacement.h"
#include <cmath>

namespace sm = ombrex::sampler;

namespace samplerui
{
void Meter::feed (float peak, float decay)
{
    level = juce::jmax (decay * level, peak);
    // A falling level keeps shrinking without end; below a quarter pixel it shows nothing,
    // and is at rest.
    const float height = juce::jlimit (0.0f, 1.0f, std::sqrt (juce::jmax (0.0f, level))) * (float) getHeight();
    const int quarters = juce::roundToInt (height * 4);
    // The height test matters before the first layout: with a height of 0 every level would round
    // to nothing and be wiped.
    if (quarters == 0 && getHeight() > 0)
        level = 0.0f;
    // Packs height and colour into one number, so either change causes a repaint. On a 22 pixel
    // bar, level 1 is 88 quarters and gives 177; louder levels give the same number and paint
    // nothing new.
    if (shownBar.show (quarters * 2 + (level > 0.89f ? 1 : 0)))
        repaint();
}

void Meter::rest()
{
    level = 0.0f;
    if (shownBar.show (0))
        repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour (Theme::background);
    g.fillRoundedRectangle (r, 2.0f);
    // In quarter pixels, as the feed measures it: a level below one shows nothing.
    const float height = juce::jlimit (0.0f, 1.0f, std::sqrt (juce::jmax (0.0f, level))) * r.getHeight();
    // Must round exactly as feed() does, or the painted bar would differ from the number that
    // decided whether to repaint.
    const float t = (float) juce::roundToInt (height * 4) / 4.0f;
    if (t <= 0.0f)
        return;
    g.setColour (level > 0.89f ? Theme::actionRed : colour);
    // Moves only the top edge, so the bar grows upwards from the bottom.
    g.fillRoundedRectangle (r.withTop (r.getBottom() - t), 2.0f);
}

BusPage::BusPage (const Parts& s) : studio (s)
{
    const auto& kit = studio.kit;
    // Keys 0 to 3 are the buses and key 4 is the master. The key's number is what select()
    // receives, and it is captured by value because the loop variable is gone by the time of a
    // click.
    for (int n = 0; n < 5; ++n)
    {
        auto* key =
            busKeys.add (new Toggle (n < sm::busCount ? kit.buses[(size_t) n].name : juce::String ("Master"), Theme::actionRed));
        key->setTooltip (n < sm::busCount ? "Show bus " + juce::String (n + 1)
                                          : juce::String ("The master: glue compressor and limiter"));
        key->onClick = [this, n] { select (n); };
        addAndMakeVisible (key);
    }
    // Mute keys and meters are added in bus order, so index n means the same bus in both arrays. A
    // click only edits the kit; the key is lit by refresh().
    for (int n = 0; n < sm::busCount; ++n)
    {
        auto* mute = muteKeys.add (new Toggle ("M", Theme::actionRed));
        mute->setTooltip ("Mute this bus");
        mute->onClick = [this, n] { studio.kitEdits.editBus (n, [] (sm::Bus& b) { b.mute = ! b.mute; }); };
        addAndMakeVisible (mute);
        addAndMakeVisible (meters.add (new Meter()));
    }

    title.setFont (Theme::font (15.0f, Theme::Bold));
    title.setColour (juce::Label::textColourId, Theme::textPrimary);
    // Editing starts on a double click, and losing the focus keeps the typed text rather than
    // discarding it.
    title.setEditable (false, true, false);
    title.setTooltip ("Double-click to rename the bus");
    // Titles name the labels and knobs for a screen reader and the UI script.
    title.setTitle ("Bus name");
    info.setTitle ("Bus details");
    title.onTextChange = [this] {
        // Trimming comes first so that leading spaces don't use up the permitted length. A name
        // that ends up empty is ignored and the bus keeps its old one.
        const auto text = title.getText().trim().substring (0, sm::maxBusNameLength);
        if (selected < sm::busCount && text.isNotEmpty())
            editSelected ([text] (sm::Bus& b) { b.name = text; });
    };
    typing.add (title);
    caption (info, {});

    for (auto* k : busKnobs())
    {
        k->setTitle (k->getLabel());
        k->setMaxDiameter (26.0f);
        k->setAccent ((k == &level || k == &pan) ? Theme::textSecondary : Theme::fx);
    }
    // These defaults are knob positions, not hertz: 0.5 is 1000 Hz on the mid frequency knob, and
    // 1.0 on the high cut is 20 kHz, which counts as off.
    midFreq.setDefaultValue (0.5);
    highCut.setDefaultValue (1.0);
    level.setDefaultValue (1.0);
    glue.setTitle ("Glue");
    volume.setTitle ("Volume");
    glue.setMaxDiameter (30.0f);
    volume.setMaxDiameter (30.0f);
    glue.setAccent (Theme::fx);
    volume.setAccent (Theme::textSecondary);
    glue.setDefaultValue (0.5);
    volume.setDefaultValue (0.85);

    lowCut.onChange = [this] (double p) { editSelected ([hz = lowCutHz (p)] (sm::Bus& b) { b.lowCut = hz; }); };
    highCut.onChange = [this] (double p) { editSelected ([hz = highCutHz (p)] (sm::Bus& b) { b.highCut = hz; }); };
    midFreq.onChange = [this] (double p) { editSelected ([hz = midHz (p)] (sm::Bus& b) { b.midHz = hz; }); };
    // The inner function reads `selected` when it is called, so the target is the bus shown then
    // and not the one shown when the page was built.
    const auto target = [this] (sm::ModTargetKind kind) { return [this, kind] { return sm::ModTarget { kind, selected }; }; };
    learnable (low, { studio.kitEdits, studio.automation, studio.padEngine }, target (sm::ModTargetKind::busLow),
               [this] (double p) { editSelected ([v = halfDecibels (p)] (sm::Bus& b) { b.low = v; }); });
    learnable (mid, { studio.kitEdits, studio.automation, studio.padEngine }, target (sm::ModTargetKind::busMid),
               [this] (double p) { editSelected ([v = halfDecibels (p)] (sm::Bus& b) { b.mid = v; }); });
    learnable (high, { studio.kitEdits, studio.automation, studio.padEngine }, target (sm::ModTargetKind::busHigh),
               [this] (double p) { editSelected ([v = halfDecibels (p)] (sm::Bus& b) { b.high = v; }); });
    learnable (level, { studio.kitEdits, studio.automation, studio.padEngine }, target (sm::ModTargetKind::busLevel),
               [this] (double p) { editSelected ([p] (sm::Bus& b) { b.level = p; }); });
    learnable (pan, { studio.kitEdits, studio.automation, studio.padEngine }, target (sm::ModTargetKind::busPan),
               [this] (double p) { editSelected ([v = snappedPan (p)] (sm::Bus& b) { b.pan = v; }); });

    glueKey.setTooltip ("Glue: a gentle compressor on the whole kit");
    limiterKey.setTooltip ("Limiter: the kit never goes past -1 dBFS");
    glueKey.onClick = [this] { studio.kitEdits.editMaster ([] (sm::Master& m) { m.glue = ! m.glue; }); };
    limiterKey.onClick = [this] { studio.kitEdits.editMaster ([] (sm::Master& m) { m.limiter = ! m.limiter; }); };
    glue.onChange = [this] (double p) { studio.kitEdits.editMaster ([p] (sm::Master& m) { m.glueAmount = p; }); };
    // Volume is changed through the tempo object and read back from the kit itself, unlike the
    // glue and limiter settings, which belong to the master.
    volume.onChange = [this] (double p) { studio.tempo.setVolume (p); };

    // Has to come before the refresh() below: with bus 0 selected that goes on to refreshSlots(),
    // and the slot pointers start out null.
    buildSlots();
    duckButton.setCaps (false);
    duckButton.setTooltip ("Sidechain: turn this bus down while another bus or a pad plays");
    duckButton.onClick = [this] { showDuck(); };
    addAndMakeVisible (duckButton);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &title, &info, &lowCut, &low, &mid, &midFreq, &high, &highCut, &level, &pan, &glueKey, &limiterKey, &glue, &volume })
        addAndMakeVisible (c);
    refresh();
}

BusPage::~BusPage() = default;

// Spreads 20 Hz to 20 kHz evenly by ratio: position 0.5 gives about 632 Hz. The lowest hundredth
// snaps to exactly 20 Hz, which is shown as off.
double BusPage::lowCutHz (double p)
{
    return p < 0.01 ? 20.0 : 20.0 * std::pow (1000.0, juce::jmin (p, 1.0));
}

// The same curve with the snap at the top: 0.9 gives about 10 kHz, and anything above 0.99 gives
// exactly 20 kHz, shown as off.
double BusPage::highCutHz (double p)
{
    return p > 0.99 ? 20000.0 : 20.0 * std::pow (1000.0, juce::jmax (p, 0.0));
}

// Covers 200 Hz to 5 kHz by ratio, with 1 kHz in the middle. refresh() holds the inverse, so the
// constants 200 and 25 have to change in both places.
double BusPage::midHz (double p)
{
    return 200.0 * std::pow (25.0, p);
}

// Rounds to the nearest half: 3.3 becomes 3.5.
double BusPage::halfDecibels (double p)
{
    return std::round (2.0 * p) / 2.0;
}

// Positions near the middle become exactly 0, the one value panText() calls the centre.
double BusPage::snappedPan (double p)
{
    return std::abs (p) < 0.03 ? 0.0 : p;
}

// Inverse of lowCutHz() and highCutHz(): 632 Hz gives about 0.5. The limits 20.5 and 19999 are the
// ones the tooltips use for "off". They leave room for the snaps, as the lowest unsnapped low cut
// is about 21.4 Hz and the highest unsnapped high cut about 18.7 kHz.
double BusPage::cutPosition (double hz, bool highSide)
{
    if (highSide)
        return hz >= 19999.0 ? 1.0 : std::log (juce::jmax (hz, 20.0) / 20.0) / std::log (1000.0);
    return hz <= 20.5 ? 0.0 : std::log (juce::jmin (hz, 20000.0) / 20.0) / std::log (1000.0);
}

// A pan of -0.25 reads "Pan 25 L".
juce::String BusPage::panText (double p)
{
    if (p == 0.0)
        return "Pan centre";
    return "Pan " + juce::String ((int) std::nearbyint (std::abs (p) * 100.0)) + (p < 0 ? " L" : " R");
}

juce::String BusPage::padsText (const sm::Bank& bank, int bus)
{
    juce::String numbers;
    for (int p = 0; p < sm::padsPerBank; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        // Pads without a sound are left out even if they are assigned to this bus. Each number
        // brings its own leading space, so "Pads" can be put directly in front.
        if ((pad.sample.isNotEmpty() || pad.instrument) && pad.bus == bus)
            numbers << " " << (p + 1);
    }
    return numbers.isEmpty() ? juce::String ("No pads of this bank") : "Pads" + numbers;
}

// resized() is called by hand because the bounds have not changed, so JUCE would not call it, yet
// the other view's controls must be shown and placed.
void BusPage::select (int bus)
{
    selected = juce::jlimit (0, 4, bus);
    refresh();
    resized();
}

// Does nothing while the master is shown, as index 4 has no entry among the buses.
void BusPage::editSelected (std::function<void (sm::Bus&)> change)
{
    if (selected < sm::busCount)
        studio.kitEdits.editBus (selected, change);
}

bool BusPage::metersLit() const
{
    for (auto* m : meters)
        if (m->isLit())
            return true;
    return false;
}

void BusPage::feedMeters (bool rendering)
{
    for (int n = 0; n < sm::busCount; ++n)
    {
        // The peak is taken even when nothing renders and is then simply not used.
        const float peak = studio.meters.takeBusPeak (n);
        // At 0.85 a feed, a level without new peaks drops to about a tenth in 14 feeds, so the
        // speed of the fall depends on how often this is called.
        if (rendering)
            meters[n]->feed (peak, 0.85f);
        else
            meters[n]->rest();
    }
}

void BusPage::visibilityChanged()
{
    if (! isVisible())
        return;
    // Peaks are dropped before the meters are reset, so the next feed starts from what plays after
    // the page appears.
    studio.meters.dropBusPeaks();
    for (auto* m : meters)
        m->rest();
}

void BusPage::refreshDuckButton()
{
    if (selected >= sm::busCount)
        return;
    const auto& d = studio.kit.buses[(size_t) selected].duck;
    // Counts as ducking only with both a source and an amount above 0; a source alone leaves the
    // plain "Duck" caption.
    const bool ducks = d.fromKind != sm::Duck::noSource && d.amount > 0;
    const juce::String text = ducks ? "Ducking" : "Duck";
    const auto colour = ducks ? Theme::fx : juce::Colour (0xffebebeb);
    // Compares first, so frequent refreshes don't repaint an unchanged button.
    if (duckButton.getTitleText() != text || duckButton.getAccent() != colour)
    {
        duckButton.setTitle (text);
        duckButton.setAccent (colour);
        duckButton.repaint();
    }
}

void BusPage::showDuck()
{
    if (selected >= sm::busCount)
        return;
    auto* top = getTopLevelComponent();
    auto box = std::make_unique<DuckBox> (
        DuckBox::Parts { studio.changes, studio.kit, studio.selection, studio.kitEdits, studio.padEngine }, selected);
    // The call-out is placed within the top-level component, so the button's bounds are converted
    // to that component's coordinates.
    const auto area = top->getLocalArea (&duckButton, duckButton.getLocalBounds());
    WindowPlacement::callOut (std::move (box), area, top);
}

void BusPage::refresh()
{
    const auto& kit = studio.kit;
    refreshDuckButton();
    for (int n = 0; n < 5; ++n)
    {
        busKeys[n]->setLit (n == selected);
        if (n < sm::busCount)
        {
            auto& key = *busKeys[n];
            if (key.getTitleText() != kit.buses[(size_t) n].name)
            {
                key.setTitleText (kit.buses[(size_t) n].name);
                key.setTitle (key.getTitleText());
                key.repaint();
            }
            muteKeys[n]->setLit (kit.buses[(size_t) n].mute);
        }
    }

    if (selected < sm::busCount)
    {
        const auto& b = kit.buses[(size_t) selected];
        // Discards a rename in progress. select() has already changed `selected` by now, so
        // committing the text here would give the old bus's new name to the bus just chosen.
        title.hideEditor (true);
        title.setText (b.name, juce::dontSendNotification);
        info.setText (padsText (studio.selection.bank(), selected), juce::dontSendNotification);
        lowCut.setValue (cutPosition (b.lowCut, false), false);
        lowCut.setTooltip ("Low cut " + (b.lowCut <= 20.5 ? juce::String ("off") : hzText (b.lowCut)));
        highCut.setValue (cutPosition (b.highCut, true), false);
        highCut.setTooltip ("High cut " + (b.highCut >= 19999.0 ? juce::String ("off") : hzText (b.highCut)));
        low.setValue (b.low, false);
        low.setTooltip ("Low (120 Hz) " + dB (b.low));
        mid.setValue (b.mid, false);
        mid.setTooltip ("Mid " + dB (b.mid) + " at " + hzText (b.midHz));
        // Undoes midHz(): for 1000 Hz, log 5 over log 25 is 0.5.
        midFreq.setValue (std::log (b.midHz / 200.0) / std::log (25.0), false);
        midFreq.setTooltip ("Mid frequency " + hzText (b.midHz));
        high.setValue (b.high, false);
        high.setTooltip ("High (8 kHz) " + dB (b.high));
        level.setValue (b.level, false);
        level.setTooltip ("Level " + percent (b.level));
        pan.setValue (b.pan, false);
        pan.setTooltip (panText (b.pan));
        refreshSlots();
    }
    else
    {
        glueKey.setLit (kit.master.glue);
        limiterKey.setLit (kit.master.limiter);
        glue.setValue (kit.master.glueAmount, false);
        glue.setTooltip ("Glue amount " + percent (kit.master.glueAmount));
        volume.setValue (kit.volume, false);
        // The details label serves both views: the pad list for a bus, this text for the master.
        info.setText (
            "Every bus plays into the master. Glue gently compresses the whole kit; the limiter keeps it under -1 dBFS.",
            juce::dontSendNotification);
    }
}

void BusPage::resized()
{
    const int w = getWidth(), h = getHeight();
    // Width of the left column: 130 on pages under 780, then a sixth of the page up to 190. A
    // sixth of 780 is also 130, so nothing jumps at the switch.
    const int L = juce::jmin (w < 780 ? 130 : juce::jmin (w / 6, 190), w);
    const int r = juce::jmin (h / 5, 30);
    int y = 0;
    for (int row = 0; row < 5; ++row)
    {
        // The last row may be cut short so that the rows never run past the bottom.
        const int d = juce::jmin (r, h - y);
        const int ch = juce::jmax (d - 2, 0);
        if (row < sm::busCount)
        {
            // In a column of 130 the name key covers 0 to 89, the meter 93 to 98 and the mute key
            // 102 to 130.
            busKeys[row]->setBounds (0, y + 1, juce::jmax (0, L - 41), ch);
            meters[row]->setBounds (L - 37, y + 4, 5, juce::jmax (d - 8, 0));
            muteKeys[row]->setBounds (L - 28, y + 1, 28, ch);
        }
        else
            busKeys[row]->setBounds (0, y + 1, L, ch);
        y += d;
    }

    const bool busView = selected < sm::busCount;
    for (auto* k : busKnobs())
        k->setVisible (busView);
    title.setVisible (busView);
    chainButton.setVisible (busView);
    duckButton.setVisible (busView);
    // For a bus only the kind button is shown here; the key and knobs of a slot are merely hidden
    // for the master, and refreshSlots() runs afterwards for the bus view.
    for (auto& slot : slots)
    {
        slot->kind.setVisible (busView);
        if (! busView)
            for (juce::Component* c :
                 std::initializer_list<juce::Component*> { &slot->on, &slot->amount, &slot->tone, &slot->mix })
                c->setVisible (false);
    }
    if (busView)
        refreshSlots();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &glueKey, &limiterKey, &glue, &volume })
        c->setVisible (! busView);

    auto right = juce::Rectangle<int> (L + 16, 0, juce::jmax (0, w - L - 16), h);
    // The given size is kept even when the cell is smaller, so the control then overlaps its
    // surroundings evenly.
    const auto centred = [] (juce::Rectangle<int> cell, int cw, int chh) {
        return juce::Rectangle<int> (cw, chh).withCentre (cell.getCentre());
    };
    if (! busView)
    {
        const int K = juce::jmin (h, 64);
        auto row = right.removeFromTop (K);
        glueKey.setBounds (centred (row.removeFromLeft (juce::jmin (row.getWidth(), 72)), 72, 26));
        glue.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 64)));
        row.removeFromLeft (16);
        limiterKey.setBounds (centred (row.removeFromLeft (juce::jmin (row.getWidth(), 80)), 80, 26));
        row.removeFromLeft (16);
        volume.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 64)));
        info.setBounds (right.getX(), K, right.getWidth(), juce::jmin (h - K, 40));
        // The bus controls are hidden in this view, so they can keep their old bounds.
        return;
    }

    const int R = right.getWidth();
    // The upper half holds the name, knobs and buttons, the rest goes to the effect slots.
    const int T = h / 2;
    auto top = right.removeFromTop (T);
    // The buttons take their column first, so they stay at the right edge whatever width the knobs
    // leave unused.
    auto buttons = top.removeFromRight (juce::jmin (R, 84));
    chainButton.setBounds (centred (buttons.removeFromTop (T / 2), 84, 26));
    duckButton.setBounds (centred (buttons, 84, 26));
    refreshDuckButton();
    layoutSlots (right, R);
    const int H = top.getWidth();
    top.removeFromRight (juce::jmin (H, 8));
    // The name column is 96 wide up to 671, then a seventh of the width, at most 150. At 672 a
    // seventh is 96 as well, so it widens smoothly.
    const int tw = H > 671 ? juce::jmin (H / 7, 150) : juce::jmin (H, 96);
    auto names = top.removeFromLeft (tw);
    const int a = juce::jmin (T, 26);
    title.setBounds (names.removeFromTop (a));
    info.setBounds (names.removeFromTop (juce::jmin (T - a, 34)));
    top.removeFromLeft (juce::jmin (top.getWidth(), 8));
    // One width for all eight knobs. With 400 pixels left each gets 50; the first six use 300, the
    // gap below takes a tenth of the remaining 100, level gets 50 and pan the last 40. With 600
    // left, all eight get the full 58 and the gap its full 24.
    const int N = juce::jmin (top.getWidth() / 8, 58);
    for (auto* k : { &lowCut, &low, &mid, &midFreq, &high, &highCut })
        k->setBounds (top.removeFromLeft (juce::jmin (N, top.getWidth())));
    top.removeFromLeft (juce::jmin (24, top.getWidth(), top.getWidth() / 10));
    for (auto* k : { &level, &pan })
        k->setBounds (top.removeFromLeft (juce::jmin (N, top.getWidth())));
}
}
