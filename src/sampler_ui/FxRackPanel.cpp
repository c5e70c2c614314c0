/*
 * Shows the rack's effects as rows of controls and reports the user's actions through onToggle,
 * onAmount and onMove, without changing the rack itself. The owner passes the resulting state back
 * in through show(). Rows are stored by slot, while `order` says which slot stands at each
 * position, so a reorder only moves bounds and captions. A short panel lays the rows out as
 * columns, a taller one stacks them. The arrows and position numbers appear only when onMove is
 * set by the time show() runs.
 */
#include "sampler_ui/FxRackPanel.h"
#include <cmath>

using ombrex::sampler::rackName;
using ombrex::sampler::rackSlotCount;

namespace samplerui
{
namespace
{
// Indexed by slot, not by position, so a caption stays with its effect when the order changes.
const char* const rackCaptions[rackSlotCount] = { "SWEEP", "LEVEL", "LEVEL", "AMOUNT" };

juce::String rackBarTooltip (int slot)
{
    if (slot == 0)
        return "Filter sweep: low-pass to the left, high-pass to the right, open in the middle (double-click)";
    return rackName (slot) + (slot == 3 ? " amount" : " level") + " (double-click resets it)";
}
}

FxRackPanel::Row::Row (int slot) : key (rackName (slot).toUpperCase(), Theme::fx)
{
    key.setTooltip (rackName (slot) + " on or off");
    bar.setBarColour (Theme::fx);
    bar.setValue (0.5);
    // The sweep resets to its open middle, the other slots to 0.4.
    bar.setDefaultValue (slot == 0 ? 0.5 : 0.4);
    bar.setTooltip (rackBarTooltip (slot));
    caption.setText (rackCaptions[slot], juce::dontSendNotification);
    caption.setFont (Theme::font (10.0f, Theme::SemiBold));
    caption.setColour (juce::Label::textColourId, Theme::textMuted);
    value.setFont (Theme::mono (11.0f, Theme::Bold));
    value.setJustificationType (juce::Justification::centredRight);
    value.setColour (juce::Label::textColourId, Theme::textPrimary);
    earlier.setTooltip ("Move " + rackName (slot) + " earlier (the sound goes through the effects top to bottom)");
    later.setTooltip ("Move " + rackName (slot) + " later");
}

// The callbacks capture the slot number, so they keep naming the right effect after a reorder.
FxRackPanel::FxRackPanel (const juce::String& t) : title (t)
{
    for (int s = 0; s < rackSlotCount; ++s)
    {
        auto& row = *(rows[(size_t) s] = std::make_unique<Row> (s));
        row.key.onClick = [this, s] {
            // Asks the owner for the opposite of the key's present state; the key is lit from the
            // rack in show().
            if (onToggle)
                onToggle (s, ! rows[(size_t) s]->key.isOn());
        };
        row.bar.onChange = [this, s] (double v) {
            // Updates the text at once, so it follows the bar even when no onAmount is set.
            rows[(size_t) s]->value.setText (levelText (s, v), juce::dontSendNotification);
            if (onAmount)
                onAmount (s, v);
        };
        row.earlier.onClick = [this, s] {
            if (onMove)
                onMove (s, -1);
        };
        row.later.onClick = [this, s] {
            if (onMove)
                onMove (s, 1);
        };
        addAndMakeVisible (row.key);
        addAndMakeVisible (row.bar);
        addAndMakeVisible (row.caption);
        addAndMakeVisible (row.value);
        // Added hidden; show() reveals the arrows when moving is possible.
        addChildComponent (row.earlier);
        addChildComponent (row.later);
    }
}

FxRackPanel::~FxRackPanel() = default;

juce::String FxRackPanel::levelText (int slot, double a)
{
    if (slot == 0)
    {
        // Values within 0.02 of the middle count as open, so 0.49 reads "Open". Outside that, the
        // distance from the middle is doubled to fill the range: 0.25 and 0.75 both give percent
        // (0.5), as low-pass and high-pass.
        if (std::abs (a - 0.5) < 0.02)
            return "Open";
        return a < 0.5 ? "Low-pass " + percent (0.5 - a + (0.5 - a)) : "High-pass " + percent ((a - 0.5) * 2);
    }
    return percent (a);
}

void FxRackPanel::setNotice (const juce::String& text)
{
    if (notice == text)
        return;
    notice = text;
    repaint();
}

void FxRackPanel::setHint (const juce::String& text)
{
    hint = text;
    repaint();
}

void FxRackPanel::show (const ombrex::sampler::FxRack& rack, bool enabled)
{
    if (rack.order != order)
    {
        // Stored before resized(), which reads it to place the rows.
        order = rack.order;
        resized();
    }
    for (int p = 0; p < rackSlotCount; ++p)
    {
        // `p` is the position and `s` the slot standing there. The clamp keeps an out-of-range
        // entry from indexing past the rows.
        const int s = juce::jlimit (0, rackSlotCount - 1, order[(size_t) p]);
        auto& row = *rows[(size_t) s];
        const auto name = rackName (s).toUpperCase();
        const auto captionText = onMove ? juce::String (p + 1) + " " + name : name;
        if (row.key.getTitleText() != captionText)
        {
            row.key.setTitleText (captionText);
            row.key.repaint();
        }
        row.earlier.setVisible ((bool) onMove);
        row.later.setVisible ((bool) onMove);
        // The first row cannot move earlier nor the last one later, and a disabled panel allows
        // neither.
        row.earlier.setEnabled (p > 0 && enabled);
        row.later.setEnabled (p < rackSlotCount - 1 && enabled);
    }
    for (int s = 0; s < rackSlotCount; ++s)
    {
        auto& row = *rows[(size_t) s];
        const auto& slot = rack.slots[(size_t) s];
        row.key.setLit (slot.on);
        if (row.bar.isActive() != slot.on)
        {
            row.bar.setActive (slot.on);
            row.bar.repaint();
        }
        // A bar that already holds the amount, to within 1e-6, is neither set nor repainted.
        if (std::abs (row.bar.getValue() - slot.amount) > 1e-6)
        {
            row.bar.setValue (slot.amount);
            row.bar.repaint();
        }
        row.value.setText (levelText (s, slot.amount), juce::dontSendNotification);
        row.value.setColour (juce::Label::textColourId, slot.on ? Theme::textPrimary : Theme::textMuted);
        row.key.setEnabled (enabled);
        row.bar.setEnabled (enabled);
    }
    setAlpha (enabled ? 1.0f : 0.5f);
    repaint();
}

void FxRackPanel::resized()
{
    const int x0 = 0, y0 = 0, W = getWidth(), H = getHeight();
    const int t = juce::jmin (H, 24);
    // Of the height, 24 pixels go to the title and 40 to the notice and hint at the bottom; `e` is
    // what is left for the rows. A height of 160 leaves 96 and gives columns, and from 184 up the
    // rows are stacked.
    const int e = H - t - juce::jmin (H - t, 40);
    if (e <= 119)
    {
        int x = x0, left = W;
        for (int p = 0; p < rackSlotCount; ++p)
        {
            auto& row = *rows[(size_t) juce::jlimit (0, 3, order[(size_t) p])];
            // Four equal columns with three gaps of 16, hence the 48: a width of 448 gives columns
            // of 100.
            const int c = juce::jmax (0, juce::jmin (left, (W - 48) / 4));
            const int k = juce::jmin (e, 28);
            int y = y0 + t;
            row.key.setBounds (x, y, juce::jmax (0, juce::jmin (c, 110)), k);
            y += k + juce::jmin (e - k, 4);
            int rest = y0 + t + e - y;
            const int lh = juce::jmax (0, juce::jmin (rest, 16));
            row.caption.setBounds (x, y, c / 2, lh);
            row.value.setBounds (x + c / 2, y, c - c / 2, lh);
            y += lh;
            rest = y0 + t + e - y;
            row.bar.setBounds (x, y, c, juce::jmax (0, juce::jmin (rest, 18)));
            // There is no room for the arrows in this layout. Empty bounds keep them away even
            // though show() may have made them visible.
            row.earlier.setBounds ({});
            row.later.setBounds ({});
            const int gap = juce::jmax (0, juce::jmin (left - c, 16));
            x += c + gap;
            left -= c + gap;
        }
        return;
    }
    int y = y0 + t;
    // An even share of the height, at most 44: with e = 136 each row is 34 high.
    const int unit = juce::jmin (e / 4, 44);
    for (int p = 0; p < rackSlotCount; ++p)
    {
        auto& row = *rows[(size_t) juce::jlimit (0, 3, order[(size_t) p])];
        const int r = juce::jmax (0, juce::jmin (y0 + t + e - y, unit));
        const int upper = r / 2, lower = r - r / 2;
        const int a = juce::jmin (W, 18);
        int x = x0;
        // The arrows sit one above the other in an 18-pixel strip, and the 6-pixel gap makes the
        // key start at 24.
        if (onMove)
        {
            row.earlier.setBounds (x0 + 2, y + 2, juce::jmax (a - 4, 0), juce::jmax (upper - 4, 0));
            row.later.setBounds (x0 + 2, y + upper + 2, juce::jmax (a - 4, 0), juce::jmax (lower - 4, 0));
            x = x0 + a + juce::jmin (W - a, 6);
        }
        const int kh = juce::jmin (unit - 4, 28);
        const int widthLeft = W - (x - x0);
        // The key is always 86 wide. In a narrower space it is centred and overhangs both sides
        // equally: with 66 left it starts 10 pixels further left.
        const int kx = widthLeft < 86 ? x - (86 - widthLeft) / 2 : x;
        row.key.setBounds (kx, y + (r - kh) / 2, 86, kh);
        const int gap = juce::jmax (0, juce::jmin (12, x0 + W - (kx + 86)));
        // The caption, value and bar share what is right of the key. At a width of 300 with
        // arrows, the key ends at 110, so rx is 122 and rw is 178.
        const int rx = kx + 86 + gap, rw = juce::jmax (0, x0 + W - rx);
        row.caption.setBounds (rx, y, rw / 2, upper);
        row.value.setBounds (rx + rw / 2, y, rw - rw / 2, upper);
        row.bar.setBounds (rx, y + upper, rw, lower);
        y += r;
    }
}

void FxRackPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (Theme::textSecondary);
    g.setFont (Theme::font (10.5f, Theme::SemiBold));
    g.drawText (title.toUpperCase(), 0, 0, W, juce::jmin (H, 18), juce::Justification::centredLeft, true);
    // Stays within the 40 pixels that resized() keeps free at the bottom, so the text does not run
    // under the rows.
    const int band = juce::jmin (H, 36);
    auto text = juce::Rectangle<int> (0, H - band, W, band);
    g.setFont (Theme::font (11.5f));
    if (notice.isNotEmpty())
    {
        g.setColour (Theme::actionRed);
        // The notice cuts its 18 pixels off the top of `text`, so a hint below gets the remaining
        // 18; without a notice the hint has all 36.
        g.drawFittedText (notice, text.removeFromTop (juce::jmin (band, 18)), juce::Justification::centredLeft, 1);
    }
    if (hint.isNotEmpty())
    {
        g.setColour (Theme::textMuted);
        g.drawFittedText (hint, text, juce::Justification::topLeft, 2);
    }
}
}
