/*
 * Shows and edits how one bus ducks under a source. A timer pulls level and reduction readings
 * from the engine into two rings that share one write index, and painting walks them from oldest
 * to newest. The editor sends its settings to the kit through KitEdits, and update() copies the
 * stored values back into the controls, also whenever the studio reports a change. Source choices
 * travel as menu ids from fromMenu() to fromChosen(), so the two must agree on the id ranges.
 */
#include "sampler_ui/DuckBox.h"
#include "sampler_engine/PadEngine.h"
#include "studio/KitEdits.h"
#include "studio/PadSelection.h"
#include "studio/StudioChanges.h"

namespace sm = ombrex::sampler;

namespace samplerui
{
// The bus is clamped here because painting and the timer use it as an index without checking
// again.
DuckGraph::DuckGraph (const sm::Kit& k, const sm::PadEngine& e, int b)
    : kit (k), padEngine (e), bus (juce::jlimit (0, sm::busCount - 1, b))
{
    startTimer (33);
}

DuckGraph::~DuckGraph() = default;

// For example, -12 dB is a quarter of the range, so it lies at y = 50 in a height of 200. Levels
// above 0 dB or below -48 dB stay on the edges.
float DuckGraph::levelY (float db, float height)
{
    return juce::jlimit (0.0f, 1.0f, -db / 48.0f) * height;
}

// Expects reduction as a negative number of dB: -6 gives a bar of 50 in a height of 200, while 0
// or a positive value gives none.
float DuckGraph::reductionHeight (float db, float height)
{
    return juce::jlimit (0.0f, 1.0f, -db / 24.0f) * height;
}

bool DuckGraph::take (float sourceDb, float reductionDb)
{
    // Adding length - 1 steps back by one without a negative remainder: from write = 0 it reaches
    // 119.
    const int previous = (write + length - 1) % length;
    // Compared before the new reading is stored. Both values must match exactly; a change in
    // either one restarts the count.
    const bool steady = levels[(size_t) previous] == sourceDb && reductions[(size_t) previous] == reductionDb;
    levels[(size_t) write] = sourceDb;
    reductions[(size_t) write] = reductionDb;
    write = (write + 1) % length;
    // After `length` equal readings in a row every entry holds it: scrolling shows the
    // same picture.
    unchangedTicks = steady ? juce::jmin (unchangedTicks + 1, length) : 0;
    // The count stops at `length`, which is also its starting value, so a graph that has only seen
    // zeros matches its zero-filled rings and needs no repaint. One differing reading sets it to
    // 0, and repaints then go on until 120 equal ones have followed.
    return unchangedTicks < length;
}

void DuckGraph::timerCallback()
{
    const auto& engine = padEngine;
    if (take (engine.duckLevel (bus), engine.duckReduction (bus)))
        repaint();
}

void DuckGraph::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    const float W = r.getWidth(), H = r.getHeight();
    g.setColour (Theme::background);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (Theme::textMuted.withAlpha ((juce::uint8) 0x99));
    const auto thresholdDb = (float) kit.buses[(size_t) bus].duck.threshold;
    g.fillRect (r.getX(), r.getY() + std::floor (levelY (thresholdDb, H)), W, 1.0f);

    juce::Path curve;
    juce::RectangleList<float> bars;
    const float barWidth = juce::jmax (W / (float) length, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        // `write` points at the oldest reading, so this runs from oldest to newest: with write =
        // 5, i = 0 reads entry 5 and i = 119 reads entry 4.
        const int k = (write + i) % length;
        // Dividing by length - 1 puts the first point on the left edge and the last on the right:
        // a width of 238 spaces them 2 pixels apart.
        const float x = r.getX() + (float) i * W / (float) (length - 1);
        const float y = r.getY() + levelY (levels[(size_t) k], H);
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
        const float h = reductionHeight (reductions[(size_t) k], H);
        if (h > 0)
            bars.addWithoutMerging ({ x, r.getY(), barWidth, h });
    }
    g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x8c));
    g.fillRectList (bars);
    g.setColour (Theme::deckB);
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    const auto text = r.reduced (6.0f, 3.0f);
    g.setFont (Theme::font (8.0f, Theme::ExtraBold));
    g.setColour (Theme::textMuted);
    g.drawText ("SOURCE", text, juce::Justification::bottomLeft);
    g.setColour (Theme::actionRed);
    const float newest = reductions[(size_t) ((write + length - 1) % length)];
    // Adding 0.0f turns the negative zero that comes from negating 0 into plain zero, so the text
    // does not read "-0.0".
    g.drawText ("REDUCTION " + juce::String (-newest + 0.0f, 1) + " DB", text, juce::Justification::topRight);
}

DuckBox::DuckBox (const Parts& s, int b) : studio (s), bus (juce::jlimit (0, sm::busCount - 1, b)), graph (s.kit, s.padEngine, b)
{
    title.setText (studio.kit.buses[(size_t) bus].name + ": duck from", juce::dontSendNotification);
    title.setTitle ("Heading"); // names the label for a screen reader and the UI script
    title.setFont (Theme::font (12.0f, Theme::Bold));
    title.setColour (juce::Label::textColourId, Theme::textPrimary);
    from.setCaps (false);
    from.onClick = [this] { showFrom(); };
    for (auto* box : { &threshold, &amount })
        box->setSuffix (" dB");
    for (auto* box : { &attack, &release })
        box->setSuffix (" ms");
    // Makes one change handler per setting from a pointer to the Duck member, so all five boxes
    // share the same edit path and differ only in the field they write.
    const auto edit = [this] (double sm::Duck::*field) {
        return [this, field] (double v) { studio.kitEdits.editDuck (bus, [field, v] (sm::Duck& d) { d.*field = v; }); };
    };
    threshold.onChange = edit (&sm::Duck::threshold);
    ratio.onChange = edit (&sm::Duck::ratio);
    attack.onChange = edit (&sm::Duck::attack);
    release.onChange = edit (&sm::Duck::release);
    amount.onChange = edit (&sm::Duck::amount);
    for (auto* box : { &threshold, &ratio, &attack, &release, &amount })
        typing.add (box->typedFields());
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &title, &from, &threshold, &ratio, &attack, &release, &amount, &graph })
        addAndMakeVisible (c);
    // Fills the controls from the kit at once, since change messages only bring later edits.
    update();
    studio.changes.addChangeListener (this);
    setSize (420, 200);
}

