/*
 * Checks the buttons and value controls by calling their mouse handlers and setters directly, with
 * events made by test::mouseAt instead of a real pointer. Values sent to a change callback are
 * collected by Calls, and repaint requests are counted by a RepaintCounter installed as the
 * widget's cached image. The painting tests render a widget at two sizes and read the pixels whose
 * place follows from its size and value. Together they hold one contract: a pointer action reports
 * its new value, while a value set from code repaints the widget and stays silent unless the
 * caller asks for a report.
 */
#include "ui/Buttons.h"
#include "ui/OmbrexSite.h"
#include "ui/TransportButtons.h"
#include "ui/ValueControls.h"
#include "TestImages.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
/** Records every value a change callback reports. */
template <typename T>
struct Calls
{
    // Kept in the order of the calls, so tests can check both how many reports came and their
    // sequence.
    std::vector<T> values;
    // The returned function holds this recorder's address, so the recorder must stay in place for
    // as long as the widget may call it.
    std::function<void (T)> callback()
    {
        return [this] (T v) { values.push_back (v); };
    }
};
}

TEST (Knob, StartsAtZeroOrTheMinimum)
{
    // The start value is 0 when 0 lies in the range and below the maximum, otherwise the minimum.
    EXPECT_EQ (Knob ("Gain", { -1, 1 }).getValue(), 0.0);
    EXPECT_EQ (Knob ("Gain", { 0, 1 }).getValue(), 0.0);
    EXPECT_EQ (Knob ("Rate", { 0.5, 2 }).getValue(), 0.5);
    EXPECT_EQ (Knob ("Low", { -10, 0 }).getValue(), -10.0); // 0 is not below the maximum
    EXPECT_EQ (Knob ("Gain", { -1, 1 }).getTooltip(), "Gain: drag to turn, double-click to reset");
}

TEST (Knob, DragMapsOneHundredFiftyPixelsToTheRange)
{
    Knob knob ("Amount", { 0, 100 });
    knob.setSize (60, 60);
    Calls<double> calls;
    knob.onChange = calls.callback();

    // The press stores the starting point and value, and each drag is measured from there, so a
    // drag needs a press before it.
    knob.mouseDown (test::mouseAt (knob, 30, 100));
    knob.mouseDrag (test::mouseAt (knob, { 30, 70 }, { 30, 100 }));
    // 30 px upwards out of 150 is a fifth of the range: 0.2 x 100 = 20.
    EXPECT_DOUBLE_EQ (knob.getValue(), 20.0);
    // The same drag position again changes nothing and reports nothing.
    knob.mouseDrag (test::mouseAt (knob, { 32, 70 }, { 30, 100 }));
    // The second drag was 2 px further right at the same height, so sideways movement has no
    // effect on the value.
    ASSERT_EQ (calls.values.size(), 1u);
    EXPECT_DOUBLE_EQ (calls.values[0], 20.0);

    // Far past the end clamps; a second press starts from the new value.
    knob.mouseDrag (test::mouseAt (knob, { 30, -500 }, { 30, 100 }));
    // The pointer went 600 px up, four times the full travel, and the value stops at the maximum.
    EXPECT_DOUBLE_EQ (knob.getValue(), 100.0);
    knob.mouseDown (test::mouseAt (knob, 30, 50));
    knob.mouseDrag (test::mouseAt (knob, { 30, 65 }, { 30, 50 }));
    // From 100, moving 15 px down takes off a tenth of the range, which gives 90.
    EXPECT_DOUBLE_EQ (knob.getValue(), 90.0);
    // The three reports are 20, 100 and 90; the presses themselves report nothing.
    EXPECT_EQ (calls.values.size(), 3u);
}

TEST (Knob, DoubleClickReturnsToTheDefault)
{
    struct Case
    {
        double lo, hi;
        // An empty optional means that no default was given, which differs from a default of 0.
        std::optional<double> def;
        double start, expected;
    };
    for (auto c : { Case { -1, 1, std::nullopt, 0.5, 0.0 },                     // bipolar: back to the centre
                    Case { 0, 1, 0.7, 0.2, 0.7 }, Case { 0, 1, 2.0, 0.2, 1.0 }, // default clamped into the range
                    Case { 0.5, 2, std::nullopt, 1.5, 0.5 } })                  // no zero in range: the minimum
    {
        Knob knob ("K", { c.lo, c.hi });
        knob.setDefaultValue (c.def);
        // The start value is set before the callback is attached, so the recorder holds nothing
        // but the double-clicks' reports.
        knob.setValue (c.start, false);
        Calls<double> calls;
        knob.onChange = calls.callback();
        knob.mouseDoubleClick (test::mouseAt (knob, 5, 5));
        EXPECT_DOUBLE_EQ (knob.getValue(), c.expected);
        ASSERT_EQ (calls.values.size(), 1u);
        knob.mouseDoubleClick (test::mouseAt (knob, 5, 5));
        EXPECT_EQ (calls.values.size(), 1u); // already there: no callback
    }
}

