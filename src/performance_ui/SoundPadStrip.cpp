/*
 * Lays out and draws the six sound pads and passes presses, drops and menu choices on to the
 * owner. The owner's bank supplies names, sounds and level, and its pads object the loaded samples
 * and held flags. resized sets the rectangles that both paint and padAt use, so what is drawn is
 * what is hit. A left press and its release go through owner.padButton, and paint notes the held
 * flags it drew for paintedHeld to report. Change messages from the bank lead back to a repaint.
 */
#include "performance_ui/SoundPadStrip.h"
#include "performance_ui/OmbrexLumo.h"
#include "ui/Theme.h"
#include "ui/FieldDialog.h"

namespace LumoUI
{
SoundPadStrip::SoundPadStrip (OmbrexLumo& o) : owner (o)
{
    knob.setMaxDiameter (22.0f);
    // The level is put in before onChange is set, so showing the stored level can't write it back
    // to the bank.
    knob.setValue (owner.bank.getLevel(), false);
    knob.onChange = [this] (double v) { owner.bank.setLevel (v); };
    knob.setTooltip ("Sound pad level");
    addAndMakeVisible (knob);
    owner.bank.addChangeListener (this);
}

SoundPadStrip::~SoundPadStrip()
{
    owner.bank.removeChangeListener (this);
}

void SoundPadStrip::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float d = H - 16;
    titleArea = { 12, 8, 128, d };
    // 252 is what the pads can't have: 150 px up to the first pad, five gaps of 10, and 52 for the
    // knob and its space. A strip 1152 wide gives p = 150, pads from x 150 to 950 in steps of 160,
    // the last ending at 1100 and the knob at 1110. At 252 or less the pads have no width and
    // padAt finds none.
    const float p = std::max (0.0f, (W - 252) / 6), q = std::min (d, 48.0f);
    for (int i = 0; i < 6; ++i)
        pads[(size_t) i] = { 150 + (float) i * (p + 10), 8 + (d - q) / 2, p, q };
    knob.setBounds ((int) (W - 42), 8, 30, juce::roundToInt (d));
}

int SoundPadStrip::padAt (juce::Point<int> p) const
{
    for (int i = 0; i < 6; ++i)
        if (pads[(size_t) i].contains (p.toFloat()))
            return i;
    return -1;
}

juce::Colour SoundPadStrip::padColour (int pad) const
{
    // pad must be 0 to 5: padAt's -1 would turn into a huge index here, so callers test for it
    // first.
    const auto& slot = owner.bank.slots()[(size_t) pad];
    if (! slot.builtIn)
        return juce::Colour (0xff4fb8c9);
    static const juce::uint32 colours[] = { 0xffe8893a, 0xffd9534f, 0xff3fc7d6, 0xffa47be0, 0xff5b8def, 0xffe0577f };
    const int s = (int) slot.sound;
    return s >= 0 && s < 6 ? juce::Colour (colours[s]) : Theme::fx;
}

Icons::Name SoundPadStrip::glyphFor (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    struct Row
    {
        std::initializer_list<const char*> fragments;
        int glyph;
    };
    // The first row with a fragment in the name wins, so "Laser boom" gets 37 and not 39.
    // Fragments count inside words as well.
    for (const auto& row :
         { Row { { "horn", "shout", "mc" }, 35 }, Row { { "siren", "alarm" }, 36 }, Row { { "laser", "zap", "fx" }, 37 },
           Row { { "rise", "up" }, 38 }, Row { { "boom", "bomb", "kick", "impact" }, 39 } })
        for (auto* f : row.fragments)
            if (lower.contains (f))
                return (Icons::Name) row.glyph;
    return (Icons::Name) 27;
}

juce::String SoundPadStrip::secondLine (int pad) const
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto* sample = owner.pads.sample (pad);
    if (sample == nullptr)
        return juce::String (pad + 1) + dot + "empty";
    const double rate = owner.pads.sampleRate();
    // Written this way round so that a NaN rate is caught along with zero and negative ones; the
    // length is then left out.
    if (! (rate > 0))
        return juce::String (pad + 1);
    // Rounded to whole seconds but at least 1: 14700 samples at 44100 show as 0:01, and 75.4 s
    // becomes 75 and shows as 1:15.
    const int seconds = std::max (1, juce::roundToInt (sample->audio.getNumSamples() / rate));
    return juce::String (pad + 1) + dot + juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

