/*
 * Draws one deck's effect slot and turns clicks on it into calls on the plug-in host, which keeps
 * the state: name, trouble, loading and bypass are asked of it again when the slot refreshes or
 * paints. A change message from the host runs refresh, which sets the reload button, its layout
 * and the tooltip, and then a repaint. removeArea and the button's bounds divide the face, and
 * layout, painting and mouse handling measure from them. Menu actions run later, through a
 * SafePointer, and do nothing once the slot is gone.
 */
#include "performance_ui/PluginSlot.h"
#include "effects/BuiltinEffects.h"
#include "performance_ui/OmbrexLumo.h"
#include "ui/Theme.h"

namespace LumoUI
{
PluginSlot::PluginSlot (OmbrexLumo& o, int d) : owner (o), deck (d)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    reloadButton.onClick = [this] { owner.plugins.reload (deck); };
    addChildComponent (reloadButton);
    owner.plugins.addChangeListener (this);
    refresh();
}

PluginSlot::~PluginSlot()
{
    // The host's broadcaster holds a bare pointer to the slot, so the owner must outlive it.
    owner.plugins.removeChangeListener (this);
}

juce::String PluginSlot::effectName() const
{
    if (inTrouble())
        return owner.plugins.trouble (deck).description.name;
    return owner.plugins.name (deck);
}

bool PluginSlot::inTrouble() const
{
    // A load under way masks an earlier trouble: during a reload the button disappears and the
    // face reads LOADING, even if the host still keeps the old kind.
    return owner.plugins.trouble (deck).kind != PluginHost::Trouble::Kind::none && ! owner.plugins.isLoading (deck);
}

void PluginSlot::refresh()
{
    const auto name = effectName();
    const bool trouble = inTrouble();
    const auto& t = owner.plugins.trouble (deck);
    reloadButton.setButtonText (t.kind == PluginHost::Trouble::Kind::notRestored ? "Load again" : "Reload");
    reloadButton.setTooltip ((t.kind == PluginHost::Trouble::Kind::notRestored ? "Load " : "Reload ") + name
                             + (t.kind == PluginHost::Trouble::Kind::notRestored ? " again" : ""));
    reloadButton.setVisible (trouble);
    // The new button text can change wordsWidth while the slot's size stays the same, and JUCE
    // calls resized by itself only for a size change, so the layout is redone by hand.
    resized();
    if (trouble)
        setTooltip (t.sentence + ": " + t.reason + ".");
    else if (owner.plugins.isLoading (deck))
        setTooltip ("Loading " + owner.plugins.loadingName (deck) + juce::String::fromUTF8 ("\xe2\x80\xa6")
                    + " (click to cancel)");
    else if (name.isNotEmpty())
        setTooltip ("Plug-in: " + name + (owner.plugins.isBypassed (deck) ? " (bypassed)" : ""));
    else
        setTooltip ("Insert an effect plug-in");
}

juce::Rectangle<int> PluginSlot::removeArea() const
{
    // Going by effectName keeps the cross for an effect in trouble too. Callers take the empty
    // rectangle as no cross: its width is 0 and it contains no point.
    if (effectName().isEmpty() || getWidth() < 60)
        return {};
    const int W = getWidth(), H = getHeight();
    // As wide as the slot is high, within 18 to 26 px: a slot 120 wide and 24 high gets a cross 24
    // wide from x 96, one 40 high gets 26.
    const int s = std::min (W, juce::jlimit (18, 26, H));
    return { W - s, 0, s, H };
}

void PluginSlot::resized()
{
    const auto cross = removeArea();
    const int right = cross.isEmpty() ? getWidth() : cross.getX();
    const int h = std::max (0, getHeight() - 6);
    // The button's words where they leave the face room for more than its state; at a
    // deck's usual width, the arrow.
    const int words = reloadButton.wordsWidth();
    // With 196 px left of the cross and words of 60, 136 remain and the words are used. With 96 px
    // only 36 would remain, so the button gets the arrow's width: its height, at least 18, but at
    // most half the space.
    const int w = right - words >= 130 ? words : std::min (right / 2, std::max (18, h));
    reloadButton.setBounds (right - w, 3, w, h);
}

