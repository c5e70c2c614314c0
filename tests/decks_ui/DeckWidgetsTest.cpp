// The live decks screen's small widgets, headless: key, cue key and stem pad states
// painted and checked by pixel, the right button of a key, the jog wheel's angle
// maths and reports, the panel grip's requests.
#include "decks_ui/DeckKeys.h"
#include "decks_ui/JogWheel.h"
#include "decks_ui/PadsToggle.h"
#include "decks_ui/PanelGrip.h"
#include "ui/TestImages.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
juce::MouseEvent press (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0, 0, 0, 0, &c, &c, now, down, now, 1, false);
}

const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
}

TEST (KeyButton, LitDimmedAndUnlitFaces)
{
    struct Case
    {
        bool lit, dimmed;
        juce::Colour face; ///< the colour near the key's left edge, clear of the label
    };
    const Case cases[] = {
        { true, false, Theme::fx },
        { true, true, Theme::fx.overlaidWith (Theme::face.withAlpha ((juce::uint8) 0x99)) },
        { false, false, Theme::raisedHigh.interpolatedWith (Theme::raised.darker (0.15f), 0.5f) },
    };
    for (const auto& c : cases)
    {
        KeyButton key ("IN", Theme::fx);
        key.setSize (56, 26);
        key.setLitWhen ([&c] { return c.lit; });
        key.setDimmed (c.dimmed);
        const auto image = test::paintComponent (key);
        EXPECT_LE (test::colourDistance (image.getPixelAt (6, 13), c.face), 24) << c.lit << c.dimmed;
    }
}

TEST (KeyButton, LitLabelIsBlackUnlitLabelIsLight)
{
    for (bool lit : { true, false })
    {
        KeyButton key ("BRAKE", Theme::ledGreen);
        key.setSize (80, 30);
        key.setFontSize (14.0f);
        key.setLitWhen ([lit] { return lit; });
        const auto image = test::paintComponent (key);
        float darkest = 1.0f, brightest = 0.0f;
        for (int x = 20; x < 60; ++x)
        {
            darkest = juce::jmin (darkest, image.getPixelAt (x, 15).getBrightness());
            brightest = juce::jmax (brightest, image.getPixelAt (x, 15).getBrightness());
        }
        if (lit)
        {
            EXPECT_LT (darkest, 0.2f);
        }
        else
        {
            EXPECT_GT (brightest, 0.8f);
        }
    }
}

TEST (KeyButton, TheRightButtonBelongsToOnRightClickWhenSet)
{
    KeyButton key ("1", Theme::fx);
    key.setSize (25, 32);
    int clicks = 0, rightClicks = 0;
    key.onClick = [&] { ++clicks; };
    key.onRightClick = [&] { ++rightClicks; };
    // Released outside the key: still its right click, never a click.
    key.mouseDown (press (key, { 10, 10 }, { 10, 10 }, rightButton));
    EXPECT_FALSE (key.isDown());
    key.mouseUp (press (key, { 200, 200 }, { 10, 10 }, rightButton));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);

    // Without a handler the right button is an ordinary button press.
    key.onRightClick = nullptr;
    key.mouseDown (press (key, { 10, 10 }, { 10, 10 }, rightButton));
    key.mouseUp (press (key, { 10, 10 }, { 10, 10 }, rightButton));
    EXPECT_EQ (rightClicks, 1);
}

TEST (CueKey, GlowsWhenOnAndGreysItsGlyphWhenUnavailable)
{
    struct Case
    {
        bool on, available;
        juce::Colour face, glyph;
    };
    const Case cases[] = {
        { true, true, Theme::fx, juce::Colours::black.withAlpha ((juce::uint8) 0xbf) },
        { true, false, Theme::fx, juce::Colours::black.withAlpha ((juce::uint8) 0xbf) },
        { false, true, Theme::faceRaised, Theme::label },
        { false, false, Theme::faceRaised, Theme::labelDim },
    };
    for (const auto& c : cases)
    {
        CueKey key;
        key.setSize (34, 26);
        key.setOnWhen ([&c] { return c.on; });
        key.setAvailableWhen ([&c] { return c.available; });
        const auto image = test::paintComponent (key);
        EXPECT_LE (test::colourDistance (image.getPixelAt (5, 13), c.face), 12) << c.on << c.available;
        // The glyph's stroke: the pixel of the face furthest from the face colour.
        juce::Colour found = c.face;
        int furthest = 0;
        for (int y = 6; y < 20; ++y)
            for (int x = 10; x < 24; ++x)
                if (const int d = test::colourDistance (image.getPixelAt (x, y), c.face); d > furthest)
                {
                    furthest = d;
                    found = image.getPixelAt (x, y);
                }
        EXPECT_LE (test::colourDistance (found, c.face.overlaidWith (c.glyph)), 40) << c.on << c.available;
    }
}