TEST (Knob, SetValueClampsAndNotifiesOnlyWhenAsked)
{
    Knob knob ("K", { 0, 1 });
    Calls<double> calls;
    knob.onChange = calls.callback();
    // 3 is pulled back to the maximum of 1, and the false keeps the callback silent although the
    // value changed.
    knob.setValue (3, false);
    EXPECT_EQ (knob.getValue(), 1.0);
    EXPECT_TRUE (calls.values.empty());
    knob.setValue (0.25, true);
    EXPECT_EQ (calls.values, std::vector<double> { 0.25 });
}

TEST (ChannelFader, PointerMapsWithElevenPixelMargins)
{
    ChannelFader fader;
    // With 11 px margins the travel is 222 - 22 = 200 px, running from y = 11 at the top (1.0) to
    // y = 211 at the bottom (0.0). A pointer at y = 61 gives (211 - 61) / 200 = 0.75.
    fader.setSize (40, 222);
    Calls<double> calls;
    fader.onChange = calls.callback();
    struct Case
    {
        float y;
        double value;
    };
    for (auto c :
         { Case { 111, 0.5 }, Case { 11, 1.0 }, Case { -40, 1.0 }, Case { 211, 0.0 }, Case { 500, 0.0 }, Case { 61, 0.75 } })
    {
        // The fader follows the pointer's absolute position, unlike the knob, so a drag works here
        // without a press before it.
        fader.mouseDrag (test::mouseAt (fader, 20, c.y));
        EXPECT_DOUBLE_EQ (fader.getValue(), c.value) << c.y;
    }
    // -40 after 11 and 500 after 211 changed nothing, so only four reports.
    EXPECT_EQ (calls.values, (std::vector<double> { 0.5, 1.0, 0.0, 0.75 }));
}

TEST (ChannelFader, DoubleClickNeedsADefault)
{
    ChannelFader fader;
    fader.setSize (40, 222);
    fader.setValue (0.3);
    Calls<double> calls;
    fader.onChange = calls.callback();
    fader.mouseDoubleClick (test::mouseAt (fader, 20, 20));
    // Without a default there is nothing to return to, so the double-click leaves the value alone.
    EXPECT_EQ (fader.getValue(), 0.3);
    fader.setDefaultValue (0.8);
    fader.mouseDoubleClick (test::mouseAt (fader, 20, 20));
    fader.mouseDoubleClick (test::mouseAt (fader, 20, 20));
    // The second double-click finds the fader already at 0.8 and reports nothing.
    EXPECT_EQ (calls.values, std::vector<double> { 0.8 });
}

TEST (Crossfader, PointerMapsAcrossTheTravelAndDoubleClickCentres)
{
    Crossfader xf;
    // The travel runs from x = 11 to x = 211 with the centre at 111, so the value is (x - 111) /
    // 100; x = 161 gives 0.5.
    xf.setSize (222, 40);
    Calls<double> calls;
    xf.onChange = calls.callback();
    struct Case
    {
        float x;
        double value;
    };
    for (auto c :
         { Case { 11, -1.0 }, Case { 211, 1.0 }, Case { 111, 0.0 }, Case { 161, 0.5 }, Case { 0, -1.0 }, Case { 300, 1.0 } })
    {
        // The press alone moves the crossfader to the pointer; no drag is needed.
        xf.mouseDown (test::mouseAt (xf, c.x, 20));
        EXPECT_DOUBLE_EQ (xf.getValue(), c.value) << c.x;
    }
    // The presses above have filled the recorder. The last one left the crossfader at 1, so the
    // first double-click has a way to move.
    calls.values.clear();
    xf.mouseDoubleClick (test::mouseAt (xf, 20, 20));
    xf.mouseDoubleClick (test::mouseAt (xf, 20, 20));
    EXPECT_EQ (calls.values, std::vector<double> { 0.0 }); // reported once, only when it moved
}

TEST (Segmented, ClickSelectsTheSegmentUnderThePointer)
{
    Segmented seg ({ "4", "6", "8" });
    // Three items share 300 px, so each segment is 100 px wide and x = 150 falls into segment 1.
    seg.setSize (300, 30);
    Calls<int> calls;
    seg.onChange = calls.callback();
    seg.mouseDown (test::mouseAt (seg, 150, 10));
    seg.mouseDown (test::mouseAt (seg, 160, 10)); // already selected: nothing
    // Just inside the right edge: 299.9 / 100 is cut down to 2, the last segment, where 300 itself
    // would give 3.
    seg.mouseDown (test::mouseAt (seg, 299.9f, 10));
    seg.mouseDown (test::mouseAt (seg, 400, 10)); // clamped to the last: unchanged
    seg.mouseDown (test::mouseAt (seg, 0, 10));
    EXPECT_EQ (calls.values, (std::vector<int> { 1, 2, 0 }));

    seg.setSelected (2); // owners set it from code: no callback
    EXPECT_EQ (calls.values.size(), 3u);
}

TEST (AmountBar, ReportsEveryStepAndClampsIntoRange)
{
    AmountBar bar;
    // One pixel at each end is left out of the travel, so the value is (x - 1) / 100 and x = 51
    // gives 0.5.
    bar.setSize (102, 12);
    bar.setDefaultValue (0.4);
    Calls<double> calls;
    bar.onChange = calls.callback();
    bar.mouseDown (test::mouseAt (bar, 51, 6));
    bar.mouseDrag (test::mouseAt (bar, 51, 6));
    bar.mouseDrag (test::mouseAt (bar, 500, 6));
    bar.mouseDrag (test::mouseAt (bar, -3, 6));
    bar.mouseDoubleClick (test::mouseAt (bar, 0, 6));
    // The press and the drag at the same place both report 0.5. Unlike the knob and the faders,
    // the bar doesn't drop a repeated value, so its owner must cope with repeats.
    EXPECT_EQ (calls.values, (std::vector<double> { 0.5, 0.5, 1.0, 0.0, 0.4 }));
}