int PluginSlot::ReloadButton::wordsWidth()
{
    // resized asks for this width before it sets the button's bounds, so the height can still be 0
    // on the first layout; the floor of 18 keeps the font measurable. The added 12 px is room
    // beside the words.
    const auto font = getLookAndFeel().getTextButtonFont (*this, std::max (18, getHeight()));
    return (int) std::ceil (font.getStringWidthFloat (getButtonText())) + 12;
}

void PluginSlot::ReloadButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);
    if (getWidth() >= wordsWidth())
    {
        lf.drawButtonText (g, *this, highlighted, down);
        return;
    }
    // A turning arrow: most of a circle, its head at the end.
    const auto c = getLocalBounds().toFloat().getCentre();
    const float r = std::max (2.0f, std::min (getWidth(), getHeight()) * 0.5f - 5.0f);
    // JUCE measures these angles clockwise from twelve o'clock, so the arc leaves a gap of 0.8
    // radians around the top and ends just left of it, where the head is put.
    const float from = 0.6f, to = juce::MathConstants<float>::twoPi - 0.2f;
    juce::Path arrow;
    arrow.addCentredArc (c.x, c.y, r, r, 0.0f, from, to, true);
    g.setColour (findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (highlighted ? 1.0f : 0.85f));
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    const auto tip = c.getPointOnCircumference (r, to);
    juce::Path head;
    head.addTriangle (tip.translated (-3.0f, -2.5f), tip.translated (2.5f, -3.0f), tip.translated (0.5f, 2.5f));
    g.fillPath (head);
}

float PluginSlot::textRoom() const
{
    auto room = (float) getWidth() - (float) removeArea().getWidth();
    if (reloadButton.isVisible())
        room -= (float) reloadButton.getWidth();
    // The 12 px are the margins of 6 on each side that paint gives the trouble text, so both must
    // change together. The result can be negative in a narrow slot, and then no text fits.
    return room - 12;
}

juce::String PluginSlot::faceText() const
{
    if (inTrouble())
    {
        const auto& t = owner.plugins.trouble (deck);
        // The longest that fits: the sentence, its state, the state in a word.
        juce::StringArray words { t.sentence.toUpperCase() };
        // Words are added from longest to shortest, because the loop below takes the first that
        // fits.
        switch (t.kind)
        {
            case PluginHost::Trouble::Kind::crashed:
                words.add ("CRASHED");
                break;
            case PluginHost::Trouble::Kind::stoppedAnswering:
                words.addArray ({ "NOT ANSWERING", "HUNG" });
                break;
            case PluginHost::Trouble::Kind::notRestored:
            case PluginHost::Trouble::Kind::none:
                words.addArray ({ "NOT RESTORED", "SKIPPED" });
                break;
        }
        const auto font = Theme::font (10.0f, Theme::ExtraBold);
        for (const auto& w : words)
            if (font.getStringWidthFloat (w) <= textRoom())
                return w;
        // Nothing fits: the shortest is returned all the same, and paint draws it in a smaller
        // font.
        return words[words.size() - 1];
    }
    if (owner.plugins.isLoading (deck))
        return "LOADING" + juce::String::fromUTF8 ("\xe2\x80\xa6");
    const auto name = effectName();
    return name.isNotEmpty() ? name.toUpperCase() : juce::String ("PLUG-IN");
}