TEST (StemPad, ReportsEveryPressAndRelease)
{
    StemPad pad ("Vox", Theme::deckA);
    pad.setSize (56, 30);
    std::vector<juce::String> reports;
    pad.onPress = [&] { reports.push_back ("press"); };
    pad.onRelease = [&] { reports.push_back ("release"); };
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), rightButton })
    {
        pad.mouseDown (press (pad, { 10, 10 }, { 10, 10 }, mods));
        pad.mouseUp (press (pad, { 300, 300 }, { 10, 10 }, mods)); // released far outside
    }
    EXPECT_EQ (reports, (std::vector<juce::String> { "press", "release", "press", "release" }));
}

TEST (JogWheel, PointerAngleDeadZoneAndWrap)
{
    struct Case
    {
        juce::Point<float> at;
        std::optional<double> angle;
    };
    const Case cases[] = {
        { { 113 + 50, 113 }, 0.0 },        // right
        { { 113, 113 + 50 }, 90.0 },       // below: clockwise on screen
        { { 113 - 50, 113 }, 180.0 },      // left
        { { 113, 113 - 50 }, -90.0 },      // above
        { { 113, 113 }, std::nullopt },    // the centre
        { { 118.9f, 113 }, std::nullopt }, // just inside the 6 px dead zone
        { { 119.1f, 113 }, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto a = JogWheel::pointerAngle (c.at, 226, 226);
        ASSERT_EQ (a.has_value(), c.angle.has_value()) << c.at.toString();
        if (a)
        {
            EXPECT_NEAR (*a, *c.angle, 1e-9) << c.at.toString();
        }
    }
    EXPECT_DOUBLE_EQ (JogWheel::wrap (-179.0 - 179.0), 2.0);
    EXPECT_DOUBLE_EQ (JogWheel::wrap (179.0 + 179.0), -2.0);
    EXPECT_DOUBLE_EQ (JogWheel::wrap (90.0), 90.0);
    EXPECT_DOUBLE_EQ (JogWheel::radius (226, 226), 100.0);
}

TEST (JogWheel, DragsReportTurnsWithTheirArc)
{
    JogWheel wheel;
    wheel.setSize (226, 226);
    std::vector<bool> touches;
    std::vector<std::pair<double, double>> turns;
    wheel.onTouch = [&] (bool down) { touches.push_back (down); };
    wheel.onTurn = [&] (double degrees, double arc) { turns.push_back ({ degrees, arc }); };
    const juce::Point<float> c (113, 113);
    auto at = [c] (double degrees, float r = 80.0f) {
        const double a = degrees * juce::MathConstants<double>::pi / 180.0;
        return c + juce::Point<float> ((float) (r * std::cos (a)), (float) (r * std::sin (a)));
    };

    // Across the left horizontal: 179 to -179 degrees is +2, not -358.
    wheel.mouseDown (press (wheel, at (179), at (179)));
    wheel.mouseDrag (press (wheel, at (-179), at (179)));
    ASSERT_EQ (turns.size(), 1u);
    EXPECT_NEAR (turns[0].first, 2.0, 1e-4);
    EXPECT_NEAR (turns[0].second, 2.0 * juce::MathConstants<double>::pi / 180.0 * 100.0, 1e-4);
    // A radial move turns (next to) nothing; the dead zone keeps the reference, so
    // coming out of it reports the whole angle from before it.
    wheel.mouseDrag (press (wheel, at (-179, 40.0f), at (179)));
    wheel.mouseDrag (press (wheel, c, at (179)));
    wheel.mouseDrag (press (wheel, at (-90), at (179)));
    wheel.mouseUp (press (wheel, at (-90), at (179)));
    double later = 0.0;
    for (size_t i = 1; i < turns.size(); ++i)
        later += turns[i].first;
    EXPECT_NEAR (later, 89.0, 1e-3);

    // A press in the centre touches; the first drag outside only sets the reference.
    turns.clear();
    wheel.mouseDown (press (wheel, c, c));
    wheel.mouseDrag (press (wheel, at (0), c));
    EXPECT_TRUE (turns.empty());
    wheel.mouseDrag (press (wheel, at (10), c));
    EXPECT_EQ (turns.size(), 1u);
    wheel.mouseUp (press (wheel, at (10), c));
    EXPECT_EQ (touches, (std::vector<bool> { true, false, true, false }));

    // A full clockwise turn in 36 steps sums to 360 degrees and 2 pi R of arc.
    turns.clear();
    wheel.mouseDown (press (wheel, at (0), at (0)));
    for (int k = 1; k <= 36; ++k)
        wheel.mouseDrag (press (wheel, at (k * 10.0), at (0)));
    double degrees = 0.0, arc = 0.0;
    for (auto& t : turns)
    {
        degrees += t.first;
        arc += t.second;
    }
    EXPECT_NEAR (degrees, 360.0, 1e-3);
    EXPECT_NEAR (arc, 2.0 * juce::MathConstants<double>::pi * 100.0, 1e-2);
}

TEST (JogWheel, ThePositionDotTurnsWithTheAngle)
{
    JogWheel wheel;
    wheel.setSize (226, 226);
    // The dot sits 0.86 of the label radius (76 px) from the centre: at 12 o'clock for 0 degrees.
    const juce::Point<int> top (113, 113 - 65), right (113 + 65, 113);
    wheel.setAngle (0.0);
    const auto atZero = test::paintComponent (wheel);
    wheel.setAngle (90.0);
    const auto atNinety = test::paintComponent (wheel);
    EXPECT_GT (atZero.getPixelAt (top.x, top.y).getBrightness(), atNinety.getPixelAt (top.x, top.y).getBrightness() + 0.1f);
    EXPECT_GT (atNinety.getPixelAt (right.x, right.y).getBrightness(),
               atZero.getPixelAt (right.x, right.y).getBrightness() + 0.1f);
    // The ring in the deck colour at radius R + 9.
    EXPECT_LE (test::colourDistance (atZero.getPixelAt (113 + 109, 113), Theme::deckA), 60);
}

TEST (JogWheel, TheTurnedCachedPlatterLooksLikeOneDrawnTurned)
{
    // The wheel copies its still parts and turns a grey mask of its marks; filtering the
    // turned mask softens the thin tick lines a little and 8-bit levels round, nothing more.
    // Under a scale the pictures are made at the device's pixel size.
    JogWheel wheel;
    wheel.setSize (226, 226);
    for (const float scale : { 1.0f, 0.9f, 2.0f })
        for (const double degrees : { 0.0, 90.0, 33.0, 211.5 })
        {
            const int size = juce::roundToInt (226.0f * scale);
            auto paintAt = [&] (auto&& draw) {
                juce::Image image (juce::Image::ARGB, size, size, true);
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                draw (g);
                return image;
            };
            wheel.setAngle (degrees);
            const auto cached = paintAt ([&] (juce::Graphics& g) { wheel.paintEntireComponent (g, true); });
            const auto direct = paintAt ([&] (juce::Graphics& g) {
                wheel.drawPlatter (g, true, 0.0f);
                wheel.drawPlatter (g, false, (float) (degrees * juce::MathConstants<double>::pi / 180.0));
            });
            double total = 0.0;
            int far = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    const int d = test::colourDistance (cached.getPixelAt (x, y), direct.getPixelAt (x, y));
                    total += d;
                    far += d > 96 ? 1 : 0;
                }
            EXPECT_LT (total / (size * size), 3.0) << degrees << " degrees at scale " << scale;
            // A few tick-line edge pixels at most.
            EXPECT_LT (far, 60.0f * scale * scale) << degrees << " degrees at scale " << scale;
        }
}

