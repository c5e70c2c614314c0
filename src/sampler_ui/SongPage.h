#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"
#include "ui/Buttons.h"

namespace ombrex::sampler
{
struct Kit;
class PadEngine;
}
class KitEdits;
class PadPlaying;
class PadSelection;

namespace samplerui
{
/** The "Song" page: the kit's banks chained into a song, each entry a card with its
    bank and repeats that can be moved and removed; play or stop the song, add the
    current bank, loop, and a summary of its length. Message thread. */
class SongPage : public juce::Component
{
public:
    /// What the page reads and edits of the studio.
    struct Parts
    {
        const ombrex::sampler::Kit& kit;
        const PadSelection& selection;
        KitEdits& kitEdits;
        PadPlaying& playing;
        const ombrex::sampler::PadEngine& padEngine;
    };
    explicit SongPage (const Parts& studio);
    ~SongPage() override;

    /// The rectangles of entry k's card.
    struct Card
    {
        juce::Rectangle<int> card, badge, earlier, later, remove, fewer, repeats, more;
    };
    static Card cardFor (int entry, int pageWidth);
    /// "3 entries, 8 bars, 0:16 at 120 BPM", or the hint for an empty song.
    static juce::String summary (const ombrex::sampler::Kit& kit);
    /// Whether the song plays now.
    bool songPlays() const;
    /// The bank badge's menu, and what choosing bank item `item` does to entry k.
    juce::PopupMenu bankMenu (int entry) const;
    void bankChosen (int entry, int item);

    void refresh();
    /// Refreshes when the playing entry (-1: none) is another than the page last showed
    /// (the screen's timer).
    void showPlayingEntry (int entry);
    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    const Parts studio;
    ChromeButton playButton { "Play song", Icons::Play, Theme::actionRed };
    ChromeButton addButton { "Add bank A", Icons::Plus, juce::Colour (0xffebebeb) };
    Toggle loopKey { "Loop", Theme::deckB };
    juce::Label summaryLabel;
    int shownEntry = -2; ///< the playing entry the page last refreshed for
};
}
