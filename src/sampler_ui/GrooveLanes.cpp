// The groove lanes' geometry and editing: presses on the header keys and sliders, placing,
// moving and removing clips, the lane and clip menus with their bounces, and drops.
#include "sampler_engine/GrooveEngine.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveBounce.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/GrooveTakes.h"
#include "studio/StudioFiles.h"
#include "studio/StudioMicrophone.h"

namespace sm = ombrex::sampler;

namespace
{
// Turns pointer positions on the groove lanes into edits. laneAt(), barAt() and headerHitAt()
// translate a point into a lane, a bar or a header control, and the mouse, menu and drop handlers
// pass the result to the groove edits, phrases and bounces. A press records in drag what it took
// hold of, and mouseDrag() and mouseUp() go by that until the release clears it. The menus answer
// later through item ids, which their result methods decode.
bool withinBox (float x, float y, float left, float top, float width, float height)
{
    return x >= left && x < left + width && y >= top && y < top + height;
}
}

GrooveScreen::Lanes::Lanes (const Parts& s, GrooveScreen& g) : studio (s), screen (g)
{
    setComponentID ("lanes");
}

// Each track's even share of the height below the ruler. Counting at least one track avoids a
// division by zero in an empty groove.
float GrooveScreen::Lanes::rowHeight() const
{
    return ((float) getHeight() - ruler) / (float) juce::jmax (1, (int) studio.groove.tracks.size());
}

// Caps the share at 86 px, so a few lanes stay compact at the top: two tracks in 400 px have a row
// height of 200 but are 86 apart.
float GrooveScreen::Lanes::lanePitch() const
{
    return juce::jmin (rowHeight(), 86.0f);
}

float GrooveScreen::Lanes::barWidth() const
{
    return ((float) getWidth() - header) / (float) juce::jmax (1, studio.groove.bars);
}

// Returns -1 on the ruler or without tracks. The space below the last lane counts as that lane, so
// a press or drop there still lands.
int GrooveScreen::Lanes::laneAt (float y) const
{
    const int n = (int) studio.groove.tracks.size();
    if (y < ruler || n == 0)
        return -1;
    const float p = lanePitch();
    if (p <= 0)
        return n - 1;
    return juce::jmin (n - 1, (int) ((y - ruler) / p));
}

// Returns -1 over the lane header. Elsewhere the result is held within the groove's bars, so a
// pointer past the right edge means the last bar.
int GrooveScreen::Lanes::barAt (float x) const
{
    if (x < header)
        return -1;
    const float bw = barWidth();
    const int bars = studio.groove.bars;
    if (bw <= 0)
        return bars - 1;
    return juce::jlimit (0, juce::jmax (0, bars - 1), (int) ((x - header) / bw));
}

// The header sits 8 px inside its lane at top and bottom, so a full 86 px lane gives 70 px.
juce::Rectangle<float> GrooveScreen::Lanes::headerIn (int lane) const
{
    const float p = lanePitch();
    const float top = ruler + (float) lane * p;
    const float height = rowHeight() >= 86.0f ? 70.0f : juce::jmax (0.0f, p - 16.0f);
    return { 10.0f, top + 8.0f, 134.0f, height };
}

// The input, stereo and monitor keys exist only on the selected lane or one marked as recording,
// and only where rows are at least 62 px high. Elsewhere headerHitAt() must not find them.
bool GrooveScreen::Lanes::secondRow (int lane) const
{
    const auto& tracks = studio.groove.tracks;
    if (lane < 0 || lane >= (int) tracks.size() || rowHeight() < 62.0f)
        return false;
    return tracks[(size_t) lane].recording || lane == studio.grooveEdits.selectedTrack();
}

// The order settles overlaps: at 62 px the header is 46 high, the second row of keys ends at 35
// and the sliders' strip begins at 34, so the shared pixel goes to the key.
GrooveScreen::Lanes::HeaderHit GrooveScreen::Lanes::headerHitAt (int lane, juce::Point<float> p) const
{
    const auto h = headerIn (lane);
    const float hx = h.getX(), hy = h.getY(), hh = h.getHeight();
    if (withinBox (p.x, p.y, hx + 66, hy, 20, 17))
        return HeaderHit::arm;
    if (withinBox (p.x, p.y, hx + 90, hy, 20, 17))
        return HeaderHit::mute;
    if (withinBox (p.x, p.y, hx + 114, hy, 20, 17))
        return HeaderHit::solo;
    if (secondRow (lane))
    {
        if (withinBox (p.x, p.y, hx, hy + 21, 40, 14))
            return HeaderHit::input;
        if (withinBox (p.x, p.y, hx + 44, hy + 21, 46, 14))
            return HeaderHit::stereo;
        if (withinBox (p.x, p.y, hx + 94, hy + 21, 30, 14))
            return HeaderHit::monitor;
    }
    if (withinBox (p.x, p.y, hx, hy + hh - 12, volumeWidth, 14))
        return HeaderHit::volume;
    if (withinBox (p.x, p.y, panLeft, hy + hh - 12, panWidth, 14))
        return HeaderHit::pan;
    return HeaderHit::none;
}

