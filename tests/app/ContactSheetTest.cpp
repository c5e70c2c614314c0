/*
 * Paints the app's widgets, text styles and icons onto a single in-memory image, checks that image
 * and saves it as a PNG. A small layout helper keeps a cursor that runs left to right and drops to
 * a new row on request. Widgets are built with fixed states, kept alive in a vector and painted
 * through that helper, while lines of type, panels and icons are drawn straight into areas it
 * hands out. The custom look must be the default while painting goes on and is unset before the
 * first assertion that can leave the test. After that the image height, the ink in each icon cell
 * and the size of the written file are checked.
 */
#include "app/TopBar.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui/TransportButtons.h"
#include "ui/ValueControls.h"
#include "../ui/TestImages.h"
#include <gtest/gtest.h>

namespace
{
// Indexed by the numeric value of Icons::Name, both for the captions and for the failure text. The
// order must therefore follow that enum, and a new icon needs its name here too, or the loops up
// to Icons::count read past the end or show the wrong name.
const char* const iconNames[] = { "Plus",        "Export",     "List",     "Block",     "Timer",   "Play",    "Pause",
                                  "Stop",        "SkipBack",   "Search",   "Help",      "Globe",   "Music",   "Wand",
                                  "Split",       "Speaker",    "UpDown",   "ArrowDown", "Warning", "Check",   "Circle",
                                  "Trash",       "Headphones", "Gear",     "Lock",      "Record",  "Link",    "Waveform",
                                  "ArrowRight",  "Broadcast",  "Heart",    "Person",    "Disc",    "Grid",    "Import",
                                  "Horn",        "Siren",      "Burst",    "ArrowUp",   "Bomb",    "Folder",  "Star",
                                  "Mic",         "Drum",       "BassClef", "Guitar",    "Piano",   "Sparkle", "ChevronDown",
                                  "SkipForward", "Minus",      "FitWidth", "Info" };

/** Lays widgets out on one large image, row by row, for a person to look at. */
class Sheet
{
public:
    // One graphics context serves the whole sheet, so colour and font set by one section stay in
    // force until something sets them again. The image is held by reference and has to outlive the
    // sheet.
    explicit Sheet (juce::Image& target) : image (target), g (target) {}

    // Closes the current row first, so callers need no newRow() before a heading. The text takes
    // 16 px of the 22 px step, and x is back at the left margin for what follows.
    void heading (const juce::String& text)
    {
        newRow();
        Theme::silk (g, text, { 20, (float) y, 600, 16 }, juce::Justification::centredLeft, Theme::labelDim, 11);
        y += 22;
    }

    /** Paints the component at the next free place in the current row. */
    void add (juce::Component& c, int w, int h, const juce::String& caption = {})
    {
        // The size has to be set before painting, as the component has no parent or window to give
        // it one. A row never wraps by itself: the caller must keep the widths within the image or
        // call newRow().
        c.setSize (w, h);
        g.saveState();
        // Moves the origin so that the component paints from its own 0, 0. The saved state brings
        // sheet coordinates back for the caption and for the next widget.
        g.setOrigin (x, y);
        g.setFont (juce::Font()); // as a fresh window context would start, not the last caption's font
        c.paintEntireComponent (g, true);
        g.restoreState();
        if (caption.isNotEmpty())
        {
            g.setColour (Theme::textMuted);
            g.setFont (Theme::mono (10));
            g.drawText (caption, x, y + h + 2, juce::jmax (w, 80), 12, juce::Justification::centredLeft, true);
        }
        x += w + 18;
        // A captioned widget reserves 16 px more, as its caption starts 2 px below it and is 12 px
        // high. The row keeps its tallest item: a 34 px button with a caption next to a plain 41
        // px key gives 50.
        rowHeight = juce::jmax (rowHeight, h + (caption.isNotEmpty() ? 16 : 0));
    }

    /** Hands out a free area of the current row for direct drawing. */
    juce::Rectangle<int> area (int w, int h)
    {
        // Only reserves the space and moves the cursor, nothing is painted. The rectangle is in
        // sheet coordinates, so it can be used directly with graphics().
        juce::Rectangle<int> r (x, y, w, h);
        x += w + 18;
        rowHeight = juce::jmax (rowHeight, h);
        return r;
    }

    void newRow()
    {
        // An empty row adds no height, so calling this twice, or just before or after a heading,
        // leaves no double gap. A row 84 px high moves y down by 98.
        if (rowHeight > 0)
            y += rowHeight + 14;
        x = 20;
        rowHeight = 0;
    }