TEST (JogWheel, PicturesMadeAheadPaintAsThoseMadeAtPaint)
{
    // prepare makes the pictures on another thread for the scale it is told; a paint at that
    // scale takes them as they are, a paint at another scale or after a colour change makes
    // its own. Either way the wheel looks the same as one that made them at its paint.
    struct Case
    {
        float preparedAt, paintedAt;
        bool recoloured;
        int madeAtPaint;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, false, 0 }, { 0.9f, 0.9f, false, 0 }, { 2.0f, 2.0f, false, 0 },
        { 1.0f, 2.0f, false, 1 }, { 1.0f, 1.0f, true, 1 },
    };
    for (const auto& c : cases)
    {
        const int size = juce::roundToInt (226.0f * c.paintedAt);
        auto paintAt = [&] (JogWheel& wheel) {
            juce::Image image (juce::Image::ARGB, size, size, true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (c.paintedAt));
            wheel.paintEntireComponent (g, true);
            return image;
        };
        JogWheel ahead, atPaint;
        for (auto* wheel : { &ahead, &atPaint })
        {
            wheel->setSize (226, 226);
            wheel->setAngle (33.0);
        }
        ahead.prepare (c.preparedAt);
        if (c.recoloured)
            for (auto* wheel : { &ahead, &atPaint })
                wheel->setColour (Theme::deckB);
        const auto shown = paintAt (ahead), expected = paintAt (atPaint);
        EXPECT_EQ (ahead.madeAtPaint(), c.madeAtPaint) << c.preparedAt << " -> " << c.paintedAt;
        EXPECT_EQ (atPaint.madeAtPaint(), 1);
        int differing = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                differing += shown.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << c.preparedAt << " -> " << c.paintedAt << (c.recoloured ? " recoloured" : "");
        // A second paint copies what the first one took.
        paintAt (ahead);
        EXPECT_EQ (ahead.madeAtPaint(), c.madeAtPaint);
    }
}

