// The pads screen's panels, bank keys and the 4 x 4 pad grid with its drops.
#include "sampler_ui/PadsScreen.h"
#include "sampler/Instruments.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioSampling.h"

namespace sm = ombrex::sampler;

namespace
{
// One key per pad in pad order, so the string must have a character for each of the sixteen: pad
// 5, index 4, shows Q.
const juce::String gridKeyChars ("1234qwerasdfzxcv");

bool padHasSound (const sm::Pad& p)
{
    // An instrument pad counts as having a sound even when it has no sample.
    return p.sample.isNotEmpty() || p.instrument;
}
}

//==============================================================================
// Panel

PadsScreen::Panel::Panel()
{
    // Added hidden: the help key appears once setHelpTopic() has given it a topic.
    addChildComponent (help);
}

void PadsScreen::Panel::setHeading (const juce::String& text)
{
    if (text == title)
        return;
    title = text;
    repaint();
}

void PadsScreen::Panel::setHelpTopic (const juce::String& topic)
{
    help.setTopic (topic);
    help.setVisible (true);
}

void PadsScreen::Panel::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16);
    if (title.isEmpty())
        return;
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (10.0f, Theme::ExtraBold));
    Theme::tracked (g, title.toUpperCase(), { 16, 10, (float) getWidth() - 32, (float) juce::jmin (getHeight() - 20, 14) },
                    juce::Justification::centredLeft, 1.2f);
}

void PadsScreen::Panel::resized()
{
    help.setBounds (getWidth() - 40, 4, 28, 26);
}

//==============================================================================
// BankKey

PadsScreen::BankKey::BankKey (int b)
    : samplerui::Toggle (juce::String::charToString ((juce::juce_wchar) ('A' + juce::jmin (b, 25))), Theme::actionRed), bank (b)
{
    setTooltip ("Bank " + getTitleText()
                + " (while the pattern plays it switches at the end of the pattern; Cmd-click: at once. Shift-click: layer "
                  "its pattern with the others)");
}

void PadsScreen::BankKey::setMarks (bool layered, bool soundsNow, bool queuedNow)
{
    // Unchanged marks cost no repaint, so this can be called on each refresh.
    if (layered == layer && soundsNow == sounding && queuedNow == queued)
        return;
    layer = layered;
    sounding = soundsNow;
    queued = queuedNow;
    repaint();
}

void PadsScreen::BankKey::paintOverChildren (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The frame is on for 250 ms and off for 250 ms. The phase comes from the clock and not from a
    // counter in the key, so queued keys blink together. Nothing here asks for the next repaint,
    // so the blink advances just as often as the key is repainted.
    if (queued && (juce::Time::getMillisecondCounter() / 250) % 2 == 0)
    {
        g.setColour (Theme::actionRed);
        g.drawRoundedRectangle (1.5f, 1.5f, w - 3, h - 3, 5, 2);
    }
    // A filled dot means the bank sounds now, an outlined one that it is layered but silent;
    // sounding wins when both hold. On a key 40 wide the dot spans x 29.5 to 35.5, in the top
    // right corner.
    if (layer || sounding)
    {
        const float x = w < 9 ? -1.5f : w - 10.5f, y = h < 9 ? -1.5f : 4.5f;
        const juce::Rectangle<float> dot (x, y, juce::jmax (0.0f, w < 9 ? w - 3 : 6.0f), juce::jmax (0.0f, h < 9 ? h - 3 : 6.0f));
        g.setColour (Theme::deckB);
        if (sounding)
            g.fillEllipse (dot);
        else
            g.drawEllipse (dot, 1.2f);
    }
}

//==============================================================================
// PadGrid

PadsScreen::PadGrid::PadGrid (const Parts& s, PadsScreen& owner) : studio (s), screen (owner)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Rectangle<float> PadsScreen::PadGrid::padBounds (int pad) const
{
    // The 30 is three gaps of 10 between four pads. A grid 430 wide gives pads of 100, so index 5
    // (column 1, row 1) starts at x = 110. Index 0 is at the top left.
    const float w = ((float) getWidth() - 30) / 4, h = ((float) getHeight() - 30) / 4;
    return { (w + 10) * (float) (pad % 4), (h + 10) * (float) (pad / 4), w, h };
}

int PadsScreen::PadGrid::padAt (juce::Point<float> p) const
{
    // The gaps between pads belong to no pad and give -1, which the mouse and drop handlers take
    // as a miss. The left and top edges count as inside and the right and bottom ones do not.
    for (int i = 0; i < sm::padsPerBank; ++i)
    {
        const auto r = padBounds (i);
        if (p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom())
            return i;
    }
    return -1;
}