//==============================================================================
// Pointer

void GrooveScreen::Lanes::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    pressAt = p;
    const int lane = laneAt (p.y);
    if (lane < 0)
        return;
    auto& edits = studio.grooveEdits;
    auto& groove = studio.groove;
    if (p.x < header)
    {
        // The values of drag are 0 for nothing, 1 for volume, 2 for pan and 3 for a clip. Clearing
        // it here keeps a press on a key from moving a slider.
        drag = 0;
        switch (headerHitAt (lane, p))
        {
            case HeaderHit::arm:
                // The armed lane stays while a take is armed or recording.
                if (! studio.takes.takeActive())
                    edits.armTrack (lane);
                return;
            case HeaderHit::input:
                edits.editTrack (lane, [] (sm::GrooveTrack& t) { t.input = t.input == 1 ? 0 : 1; });
                return;
            case HeaderHit::stereo:
                edits.editTrack (lane, [] (sm::GrooveTrack& t) { t.stereo = ! t.stereo; });
                return;
            case HeaderHit::monitor:
                edits.editTrack (lane, [] (sm::GrooveTrack& t) { t.monitor = ! t.monitor; });
                return;
            case HeaderHit::mute:
                edits.editTrack (lane, [] (sm::GrooveTrack& t) { t.mute = ! t.mute; });
                return;
            case HeaderHit::solo:
                edits.editTrack (lane, [] (sm::GrooveTrack& t) { t.solo = ! t.solo; });
                return;
            case HeaderHit::volume:
            case HeaderHit::pan:
                drag = headerHitAt (lane, p) == HeaderHit::volume ? 1 : 2;
                dragLane = lane;
                // The slider jumps to the pressed point at once, so a plain click sets a value
                // too.
                sliderStep (p.x);
                return;
            case HeaderHit::none:
                // The lane menu opens only from the free part of the header; a right click on a
                // key or slider acts like a left one.
                if (e.mods.isPopupMenu())
                    trackMenu (lane);
                return;
        }
        return;
    }

    const int bar = barAt (p.x);
    const auto* clip = groove.clipAt (lane, bar);
    if (e.mods.isPopupMenu())
    {
        // The menu answers after this method has returned, when the clip pointer may no longer
        // hold, so the phrase id is copied now. The safe pointer covers lanes deleted while the
        // menu is open.
        const auto phrase = clip != nullptr ? clip->phrase : juce::String();
        juce::Component::SafePointer<Lanes> safe (this);
        clipMenu (lane, bar).showMenuAsync (juce::PopupMenu::Options(), [safe, lane, bar, phrase] (int result) {
            if (safe != nullptr)
                safe->clipMenuResult (lane, bar, phrase, result);
        });
        return;
    }
    if (clip != nullptr)
    {
        edits.selectPhrase (clip->phrase);
        edits.selectClip (lane, clip->bar);
        // A copy, because the drag outlasts this call: mouseUp() needs the bar where the clip
        // began and mouseDrag() its phrase.
        pressedClip = *clip;
        clipLane = lane;
        drag = 3;
        screen.refresh();
        return;
    }
    // On a free bar the selected phrase is placed on the press itself, without waiting for the
    // release.
    if (edits.selectedPhrase().isNotEmpty())
        edits.place (lane, edits.selectedPhrase(), bar);
}

void GrooveScreen::Lanes::sliderStep (float x)
{
    if (dragLane < 0)
        return;
    const auto h = headerIn (dragLane);
    if (drag == 1)
    {
        const double v = juce::jlimit (0.0, 1.0, (double) ((x - h.getX()) / volumeWidth));
        studio.grooveEdits.editTrack (dragLane, [v] (sm::GrooveTrack& t) { t.volume = v; });
    }
    else if (drag == 2)
    {
        // The slider's 0..1 is spread over -1..1: a point three quarters along gives a pan of 0.5,
        // and the middle gives 0.
        const double v = juce::jlimit (0.0, 1.0, (double) ((x - panLeft) / panWidth));
        studio.grooveEdits.editTrack (dragLane, [v] (sm::GrooveTrack& t) { t.pan = 2 * v - 1; });
    }
}

