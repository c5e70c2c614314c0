/*
 * Paints a track's row of hot cue pads and turns clicks on them into cue edits and previews. Each
 * operation looks the track up in the library by its id again, so no track pointer outlives an
 * event, and with an unknown id the pads stay blank and ignore clicks. A left click goes through
 * padAt to jump or set; a right click opens a menu whose items call the same operations. Edits
 * pass through the library, and showChange repaints when it reports a change. Naming runs in a
 * modal window whose callback ends in finishRename.
 */
#include "library_ui/HotCuePads.h"
#include "library_ui/BeatGridEditor.h"
#include "audio/PreviewPlayer.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/FieldDialog.h"
#include <cmath>

HotCuePads::HotCuePads (ombrex::Library& l, PreviewPlayer& p, const juce::String& id, BeatGridEditor* e)
    : library (l), preview (p), trackId (id), editor (e)
{
}

HotCuePads::~HotCuePads() = default;

juce::String HotCuePads::cueClock (double t)
{
    // Rounding to whole tenths comes before the split into minutes and seconds, so a carry reaches
    // them: 59.96 becomes 600 tenths and reads "1:00.0", not "0:60.0". NaN, infinite and negative
    // times count as 0, and the cap keeps llround within range.
    const long long k = t > 0 && std::isfinite (t) ? std::llround (std::min (t, 1.0e12) * 10.0) : 0;
    return juce::String (k / 600) + ":" + juce::String ((k / 10) % 60).paddedLeft ('0', 2) + "." + juce::String (k % 10);
}

float HotCuePads::padWidth() const
{
    // Eight equal pads with seven gaps of 8 pixels (56) between them: a width of 856 gives pads of
    // 100. Below 56 the result is negative, which padAt rejects.
    return ((float) getWidth() - 56.0f) * 0.125f;
}

juce::Rectangle<float> HotCuePads::padBounds (int slot) const
{
    const float u = padWidth();
    return { (float) slot * (u + 8.0f), 0.0f, u, (float) getHeight() };
}

std::vector<NamedPart> HotCuePads::namedParts() const
{
    std::vector<NamedPart> parts;
    for (int slot = 0; slot < ombrex::Track::numHotCues; ++slot)
        parts.push_back ({ "Hot cue " + juce::String (slot + 1), padBounds (slot).toNearestInt() });
    return parts;
}

int HotCuePads::padAt (juce::Point<int> p) const
{
    const float u = padWidth();
    if (u <= 0 || p.y < 0 || p.y >= getHeight())
        return -1;
    for (int i = 0; i < ombrex::Track::numHotCues; ++i)
    {
        const float x = (float) i * (u + 8.0f);
        // The left edge belongs to the pad, the right edge doesn't: with pads of 100, x = 99 is
        // pad 0, 100 to 107 is the gap and 108 begins pad 1.
        if ((float) p.x >= x && (float) p.x < x + u)
            return i;
    }
    return -1;
}

double HotCuePads::currentPosition() const
{
    // The preview counts only while it has this track loaded; another track's position would put
    // the cue at a meaningless place. With neither preview nor editor the position is 0.
    double position = 0.0;
    if (preview.previewedId() == trackId && preview.hasSource())
        position = preview.positionSeconds();
    else if (editor != nullptr)
        position = editor->position();

    if (const auto* t = library.track (trackId))
        if (const auto grid = t->grid())
        {
            // The nearest beat can lie before the track begins. With beats at -0.1, 0.4 and 0.9,
            // position 0.1 snaps to -0.1, so the first beat at or after 0 is taken instead: 0.4.
            position = grid->beatTime (std::round (grid->beatAt (position)));
            if (position < 0)
                position = grid->beatTime (std::ceil (grid->beatAt (0.0)));
        }
    return std::max (0.0, position);
}

void HotCuePads::showChange (bool changed)
{
    if (! changed)
        return;
    repaint();
    if (editor != nullptr)
        editor->repaint();
}

void HotCuePads::set (int slot)
{
    const double position = currentPosition();
    showChange (library.setHotCue (trackId, slot, position));
}

void HotCuePads::clear (int slot)
{
    showChange (library.clearHotCue (trackId, slot));
}