void PluginSlot::paint (juce::Graphics& g)
{
    const auto name = effectName();
    const bool trouble = inTrouble();
    const bool active = name.isNotEmpty() && ! trouble && ! owner.plugins.isBypassed (deck);
    const auto bounds = getLocalBounds().toFloat();
    const auto text = active ? juce::Colours::black : trouble ? Theme::actionRed : Theme::label;
    g.setColour (active ? Theme::transport : (isMouseOver (true) ? Theme::faceRaised.brighter (0.12f) : Theme::faceRaised));
    g.fillRoundedRectangle (bounds, 5.0f);
    auto remaining = (float) getWidth();
    const auto cross = removeArea().toFloat();
    if (! cross.isEmpty())
    {
        g.setColour (text.withAlpha ((juce::uint8) 0x40));
        g.fillRect (cross.getX(), 5.0f, 1.0f, std::max (0.0f, cross.getHeight() - 10));
        const auto c = cross.getCentre();
        juce::Path x;
        x.startNewSubPath (c.x - 3.5f, c.y - 3.5f);
        x.lineTo (c.x + 3.5f, c.y + 3.5f);
        x.startNewSubPath (c.x + 3.5f, c.y - 3.5f);
        x.lineTo (c.x - 3.5f, c.y + 3.5f);
        g.setColour (text.withAlpha (removeHover ? 1.0f : 0.7f));
        g.strokePath (x, juce::PathStrokeType (1.6f));
        remaining -= cross.getWidth();
    }
    if (reloadButton.isVisible())
        remaining -= (float) reloadButton.getWidth();
    const auto font = Theme::font (10.0f, Theme::ExtraBold);
    const auto label = faceText();
    if (trouble)
    {
        // What went wrong, in the whole room: the plug icon would leave no room for it.
        g.setColour (text);
        g.setFont (font.getStringWidthFloat (label) <= textRoom() ? font : Theme::font (9.0f, Theme::ExtraBold));
        g.drawText (label, juce::Rectangle<float> (6.0f, 0.0f, std::max (0.0f, remaining - 12), bounds.getHeight()),
                    juce::Justification::centred, true);
        return;
    }
    g.setFont (font);
    // The 29 px are 15 for the icon and its gap plus 7 of margin at each side. With 96 px
    // remaining and a label 50 wide, the text gets 52 and x0 is 14.5, so icon and text sit centred
    // together; a longer label stops at 67 with x0 at 7.
    const float textWidth = std::min (remaining - 29, font.getStringWidthFloat (label) + 2);
    const float x0 = remaining / 2 - (textWidth + 15) / 2, cy = bounds.getCentreY();
    g.setColour (text);
    g.fillRoundedRectangle (x0, cy - 4, 8, 8, 1.5f);
    g.fillEllipse (x0 + 6, cy - 2.5f, 5, 5);
    g.fillEllipse (x0 + 1.5f, cy - 6.5f, 5, 5);
    g.drawText (label, juce::Rectangle<float> (x0 + 15, 0, std::max (0.0f, textWidth), bounds.getHeight()),
                juce::Justification::centredLeft, true);
}

void PluginSlot::mouseMove (const juce::MouseEvent& e)
{
    const bool over = removeArea().contains (e.getPosition());
    if (over != removeHover)
    {
        removeHover = over;
        repaint();
    }
    if (over)
        setTooltip ("Remove " + effectName() + " from this deck");
    else if (inTrouble())
        refresh();
    else
    {
        setTooltip ({});
        refresh();
    }
}

void PluginSlot::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void PluginSlot::mouseExit (const juce::MouseEvent&)
{
    // The pointer can leave straight from the cross with no further mouseMove, so the highlight
    // and the tooltip are put back here.
    removeHover = false;
    refresh();
    repaint();
}

void PluginSlot::mouseDown (const juce::MouseEvent& e)
{
    if (removeArea().contains (e.getPosition()))
    {
        owner.plugins.remove (deck);
        return;
    }
    // The first press outside the cross asks for a scan if none has run. It goes before showMenu
    // because the menu is a snapshot of the host's list at that moment.
    if (! owner.plugins.hasScanned() && ! owner.plugins.isScanning())
        owner.plugins.refresh();
    showMenu();
}

void PluginSlot::load (const juce::PluginDescription& description)
{
    // The callback may run after the slot has gone, so it holds the host and the deck number
    // instead of this. The editor is still opened then, with an empty rectangle for the slot's
    // position.
    auto* host = &owner.plugins;
    const int d = deck;
    juce::Component::SafePointer<PluginSlot> safe (this);
    host->load (
        description, deck,
        [host, d, safe] { host->openEditor (d, safe != nullptr ? safe->getScreenBounds() : juce::Rectangle<int>()); },
        std::nullopt, false);
}