void SoundPadStrip::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 14.0f);
    Theme::silk (g, "Sound pads", titleArea.withHeight (titleArea.getHeight() / 2), juce::Justification::bottomLeft,
                 Theme::textPrimary, 11.0f);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (9.0f, Theme::Regular));
    const int hintY = (int) (titleArea.getCentreY() + 3);
    g.drawFittedText ("Hold to play " + juce::String::fromUTF8 ("\xc2\xb7") + " right-click to change",
                      juce::Rectangle<int> ((int) titleArea.getX(), hintY, (int) titleArea.getWidth(),
                                            (int) (titleArea.getBottom() - (float) hintY)),
                      juce::Justification::topLeft, 2, 1.0f);
    for (int i = 0; i < 6; ++i)
    {
        const auto area = pads[(size_t) i];
        const auto c = padColour (i);
        const bool held = owner.pads.isHeld (i);
        // Written only here, from the same value the drawing below uses, so paintedHeld tells what
        // is on screen and not what is held now.
        heldCopies[(size_t) i] = held;
        const bool hover = hoverPad == i;
        juce::Path shape;
        shape.addRoundedRectangle (area, 9.0f);
        if (held)
        {
            juce::DropShadow (c.withAlpha ((juce::uint8) 0x99), 16, {}).drawForPath (g, shape);
            g.setGradientFill (
                juce::ColourGradient (c.brighter (0.2f), area.getX(), area.getY(), c, area.getX(), area.getBottom(), false));
        }
        else
        {
            const auto top = c.withMultipliedSaturation (0.9f).withMultipliedBrightness (hover ? 0.62f : 0.5f);
            const auto bottom = c.withMultipliedBrightness (hover ? 0.36f : 0.28f);
            g.setGradientFill (
                juce::ColourGradient (top, area.getX(), area.getY(), bottom, area.getX(), area.getBottom(), false));
        }
        g.fillPath (shape);
        if (dropPad == i)
        {
            g.setColour (Theme::transport);
            g.strokePath (shape, juce::PathStrokeType (2.0f));
        }
        else
        {
            g.setColour (c.withAlpha (held ? 1.0f : 0.75f));
            g.strokePath (shape, juce::PathStrokeType (1.2f));
        }
        const float s = std::min (area.getHeight() - 10, 26.0f);
        float textX = area.getX() + 8, textW = std::max (0.0f, area.getWidth() - 16);
        const auto& slot = owner.bank.slots()[(size_t) i];
        // Only a pad wider than 110 px has room for the glyph: with s at 26 the text starts 42 px
        // in and ends 8 px before the right edge.
        if (area.getWidth() > 110)
        {
            Icons::draw (g, glyphFor (slot.name), { area.getX() + 12, area.getCentreY() - s / 2, s, s },
                         held ? juce::Colours::black.withAlpha ((juce::uint8) 0xbf) : c.brighter (0.35f), 1.7f);
            textX = area.getX() + s + 16;
            textW = std::max (0.0f, area.getWidth() - s - 24);
        }
        const bool hasSample = owner.pads.sample (i) != nullptr;
        // The two lines are 16 and 14 high and are centred as one block of 30: 9 px from the top
        // of a 48 px pad.
        const float y0 = area.getY() + (area.getHeight() - 30) / 2;
        g.setFont (Theme::font (13.0f, Theme::SemiBold));
        g.setColour ((held ? juce::Colours::black : Theme::textPrimary).withMultipliedAlpha (hasSample ? 1.0f : 0.45f));
        g.drawText (slot.name, juce::Rectangle<float> (textX, y0, textW, 16), juce::Justification::centred, true);
        g.setFont (Theme::font (11.5f, Theme::Medium));
        g.setColour (held ? juce::Colours::black.withAlpha ((juce::uint8) 0xa6)
                          : Theme::textPrimary.withAlpha ((juce::uint8) 0xbf));
        g.drawText (secondLine (i), juce::Rectangle<float> (textX, y0 + 16, textW, 14), juce::Justification::centred, true);
    }
}

void SoundPadStrip::mouseMove (const juce::MouseEvent& e)
{
    const int pad = padAt (e.getPosition());
    if (pad != hoverPad)
    {
        hoverPad = pad;
        repaint();
    }
    setTooltip (pad >= 0 ? owner.bank.slots()[(size_t) pad].name + ": hold to play" : juce::String());
}