TEST (PanelGrip, DragsAndKeysAskForHeights)
{
    PanelGrip grip;
    grip.setSize (160, 10);
    int height = 250, commits = 0, autos = 0;
    std::vector<int> asked;
    grip.setHeightQuery ([&] { return height; });
    grip.onHeightChange = [&] (int h) { asked.push_back (h); };
    grip.onCommit = [&] { ++commits; };
    grip.onAutoHeight = [&] { ++autos; };

    grip.mouseDown (press (grip, { 80, 5 }, { 80, 5 }));
    grip.mouseDrag (press (grip, { 80, -34.6f }, { 80, 5 })); // 40 px up: taller
    grip.mouseUp (press (grip, { 80, -34.6f }, { 80, 5 }));
    EXPECT_EQ (asked, (std::vector<int> { 290 }));
    EXPECT_EQ (commits, 1);

    asked.clear();
    EXPECT_TRUE (grip.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (grip.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (asked, (std::vector<int> { 290, 240 }));
    EXPECT_EQ (commits, 3);
    EXPECT_TRUE (grip.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    grip.mouseDoubleClick (press (grip, { 80, 5 }, { 80, 5 }));
    EXPECT_EQ (autos, 2);
    EXPECT_FALSE (grip.keyPressed (juce::KeyPress ('a')));
}

TEST (PadsToggle, CollapsedReadsSoundPadsOnlyWhenWideEnough)
{
    PadsToggle toggle;
    toggle.setCollapsed (true);
    for (int w : { 142, 400 })
    {
        toggle.setSize (w, 28);
        const auto image = test::paintComponent (toggle);
        // The secondary text starts 16 + 110 px in; on a 142 px plate it has no room.
        int bright = 0;
        for (int x = 128; x < juce::jmin (w - 24, 300); ++x)
            for (int y = 4; y < 24; ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.45f)
                    ++bright;
        if (w == 142)
        {
            EXPECT_EQ (bright, 0);
        }
        else
        {
            EXPECT_GT (bright, 20);
        }
    }
}