bool PadsScreen::PadGrid::lit (int pad) const
{
    const auto& engine = studio.padEngine;
    const int bank = studio.selection.currentBank();
    auto sounds = [&engine] (int key) {
        // Searches the engine's voices for one playing this key, a pad number counted through all
        // banks: with sixteen pads a bank, bank 2 and pad 3 make 35. Relaxed order is enough
        // because the answer just lights a pad and no other data is read on the strength of it.
        for (int v = 0; v < sm::PadEngine::voiceCount; ++v)
            if (engine.voicePad (v, std::memory_order_relaxed) == key)
                return true;
        return false;
    };
    if (sounds (bank * sm::padsPerBank + pad))
        return true;
    // In the 16-levels and 16-velocities modes every pad plays the selected pad's sound.
    const auto& playing = studio.playing;
    return (playing.chromatic() || playing.velocities()) && sounds (bank * sm::padsPerBank + studio.selection.selectedPad());
}

// Builds the small line at a pad's foot from short words in a fixed order, for example "GATE REV
// C2 SEQ". paint() draws it and look() compares it, so a setting that changes this text also gets
// the pad repainted.
juce::String PadsScreen::PadGrid::tagLine (int i) const
{
    const auto& bank = studio.selection.bank();
    const auto& p = bank.pads[(size_t) i];
    juce::String tag;
    if (p.instrument)
        tag << ombrex::inst::engineName (p.engine).toUpperCase() << " ";
    // Playing options are listed just for pads with a sound. The pattern word below is not bound
    // to this, so an empty pad with steps still reads SEQ.
    if (padHasSound (p))
    {
        if (p.arp.on)
            tag << "ARP ";
        if (p.mode == 1)
            tag << "GATE ";
        if (p.mode == 2)
            tag << "LOOP ";
        if (p.reverse)
            tag << "REV ";
        if (p.sync)
            tag << "SYNC ";
        if (p.choke > 0)
            tag << "C" << p.choke << " ";
        if (std::any_of (p.fxRack.slots.begin(), p.fxRack.slots.end(), [] (const auto& s) { return s.on; }))
            tag << "FX+ ";
    }
    const auto& row = bank.steps[(size_t) i];
    // Steps past the bank's length do not count towards SEQ. The clamp also keeps row.begin() +
    // length inside the row.
    const int length = juce::jlimit (0, sm::maxSteps, bank.length);
    if (std::any_of (row.begin(), row.begin() + length, [] (uint8_t v) { return v != 0; }))
        tag << (((bank.muted >> i) & 1) != 0 ? "MUTED" : "SEQ");
    // The words before the last bring their own trailing space, which is cut here.
    return tag.trim();
}

// A snapshot of the studio state that paint() depends on, for refresh() to compare with the last
// one. Anything new that paint() reads has to be added here as well, or a change to it will not
// trigger a repaint. The drop target is left out because setDropTarget() repaints for itself.
PadsScreen::PadGrid::Look PadsScreen::PadGrid::look() const
{
    const auto& sel = studio.selection;
    const auto& bank = sel.bank();
    const auto& playing = studio.playing;
    Look l;
    l.levels = playing.chromatic();
    l.velocities = playing.velocities();
    l.solo = sel.soloHold();
    l.muting = playing.muteMode();
    for (int i = 0; i < sm::padsPerBank; ++i)
    {
        const auto& p = bank.pads[(size_t) i];
        auto& pad = l.pads[(size_t) i];
        pad.sound = padHasSound (p);
        pad.name = p.name;
        pad.tags = tagLine (i);
        pad.lit = lit (i);
        pad.muted = ((bank.muted >> i) & 1) != 0;
        pad.selected = i == sel.selectedPad();
    }
    return l;
}

// Compares the present look with the one last recorded and repaints the difference. A change of
// mode alters the whole grid, so it takes the full bounds; otherwise the changed pads alone are
// redrawn. The areas are returned as well, and are empty when nothing changed.
juce::RectangleList<int> PadsScreen::PadGrid::refresh()
{
    auto now = look();
    juce::RectangleList<int> areas;
    if (now.levels != shown.levels || now.velocities != shown.velocities || now.solo != shown.solo || now.muting != shown.muting)
        areas.add (getLocalBounds());
    else
        for (int i = 0; i < sm::padsPerBank; ++i)
            if (! (now.pads[(size_t) i] == shown.pads[(size_t) i]))
                // The selection's outline reaches half a pixel past the pad.
                areas.add (padBounds (i).expanded (1.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds()));
    // Recorded before the repaints are asked for, so the next call compares with this state and
    // does not report the same change twice.
    shown = std::move (now);
    for (const auto& r : areas)
        repaint (r);
    return areas;
}