void GrooveScreen::Lanes::mouseDrag (const juce::MouseEvent& e)
{
    if ((drag == 1 || drag == 2) && dragLane >= 0)
    {
        sliderStep (e.position.x);
    }
    else if (drag == 3)
    {
        // A dragged clip only updates the hover position here; the groove itself changes once, in
        // mouseUp().
        hoverLane = laneAt (e.position.y);
        hoverBar = barAt (e.position.x);
        hoverPhrase = pressedClip.phrase;
        repaint();
    }
}

void GrooveScreen::Lanes::mouseUp (const juce::MouseEvent& e)
{
    // The pointer has to end more than 4 px from the press, so a shaky click only selects the
    // clip. Letting go over the header cancels the move.
    if (drag == 3 && juce::roundToInt (e.position.getDistanceFrom (pressAt)) > 4 && e.position.x >= header)
        studio.grooveEdits.moveClip (clipLane, pressedClip.bar, laneAt (e.position.y), barAt (e.position.x));
    hoverLane = hoverBar = -1;
    drag = 0;
    dragLane = -1;
    repaint();
}

void GrooveScreen::Lanes::removeClip (int lane, int bar)
{
    studio.grooveEdits.removeClip (lane, bar);
}

void GrooveScreen::Lanes::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int lane = laneAt (e.position.y);
    if (lane < 0 || e.position.x < header)
        return;
    // With drag at 0, a later mouseDrag() or mouseUp() leaves the removed clip alone.
    drag = 0;
    removeClip (lane, barAt (e.position.x));
}

//==============================================================================
// Menus

bool GrooveScreen::Lanes::bounceFor (int lane, int result, int& source, int& target)
{
    // Decodes the ids made by addBounceItems(). The hundreds give the source, this lane or -1 for
    // the mix; the rest gives the target, -2 for a phrase, -1 for a new lane, or the lane number
    // plus 10. So 213 bounces the mix onto lane 3, while 102 is refused. Lane numbers must stay
    // below 90, or a lane's id would run into the next hundred. Source and target count only when
    // the result is true.
    if (result < 100 || result > 299)
        return false;
    source = result < 200 ? lane : -1;
    const int k = result % 100;
    if (k == 0)
        target = -2;
    else if (k == 1)
        target = -1;
    else if (k >= 10)
        target = k - 10;
    else
        return false;
    return true;
}

void GrooveScreen::Lanes::addBounceItems (juce::PopupMenu& menu, int lane)
{
    const auto& tracks = studio.groove.tracks;
    int plain = 0;
    // Recording lanes don't count towards the limit of plain tracks. Once it is reached, the new
    // lane items stay visible but disabled.
    for (const auto& t : tracks)
        plain += t.recording ? 0 : 1;
    const bool newLane = plain < sm::maxPlainTracks;
    menu.addItem (100, "Bounce this track to a phrase");
    juce::PopupMenu onto;
    onto.addItem (101, "A new lane", newLane);
    for (int j = 0; j < (int) tracks.size(); ++j)
        if (j != lane)
            onto.addItem (110 + j, tracks[(size_t) j].name);
    menu.addSubMenu ("Bounce this track onto", onto);
    menu.addItem (200, "Bounce the mix to a phrase");
    juce::PopupMenu mixOnto;
    mixOnto.addItem (201, "A new lane", newLane);
    for (int j = 0; j < (int) tracks.size(); ++j)
        mixOnto.addItem (210 + j, tracks[(size_t) j].name);
    menu.addSubMenu ("Bounce the mix onto", mixOnto);
}

void GrooveScreen::Lanes::trackMenu (int lane)
{
    juce::PopupMenu menu;
    menu.addItem (2, "Clear this track");
    menu.addSeparator();
    addBounceItems (menu, lane);
    juce::Component::SafePointer<Lanes> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe, lane] (int result) {
        if (safe != nullptr)
            safe->trackMenuResult (lane, result);
    });
}

void GrooveScreen::Lanes::trackMenuResult (int lane, int result)
{
    // A dismissed menu gives 0, which bounceFor() refuses, so nothing happens.
    int source = 0, target = 0;
    if (result == 2)
        studio.grooveEdits.editTrack (lane, [] (sm::GrooveTrack& t) { t.clips.clear(); });
    else if (bounceFor (lane, result, source, target))
        studio.bounces.bounce (source, target);
}