    juce::Graphics& graphics() { return g; }
    // Counts the row still being filled, so it is right without a closing newRow().
    int bottom() const { return y + rowHeight; }

private:
    juce::Image& image;
    juce::Graphics g;
    int x = 20, y = 16, rowHeight = 0;
};

/** Holds the widgets alive while the sheet paints them. */
template <typename T, typename... Args>
T& make (std::vector<std::unique_ptr<juce::Component>>& keep, Args&&... args)
{
    // The vector owns the widget through a pointer. When it grows it moves the pointers and not
    // the widgets, so references returned earlier stay valid for as long as the vector lives.
    auto p = std::make_unique<T> (std::forward<Args> (args)...);
    auto& ref = *p;
    keep.push_back (std::move (p));
    return ref;
}
}

TEST (ContactSheet, ShowsEveryWidgetAndIcon)
{
    // Declared before the widget vector, so it is destroyed after the widgets that draw with it.
    OmbrexLookAndFeel lnf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);

    // The height is fixed by hand and must grow when rows are added; the check on sheet.bottom()
    // further down fails if it is too small.
    juce::Image image (juce::Image::RGB, 1500, 1374, true);
    {
        juce::Graphics bg (image);
        bg.fillAll (Theme::background);
    }
    std::vector<std::unique_ptr<juce::Component>> keep;
    Sheet sheet (image);
    auto& g = sheet.graphics();

    // Type and drawing functions.
    sheet.heading ("Type");
    {
        auto r = sheet.area (1440, 150).toFloat();
        const char* weights[] = { "Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Black" };
        // The loop index is cast to Theme::Weight, so the names above must stand in the order of
        // that enum. Columns are 230 px apart and the sixth ends at 1375 px from the area's left
        // edge, inside its 1440.
        for (int w = 0; w < 6; ++w)
        {
            g.setColour (Theme::textPrimary);
            g.setFont (Theme::font (20, (Theme::Weight) w));
            g.drawText (juce::String ("Inter ") + weights[w], r.getX() + 230.0f * (float) w, r.getY(), 225, 26,
                        juce::Justification::centredLeft);
            g.setFont (Theme::mono (16, (Theme::Weight) w));
            g.setColour (Theme::label);
            g.drawText (juce::String ("Mono 128.00 ") + juce::String (weights[w]).substring (0, 4), r.getX() + 230.0f * (float) w,
                        r.getY() + 30, 225, 22, juce::Justification::centredLeft);
        }
        g.setColour (Theme::textPrimary);
        g.setFont (Theme::font (24, Theme::Black, true));
        g.drawText ("Tamberlo Black Italic", r.getX(), r.getY() + 62, 300, 30, juce::Justification::centredLeft);
        g.setFont (Theme::font (20, Theme::Bold, true));
        g.drawText ("Bold, slanted", r.getX() + 320, r.getY() + 62, 200, 30, juce::Justification::centredLeft);
        g.setFont (Theme::font (14, Theme::SemiBold));
        Theme::tracked (g, "TRACKED 2PX", { r.getX() + 540, r.getY() + 62, 200, 30 }, juce::Justification::centredLeft, 2);
        Theme::silk (g, "silk label style", { r.getX() + 760, r.getY() + 62, 300, 30 }, juce::Justification::centredLeft,
                     Theme::label, 10);
        float chipX = r.getX();
        // Twelve keys with alternating letters, then an empty one and 13A, a number beyond the 12
        // of the key wheel, to show how odd input is drawn. The value returned by each chip moves
        // the next one along, with a gap of 8 px.
        for (auto* key : { "1A", "2B", "3A", "4B", "5A", "6B", "7A", "8B", "9A", "10B", "11A", "12B", "", "13A" })
            chipX += Theme::keyChip (g, key, { chipX, r.getY() + 100, 60, 40 }, juce::Justification::left) + 8;
    }

    sheet.heading ("Panels, stems and lights");
    {
        juce::Component plain, glowing;
        auto a = sheet.area (220, 110);
        Theme::faceplate (g, a.toFloat(), 12);
        Theme::silk (g, "faceplate", a.toFloat(), juce::Justification::centred, Theme::label, 10);
        for (int kind = 0; kind < 6; ++kind)
        {
            // Each removeFromTop() cuts the cell down: 40 px of colour, 40 px for the glyph and
            // the last 30 px for the name. Glyphs and names are both indexed by the stem kind and
            // must keep the same order.
            auto cell = sheet.area (70, 110).toFloat();
            g.setColour (Theme::stem (kind));
            g.fillRoundedRectangle (cell.removeFromTop (40), 8);
            const Icons::Name glyphs[] = {
                Icons::Mic, Icons::Drum, Icons::BassClef, Icons::Sparkle, Icons::Guitar, Icons::Piano
            };
            Icons::draw (g, glyphs[kind], cell.removeFromTop (40).reduced (6), Theme::stem (kind), 1.8f);
            const char* names[] = { "vocals", "drums", "bass", "other", "guitar", "piano" };
            Theme::silk (g, names[kind], cell, juce::Justification::centred, Theme::label, 9);
        }
        auto leds = sheet.area (200, 110).toFloat();
        const juce::Colour colours[] = { Theme::ledGreen, Theme::ledRed, Theme::deckA, Theme::transport };
        for (int i = 0; i < 4; ++i)
        {
            // Each colour appears lit in the upper row and unlit right below it, at x offsets 20,
            // 70, 120 and 170 in the 200 px area.
            Theme::led (g, { leds.getX() + 20.0f + 50.0f * (float) i, leds.getY() + 30 }, true, colours[i], 10);
            Theme::led (g, { leds.getX() + 20.0f + 50.0f * (float) i, leds.getY() + 70 }, false, colours[i], 10);
        }
    }

    sheet.heading ("Buttons");
    {
        struct Chrome
        {
            const char* title;
            std::optional<Icons::Name> icon;
            juce::uint32 colour;
            bool caps;
            bool enabled;
            juce::Button::ButtonState state;
        };
        for (auto c :
             { Chrome { "Import", Icons::Import, 0xffebebeb, false, true, juce::Button::buttonNormal },
               Chrome { "Export", Icons::Export, 0xfff5811f, false, true, juce::Button::buttonNormal },
               Chrome { "Broadcast Live", Icons::Record, Theme::actionRed.getARGB(), false, true, juce::Button::buttonOver },
               Chrome { "Apply", Icons::Check, Theme::fx.getARGB(), true, true, juce::Button::buttonNormal },
               Chrome { "New mix", Icons::Wand, 0xffebebeb, true, true, juce::Button::buttonDown },
               Chrome { "Disabled", std::nullopt, Theme::accentBlue.getARGB(), true, false, juce::Button::buttonNormal },
               Chrome { "", Icons::Search, 0xffebebeb, true, true, juce::Button::buttonNormal } })
        {
            auto& b = make<ChromeButton> (keep, c.title, c.icon, juce::Colour (c.colour));
            b.setCaps (c.caps);
            if (! c.caps)
                b.setTextHeight (14);
            b.setEnabled (c.enabled);
            // Forces the hover or pressed look, which would otherwise need a mouse. It comes after
            // setEnabled(), since a change of enablement makes a JUCE button work out its state
            // again.
            b.setState (c.state);
            // The width is asked for last, once title, caps and text height are set, so that it
            // reflects them.
            sheet.add (b, b.idealWidth(), 34, c.caps ? "chrome caps" : "chrome plain");
        }
        for (bool filled : { false, true })
            for (auto icon : { Icons::Play, Icons::Headphones })
            {
                auto& b = make<IconButton> (keep);
                b.setIcon (icon);
                b.setFilled (filled);
                b.setIconColour (Theme::transport);
                sheet.add (b, 34, 34, filled ? "icon filled" : "icon");
            }
        // The steps add up: 0 is unlit, 1 is lit, and 2 is lit with a ring and the red key colour.
        for (int i = 0; i < 3; ++i)
        {
            auto& b = make<RoundButton> (keep);
            b.setIcon (i == 0 ? Icons::Play : Icons::Record);
            b.setKeyColour (i == 2 ? Theme::actionRed : Theme::deckB);
            b.setLit (i >= 1);
            b.setRing (i == 2);
            sheet.add (b, 56, 56, i == 0 ? "round" : i == 1 ? "round lit" : "round lit ring");
        }
        auto& help = make<HelpButton> (keep, "getting-started");
        sheet.add (help, 28, 28, "help");
        auto& link = make<LinkButton> (keep);
        link.setText ("Open folder");
        sheet.add (link, 90, 20, "link");
        auto& stepper = make<Stepper> (keep);
        sheet.add (stepper, 20, 28, "stepper");
    }
    sheet.newRow();
    {
        for (int i = 0; i < 3; ++i)
        {
            auto& tab = make<ScreenTab> (keep, i == 0 ? "Library" : "Live Decks", i == 0 ? Icons::Music : Icons::Broadcast);
            tab.setSelected (i == 0);
            tab.setCompact (i == 2);
            sheet.add (tab, tab.idealWidth(), 36, i == 0 ? "tab selected" : i == 1 ? "tab" : "tab compact");
        }
        auto& gear = make<SettingsGearButton> (keep);
        sheet.add (gear, 32, 36, "gear");
        auto& tick = make<juce::ToggleButton> (keep, "Tick box");
        tick.setToggleState (true, juce::dontSendNotification);
        sheet.add (tick, 110, 24, "stock tick");
        auto& untick = make<juce::ToggleButton> (keep, "Tick box");
        sheet.add (untick, 110, 24, "stock tick off");
        auto& text = make<juce::TextButton> (keep, "Done");
        sheet.add (text, 90, 30, "stock text button");
        auto& combo = make<juce::ComboBox> (keep);
        combo.addItem ("44.1 kHz", 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        sheet.add (combo, 140, 30, "stock combo");
    }

    sheet.heading ("Value controls");
    {
        struct KnobCase
        {
            const char* label;
            double lo, hi, value;
            juce::Colour accent;
        };
        // Each value lies inside its own range, on both sides of the centre for the two ranges
        // from -1 to 1. Trim passes a fully transparent accent, to show the knob without a visible
        // accent colour of its own.
        for (auto k :
             { KnobCase { "Gain", -1, 1, -0.5, Theme::deckA }, KnobCase { "Filter", -1, 1, 0.7, Theme::deckB },
               KnobCase { "Amount", 0, 1, 0.35, Theme::fx }, KnobCase { "Trim", 0, 1, 0.8, juce::Colours::transparentBlack } })
        {
            auto& knob = make<Knob> (keep, k.label, juce::Range<double> (k.lo, k.hi));
            knob.setAccent (k.accent);
            knob.setValue (k.value, false);
            sheet.add (knob, 60, 62);
        }
        // The value also selects the style: 0.85 gets ticks and a deck colour, 0.3 has neither.
        for (double v : { 0.85, 0.3 })
        {
            auto& fader = make<ChannelFader> (keep);
            fader.setValue (v);
            fader.setTicks (v > 0.5);
            fader.setCapColour (v > 0.5 ? Theme::deckA : Theme::label);
            sheet.add (fader, 44, 160, "fader");
        }
        auto& xf = make<Crossfader> (keep);
        xf.setValue (-0.4);
        xf.setCapColour (Theme::label);
        sheet.add (xf, 220, 40, "crossfader");
        auto& seg = make<Segmented> (keep, juce::StringArray { "4 stems", "6 stems", "Off" });
        seg.setSelected (1);
        sheet.add (seg, 300, 34, "segmented");
        for (int i = 0; i < 2; ++i)
        {
            auto& bar = make<AmountBar> (keep);
            bar.setValue (i == 0 ? 0.62 : 0.0);
            bar.setActive (i == 0);
            bar.setBarColour (Theme::deckB);
            sheet.add (bar, 160, 14, i == 0 ? "amount" : "amount inactive at 0");
        }
    }

    sheet.heading ("Transport keys and pads");
    {
        struct KeyCase
        {
            const char* title;
            Icons::Name icon;
            bool lit, strong, ring, chevron, enabled;
        };
        for (auto k : { KeyCase { "Cue", Icons::SkipBack, false, false, false, false, true },
                        KeyCase { "Play", Icons::Play, true, true, false, false, true },
                        KeyCase { "Sync", Icons::Link, true, false, false, false, true },
                        KeyCase { "Set cue", Icons::Record, false, true, false, false, true },
                        KeyCase { "Loop 4", Icons::Circle, false, false, true, true, true },
                        KeyCase { "", Icons::Circle, false, false, false, true, true },
                        KeyCase { "Next bar", Icons::Block, false, false, false, false, false } })
        {
            auto& key = make<TransportButton> (keep, k.title, k.icon, Theme::transport);
            key.setLit (k.lit);
            key.setStrong (k.strong);
            key.setRing (k.ring);
            key.setMenuChevron (k.chevron);
            key.setEnabled (k.enabled);
            // A key without a title holds just an icon and gets 60 px instead of 110.
            sheet.add (key, juce::String (k.title).isEmpty() ? 60 : 110, 41);
        }
        // The same lit key at about half the height, to show how its content fits a low row.
        auto& small = make<TransportButton> (keep, "Play", Icons::Play, Theme::transport);
        small.setLit (true);
        sheet.add (small, 70, 21, "21 px");
    }
    sheet.newRow();
    {
        struct PadCase
        {
            const char* title;
            const char* second;
            juce::Colour colour;
            bool on;
            double level;
            bool levelDriven;
            std::optional<Icons::Name> icon;
            bool key;
            bool enabled;
        };
        // The cases pair on and off pads, with and without icon, then two in key style, one of
        // them with a title too long for its pad, and last a disabled pad that is still on.
        for (auto p : { PadCase { "Kick", "", Theme::deckA, true, 1, false, std::nullopt, false, true },
                        PadCase { "Snare", "", Theme::deckA, false, 0, false, std::nullopt, false, true },
                        PadCase { "Vocals", "", Theme::stem (0), true, 0.25, true, std::nullopt, false, true },
                        PadCase { "A1", "CHOP", Theme::stem (1), true, 1, false, std::nullopt, false, true },
                        PadCase { "Horn", "", Theme::fx, true, 1, false, Icons::Horn, false, true },
                        PadCase { "Siren", "", Theme::fx, false, 0, false, Icons::Siren, false, true },
                        PadCase { "Mute", "", Theme::actionRed, true, 1, false, std::nullopt, true, true },
                        PadCase { "A very long key title", "", Theme::actionRed, false, 0, false, std::nullopt, true, true },
                        PadCase { "Off", "", Theme::deckB, true, 1, false, std::nullopt, false, false } })
        {
            auto& pad = make<PadButton> (keep, p.title, p.colour);
            pad.setSecondLine (p.second);
            pad.setOn (p.on);
            pad.setLevel (p.level);
            pad.setLevelDriven (p.levelDriven);
            pad.setIcon (p.icon);
            pad.setKeyStyle (p.key);
            if (p.key)
            {
                pad.setTextHeight (9.5f);
                pad.setInset (2);
            }
            pad.setEnabled (p.enabled);
            sheet.add (pad, 84, 84);
        }
    }

    sheet.heading ("Icons");
    // Kept outside the block because the ink check after painting needs it to find the cells
    // again.
    int iconTop = 0;
    {
        sheet.newRow();
        // Room for five rows of 13 cells, 65 in all. The 53 names above fill four rows and put one
        // icon in the fifth; beyond 65 the reserved height would be too small.
        const auto origin = sheet.area (1460, 5 * 84);
        iconTop = origin.getY();
        for (int i = 0; i < Icons::count; ++i)
        {
            const juce::Rectangle<float> cell ((float) (origin.getX() + (i % 13) * 112), (float) (origin.getY() + (i / 13) * 84),
                                               104, 76);
            g.setColour (Theme::surface);
            g.fillRoundedRectangle (cell, 8);
            // Without its bottom 24 px the cell is 104 by 52, so the 40 px glyph square is centred
            // at 52, 26 from the cell's corner. The caption starts at 54, below that square.
            Icons::draw (g, (Icons::Name) i, cell.withTrimmedBottom (24).withSizeKeepingCentre (40, 40), Theme::textPrimary,
                         1.6f);
            g.setColour (Theme::labelDim);
            g.setFont (Theme::mono (10));
            g.drawText (juce::String (i) + " " + iconNames[i], cell.withTrimmedTop (54), juce::Justification::centred, true);
        }
    }

    // Must come before the assertions below: a failing ASSERT returns from the test at once, and
    // the default would then still point to the destroyed local look.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    ASSERT_LE (sheet.bottom(), image.getHeight());
    // Every icon cell has ink in its glyph square.
    for (int i = 0; i < Icons::count; ++i)
    {
        // Repeats the geometry of the drawing loop, with 20 as the sheet's left margin, so both
        // must change together. Icon 14 is in column 1, row 1: cx = 20 + 112 + 52 = 184 and cy =
        // iconTop + 84 + 26.
        const int cx = 20 + (i % 13) * 112 + 52, cy = iconTop + (i / 13) * 84 + 26;
        int inked = 0;
        // Looks at the 1600 pixels of the glyph square and counts the bright ones. This works only
        // while the glyph colour is above half brightness and the cell's surface colour is below
        // it.
        for (int dy = -20; dy < 20; ++dy)
            for (int dx = -20; dx < 20; ++dx)
                inked += image.getPixelAt (cx + dx, cy + dy).getBrightness() > 0.5f ? 1 : 0;
        EXPECT_GT (inked, 20) << iconNames[i];
    }

    const auto file = juce::File (TAMBERLO_BINARY_DIR).getChildFile ("widget-contact-sheet.png");
    // A JUCE file output stream appends to an existing file, so without this a second run would
    // write its PNG behind the old one.
    file.deleteFile();
    {
        // The block closes the stream, so everything is on disk before the size is read.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
    // A coarse guard against a nearly blank sheet, which PNG would compress to far less.
    EXPECT_GT (file.getSize(), 50000);
    std::printf ("[test] contact sheet: %s\n", file.getFullPathName().toRawUTF8());
    std::fflush (stdout);
}