// Reads the studio afresh instead of using the snapshot from refresh(). The layers go from back to
// front: fill, outline, solo and mute marks, drop frame, then text.
void PadsScreen::PadGrid::paint (juce::Graphics& g)
{
    const auto& sel = studio.selection;
    const auto& bank = sel.bank();
    const auto& playing = studio.playing;
    const bool levels = playing.chromatic(), velocities = playing.velocities();
    const bool solo = sel.soloHold(), muting = playing.muteMode();
    for (int i = 0; i < sm::padsPerBank; ++i)
    {
        const auto R = padBounds (i);
        const auto& p = bank.pads[(size_t) i];
        const bool sound = padHasSound (p), on = lit (i);
        const bool muted = ((bank.muted >> i) & 1) != 0;
        // The tint moves from deckA towards deckB by column: a blend of 0 in the first and 3 / 6 =
        // 0.5 in the last. A sounding pad is nearly opaque even when muted; at rest, muting fades
        // it from 0.22 to 0.08.
        if (sound)
            g.setColour (Theme::deckA.interpolatedWith (Theme::deckB, (float) (i % 4) / 6.0f)
                             .withAlpha (on ? 0.95f : (muted ? 0.08f : 0.22f)));
        else
            g.setColour (Theme::raised);
        g.fillRoundedRectangle (R, 10);
        if (on && sound)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
            g.fillRoundedRectangle (R.reduced (3), 8);
        }
        const bool selected = i == sel.selectedPad();
        g.setColour (selected ? Theme::textPrimary : juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.drawRoundedRectangle (R.reduced (0.5f), 10, selected ? 2.0f : 1.0f);
        // While solo is held, the selected pad gets a bright frame and the other pads with sound
        // are darkened. Empty pads are left as they are.
        if (solo && sound)
        {
            if (selected)
            {
                g.setColour (Theme::fx);
                g.drawRoundedRectangle (R.reduced (3), 8, 2.5f);
            }
            else
            {
                g.setColour (Theme::background.withAlpha ((juce::uint8) 0x8c));
                g.fillRoundedRectangle (R, 10);
                g.setColour (Theme::textMuted);
                g.drawRoundedRectangle (R.reduced (3), 8, 1.2f);
            }
        }
        if (muting)
        {
            g.setColour (muted ? Theme::actionRed : Theme::textMuted);
            g.drawRoundedRectangle (R.reduced (3), 8, 1.2f);
        }
        if (i == dropTarget)
        {
            g.setColour (Theme::actionRed);
            g.drawRoundedRectangle (R.reduced (2), 9, 2.5f);
        }
        // A sounding pad has a bright fill, so its text switches to the dark background colour to
        // stay readable.
        const auto ink = on && sound ? Theme::background : Theme::textMuted;
        // The header is at most 14 high and shrinks on low pads. It leaves 8 pixels above and
        // below, and the body gets the rest of the height.
        const float headerHeight = juce::jmin (R.getHeight() - 16, 14.0f);
        const juce::Rectangle<float> header (R.getX() + 10, R.getY() + 8, R.getWidth() - 20, headerHeight);
        g.setColour (ink);
        g.setFont (Theme::mono (11.0f, Theme::Bold));
        g.drawText (juce::String (i + 1), header, juce::Justification::topLeft, false);
        g.setFont (Theme::mono (9.5f, Theme::Bold));
        g.drawText (gridKeyChars.substring (i, i + 1).toUpperCase(), header, juce::Justification::topRight, false);
        const juce::Rectangle<float> body (R.getX() + 10, R.getY() + 8 + headerHeight, R.getWidth() - 20,
                                           R.getHeight() - 16 - headerHeight);
        if (levels || velocities)
        {
            g.setColour (Theme::fx);
            g.setFont (Theme::font (16.0f, Theme::ExtraBold));
            // The sixteen levels read +0 to +15. Velocities are spread evenly and rounded: the
            // first pad shows 127 / 16 = 7.9 as 8, the last shows 127. If both modes were on, the
            // levels would show.
            g.drawText (levels ? "+" + juce::String (i) : juce::String ((int) std::nearbyint ((i + 1) * 127.0 / 16)), body,
                        juce::Justification::centred, false);
            // In these modes the number stands in for the pad's own name and tags, so neither is
            // drawn.
            continue;
        }
        g.setColour (! sound ? Theme::textMuted.withAlpha ((juce::uint8) 0x99) : (on ? Theme::background : Theme::textPrimary));
        g.setFont (Theme::font (12.5f, Theme::SemiBold));
        g.drawFittedText (sound ? p.name : juce::String ("Empty"), body.toNearestInt(), juce::Justification::centredLeft, 2);
        g.setColour (on && sound ? Theme::background : Theme::textSecondary);
        g.setFont (Theme::font (8.0f, Theme::ExtraBold));
        g.drawText (tagLine (i), juce::Rectangle<float> (R.getX() + 10, R.getY() + 7, R.getWidth() - 20, R.getHeight() - 14),
                    juce::Justification::bottomLeft, true);
    }
}