void SoundPadStrip::mouseExit (const juce::MouseEvent&)
{
    hoverPad = -1;
    repaint();
}

void SoundPadStrip::mouseDown (const juce::MouseEvent& e)
{
    const int pad = padAt (e.getPosition());
    if (pad < 0)
        return;
    if (e.mods.isRightButtonDown())
    {
        showMenu (pad);
        return;
    }
    // Remembered because the release may come with the pointer elsewhere. A right-click returns
    // before this, so its mouseUp releases nothing.
    heldPad = pad;
    owner.padButton (pad, true);
    repaint();
}

void SoundPadStrip::mouseUp (const juce::MouseEvent&)
{
    // The isHeld test skips the release when the pad has been let go another way meanwhile, as
    // Reset all pads does.
    if (heldPad >= 0 && heldPad < 6 && owner.pads.isHeld (heldPad))
        owner.padButton (heldPad, false);
    heldPad = -1;
    repaint();
}

void SoundPadStrip::fileDragMove (const juce::StringArray&, int x, int y)
{
    const int pad = padAt ({ x, y });
    if (pad != dropPad)
    {
        dropPad = pad;
        repaint();
    }
}

void SoundPadStrip::fileDragExit (const juce::StringArray&)
{
    dropPad = -1;
    repaint();
}

void SoundPadStrip::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Cleared before any test, so the outline goes even when the drop is refused.
    dropPad = -1;
    repaint();
    const int pad = padAt ({ x, y });
    // juce::File expects an absolute path, so other text is turned away. Of several files only the
    // first is used.
    if (pad >= 0 && ! files.isEmpty() && juce::File::isAbsolutePath (files[0]))
        owner.bank.assignFile (juce::File (files[0]), pad);
}

void SoundPadStrip::applyName (int pad, const juce::String& text)
{
    if (pad < 0 || pad >= 6)
        return;
    // Trimmed before the cut, so leading blanks don't use up the 40 characters.
    const auto name = text.trim().substring (0, 40);
    if (name.isEmpty())
        return;
    owner.bank.rename (pad, name);
}

void SoundPadStrip::showMenu (int pad)
{
    juce::Component::SafePointer<SoundPadStrip> safe (this);
    juce::PopupMenu menu;
    menu.addItem ("Choose sound file" + juce::String::fromUTF8 ("\xe2\x80\xa6"), [safe, pad] {
        if (safe != nullptr)
            safe->owner.chooseFile (pad);
    });
    juce::PopupMenu builtIn;
    for (auto sound : lumo::allBuiltInSounds)
        builtIn.addItem (lumo::soundTitle (sound), [safe, pad, sound] {
            if (safe == nullptr)
                return;
            safe->owner.bank.useBuiltIn (pad, sound);
        });
    menu.addSubMenu ("Built-in sound", builtIn);
    menu.addItem ("Rename" + juce::String::fromUTF8 ("\xe2\x80\xa6"), [safe, pad] {
        if (safe != nullptr)
            safe->rename (pad);
    });
    menu.addSeparator();
    menu.addItem ("Reset all pads", [safe] {
        if (safe == nullptr)
            return;
        auto& o = safe->owner;
        // All six are let go before the bank is reset, so no press is carried over to the new
        // sounds.
        for (int p = 0; p < 6; ++p)
            o.padButton (p, false);
        o.bank.resetAll();
    });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (pads[(size_t) pad].toNearestInt())));
}

void SoundPadStrip::rename (int pad)
{
    auto* window = new juce::AlertWindow ("Rename pad " + juce::String (pad + 1), "Shown on the pad (up to 40 characters).",
                                          juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", owner.bank.slots()[(size_t) pad].name);
    FieldDialog::addButtons (*window, "Rename");
    juce::Component::SafePointer<SoundPadStrip> safe (this);
    // The strip may be gone by the time the dialog closes, hence the SafePointer. window is a bare
    // pointer, so the dialog has to exist until this has run. A result other than 1 leaves the
    // name alone.
    FieldDialog::enterModal (*window, juce::ModalCallbackFunction::create ([safe, pad, window] (int result) {
        if (result == 1 && safe != nullptr)
            safe->applyName (pad, window->getTextEditorContents ("name"));
    }),
                             true);
}
}
