/*
 * Shows a proposed reordering of the open mix and hands it back to the controller on confirmation.
 * The constructor asks the controller once for the order and tempo, then counts changed positions
 * and collects clashing neighbours; texts, buttons and box height follow from those stored
 * results. Height and painting both rely on summaryLines(), so the box has to be sized with
 * heightAt() for the rows to stay clear of the buttons. Both buttons end in dismiss(), Apply after
 * passing the stored proposal on.
 */
#include "mix_ui/AutoOrderPreview.h"

namespace
{
const juce::Colour accent (0xfff5811f);
constexpr int summaryLineHeight = 17;

juce::Font summaryFont()
{
    return Theme::font (12.0f);
}
}

AutoOrderPreview::AutoOrderPreview (MixEditorController& c) : controller (c)
{
    for (auto* b : { &applyButton, &cancelButton })
    {
        b->setTextHeight (13.0f);
        b->setCaps (false);
        addAndMakeVisible (*b);
    }
    std::tie (proposedOrder, proposedBpm) = controller.autoOrdered();
    // Compared position by position: going from A B C D to A C B D counts 2, since both swapped
    // places now hold another id. Without a mix the count stays 0.
    if (const auto* mix = controller.mix())
        for (size_t i = 0; i < proposedOrder.size() && i < mix->entries.size(); ++i)
            if (proposedOrder[i].id != mix->entries[i].id)
                ++movedEntries;
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge value for an empty
    // proposal.
    for (size_t i = 0; i + 1 < proposedOrder.size(); ++i)
        if (const auto clash = controller.clash (proposedOrder[i], proposedOrder[i + 1]); clash.isNotEmpty())
            clashing.add (clash);
    applyButton.setVisible (movedEntries > 0);
    cancelButton.setTitle (movedEntries > 0 ? "Cancel" : "OK");
    applyButton.onClick = [this] { apply(); };
    cancelButton.onClick = [this] { dismiss(); };
    // The cancel key reads "Cancel" or "OK": an id names it whichever it says.
    cancelButton.setComponentID ("auto_order_cancel");
}

AutoOrderPreview::~AutoOrderPreview() = default;

juce::String AutoOrderPreview::explanation() const
{
    if (movedEntries > 0)
        return juce::String (movedEntries) + " of " + juce::String ((int) proposedOrder.size())
            + " tracks move, for smooth key and tempo changes. The first stays first.";
    if (clashing.isEmpty())
        return "Each track already leads into a compatible key and tempo.";
    return "No other order does better, but " + juce::String (clashing.size())
        + (clashing.size() == 1 ? " transition still clashes: " : " transitions still clash: ") + clashing.joinIntoString (", ")
        + ".";
}

// The 122 covers margins (12 + 12), title (20), two-line summary (34), gap (6), buttons (32) and 6
// spare. Five rows give 5 * 24 + 122 = 242; beyond twelve the height stays at 428, 18 of it for
// the count line.
int AutoOrderPreview::heightFor (int n)
{
    return n <= 12 ? juce::jmin (n, 12) * 24 + 122 : 12 * 24 + 140;
}

int AutoOrderPreview::summaryLines (int width) const
{
    // Wrapped as drawn, a word at a time; the summary keeps its two-line slot at least.
    juce::GlyphArrangement glyphs;
    // The 28 is the 14 px margin paint() leaves on both sides, so the text wraps at the width it
    // is drawn in; jmax keeps that width positive before the component has a size.
    glyphs.addJustifiedText (summaryFont(), explanation(), 0.0f, 0.0f, (float) juce::jmax (1, width - 28),
                             juce::Justification::left);
    int lines = 0;
    float last = -1.0e9f;
    // A baseline more than half a pixel below the last one starts a new line; the very low start
    // value makes the first glyph count as one.
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (const auto y = glyphs.getGlyph (i).getBaselineY(); y > last + 0.5f)
        {
            ++lines;
            last = y;
        }
    return juce::jmax (2, lines);
}

int AutoOrderPreview::heightAt (int width) const
{
    return heightFor (proposedCount()) + (summaryLines (width) - 2) * summaryLineHeight;
}

void AutoOrderPreview::apply()
{
    controller.applyOrder (proposedOrder, proposedBpm);
    dismiss();
}

void AutoOrderPreview::dismiss()
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

