/*
 * Lays out the kit's song as a grid of cards and turns clicks on them into edits. The page keeps
 * no copy of the song: paint, summary and mouseDown read it from the kit, and changes go out
 * through the kit edits. cardFor is the one source of card geometry, so drawing and hit testing
 * agree as long as both pass it the page's width. The handlers call refresh after an edit to bring
 * buttons, summary and cards up to date.
 */
#include "sampler_ui/SongPage.h"
#include "sampler_engine/PadEngine.h"
#include "studio/KitEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"

namespace sm = ombrex::sampler;

namespace samplerui
{
SongPage::SongPage (const Parts& s) : studio (s)
{
    playButton.setCaps (false);
    addButton.setCaps (false);
    playButton.setTooltip ("Play the song from its first entry (Space stops it). Record in the Pattern tab records it.");
    addButton.setTooltip ("Add the selected bank at the end of the song");
    loopKey.setTooltip ("Loop the song (off: it stops at the end)");
    summaryLabel.setFont (Theme::font (11.0f, Theme::SemiBold));
    summaryLabel.setColour (juce::Label::textColourId, Theme::textMuted);
    summaryLabel.setJustificationType (juce::Justification::topLeft);

    playButton.onClick = [this] {
        // The engine's state at the click decides, since playback can also change from outside
        // this button. A pattern playing by itself is not the song, so the click then starts the
        // song.
        if (songPlays())
            studio.playing.stopPattern();
        else
            studio.playing.playSong();
        refresh();
    };
    addButton.onClick = [this] {
        const int bank = studio.selection.currentBank();
        // A new entry starts with one repeat. With a full song or a bank index out of range the
        // click leaves the song as it is.
        if (bank >= 0 && bank < (int) studio.kit.banks.size() && studio.kit.song.size() < (size_t) sm::maxSongEntries)
            studio.kitEdits.editSong ([bank] (std::vector<sm::SongEntry>& song, bool&) { song.push_back ({ bank, 1 }); });
        refresh();
    };
    loopKey.onClick = [this] {
        studio.kitEdits.editSong ([] (std::vector<sm::SongEntry>&, bool& loop) { loop = ! loop; });
        refresh();
    };
    for (juce::Component* c : std::initializer_list<juce::Component*> { &playButton, &addButton, &loopKey, &summaryLabel })
        addAndMakeVisible (c);
}

SongPage::~SongPage() = default;

bool SongPage::songPlays() const
{
    const auto& engine = studio.padEngine;
    return engine.isPlaying() && engine.isSongMode();
}

SongPage::Card SongPage::cardFor (int k, int width)
{
    // Cards start at x 186 and repeat every 140 pixels, 132 of card and 8 of gap. The last column
    // needs no gap, hence the + 8: width 900 gives 722 / 140 = 5 columns, the last card ending at
    // 878. At least one column is kept, so the divisions by columns below never divide by zero.
    const int columns = juce::jmax (1, juce::jmax (0, width - 186 + 8) / 140);
    const int x = 186 + (k % columns) * 140, y = (k / columns) * 66;
    return { { x, y, 132, 58 },          { x + 6, y + 6, 30, 24 },  { x + 40, y + 6, 20, 24 },  { x + 60, y + 6, 20, 24 },
             { x + 106, y + 6, 20, 24 }, { x + 6, y + 34, 22, 18 }, { x + 28, y + 34, 76, 18 }, { x + 104, y + 34, 22, 18 } };
}

juce::String SongPage::summary (const sm::Kit& kit)
{
    if (kit.song.empty())
        return "Add banks to play them in order. Each plays its pattern as many times as its repeats.";
    long long steps = 0;
    // The product is taken in 64 bits, and an entry whose bank index is out of range counts as 16
    // steps.
    for (const auto& e : kit.song)
        steps +=
            (long long) e.repeats * (e.bank >= 0 && e.bank < (int) kit.banks.size() ? kit.banks[(size_t) e.bank].length : 16);
    // Sixteen steps make a bar and four a beat; both results drop their fraction. At 120 BPM, 128
    // steps are 8 bars and 128 * 60 / 120 / 4 = 16 seconds, shown as 0:16.
    const long long bars = steps / 16;
    const auto seconds = (long long) (steps * 60.0 / kit.bpm / 4.0);
    const int n = (int) kit.song.size();
    return juce::String (n) + (n == 1 ? " entry, " : " entries, ") + juce::String (bars) + " bars, " + juce::String (seconds / 60)
        + ":" + juce::String (seconds % 60).paddedLeft ('0', 2) + " at " + juce::String ((int) std::nearbyint (kit.bpm)) + " BPM";
}

void SongPage::refresh()
{
    addButton.setTitle ("Add bank " + bankLetter (studio.selection.currentBank()));
    loopKey.setLit (studio.kit.songLoop);
    const bool plays = songPlays();
    const juce::String title = plays ? "Stop" : "Play song";
    if (playButton.getTitleText() != title)
    {
        playButton.setIcon (plays ? Icons::Stop : Icons::Play);
        playButton.setTitle (title);
    }
    summaryLabel.setText (summary (studio.kit), juce::dontSendNotification);
    repaint();
}

void SongPage::showPlayingEntry (int entry)
{
    // shownEntry starts at -2, which is neither an entry nor the -1 for none, so the first call
    // refreshes even when nothing plays.
    if (entry == shownEntry)
        return;
    shownEntry = entry;
    refresh();
}

void SongPage::resized()
{
    // The column ends 16 pixels before the first card of cardFor. The summary takes the height
    // that is left, so it is placed last.
    auto column = getLocalBounds().removeFromLeft (juce::jmin (170, getWidth()));
    playButton.setBounds (column.removeFromTop (36));
    column.removeFromTop (6);
    addButton.setBounds (column.removeFromTop (28));
    column.removeFromTop (6);
    loopKey.setBounds (column.removeFromTop (24));
    column.removeFromTop (6);
    summaryLabel.setBounds (column);
}

void SongPage::paint (juce::Graphics& g)
{
    const auto& song = studio.kit.song;
    const int playing = songPlays() ? studio.padEngine.songIndex() : -1;
    for (int k = 0; k < (int) song.size(); ++k)
    {
        const auto c = cardFor (k, getWidth());
        // Cards run row by row, so after the first that ends too low no later one can fit.
        if (c.card.getBottom() > getHeight() + 1)
            break;
        const bool now = k == playing;
        g.setColour (now ? Theme::raisedHigh : Theme::raised);
        g.fillRoundedRectangle (c.card.toFloat(), 6.0f);
        if (now)
        {
            g.setColour (Theme::actionRed);
            g.drawRoundedRectangle (c.card.toFloat().reduced (0.75f), 6.0f, 1.5f);
        }
        g.setColour (now ? Theme::actionRed : Theme::background);
        g.fillRoundedRectangle (c.badge.toFloat(), 4.0f);
        g.setColour (Theme::textPrimary);
        g.setFont (Theme::font (13.0f, Theme::ExtraBold));
        g.drawText (bankLetter (song[(size_t) k].bank), c.badge, juce::Justification::centred);

        g.setFont (Theme::font (10.0f, Theme::SemiBold));
        const auto dim = Theme::textMuted.withAlpha ((juce::uint8) 0x59);
        g.setColour (k == 0 ? dim : Theme::textSecondary);
        g.drawText ("<", c.earlier, juce::Justification::centred);
        g.setColour (k == (int) song.size() - 1 ? dim : Theme::textSecondary);
        g.drawText (">", c.later, juce::Justification::centred);
        g.setColour (Theme::textSecondary);
        g.drawText ("x", c.remove, juce::Justification::centred);

        g.setFont (Theme::font (11.0f, Theme::ExtraBold));
        for (auto [box, sign] : { std::pair { c.fewer, "-" }, std::pair { c.more, "+" } })
        {
            g.setColour (Theme::background);
            g.fillRoundedRectangle (box.toFloat(), 3.0f);
            g.setColour (Theme::textSecondary);
            g.drawText (sign, box, juce::Justification::centred);
        }
        const int r = song[(size_t) k].repeats;
        g.setColour (Theme::textPrimary);
        g.setFont (Theme::font (11.0f, Theme::SemiBold));
        g.drawText (juce::String (r) + (r == 1 ? " time" : " times"), c.repeats, juce::Justification::centred);
    }
}

juce::PopupMenu SongPage::bankMenu (int k) const
{
    const auto& kit = studio.kit;
    juce::PopupMenu menu;
    const int current = k >= 0 && k < (int) kit.song.size() ? kit.song[(size_t) k].bank : -1;
    // Item ids are the bank index plus one, because a popup menu reports 0 when it is dismissed;
    // bankChosen subtracts the one again.
    for (int b = 0; b < (int) kit.banks.size(); ++b)
        menu.addItem (b + 1, "Bank " + bankLetter (b), true, b == current);
    return menu;
}

void SongPage::bankChosen (int k, int item)
{
    const auto& kit = studio.kit;
    // The menu is asynchronous, so the song may have changed since it opened; the entry and the
    // item are checked again before the edit.
    if (k >= 0 && k < (int) kit.song.size() && item >= 1 && item <= (int) kit.banks.size())
        studio.kitEdits.editSong ([k, item] (std::vector<sm::SongEntry>& song, bool&) { song[(size_t) k].bank = item - 1; });
    refresh();
}

void SongPage::mouseDown (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();
    const auto& song = studio.kit.song;
    // If no card is hit, k ends at the song's size, which also covers an empty song.
    int k = 0;
    while (k < (int) song.size() && ! cardFor (k, getWidth()).card.contains (at))
        ++k;
    if (k == (int) song.size())
        return;
    const auto c = cardFor (k, getWidth());
    auto& edits = studio.kitEdits;
    const auto repeatsBy = [&edits, k] (int delta) {
        edits.editSong ([k, delta] (std::vector<sm::SongEntry>& s, bool&) { s[(size_t) k].repeats += delta; });
    };
    // The top row's boxes all start 6 below the card's top and are 24 high, so this test plus a
    // box's horizontal range equals testing the box itself.
    const bool topRow = at.y >= c.card.getY() + 6 && at.y < c.card.getY() + 30;
    if (c.fewer.contains (at))
        repeatsBy (-1);
    else if (c.more.contains (at))
        repeatsBy (1);
    else if (topRow && c.earlier.getHorizontalRange().contains (at.x))
        edits.moveSongEntry (k, -1);
    else if (topRow && c.later.getHorizontalRange().contains (at.x))
        edits.moveSongEntry (k, 1);
    else if (topRow && c.remove.getHorizontalRange().contains (at.x))
        edits.editSong ([k] (std::vector<sm::SongEntry>& s, bool&) { s.erase (s.begin() + k); });
    else if (topRow && c.badge.getHorizontalRange().contains (at.x))
    {
        // showMenuAsync returns before a bank is picked, and the page may be deleted in the
        // meantime; the SafePointer then reads as null and the choice is dropped.
        juce::Component::SafePointer<SongPage> self (this);
        bankMenu (k).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self, k] (int r) {
            if (self != nullptr && r > 0)
                self->bankChosen (k, r);
        });
    }
    refresh();
}
}