TEST (Stepper, UpperHalfStepsUpLowerHalfDown)
{
    Stepper stepper;
    // The height of 20 puts the border at y = 10: a press at 9 is in the upper half, one at 10
    // already in the lower.
    stepper.setSize (16, 20);
    Calls<int> calls;
    stepper.onStep = calls.callback();
    stepper.mouseDown (test::mouseAt (stepper, 8, 9));
    // The press remembers which half was hit and clicked() does the reporting, so the two are
    // called in this order.
    stepper.clicked();
    stepper.mouseDown (test::mouseAt (stepper, 8, 10));
    stepper.clicked();
    EXPECT_EQ (calls.values, (std::vector<int> { 1, -1 }));

    Stepper bare;
    bare.clicked(); // no callback set: nothing happens
}

TEST (ChromeButton, IdealWidthFitsIconTitleAndMargins)
{
    ChromeButton caps ("Import", Icons::Import, juce::Colour (0xffebebeb));
    // With caps on, the title is drawn in upper case and ExtraBold, so that form has to be
    // measured and not the title as given.
    const float upperWidth = Theme::font (11, Theme::ExtraBold).getStringWidthFloat ("IMPORT");
    // The sum is rounded up to whole pixels, so the button is never narrower than what it holds.
    EXPECT_EQ (caps.idealWidth(), (int) std::ceil (upperWidth + 3.6f + 19 + 26));

    ChromeButton plain ("Import", std::nullopt, juce::Colour (0xffebebeb));
    plain.setCaps (false);
    plain.setTextHeight (14);
    // With caps off the title keeps its own letters and takes SemiBold at the new height; without
    // an icon the fixed part of the width is 30.
    EXPECT_EQ (plain.idealWidth(), (int) std::ceil (Theme::font (14, Theme::SemiBold).getStringWidthFloat ("Import") + 30));

    caps.setTitle ("Export");
    // The new title has to reach both the component's own title, which assistive tools read, and
    // the text painted on the button.
    EXPECT_EQ (caps.getTitle(), "Export");
    EXPECT_EQ (caps.getTitleText(), "Export");
}

TEST (ChromeButton, ContrastRule)
{
    // A neutral colour needs both little saturation and enough brightness: light grey and white
    // qualify, while a strong hue and a dark grey do not.
    EXPECT_TRUE (ChromeButton::isNeutral (juce::Colour (0xffebebeb)));
    EXPECT_TRUE (ChromeButton::isNeutral (juce::Colours::white));
    EXPECT_FALSE (ChromeButton::isNeutral (Theme::fx));
    EXPECT_FALSE (ChromeButton::isNeutral (juce::Colour (0xff808080))); // grey, but too dark

    // 0xcc is 204 of 255, so the dark ink is black at 80 % opacity and lets some of the button's
    // colour through.
    const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xcc);
    EXPECT_EQ (ChromeButton::contentOn (Theme::fx), ink);                                // brightness 0.727
    // The noted figures are perceived brightness, which weighs green most; plain HSB brightness
    // would put this orange at 245 / 255 = 0.96. The switch from light to dark content lies
    // between 0.633 and 0.727.
    EXPECT_EQ (ChromeButton::contentOn (juce::Colour (0xfff5811f)), Theme::textPrimary); // 0.633
    EXPECT_EQ (ChromeButton::contentOn (Theme::actionRed), Theme::textPrimary);          // 0.482
}