juce::PopupMenu GrooveScreen::Lanes::clipMenu (int lane, int bar)
{
    const auto& groove = studio.groove;
    const auto* clip = groove.clipAt (lane, bar);
    juce::PopupMenu menu;
    // On an empty bar, editing and removing are shown disabled, while the bounces remain
    // available.
    menu.addItem (5, "Edit clip", clip != nullptr);
    menu.addItem (1, "Remove", clip != nullptr);
    if (clip != nullptr)
    {
        if (studio.groovePlayer.missingPhrases().count (clip->phrase) > 0)
            menu.addItem (3, juce::String (juce::CharPointer_UTF8 ("Relink the missing file\xe2\x80\xa6")));
        const auto* phrase = groove.phrase (clip->phrase);
        // Undoing needs at least two layers, so the phrase's first one is never offered for
        // removal.
        if (phrase != nullptr && phrase->layers.size() >= 2)
            menu.addItem (4, "Undo the last layer");
    }
    menu.addSeparator();
    addBounceItems (menu, lane);
    return menu;
}

void GrooveScreen::Lanes::clipMenuResult (int lane, int bar, const juce::String& phrase, int result)
{
    int source = 0, target = 0;
    if (result == 1)
    {
        removeClip (lane, bar);
    }
    else if (result == 5)
    {
        // The clip is looked up again because the groove may have changed while the menu was open.
        // The selection takes the clip's own first bar, not the bar that was clicked.
        if (const auto* clip = studio.groove.clipAt (lane, bar))
        {
            studio.grooveEdits.selectClip (lane, clip->bar);
            screen.refresh();
        }
    }
    else if (result == 3)
    {
        screen.relink (phrase);
    }
    else if (result == 4)
    {
        studio.phrases.undoLayer (lane, bar);
    }
    else if (bounceFor (lane, result, source, target))
    {
        studio.bounces.bounce (source, target);
    }
}

//==============================================================================
// Drops

bool GrooveScreen::Lanes::isInterestedInDragSource (const SourceDetails& details)
{
    juce::String id;
    std::optional<ombrex::StemKind> stem;
    return details.description.toString().startsWith ("phrase:") || samplerui::parseDrag (details.description, id, stem);
}

void GrooveScreen::Lanes::itemDragMove (const SourceDetails& details)
{
    hoverLane = laneAt ((float) details.localPosition.y);
    hoverBar = barAt ((float) details.localPosition.x);
    const auto text = details.description.toString();
    // The id is what follows the prefix: "phrase:abc" gives "abc". For any other drag it is empty,
    // which also clears an id left from an earlier one.
    hoverPhrase = text.startsWith ("phrase:") ? text.fromFirstOccurrenceOf ("phrase:", false, false) : juce::String();
    repaint();
}

void GrooveScreen::Lanes::itemDragExit (const SourceDetails&)
{
    hoverLane = -1;
    repaint();
}

void GrooveScreen::Lanes::itemDropped (const SourceDetails& details)
{
    // Cleared before the checks below, so the hover mark also goes when the drop lands on the
    // header or ruler and is ignored.
    hoverLane = hoverBar = -1;
    repaint();
    const float x = (float) details.localPosition.x, y = (float) details.localPosition.y;
    const int lane = laneAt (y);
    if (x < header || lane < 0)
        return;
    const int bar = barAt (x);
    const auto text = details.description.toString();
    auto& edits = studio.grooveEdits;
    if (text.startsWith ("phrase:"))
    {
        edits.place (lane, text.fromFirstOccurrenceOf ("phrase:", false, false), bar);
        return;
    }
    juce::String id;
    std::optional<ombrex::StemKind> stem;
    if (! samplerui::parseDrag (details.description, id, stem))
        return;
    // Only a phrase the drop itself made is placed: when the track cannot be cut, the
    // error shows and the lane stays as it was.
    const auto before = studio.groove.phrases.size();
    screen.addPhraseFrom (id, stem);
    const auto& phrases = studio.groove.phrases;
    // Relies on addPhraseFrom() adding its phrase at the end of the list and selecting it. Without
    // the size check, a failed cut could place the phrase that was already selected.
    if (phrases.size() > before && phrases.back().id == edits.selectedPhrase())
        edits.place (lane, edits.selectedPhrase(), bar);
}