void HotCuePads::jump (int slot)
{
    const auto* t = library.track (trackId);
    // The slot indexes the array unchecked, so callers must pass 0 to numHotCues - 1, as padAt
    // gives once -1 is ruled out.
    if (t == nullptr || ! t->hotCues[(size_t) slot].has_value())
        return;
    const double cue = *t->hotCues[(size_t) slot];
    double length = t->duration;
    if (length <= 0)
    {
        // Without a stored duration the waveform gives the length: 18000 points at 100 a second
        // make 180 seconds.
        const auto& w = library.waveform (t->id);
        length = w.pointsPerSecond > 0 ? (double) w.size() / w.pointsPerSecond : 0.0;
    }
    if (editor != nullptr)
        editor->setPosition (cue);
    // The preview takes its start as a fraction of the track, so a cue at 45 of 180 seconds is
    // passed as 0.25. With no known length there is nothing to divide by: the editor still moves,
    // but nothing plays.
    if (length > 0)
        preview.play (trackId, juce::File (t->path), cue / length);
}

void HotCuePads::rename (int slot)
{
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;
    // Assigning here destroys a rename window that is still open, so at most one exists.
    renameWindow = std::make_unique<juce::AlertWindow> ("Name hot cue " + juce::String (slot + 1), juce::String(),
                                                        juce::MessageBoxIconType::NoIcon, this);
    renameWindow->addTextEditor ("name", t->hotCueNames[(size_t) slot], "Name");
    FieldDialog::addButtons (*renameWindow, "Rename");
    // The callback runs later, when the pads or this window may be gone; either pointer then reads
    // null and the answer is dropped.
    juce::Component::SafePointer<HotCuePads> self (this);
    juce::Component::SafePointer<juce::AlertWindow> window (renameWindow.get());
    FieldDialog::enterModal (*renameWindow, juce::ModalCallbackFunction::create ([self, window, slot] (int result) {
        if (self == nullptr || window == nullptr)
            return;
        self->finishRename (slot, result, window->getTextEditorContents ("name"));
    }),
                             false);
}

void HotCuePads::finishRename (int slot, int result, const juce::String& text)
{
    // The window goes on a later turn of the message loop, not from inside its own callback.
    if (renameWindow != nullptr)
    {
        // The callback given to callAsync must be copyable, which a captured unique_ptr would
        // prevent. The window dies with the last copy of the shared pointer.
        std::shared_ptr<juce::AlertWindow> done (renameWindow.release());
        juce::MessageManager::callAsync ([done] {});
    }
    // Every other result leaves the name as it was, but only after the window has been let go
    // above.
    if (result != 1)
        return;
    showChange (library.nameHotCue (trackId, slot, text));
}

juce::PopupMenu HotCuePads::buildMenu (int slot)
{
    juce::PopupMenu menu;
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return menu;
    const bool isSet = t->hotCues[(size_t) slot].has_value();
    const auto n = juce::String (slot + 1);
    // The menu is shown asynchronously and can outlive the pads, so each item checks this pointer
    // before it acts.
    juce::Component::SafePointer<HotCuePads> self (this);
    menu.addItem ("Jump to cue " + n, isSet, false, [self, slot] {
        if (self != nullptr)
            self->jump (slot);
    });
    // The time in the label is the position when the menu is built; set reads the position afresh
    // when the item is chosen.
    menu.addItem ((isSet ? "Move to " : "Set at ") + cueClock (currentPosition()), [self, slot] {
        if (self != nullptr)
            self->set (slot);
    });
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")), isSet, false, [self, slot] {
        if (self != nullptr)
            self->rename (slot);
    });
    menu.addSeparator();
    menu.addItem ("Clear", isSet, false, [self, slot] {
        if (self != nullptr)
            self->clear (slot);
    });
    return menu;
}

void HotCuePads::mouseUp (const juce::MouseEvent& e)
{
    const int slot = padAt (e.getPosition());
    const auto* t = library.track (trackId);
    // A press that turned into a drag is no click, so sweeping across the pads neither sets nor
    // plays a cue.
    if (slot < 0 || t == nullptr || e.mouseWasDraggedSinceMouseDown())
        return;
    if (e.mods.isPopupMenu())
    {
        // The menu wants its target area in screen coordinates; passing the pad's area makes it
        // open at that pad rather than at the pointer.
        const auto area = localAreaToGlobal (padBounds (slot).toNearestInt());
        buildMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area));
        return;
    }
    if (t->hotCues[(size_t) slot].has_value())
        jump (slot);
    else
        set (slot);
}