TEST (HelpButton, OpensTheTopicBelowTheSite)
{
    HelpButton help ("getting-started");
    EXPECT_EQ (help.helpAddress(), ombrexSite + "/getting-started");
    const auto tip = help.getTooltip();
    EXPECT_TRUE (tip.isNotEmpty());
    help.setTopic ("live-decks");
    EXPECT_EQ (help.helpAddress(), ombrexSite + "/live-decks");
    // Changing the topic changes the address but leaves the tooltip as it was.
    EXPECT_EQ (help.getTooltip(), tip);
    // The address is built as site, slash, topic, so a slash at the end of the site would be
    // doubled.
    EXPECT_FALSE (ombrexSite.endsWith ("/"));
    EXPECT_EQ (help.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST (PadButton, StrengthFollowsTheLevelWhenLevelDriven)
{
    PadButton pad ("Kick", Theme::deckA);
    EXPECT_EQ (pad.strength(), 0.0);
    pad.setOn (true);
    EXPECT_EQ (pad.strength(), 1.0);
    pad.setLevelDriven (true);
    pad.setLevel (0.25);
    // The pad is still on, but once it is level-driven its strength is the level itself and no
    // longer a full 1.
    EXPECT_EQ (pad.strength(), 0.25);
    pad.setLevel (0);
    // At level 0 a level-driven pad looks unlit even though it is switched on.
    EXPECT_EQ (pad.strength(), 0.0);
}

TEST (PadButton, AnUnlitTitleReadsClearlyOnItsOwnFace)
{
    // WCAG's contrast ratio of two opaque colours.
    const auto luminance = [] (juce::Colour c) {
        // Turns an 8-bit sRGB value into linear light, because the weighted sum of the three
        // channels is only meaningful there.
        const auto channel = [] (juce::uint8 v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const auto contrast = [&] (juce::Colour a, juce::Colour b) {
        const double la = luminance (a), lb = luminance (b);
        // The lighter colour goes on top, so the ratio is at least 1 whichever order the colours
        // come in, and the 0.05 keeps black from causing a division by zero.
        return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
    };
    // The transition pads are red; the stem pads take the stems' colours.
    for (const auto colour : { Theme::actionRed, Theme::deckA, Theme::deckB, Theme::fx, Theme::accentBlue })
    {
        // The 0.18 repeats the fill strength of an unlit pad, which PadFillAlphaFollowsTheLevel
        // checks as well; if the pad's fill changes, this has to follow.
        const auto face = Theme::face.overlaidWith (colour.withAlpha (0.18f)); // an unlit pad's face
        // The content colour may be translucent, so it is laid over the face first; the contrast
        // formula needs opaque colours.
        const auto title = face.overlaidWith (PadButton::contentColour (colour, 0.0f));
        EXPECT_GE (contrast (title, face), 4.5) << colour.toDisplayString (false).toStdString();
        const auto lit = colour.overlaidWith (PadButton::contentColour (colour, 1.0f));
        // On a lit pad the title sits on the full pad colour and is held to 3.0, WCAG's AA level
        // for large text, where the unlit title must reach the 4.5 for normal text.
        EXPECT_GE (contrast (lit, colour), 3.0) << colour.toDisplayString (false).toStdString();
    }
}

//==============================================================================
// Setters: screens call them from their refresh timers, so a setter repaints when what
// the paint reads changed, stays quiet when it did not, and never reports a change.

namespace
{
/** Stands in for a shown component's cached image and counts the repaint requests. */
struct RepaintCounter : juce::CachedComponentImage
{
    // Goes up for full and partial repaints alike, so a setter that repaints just part of its
    // widget is counted too.
    int requests = 0;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++requests;
        // False tells JUCE to carry the repaint no further, so the request ends here and no parent
        // or window is needed.
        return false;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++requests;
        return false;
    }
    void releaseResources() override {}
};

/** Calls `set` twice on a shown widget: the first call must repaint it once, the second
    (the same value again) not at all. */
template <typename Widget>
void expectRepaintOnlyOnChange (const char* name, Widget& widget, const std::function<void (Widget&)>& set)
{
    // JUCE drops repaints of a hidden component, so without a size and the visible flag the
    // counter could stay at 0 for a setter that works.
    widget.setSize (80, 40);
    widget.setVisible (true);
    auto* counter = new RepaintCounter();
    widget.setCachedComponentImage (counter); // the widget owns it
    // Installing the cached image requests a repaint of its own, which must not be charged to the
    // setter.
    counter->requests = 0;
    set (widget);
    // Exactly one request is expected, so a setter that repaints twice for one change fails as
    // well.
    EXPECT_EQ (counter->requests, 1) << name << ": a new value repaints";
    set (widget);
    EXPECT_EQ (counter->requests, 1) << name << ": the same value again does not";
}
}

TEST (WidgetSetters, ButtonsRepaintOnlyWhenTheStyleChanges)
{
    // Each setter gets a new button in its starting state. The value passed must differ from that
    // state, or the first call would rightly stay quiet and the test would fail.
    const auto chrome = [] (const char* name, std::function<void (ChromeButton&)> set) {
        ChromeButton b ("Import", std::nullopt, juce::Colour (0xffebebeb));
        expectRepaintOnlyOnChange (name, b, set);
    };
    chrome ("chrome accent", [] (auto& b) { b.setAccent (Theme::fx); });
    chrome ("chrome icon", [] (auto& b) { b.setIcon (Icons::Import); });
    chrome ("chrome text height", [] (auto& b) { b.setTextHeight (14.0f); });
    // Caps start switched on, so turning them off is the change; setting true would be no change
    // at all.
    chrome ("chrome caps", [] (auto& b) { b.setCaps (false); });

    const auto icon = [] (const char* name, std::function<void (IconButton&)> set) {
        IconButton b;
        expectRepaintOnlyOnChange (name, b, set);
    };
    icon ("icon icon", [] (auto& b) { b.setIcon (Icons::Play); });
    icon ("icon colour", [] (auto& b) { b.setIconColour (Theme::deckB); });
    icon ("icon filled", [] (auto& b) { b.setFilled (true); });

    // The same pattern as for the other buttons: a new RoundButton per setter, so no setter sees
    // what an earlier one changed.
    const auto round = [] (const char* name, std::function<void (RoundButton&)> set) {
        RoundButton b;
        expectRepaintOnlyOnChange (name, b, set);
    };
    round ("round icon", [] (auto& b) { b.setIcon (Icons::Pause); });
    round ("round colour", [] (auto& b) { b.setKeyColour (Theme::actionRed); });
    round ("round lit", [] (auto& b) { b.setLit (true); });
    round ("round ring", [] (auto& b) { b.setRing (true); });

    const auto link = [] (const char* name, std::function<void (LinkButton&)> set) {
        LinkButton b;
        expectRepaintOnlyOnChange (name, b, set);
    };
    link ("link text", [] (auto& b) { b.setText ("Open"); });
    link ("link colour", [] (auto& b) { b.setTextColour (Theme::fx); });
    link ("link text height", [] (auto& b) { b.setTextHeight (14.0f); });

    const auto transport = [] (const char* name, std::function<void (TransportButton&)> set) {
        TransportButton b ("Play", Icons::Play, Theme::transport);
        expectRepaintOnlyOnChange (name, b, set);
    };
    transport ("transport title", [] (auto& b) { b.setTitleText ("Pause"); });
    transport ("transport icon", [] (auto& b) { b.setIcon (Icons::Pause); });
    transport ("transport accent", [] (auto& b) { b.setAccent (Theme::fx); });
    transport ("transport lit colour", [] (auto& b) { b.setLitColour (Theme::deckB); });
    transport ("transport lit", [] (auto& b) { b.setLit (true); });
    transport ("transport strong", [] (auto& b) { b.setStrong (true); });
    transport ("transport ring", [] (auto& b) { b.setRing (true); });
    // The icon is shown from the start, so this setter is tested by hiding it.
    transport ("transport icon shown", [] (auto& b) { b.setShowIcon (false); });
    transport ("transport chevron", [] (auto& b) { b.setMenuChevron (true); });
    transport ("transport text height", [] (auto& b) { b.setTextHeight (10.0f); });

    const auto pad = [] (const char* name, std::function<void (PadButton&)> set) {
        PadButton b ("Kick", Theme::deckA);
        expectRepaintOnlyOnChange (name, b, set);
    };
    pad ("pad title", [] (auto& b) { b.setTitleText ("Snare"); });
    pad ("pad second line", [] (auto& b) { b.setSecondLine ("A1"); });
    pad ("pad colour", [] (auto& b) { b.setPadColour (Theme::deckB); });
    pad ("pad on", [] (auto& b) { b.setOn (true); });
    // This pad is off and not level-driven, so its strength stays 0, yet a new level must still
    // request a repaint.
    pad ("pad level", [] (auto& b) { b.setLevel (0.5); });
    pad ("pad level-driven", [] (auto& b) { b.setLevelDriven (true); });
    pad ("pad text height", [] (auto& b) { b.setTextHeight (12.0f); });
    pad ("pad inset", [] (auto& b) { b.setInset (2.0f); });
    pad ("pad icon", [] (auto& b) { b.setIcon (Icons::Headphones); });
    pad ("pad key style", [] (auto& b) { b.setKeyStyle (true); });
}

TEST (WidgetSetters, ValueControlsRepaintOnChangeAndReportNothing)
{
    // Both recorders are shared by all the widgets of this test and outlive them, so a single
    // check at the end covers every setter call.
    Calls<double> reported;
    Calls<int> chosen;
    const auto knob = [&] (const char* name, std::function<void (Knob&)> set) {
        Knob k ("Gain", { -1, 1 });
        // The callback is attached before the setter runs, so a setter that reported its change
        // would be caught.
        k.onChange = reported.callback();
        expectRepaintOnlyOnChange (name, k, set);
    };
    // The false asks the knob not to report; the faders, the segments and the bar are set without
    // such an argument and must stay silent on their own.
    knob ("knob value", [] (auto& k) { k.setValue (0.5, false); });
    knob ("knob label", [] (auto& k) { k.setLabel ("Trim"); });
    knob ("knob diameter", [] (auto& k) { k.setMaxDiameter (40.0f); });
    knob ("knob accent", [] (auto& k) { k.setAccent (Theme::deckB); });

    const auto fader = [&] (const char* name, std::function<void (ChannelFader&)> set) {
        ChannelFader f;
        f.onChange = reported.callback();
        expectRepaintOnlyOnChange (name, f, set);
    };
    fader ("fader value", [] (auto& f) { f.setValue (0.75); });
    fader ("fader cap", [] (auto& f) { f.setCapColour (Theme::deckB); });
    fader ("fader ticks", [] (auto& f) { f.setTicks (true); });

    const auto crossfader = [&] (const char* name, std::function<void (Crossfader&)> set) {
        Crossfader x;
        x.onChange = reported.callback();
        expectRepaintOnlyOnChange (name, x, set);
    };
    crossfader ("crossfader value", [] (auto& x) { x.setValue (-0.5); });
    crossfader ("crossfader cap", [] (auto& x) { x.setCapColour (Theme::deckB); });

    const auto segmented = [&] (const char* name, std::function<void (Segmented&)> set) {
        Segmented s ({ "4", "6", "8" });
        s.onChange = chosen.callback();
        expectRepaintOnlyOnChange (name, s, set);
    };
    segmented ("segmented selection", [] (auto& s) { s.setSelected (2); });
    // The new list is shorter and has other texts; setting an equal list again must not repaint.
    segmented ("segmented items", [] (auto& s) { s.setItems ({ "1", "2" }); });

    const auto bar = [&] (const char* name, std::function<void (AmountBar&)> set) {
        AmountBar b;
        b.onChange = reported.callback();
        expectRepaintOnlyOnChange (name, b, set);
    };
    bar ("bar value", [] (auto& b) { b.setValue (0.3); });
    // A bar starts out active, so switching it off is the change.
    bar ("bar active", [] (auto& b) { b.setActive (false); });
    bar ("bar colour", [] (auto& b) { b.setBarColour (Theme::deckA); });

    EXPECT_TRUE (reported.values.empty()) << "setting a value from code reports nothing";
    EXPECT_TRUE (chosen.values.empty());
}

//==============================================================================
// Painting: each widget at two sizes, checking the pixels that carry meaning.

TEST (WidgetPainting, ChannelFaderCapFollowsTheValue)
{
    for (int h : { 122, 300 })
    {
        ChannelFader fader;
        fader.setCapColour (Theme::deckB);
        fader.setTicks (true);
        fader.setSize (44, h);
        fader.setValue (1.0);
        auto top = test::paintComponent (fader);
        // At value 1 the cap's middle lies 11 px from the top, so y = 5 is in its upper half. The
        // wide tolerance of 60 allows for the cap's shading.
        EXPECT_LE (test::colourDistance (top.getPixelAt (22, 5), Theme::deckB), 60) << h;             // cap at the top
        EXPECT_LE (test::colourDistance (top.getPixelAt (22, h - 5), juce::Colours::black), 10) << h; // bare slot below
        fader.setValue (0.0);
        auto bottom = test::paintComponent (fader);
        // At value 0 the cap's middle is at h - 11, so h - 5 lies in its lower half, which is
        // painted darker than the cap colour.
        EXPECT_LE (test::colourDistance (bottom.getPixelAt (22, h - 5), Theme::deckB.darker (0.45f)), 60) << h;
        EXPECT_LE (test::colourDistance (bottom.getPixelAt (22, 5), juce::Colours::black), 10) << h;
        // The grip line across the cap's middle.
        EXPECT_GT (bottom.getPixelAt (22, h - 11).getBrightness(), 0.8f) << h;
        // Ticks at both edges.
        EXPECT_GT (bottom.getPixelAt (1, 11).getAlpha(), 0) << h;
        EXPECT_GT (bottom.getPixelAt (42, 11).getAlpha(), 0) << h;
    }
}

TEST (WidgetPainting, CrossfaderCapFollowsTheValue)
{
    for (int w : { 122, 260 })
    {
        Crossfader xf;
        xf.setCapColour (Theme::label);
        xf.setSize (w, 40);
        xf.setValue (-1);
        auto left = test::paintComponent (xf);
        EXPECT_GT (left.getPixelAt (11, 8).getAlpha(), 200) << w; // cap above the slot, at the left end
        // At -1 the cap is centred on x = 11, so the place where it would stand at +1, w - 11,
        // must be clear above the slot.
        EXPECT_EQ (left.getPixelAt (w - 11, 8).getAlpha(), 0) << w;
        xf.setValue (1);
        auto right = test::paintComponent (xf);
        EXPECT_GT (right.getPixelAt (w - 11, 8).getAlpha(), 200) << w;
        EXPECT_EQ (right.getPixelAt (11, 8).getAlpha(), 0) << w;
    }
}

TEST (WidgetPainting, AmountBarFillsTheValue)
{
    for (int w : { 82, 202 })
    {
        AmountBar bar;
        bar.setBarColour (Theme::deckA);
        bar.setSize (w, 12);
        bar.setValue (0.5);
        auto image = test::paintComponent (bar);
        // The fill runs inside a 1 px border. For a width of 82 the inner 80 px put the quarter at
        // 21 and the three quarters at 61, either side of the thumb at 41.
        const int quarter = 1 + (w - 2) / 4, threeQuarters = 1 + 3 * (w - 2) / 4;
        EXPECT_LE (test::colourDistance (image.getPixelAt (quarter, 6), Theme::deckA), 2) << w;
        // 0x30 is 48 of 255, so a filled bar could not pass for the track here.
        EXPECT_LT (image.getPixelAt (threeQuarters, 6).getAlpha(), 0x30) << w; // only the faint track
        EXPECT_GT (image.getPixelAt (w / 2, 6).getBrightness(), 0.9f) << w;    // the white thumb

        // Zero and inactive together are the faintest state, and the bar must still leave
        // something to see at its left end.
        bar.setValue (0);
        bar.setActive (false);
        auto stub = test::paintComponent (bar);
        EXPECT_GT (stub.getPixelAt (2, 4).getAlpha(), 0x40) << w; // a 5 px stub even at 0
    }
}

TEST (WidgetPainting, KnobShowsItsValueArcOnlyWithAnOpaqueAccent)
{
    for (int side : { 50, 90 })
    {
        Knob knob ({}, { -1, 1 });
        knob.setSize (side, side); // the 34 px knob leaves room for its arc around it
        knob.setAccent (Theme::deckB);
        knob.setValue (1.0, false); // arc from the top clockwise round to 135 degrees
        auto image = test::paintComponent (knob);
        // The knob stays 34 px at both sizes, so the arc's radius is 5.5 + 17 = 22.5 each time;
        // the other limit would be 23.5 for a side of 50 and 43.5 for 90.
        const float c = side / 2.0f, D = 34, R = juce::jmin (side / 2.0f - 1.5f, 5.5f + D / 2);
        // At 90 degrees (pointing right) the arc is lit; at -90 only the faint track.
        EXPECT_LE (test::colourDistance (image.getPixelAt ((int) (c + R), (int) c), Theme::deckB), 40) << side;
        // The arc begins at the top and runs clockwise for a positive value, so the left side
        // stays unlit.
        EXPECT_LT (image.getPixelAt ((int) (c - R), (int) c).getAlpha(), 0x30) << side;
        // The pointer is white and points down to the right (135 degrees).
        const float along = 0.27f * D * std::sqrt (0.5f);
        // Along is 0.27 x 34 x 0.707, about 6.5 px to the right and down, which for a side of 50
        // is pixel (31, 31).
        EXPECT_GT (image.getPixelAt ((int) (c + along), (int) (c + along)).getBrightness(), 0.9f) << side;
        // The mirrored point at the lower left lies on the knob's dark face, which shows that the
        // pointer turned and that the whole knob isn't simply bright.
        EXPECT_LT (image.getPixelAt ((int) (c - along), (int) (c + along)).getBrightness(), 0.5f) << side;

        knob.setAccent (juce::Colours::transparentBlack);
        auto bare = test::paintComponent (knob);
        // Alpha 0 means that the faint track has gone together with the arc.
        EXPECT_EQ (bare.getPixelAt ((int) (c + R), (int) c).getAlpha(), 0) << side;
    }
}

TEST (WidgetPainting, SegmentedTintsTheSelectedSegment)
{
    for (int w : { 180, 360 })
    {
        Segmented seg ({ "4", "6", "8" });
        seg.setSize (w, 30);
        seg.setSelected (2);
        auto image = test::paintComponent (seg);
        // The segments are 60 or 120 px wide, so 8 px in from the right end is in the selected
        // third one and 8 px from the left end in the unselected first.
        const auto selectedPixel = image.getPixelAt (w - 8, 6);
        const auto plainPixel = image.getPixelAt (8, 6);
        EXPECT_GT (selectedPixel.getRed(), plainPixel.getRed() + 20) << w;
        EXPECT_LE (test::colourDistance (plainPixel, Theme::raised), 2) << w;
    }
}

TEST (WidgetPainting, TransportKeyLightsInItsLitColour)
{
    for (int h : { 21, 41 })
    {
        TransportButton key ("Play", Icons::Play, Theme::transport);
        key.setSize (3 * h, h);
        key.setLitColour (Theme::deckB);
        auto off = test::paintComponent (key);
        EXPECT_LE (test::colourDistance (off.getPixelAt (3, h / 2), Theme::raised), 2) << h;
        key.setLit (true);
        auto on = test::paintComponent (key);
        // The lit key may stray from its colour by 40, while the strong key below has to match its
        // accent exactly.
        EXPECT_LE (test::colourDistance (on.getPixelAt (3, h / 2), Theme::deckB), 40) << h;
        // Lit is taken back first, so the strong look is checked without the lit colour over it.
        key.setLit (false);
        key.setStrong (true);
        auto accent = test::paintComponent (key);
        EXPECT_EQ (accent.getPixelAt (3, h / 2), Theme::transport) << h;
        // Corner radius min(0.28 h, 9): the corner pixel stays clear.
        EXPECT_EQ (accent.getPixelAt (0, 0).getAlpha(), 0) << h;
    }
}

TEST (WidgetPainting, PadFillAlphaFollowsTheLevel)
{
    for (int side : { 40, 90 })
    {
        // On a cleared image the pad's alpha can be read directly, so the tests below measure the
        // strength of the fill and not its colour.
        PadButton pad ("Kick", juce::Colours::white);
        pad.setSize (side, side);
        pad.setInset (2); // no glow: the fill alone
        pad.setOn (true);
        pad.setLevelDriven (true);
        pad.setLevel (0.25);
        auto image = test::paintComponent (pad);
        // Below the gloss (which ends at the middle), above the title.
        const auto fill = image.getPixelAt (6, side - 8);
        // The fill's alpha runs from 0.18 at level 0 to 1 at full level: 0.18 + 0.82 x 0.25 =
        // 0.385, or about 98 of 255.
        EXPECT_NEAR (fill.getAlpha(), 0.385 * 255, 3) << side;

        pad.setLevel (0);
        auto off = test::paintComponent (pad);
        // At level 0 the base fill of 0.18 remains, about 46 of 255, so an unlit pad can still be
        // seen.
        EXPECT_NEAR (off.getPixelAt (6, side - 8).getAlpha(), 0.18 * 255, 3) << side;

        // Disabled, it is faded as every disabled control is.
        pad.setEnabled (false);
        // At level 1 the fill would be opaque, so the alpha that is left comes from the disabled
        // look alone.
        pad.setLevel (1);
        auto veiled = test::paintComponent (pad);
        EXPECT_NEAR (veiled.getPixelAt (6, side - 8).getAlpha(), Theme::DisabledLook::strength * 255, 3) << side;
    }
}

TEST (WidgetPainting, DisabledChromeButtonIsFaded)
{
    for (int h : { 24, 36 })
    {
        ChromeButton button ("Export", Icons::Export, juce::Colour (0xfff5811f));
        button.setSize (120, h);
        auto enabled = test::paintComponent (button);
        button.setEnabled (false);
        auto disabled = test::paintComponent (button);
        // The enabled button is opaque at this point, so the alpha read from the disabled one is
        // the fade itself, 0.45 x 255 or about 115.
        EXPECT_EQ (enabled.getPixelAt (4, h / 2).getAlpha(), 255) << h;
        EXPECT_NEAR (disabled.getPixelAt (4, h / 2).getAlpha(), 0.45 * 255, 3) << h;
    }
}

TEST (WidgetPainting, RoundButtonIgnoresHoverAndGlowsWhenLit)
{
    for (int side : { 40, 80 })
    {
        RoundButton button;
        button.setKeyColour (Theme::actionRed);
        // The key is as wide as the button is high and sits in the middle, which leaves 20 px on
        // either side where a glow can show.
        button.setSize (side + 40, side);
        const int outside = 20 - 6; // 6 px left of the key's black rim
        auto unlit = test::paintComponent (button);
        EXPECT_EQ (unlit.getPixelAt (outside, side / 2).getAlpha(), 0) << side;
        EXPECT_EQ (unlit.getPixelAt (20 + side / 2, 2).getARGB(), 0xff000000u) << side; // the rim
        auto hovered = test::paintComponent (button);
        button.setLit (true);
        auto lit = test::paintComponent (button);
        // The same pixel was clear on the unlit key, so what shows here comes from the lit state.
        EXPECT_GT (lit.getPixelAt (outside, side / 2).getAlpha(), 0) << side; // the glow around the key
    }
}

TEST (WidgetPainting, SmallButtonsAtTwoSizes)
{
    // Horizontal centre of the pixels drawn in the face colour (the glyph on a filled disc).
    auto glyphCentre = [] (const juce::Image& image) {
        // Averages the x positions of the glyph's solid pixels. Half-covered edge pixels are left
        // out, since their blended colour belongs to neither the glyph nor the disc.
        double sum = 0, weight = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (test::colourDistance (image.getPixelAt (x, y), Theme::face) < 40 && image.getPixelAt (x, y).getAlpha() == 255)
                    sum += x, weight += 1;
        // With no such pixel the result is -1 instead of a division by zero. If both images lacked
        // the glyph the difference would be 0, and the check for 1.0 below would still fail.
        return weight > 0 ? sum / weight : -1.0;
    };

    for (int side : { 24, 48 })
    {
        // A filled Play is nudged 1 px right of where the plain glyph would sit.
        IconButton play;
        play.setIcon (Icons::Play);
        play.setFilled (true);
        play.setIconColour (Theme::transport);
        play.setSize (side, side);
        const auto image = test::paintComponent (play);
        // Draws the same disc and glyph without the nudge. For a side of 24 the disc is 22 px and
        // the glyph's box 22 - 2 x 6.6 = 8.8 px.
        juce::Image reference (juce::Image::ARGB, side, side, true);
        {
            juce::Graphics g (reference);
            const float d = (float) side - 2;
            const auto disc = juce::Rectangle<float> (d, d).withCentre ({ side / 2.0f, side / 2.0f });
            g.setColour (Theme::transport);
            g.fillEllipse (disc);
            Icons::draw (g, Icons::Play, disc.reduced (0.3f * d), Theme::face, 1.6f);
        }
        // Comparing two centres cancels the triangle's own lopsided shape, so the difference is
        // the nudge alone.
        EXPECT_NEAR (glyphCentre (image) - glyphCentre (reference), 1.0, 0.15) << side;

        IconButton outline;
        outline.setIcon (Icons::Headphones);
        outline.setIconColour (Theme::deckB);
        outline.setSize (side, side);
        EXPECT_FALSE (test::isBlank (test::paintComponent (outline))) << side;

        HelpButton help ("pads");
        help.setSize (side + 4, side + 4);
        const auto helpImage = test::paintComponent (help);
        const int c = (side + 4) / 2;
        // Eight pixels left of the centre is beside the glyph but still on the disc, whose alpha
        // is about 20 of 255.
        EXPECT_NEAR (helpImage.getPixelAt (c - 8, c).getAlpha(), 0.08 * 255, 2) << side; // the faint disc
        EXPECT_EQ (helpImage.getPixelAt (0, 0).getAlpha(), 0) << side;

        LinkButton link;
        link.setText ("Open");
        link.setTextColour (Theme::fx);
        link.setSize (side * 2, side / 2);
        const auto linkImage = test::paintComponent (link);
        EXPECT_LT (test::litColumns (linkImage).first, 3) << side; // left-aligned

        Stepper stepper;
        stepper.setSize (side, side);
        const auto stepperImage = test::paintComponent (stepper);
        const auto rows = test::litRows (stepperImage);
        // If a 22 px glyph fills rows 1 to 22 of 24, the mean row is 11.5 against a middle of 12,
        // so the tolerance has to cover that half pixel and soft edges.
        EXPECT_NEAR ((rows.first + rows.second) / 2.0, side / 2.0, 1.5) << side; // centred 16 x 22 glyph
    }
}