void PadsScreen::PadGrid::mouseDown (const juce::MouseEvent& e)
{
    const int i = padAt (e.position);
    if (i < 0)
        return;
    // Tested before Alt and before playing, so opening the menu makes no sound and leaves pressed
    // untouched.
    if (e.mods.isPopupMenu())
    {
        studio.selection.select (i);
        screen.showPadMenu (i);
        return;
    }
    // Alt-click selects a pad without playing it, and pressed stays unset so that mouseUp() has
    // nothing to release.
    if (e.mods.isAltDown())
    {
        studio.selection.select (i);
        return;
    }
    // Remembers which pad went down, because the pointer may be elsewhere when the button comes
    // up.
    pressed = i;
    if (studio.playing.muteMode())
        studio.edits.toggleMute (i);
    else
        studio.playing.padDown (i, 1.0f);
}

void PadsScreen::PadGrid::mouseUp (const juce::MouseEvent&)
{
    // Releases the pad that was pressed, not the one under the pointer, so a note does not hang
    // when the mouse is dragged off its pad.
    if (pressed >= 0 && pressed < sm::padsPerBank)
        studio.playing.padUp (pressed);
    pressed = -1;
}

void PadsScreen::PadGrid::setDropTarget (int pad)
{
    // Drag moves arrive in a stream, so the grid is repainted just when the target changes. A pad
    // of -1 removes the frame.
    if (dropTarget == pad)
        return;
    dropTarget = pad;
    repaint();
}

bool PadsScreen::PadGrid::isInterestedInDragSource (const SourceDetails& details)
{
    juce::String id;
    std::optional<ombrex::StemKind> stem;
    // Here the parse serves as a yes or no test; itemDropped() parses the description again for
    // the track id and stem.
    return samplerui::parseDrag (details.description, id, stem);
}

void PadsScreen::PadGrid::itemDragMove (const SourceDetails& details)
{
    setDropTarget (padAt (details.localPosition.toFloat()));
}

void PadsScreen::PadGrid::itemDragExit (const SourceDetails&)
{
    setDropTarget (-1);
}

void PadsScreen::PadGrid::itemDropped (const SourceDetails& details)
{
    // Cleared first, so the frame goes even if the drop lands in a gap. JUCE may not call
    // itemDragExit() after a drop, so it cannot be left to that.
    setDropTarget (-1);
    const int pad = padAt (details.localPosition.toFloat());
    juce::String id;
    std::optional<ombrex::StemKind> stem;
    if (pad >= 0 && samplerui::parseDrag (details.description, id, stem))
        screen.loadDropped (pad, id, stem);
}

bool PadsScreen::PadGrid::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Judged by extension alone, and one match is enough to accept the whole group of files.
    for (auto& f : files)
        if (juce::File (f).hasFileExtension ("wav;aif;aiff;flac;mp3;ogg;m4a;caf"))
            return true;
    return false;
}

void PadsScreen::PadGrid::fileDragMove (const juce::StringArray&, int x, int y)
{
    setDropTarget (padAt ({ (float) x, (float) y }));
}

void PadsScreen::PadGrid::fileDragExit (const juce::StringArray&)
{
    setDropTarget (-1);
}

void PadsScreen::PadGrid::filesDropped (const juce::StringArray& files, int x, int y)
{
    setDropTarget (-1);
    const int first = padAt ({ (float) x, (float) y });
    if (first < 0)
        return;
    // One file a pad from the pad dropped on; files past pad 16 are left out.
    for (int k = 0; k < files.size() && first + k < sm::padsPerBank; ++k)
        studio.sampling.loadFile (first + k, juce::File (files[k]));
}

// Loads a stretch of a library track onto a pad, beginning at the bar set in fromBar. An id the
// library does not know leaves the pad as it was.
void PadsScreen::loadDropped (int pad, const juce::String& trackId, std::optional<ombrex::StemKind> stem)
{
    const auto* track = app.library().track (trackId);
    if (track == nullptr)
        return;
    // The range used for a track without a beat grid: its start up to 2, in the same unit as
    // beatTime().
    double start = 0, end = 2;
    if (const auto grid = track->grid())
    {
        // Bars are counted from 1 and taken as four beats long, so bar 3 starts at beat 8. With a
        // chop of 4 beats the range ends at beat 12. Both ends go through the grid, which turns
        // beats into times in this track.
        const double startBeat = (fromBar.value() - 1) * 4;
        start = grid->beatTime (startBeat);
        end = grid->beatTime (startBeat + chopBeats());
    }
    studio.sampling().loadTrack (pad, trackId, stem, start, end);
}