juce::PopupMenu PluginSlot::buildMenu()
{
    auto& host = owner.plugins;
    juce::Component::SafePointer<PluginSlot> safe (this);
    juce::PopupMenu menu;
    const auto dots = juce::String::fromUTF8 ("\xe2\x80\xa6");
    if (inTrouble())
    {
        const auto& t = host.trouble (deck);
        const bool again = t.kind == PluginHost::Trouble::Kind::notRestored;
        menu.addSectionHeader (t.sentence);
        menu.addItem (again ? "Load " + t.description.name + " again" : "Reload " + t.description.name, [safe] {
            if (safe != nullptr)
                safe->owner.plugins.reload (safe->deck);
        });
        menu.addItem ("Remove", [safe] {
            if (safe != nullptr)
                safe->owner.plugins.remove (safe->deck);
        });
        menu.addSeparator();
    }
    if (host.isLoading (deck))
    {
        // A plug-in can take long to be made (or never be): the deck need not wait for it.
        menu.addItem ("Cancel loading " + host.loadingName (deck), [safe] {
            if (safe != nullptr)
                safe->owner.plugins.cancelLoad (safe->deck);
        });
        menu.addSeparator();
    }
    if (host.name (deck).isNotEmpty())
    {
        menu.addItem ("Open editor" + juce::String::fromUTF8 ("\xe2\x80\xa6"), [safe] {
            if (safe != nullptr)
                safe->owner.plugins.openEditor (safe->deck, safe->getScreenBounds());
        });
        // The label is fixed when the menu is built, while the action flips whatever bypass state
        // the deck has when it is chosen.
        menu.addItem (host.isBypassed (deck) ? "Turn on" : "Bypass", [safe] {
            if (safe != nullptr)
                safe->owner.plugins.toggleBypass (safe->deck);
        });
        menu.addItem ("Remove", [safe] {
            if (safe != nullptr)
                safe->owner.plugins.remove (safe->deck);
        });
        menu.addSeparator();
    }
    menu.addSectionHeader ("Tamberlo effects");
    const auto name = host.name (deck);
    for (const auto& d : builtin::descriptions())
    {
        const bool ticked = name == d.name && host.formatName (deck) == d.pluginFormatName;
        menu.addItem (d.name, true, ticked, [safe, d] {
            if (safe != nullptr)
                safe->load (d);
        });
    }
    menu.addSeparator();
    menu.addSectionHeader ("Plug-ins");
    const auto available = host.available();
    int groups = 0;
    // Each pass takes one run of neighbours with the same maker, so the host's list has to keep a
    // maker's plug-ins together or that maker gets several submenus. Makers A, A, B give the runs
    // 0 to 1 and 2. A run holds at least entry i, so i = end moves on.
    for (size_t i = 0; i < available.size();)
    {
        const auto maker = available[i].manufacturerName;
        size_t end = i;
        while (end < available.size() && available[end].manufacturerName == maker)
            ++end;
        juce::PopupMenu sub;
        for (size_t j = i; j < end; ++j)
        {
            const auto& d = available[j];
            int same = 0;
            // An entry counts itself, so 2 or more means a namesake from this maker: Echo in two
            // formats shows the format after the name, a single Hall does not.
            for (size_t k = i; k < end; ++k)
                same += available[k].name == d.name ? 1 : 0;
            // The description is captured by copy, since the list dies with this method.
            sub.addItem (same >= 2 ? d.name + " (" + d.pluginFormatName + ")" : d.name, [safe, d] {
                if (safe != nullptr)
                    safe->load (d);
            });
        }
        menu.addSubMenu (maker.isEmpty() ? juce::String ("Other") : maker, sub);
        ++groups;
        i = end;
    }
    if (groups == 0)
        menu.addItem (host.isScanning() ? "Looking for plug-ins" + dots : juce::String ("No effect plug-ins installed"), false,
                      false, nullptr);
    else if (host.isScanning())
        menu.addItem ("Looking for more plug-ins" + dots, false, false, nullptr);
    // The plug-ins that crashed or hung the scan: named, with why, never chosen.
    const auto failed = host.failed();
    if (! failed.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Plug-ins that failed");
        for (const auto& f : failed)
            menu.addItem (f.name + juce::String::fromUTF8 (" \xe2\x80\x94 ") + f.reason, false, false, nullptr);
    }
    menu.addSeparator();
    // Scanning is checked twice: the enabled flag dates from when the menu was built, and a scan
    // may have begun while it stood open.
    menu.addItem ("Rescan plug-ins", ! host.isScanning(), false, [safe] {
        if (safe != nullptr && ! safe->owner.plugins.isScanning())
            safe->owner.plugins.refresh();
    });
    if (! failed.empty())
        menu.addItem ("Try failed plug-ins again", ! host.isScanning(), false, [safe] {
            if (safe != nullptr && ! safe->owner.plugins.isScanning())
                safe->owner.plugins.retryFailed();
        });
    return menu;
}

void PluginSlot::showMenu()
{
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}
}