DuckBox::~DuckBox()
{
    // The broadcaster keeps a plain pointer to its listener, so the box must leave the list before
    // it is destroyed.
    studio.changes.removeChangeListener (this);
}

juce::String DuckBox::sourceText (const sm::Kit& kit, const sm::Duck& duck)
{
    if (duck.fromKind == sm::Duck::fromBus)
        return kit.buses[(size_t) juce::jlimit (0, sm::busCount - 1, duck.fromIndex)].name + " bus";
    if (duck.fromKind != sm::Duck::fromPad)
        return "None";
    // A pad source is stored as bank * padsPerBank + pad. If a bank held 16 pads, index 18 would
    // be bank 1, pad 2, shown as "B3". The pad's name is added only when that bank exists and the
    // pad is playable.
    const int k = duck.fromIndex / sm::padsPerBank, q = duck.fromIndex % sm::padsPerBank;
    auto text = "Pad " + bankLetter (k) + juce::String (q + 1);
    if (k >= 0 && k < (int) kit.banks.size() && playable (kit.banks[(size_t) k].pads[(size_t) q]))
        text << " " << kit.banks[(size_t) k].pads[(size_t) q].name;
    return text;
}

void DuckBox::update()
{
    const auto& kit = studio.kit;
    const auto& d = kit.buses[(size_t) bus].duck;
    const auto text = sourceText (kit, d);
    if (from.getTitleText() != text)
        from.setTitle (text);
    from.repaint();
    threshold.setValue (d.threshold);
    ratio.setValue (d.ratio);
    attack.setValue (d.attack);
    release.setValue (d.release);
    amount.setValue (d.amount);
    graph.repaint(); // the threshold line
}

// Id 1 is no source, 10 + i is bus i and 100 + q is pad q of the current bank. The box's own bus
// is left out, so it cannot be chosen as its own source, but the others keep their index in the
// id.
juce::PopupMenu DuckBox::fromMenu() const
{
    const auto& kit = studio.kit;
    juce::PopupMenu menu, pads;
    menu.addItem (1, "None");
    for (int i = 0; i < sm::busCount; ++i)
        if (i != bus)
            menu.addItem (10 + i, kit.buses[(size_t) i].name + " bus");
    const auto& sel = studio.selection;
    const auto letter = bankLetter (sel.currentBank());
    for (int q = 0; q < sm::padsPerBank; ++q)
    {
        const auto& p = sel.bank().pads[(size_t) q];
        pads.addItem (100 + q, letter + juce::String (q + 1) + (playable (p) ? " " + p.name : juce::String()), playable (p));
    }
    menu.addSubMenu ("A pad of bank " + letter, pads);
    return menu;
}

void DuckBox::fromChosen (int r)
{
    // Kind and index are written in one edit, so the stored duck does not pass through a new kind
    // paired with the old index.
    const auto set = [this] (int kind, int index) {
        studio.kitEdits.editDuck (bus, [kind, index] (sm::Duck& d) {
            d.fromKind = kind;
            d.fromIndex = index;
        });
    };
    if (r == 1)
        set (sm::Duck::noSource, 0);
    else if (r >= 10 && r < 10 + sm::busCount)
        set (sm::Duck::fromBus, r - 10);
    else if (r >= 100 && r < 100 + sm::padsPerBank)
        set (sm::Duck::fromPad, studio.selection.currentBank() * sm::padsPerBank + r - 100);
    // Also reached when the menu is dismissed with 0, where it just shows the stored settings
    // again.
    update();
}

void DuckBox::showFrom()
{
    // The box can be closed while its menu is still open; the safe pointer then drops the choice.
    juce::Component::SafePointer<DuckBox> self (this);
    fromMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&from), [self] (int r) {
        if (self != nullptr)
            self->fromChosen (r);
    });
}

void DuckBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

// At the constructor's 420 by 200 the inner area is 400 by 184: the heading row takes 26, the five
// boxes 40 at 80 pixels each, and with two gaps of 8 the graph gets the remaining 102. Each cut is
// limited to what is left.
void DuckBox::resized()
{
    auto area = juce::Rectangle<int> (10, 8, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 16, 0));
    const int W = area.getWidth();
    auto row = area.removeFromTop (juce::jmin (area.getHeight(), 26));
    title.setBounds (row.removeFromLeft (juce::jmin (W, 150)));
    from.setBounds (row);
    area.removeFromTop (juce::jmin (area.getHeight(), 8));
    row = area.removeFromTop (juce::jmin (area.getHeight(), 40));
    for (auto* box : { &threshold, &ratio, &attack, &release, &amount })
        box->setBounds (row.removeFromLeft (juce::jmin (W / 5, row.getWidth())).reduced (2, 0));
    area.removeFromTop (juce::jmin (area.getHeight(), 8));
    graph.setBounds (area);
}
}