void HotCuePads::mouseMove (const juce::MouseEvent& e)
{
    const int slot = padAt (e.getPosition());
    if (slot >= 0)
    {
        // Moves arrive in quick succession, so a repaint is asked for only when another pad is
        // entered. The tooltip is refreshed on every move, since a click can fill the pad while
        // the pointer stays on it.
        if (slot != hovered)
        {
            hovered = slot;
            repaint();
        }
        const auto* t = library.track (trackId);
        setTooltip (
            t == nullptr ? juce::String()
                : t->hotCues[(size_t) slot].has_value()
                ? "Click to jump there and preview; right-click to rename, move or clear"
                : "Click to set a cue at the preview position (or the middle of the zoomed waveform), snapped to the beat");
    }
    else
    {
        if (hovered >= 0)
        {
            hovered = -1;
            repaint();
        }
        setTooltip ({});
    }
}

void HotCuePads::mouseExit (const juce::MouseEvent&)
{
    // No further move arrives once the pointer has left, so the highlight must be cleared here.
    hovered = -1;
    repaint();
}

void HotCuePads::paint (juce::Graphics& g)
{
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;
    const float u = padWidth();
    const float h = (float) getHeight();
    for (int i = 0; i < ombrex::Track::numHotCues; ++i)
    {
        // The same layout as padBounds and padAt; all three must change together, or clicks land
        // beside the drawn pads.
        const float x = (float) i * (u + 8.0f);
        const bool isHovered = i == hovered;
        const auto n = juce::String (i + 1);
        if (const auto& cue = t->hotCues[(size_t) i])
        {
            g.setColour (Theme::fx.withAlpha (isHovered ? 1.0f : 0.9f));
            g.fillRoundedRectangle (x, 0.0f, u, h, 6.0f);
            const float b = std::max (h - 10.0f, 0.0f);
            const float width = std::max (u - 16.0f, 0.0f);
            // The two text lines share the height inside 5 pixel margins, and the lower one takes
            // the odd pixel: a pad 41 high leaves 31, split into 15 and 16.
            const float half = std::floor (b / 2.0f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
            g.setFont (Theme::font (12.0f, Theme::SemiBold));
            g.drawText (n + "  " + cueClock (*cue), juce::Rectangle<float> (x + 8.0f, 5.0f, width, half),
                        juce::Justification::bottomLeft, true);
            g.setFont (Theme::font (11.0f));
            const auto& name = t->hotCueNames[(size_t) i];
            g.drawText (name.isNotEmpty() ? name : "Cue " + n, juce::Rectangle<float> (x + 8.0f, 5.0f + half, width, b - half),
                        juce::Justification::topLeft, true);
        }
        else
        {
            const juce::Rectangle<float> r (x, 0.0f, u, h);
            g.setColour (isHovered ? Theme::faceRaised.brighter (0.15f) : Theme::faceRaised);
            g.fillRoundedRectangle (r, 6.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
            // The half pixel inset centres the 1 pixel stroke on whole pixels, which keeps it
            // sharp and inside the pad.
            g.drawRoundedRectangle (x + 0.5f, 0.5f, std::max (0.0f, u - 1.0f), std::max (0.0f, h - 1.0f), 6.0f, 1.0f);
            const juce::Rectangle<float> text (x + 8.0f, 5.0f, std::max (u - 16.0f, 0.0f), std::max (h - 10.0f, 0.0f));
            g.setColour (Theme::labelDim);
            g.setFont (Theme::font (12.0f, Theme::SemiBold));
            g.drawText (n, text, juce::Justification::topLeft, true);
            if (isHovered)
            {
                g.setFont (Theme::font (11.0f));
                g.drawText ("Set", text, juce::Justification::bottomLeft, true);
            }
            // The plus is centred in a box 24 pixels wide that ends 4 pixels before the pad's
            // right edge: a pad of 100 puts it at x + 78. A narrower pad shrinks the box to its
            // own width.
            const float gx = x + u - std::min (u, 24.0f) - 4.0f + (u >= 24.0f ? 6.0f : (u - 12.0f) * 0.5f);
            Icons::draw (g, Icons::Plus, { gx, (h - 12.0f) * 0.5f, 12.0f, 12.0f },
                         Theme::labelDim.withAlpha (isHovered ? 1.0f : 0.6f), 1.6f);
        }
    }
}