// Reads the mix as it is now, while movedEntries keeps the count from construction. The caller
// must keep i inside proposedOrder, as the loop bound in paint() does.
bool AutoOrderPreview::moved (size_t i) const
{
    const auto* mix = controller.mix();
    return mix != nullptr && i < mix->entries.size() && mix->entries[i].id != proposedOrder[i].id;
}

void AutoOrderPreview::paint (juce::Graphics& g)
{
    auto area = juce::Rectangle<int> (14, 12, juce::jmax (0, getWidth() - 28), juce::jmax (0, getHeight() - 24));
    const auto W = area.getWidth();
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (15.0f, Theme::SemiBold));
    g.drawText (movedEntries > 0 ? "Auto order" : "Already in the best order", area.removeFromTop (20),
                juce::Justification::centredLeft, true);
    g.setColour (Theme::textSecondary);
    g.setFont (summaryFont());
    // Whole, on as many lines as it needs: the box grew for them (heightAt).
    const int lines = summaryLines (getWidth());
    g.drawFittedText (explanation(), area.removeFromTop (34 + (lines - 2) * summaryLineHeight), juce::Justification::centredLeft,
                      lines, 1.0f);
    area.removeFromTop (6);

    for (size_t i = 0; i < proposedOrder.size() && i < 12; ++i)
    {
        auto row = area.removeFromTop (juce::jmin (24, area.getHeight()));
        const auto* track = controller.library().track (proposedOrder[i].track);
        const auto highlight = moved (i);
        if (highlight)
        {
            // The cast picks the 0 to 255 overload of withAlpha rather than the 0 to 1 float one;
            // 0x1f is about 12 percent.
            g.setColour (accent.withAlpha ((juce::uint8) 0x1f));
            g.fillRect (row);
            g.setColour (accent);
            g.fillRect (row.withWidth (juce::jmin (2, row.getWidth())));
        }
        // Cut from both ends: stripe and number on the left, key and then tempo on the right. The
        // title gets the rest, so a 300 px row leaves it 300 - 2 - 24 - 44 - 46 - 4 - 8 = 172 px.
        auto cells = row;
        cells.removeFromLeft (2);
        const auto number = cells.removeFromLeft (24);
        const auto key = cells.removeFromRight (44);
        const auto tempo = cells.removeFromRight (46);
        cells.removeFromLeft (4);
        cells.removeFromRight (8);
        g.setFont (Theme::font (12.0f));
        g.setColour (Theme::textMuted);
        g.drawText (juce::String ((int) i + 1), number, juce::Justification::centred, true);
        Theme::keyChip (g, track != nullptr ? track->keyText : juce::String(), key.toFloat().withSizeKeepingCentre (40.0f, 16.0f),
                        juce::Justification::centredRight);
        if (track != nullptr)
        {
            g.setColour (Theme::textSecondary);
            g.drawText (track->bpm ? juce::String (*track->bpm, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")),
                        tempo, juce::Justification::centredRight, true);
        }
        g.setColour (Theme::textPrimary);
        g.setFont (Theme::font (13.0f, highlight ? Theme::SemiBold : Theme::Regular));
        g.drawText (track != nullptr ? track->title : juce::String ("Missing"), cells, juce::Justification::centredLeft, true);
    }
    if (proposedOrder.size() > 12)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.0f));
        g.drawText ("and " + juce::String ((int) proposedOrder.size() - 12) + " more",
                    area.removeFromTop (juce::jmin (18, area.getHeight())).withWidth (W), juce::Justification::centredLeft, true);
    }
}

// Buttons fill from the bottom right: Cancel takes its width first and Apply gets what remains, so
// Apply shrinks first in a narrow box. At height 242, H is 218 and y is 12 + 218 - 32 = 198, which
// ends 12 px above the edge.
void AutoOrderPreview::resized()
{
    const auto W = juce::jmax (0, getWidth() - 28), H = juce::jmax (0, getHeight() - 24);
    const auto h = juce::jmin (32, H);
    const auto y = 12 + H - h;
    const auto cancelW = juce::jmin (cancelButton.idealWidth() + 12, W);
    cancelButton.setBounds (14 + W - cancelW, y, cancelW, h);
    const auto left = W - cancelW;
    const auto gap = juce::jmin (8, left);
    const auto applyW = juce::jmin (applyButton.idealWidth() + 12, left - gap);
    applyButton.setBounds (cancelButton.getX() - gap - applyW, y, applyW, h);
}
