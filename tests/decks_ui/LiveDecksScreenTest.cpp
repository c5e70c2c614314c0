// The live decks screen headless, over the real engine on a device the test drives:
// the layout for each side-panel placement and size, the decks row's scale, the
// mixer's controls reaching the controller, the keyboard (crossfader steps, the held
// talk key through the key-state seam, the help overlay), the panels' faces made ahead
// of the first paint, and the panels' refresh following a playing deck.
#include "../decks/DecksHarness.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "decks_ui/LiveDecksScreen.h"
#include "ui/PixelPicture.h"
#include "ui/Theme.h"
#include "ui/TestImages.h"
#include "ui_script/UiControls.h"
#include <set>

using test::DecksHarness;

namespace
{
/** The harness without its own controller: the fixture builds the one the screen uses, on the real clock. */
struct ScreenFixture
{
    explicit ScreenFixture (
        const juce::String& place = "bottom", int storedHeight = 0,
        LiveDecksScreen::KeyQuery keys = [] (int code) { return juce::KeyPress::isKeyCurrentlyDown (code); })
    {
        h.state->settings()->setValue ("decks.panelPlace", place);
        h.state->settings()->setValue ("decks.panelHeight", storedHeight);
        controller = std::make_unique<LiveDecks> (*h.state);
        screen = std::make_unique<LiveDecksScreen> (*h.state, *controller, test::DecksHarness::scanNoPlugins, std::move (keys));
    }
    ~ScreenFixture() { screen.reset(); }

    LiveDecks& decks() { return screen->controller(); }

    DecksHarness h { 48000.0, 4, 2, false };
    std::unique_ptr<LiveDecks> controller;
    std::unique_ptr<LiveDecksScreen> screen;
};

float scaleOf (juce::Component& c)
{
    return c.getTransform().mat00;
}
}

TEST (LiveDecksScreenLayout, SidePanelPlacementsAndSizes)
{
    struct Case
    {
        const char* place;
        int storedHeight, w, h;
        juce::Rectangle<int> side;
        bool sideVisible, toggleVisible, gripVisible;
        int decksX; ///< where the waveforms (the top of the decks area) start
    };
    const Case cases[] = {
        { "bottom", 0, 1440, 900, { 0, 900 - 243, 1440, 243 }, true, false, true, 0 },
        { "bottom", 0, 1440, 600, { 0, 420, 1440, 180 }, true, false, true, 0 },
        { "bottom", 100, 1440, 900, { 0, 740, 1440, 160 }, true, false, true, 0 },
        { "bottom", 400, 1440, 900, { 0, 500, 1440, 400 }, true, false, true, 0 },
        { "bottom", 0, 1440, 1400, { 0, 1400 - 340, 1440, 340 }, true, false, true, 0 },
        { "sideways", 0, 1440, 900, { 0, 657, 1440, 243 }, true, false, true, 0 }, // unknown: bottom
        { "left", 0, 1626, 900, { 0, 0, 270, 900 }, true, false, false, 280 },
        { "right", 0, 1700, 900, { 1430, 0, 270, 900 }, true, false, false, 0 },
        { "left", 0, 1625, 900, {}, false, true, false, 46 },
        { "right", 0, 1625, 900, {}, false, true, false, 0 },
    };
    for (const auto& c : cases)
    {
        ScreenFixture f (c.place, c.storedHeight);
        f.screen->setSize (c.w, c.h);
        auto& s = *f.screen;
        const auto what = juce::String (c.place) + " " + juce::String (c.w) + "x" + juce::String (c.h);
        EXPECT_EQ (s.sidePanel().isVisible(), c.sideVisible) << what;
        if (c.sideVisible)
        {
            EXPECT_EQ (s.sidePanel().getBounds(), c.side) << what;
        }
        EXPECT_EQ (s.panelToggle().isVisible(), c.toggleVisible) << what;
        EXPECT_EQ (s.panelGrip().isVisible(), c.gripVisible) << what;
        EXPECT_EQ (s.deckWaveforms().getX(), c.decksX) << what;
    }
}

TEST (LiveDecksScreenLayout, TheStatusPillCoversNoControl)
{
    // A short status, a long one and the longest the decks say, on both decks at the
    // default window, a narrow one (the panels' narrowest) and a wide one.
    const std::function<void (LiveDecks&, int)> statuses[] = {
        [] (LiveDecks& d, int deck) { d.loops().setBeatJumpBeats (deck, 16); },
        [] (LiveDecks& d, int deck) { d.headphones().toggleCue (deck); },
        [] (LiveDecks& d, int deck) { d.loops().toggleSlip (deck); },
    };
    for (auto [w, h] : { std::pair { 1440, 900 }, std::pair { 1300, 800 }, std::pair { 2200, 900 } })
    {
        ScreenFixture f;
        f.screen->setSize (w, h);
        for (int deck : { 0, 1 })
            for (const auto& say : statuses)
            {
                say (f.decks(), deck);
                const auto& text = f.decks().deck (deck).status;
                auto& panel = f.screen->deckPanel (deck);
                SCOPED_TRACE (text + " on deck " + juce::String (deck) + " at " + juce::String (w) + "x" + juce::String (h));
                const auto pill = panel.statusPill();
                ASSERT_FALSE (pill.isEmpty());
                EXPECT_TRUE (panel.getLocalBounds().toFloat().contains (pill));
                EXPECT_LE (Theme::font (11.0f, Theme::SemiBold).getStringWidthFloat (text), pill.getWidth()) << "the text fits";
                for (auto* control : panel.getChildren())
                {
                    if (control->isVisible())
                    {
                        EXPECT_FALSE (control->getBounds().toFloat().intersects (pill))
                            << control->getTitle() << " " << control->getBounds().toString();
                    }
                }
            }
    }
}

TEST (LiveDecksScreenLayout, NarrowSidePanelOpensOverTheDecks)
{
    ScreenFixture f ("left");
    f.screen->setSize (1625, 900);
    auto& toggle = f.screen->panelToggle();
    EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (0, 0, 34, 110));
    dynamic_cast<juce::Button&> (toggle).triggerClick();
    test::pumpMessages (50);
    EXPECT_TRUE (f.screen->sidePanel().isVisible());
    EXPECT_EQ (f.screen->sidePanel().getBounds(), juce::Rectangle<int> (0, 0, 270, 900));
    EXPECT_EQ (toggle.getX(), 276);
    EXPECT_EQ (f.screen->deckWaveforms().getX(), 46); // the decks stay where they were
}

TEST (LiveDecksScreenLayout, TheDecksRowKeepsItsDesignSizeAndScales)
{
    // A wide left placement leaves 1584 px of width; 572 px of height besides the sound-pad
    // row's 62 leaves 420 for the row.
    ScreenFixture f ("left");
    f.screen->setSize (270 + 10 + 1584, 572 + 62);
    auto& row = f.screen->decksRow();
    EXPECT_FLOAT_EQ (scaleOf (row), 1.0f);
    EXPECT_EQ (f.screen->deckPanel (0).getBounds(), juce::Rectangle<int> (0, 0, 650, 420));
    EXPECT_EQ (f.screen->mixerPanel().getBounds(), juce::Rectangle<int> (662, 0, 260, 420));
    EXPECT_EQ (f.screen->deckPanel (1).getBounds(), juce::Rectangle<int> (934, 0, 650, 420));
    EXPECT_EQ (f.screen->deckWaveforms().getHeight(), 132);

    // Very large: never above 1.3. Wide and short: the height limits it, the panels widen.
    f.screen->setSize (5000, 4000);
    EXPECT_FLOAT_EQ (scaleOf (row), 1.3f);
    f.screen->setSize (3000, 600);
    EXPECT_LT (scaleOf (row), 1.3f);
    EXPECT_GT (f.screen->deckPanel (0).getWidth(), 650);
    EXPECT_EQ (f.screen->deckPanel (1).getRight(), row.getWidth());
    // The scaled row fits the space below the waveforms and is centred across it.
    const auto shown = row.getBounds().toFloat().transformedBy (row.getTransform());
    EXPECT_LE (shown.getBottom(), 600.0f + 0.5f);
    EXPECT_NEAR (shown.getCentreX(), 280.0f + (3000.0f - 280.0f) / 2.0f, 1.0f);
}

TEST (LiveDecksScreenLayout, NarrowerDeckPanelsKeepTheRowAtItsSizeWhereTheHeightAllows)
{
    // Narrower than the designed 1584 px with height to spare: the deck panels narrow (their
    // jog wheels smaller) so the row keeps its designed size, or comes nearer to it.
    struct Case
    {
        int w;
        float scale;
        int panelWidth, jogSize;
    };
    const Case cases[] = {
        { 1700, 1700.0f / 1584.0f, 650, 226 }, // wide enough: as designed
        { 1500, 1.0f, (1500 - 284) / 2, (1500 - 284) / 2 - 424 },
        { 1300, 1300.0f / (2.0f * DeckPanel::narrowestWidth + 284.0f), DeckPanel::narrowestWidth, 150 },
    };
    for (const auto& c : cases)
    {
        // The left side panel beside the decks, or folded away behind its 46 px tab when narrower.
        ScreenFixture f ("left");
        f.screen->setSize (270 + 10 + c.w >= 1626 ? 270 + 10 + c.w : 46 + c.w, 1000);
        auto& row = f.screen->decksRow();
        const auto what = juce::String (c.w);
        ASSERT_EQ (f.screen->deckWaveforms().getWidth(), c.w) << what;
        EXPECT_NEAR (scaleOf (row), c.scale, 0.001f) << what;
        EXPECT_EQ (f.screen->deckPanel (0).getWidth(), c.panelWidth) << what;
        const auto shown = row.getBounds().toFloat().transformedBy (row.getTransform());
        EXPECT_LE (shown.getWidth(), (float) c.w + 0.5f) << what;
        for (int d = 0; d < 2; ++d)
        {
            auto& panel = f.screen->deckPanel (d);
            EXPECT_EQ (uitest::first<JogWheel> (panel).getWidth(), c.jogSize) << what;
            // Every control shown inside its panel, and the jog wheel's block clear of its neighbours.
            for (auto* child : panel.getChildren())
            {
                if (child->isVisible())
                {
                    EXPECT_TRUE (panel.getLocalBounds().contains (child->getBounds()))
                        << what << " deck " << d << " " << child->getBounds().toString();
                }
            }
            const auto jog = uitest::first<JogWheel> (panel).getBounds();
            for (auto* other : { &uitest::named (panel, "Loop in:"), &uitest::named (panel, "Pitch:"),
                                 &uitest::named (panel, "Hot cue 1:"), &uitest::named (panel, "Hot cue 8:") })
                EXPECT_FALSE (jog.intersects (other->getBounds())) << what << " deck " << d;
        }
    }
}

TEST (LiveDecksScreenLayout, PanelFacesMadeAheadLookAsThoseMadeAtPaint)
{
    // Laid out, the screen has its panels' faces drawn ahead on threads of their own for the
    // scale each is shown at; the first paint copies them and draws their text over them.
    // A panel looks the same as when its paint makes its face itself (after a layout that
    // forgets it).
    struct Case
    {
        const char* place;
        int w, h;
    };
    for (const auto c : { Case { "bottom", 1404, 826 }, Case { "left", 1700, 900 }, Case { "bottom", 1100, 700 } })
    {
        ScreenFixture f (c.place);
        f.screen->setSize (c.w, c.h);
        auto& s = *f.screen;
        for (auto* panel : std::initializer_list<juce::Component*> { &s.deckPanel (0), &s.deckPanel (1), &s.mixerPanel(),
                                                                     &s.deckWaveforms(), &s.sidePanel() })
        {
            SCOPED_TRACE (juce::String (c.place) + " " + juce::String (c.w) + "x" + juce::String (c.h) + " "
                          + panel->getComponentID() + " " + panel->getBounds().toString());
            const float scale = PixelPicture::expectedScale (*panel);
            auto paint = [panel, scale] {
                juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) panel->getWidth() * scale),
                                   juce::roundToInt ((float) panel->getHeight() * scale), true);
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                panel->paintEntireComponent (g, false);
                return image;
            };
            const auto ahead = paint();
            panel->resized();
            const auto atPaint = paint();
            int differing = 0;
            for (int y = 0; y < ahead.getHeight(); ++y)
                for (int x = 0; x < ahead.getWidth(); ++x)
                    differing += ahead.getPixelAt (x, y) != atPaint.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0);
        }
    }
}

TEST (MixerPanelControls, ReachTheControllerAndTheEngine)
{
    ScreenFixture f;
    auto& mixer = f.screen->mixerPanel();
    auto& decks = f.decks();
    auto& engineDeck = f.h.deck (1);

    uitest::named<Knob> (mixer, "Hi (deck B)").onChange (-1.0);
    EXPECT_DOUBLE_EQ (decks.mixer().state (1).eqHigh, -1.0);
    EXPECT_LT (engineDeck.controls().eqHighDb.load(), -20.0f);
    uitest::named<ChannelFader> (mixer, "Channel fader (deck B)").onChange (0.25);
    EXPECT_DOUBLE_EQ (decks.mixer().state (1).volume, 0.25);
    EXPECT_NEAR (engineDeck.controls().fader.load(), 0.25f, 0.3f);
    uitest::first<Crossfader> (mixer).onChange (-1.0);
    EXPECT_DOUBLE_EQ (decks.model().crossfader(), -1.0);
    EXPECT_LT (engineDeck.controls().crossfaderGain.load(), 0.01f);

    // Refresh shows what the controller holds without calling back.
    decks.mixer().setEq (0, live::Mixer::Band::low, 0.5);
    decks.mixer().setVolume (0, 0.6);
    mixer.refresh (1);
    EXPECT_DOUBLE_EQ (uitest::named<Knob> (mixer, "Low (deck A)").getValue(), 0.5);
    EXPECT_DOUBLE_EQ (uitest::named<ChannelFader> (mixer, "Channel fader (deck A)").getValue(), 0.6);
    EXPECT_DOUBLE_EQ (uitest::first<Crossfader> (mixer).getValue(), -1.0);
}

TEST (MixerPanelControls, KeyLockLocksBothUnlessBothAreLocked)
{
    struct Case
    {
        bool a, b, expected;
    };
    for (const auto& c :
         { Case { true, false, true }, Case { false, true, true }, Case { false, false, true }, Case { true, true, false } })
    {
        ScreenFixture f;
        f.decks().tempo().setKeyLock (0, c.a);
        f.decks().tempo().setKeyLock (1, c.b);
        uitest::named<RoundButton> (f.screen->mixerPanel(), "Key lock").onClick();
        EXPECT_EQ (f.decks().tempo().state (0).keyLock, c.expected);
        EXPECT_EQ (f.decks().tempo().state (1).keyLock, c.expected);
        EXPECT_EQ (f.h.deck (0).keyLock(), c.expected);
    }
}

TEST (MixerPanelControls, TempoBlendRecordsItsEventOnlyWhenTurnedOn)
{
    ScreenFixture f;
    f.decks().tempo().setTempoBlend (false);
    auto& blend = uitest::named<KeyButton> (f.screen->mixerPanel(), "Tempo blend");
    blend.onClick();
    EXPECT_TRUE (f.decks().tempo().tempoBlend());
    blend.onClick();
    EXPECT_FALSE (f.decks().tempo().tempoBlend());
    EXPECT_EQ (f.h.eventsNamed ("tempo_blend").size(), 1u);
}

TEST (MixerPanelControls, RightClickOnAMicKeyOpensTheMicrophoneSettingsAndLeavesTheMicOff)
{
    ScreenFixture f;
    juce::StringArray opened;
    f.h.host.onOpenSettings = [&] (const juce::String& target) { opened.add (target); };
    auto& mixer = f.screen->mixerPanel();
    for (auto* key :
         { &uitest::named<KeyButton> (mixer, "Microphone on"), &uitest::named<KeyButton> (mixer, "Second microphone") })
    {
        key->setBounds (0, 0, 40, 20);
        const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
        const auto at = juce::Point<float> (10.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, right, 0, 0, 0, 0, 0, key, key, now, at,
                                  now, 1, false);
        key->mouseDown (e);
        key->mouseUp (e);
    }
    EXPECT_EQ (opened, juce::StringArray ("General:find=Microphone", "General:find=Microphone"));
    EXPECT_FALSE (f.decks().microphones().mic (0).on);
    EXPECT_FALSE (f.decks().microphones().mic (1).on);
    EXPECT_TRUE (
        uitest::named<KeyButton> (mixer, "Microphone on").getTooltip().endsWith ("Right-click for the microphone settings"));
    EXPECT_FALSE (uitest::named<KeyButton> (mixer, "Go live").getTooltip().contains ("Live tab")) << "no such tab";
}

TEST (MixerPanelMeter, PeakHoldsForSixtyTicksThenFalls)
{
    float peak = 0.0f, hold = 0.0f;
    MixerPanel::holdPeak (1.0f, peak, hold);
    for (int i = 0; i < 59; ++i)
        MixerPanel::holdPeak (0.0f, peak, hold);
    EXPECT_FLOAT_EQ (peak, 1.0f);
    MixerPanel::holdPeak (0.0f, peak, hold);
    MixerPanel::holdPeak (0.0f, peak, hold);
    EXPECT_NEAR (peak, 0.96f, 0.021f);
    for (int i = 0; i < 100; ++i)
        MixerPanel::holdPeak (0.3f, peak, hold);
    EXPECT_FLOAT_EQ (peak, 0.3f); // never below the level
}

TEST (MixerPanelMeter, LightsChangeOnlyWhenASegmentDoes)
{
    // The mixer repaints a meter only when its lights change, so the lights must follow
    // every level a segment apart and ignore what stays within one.
    struct Case
    {
        float level, peak;
        int lit, peakSegment;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0, -1 },      // silence: dark, no peak
        { 0.001f, 0.0005f, 1, -1 }, // a whisper lights the bottom segment, too small a peak shows none
        { 0.5f, 0.5f, 14, 13 },     // exactly half: the 15th segment's threshold is not passed
        { 0.51f, 0.75f, 15, 20 },   // just over half; the held peak above it
        { 0.52f, 0.75f, 15, 20 },   // a move within the segment changes nothing
        { 1.0f, 1.0f, 28, 27 },     // full
        { 1.7f, 2.0f, 28, 27 },     // clipping stays full
        { -0.2f, -0.1f, 0, -1 },    // nonsense below zero is dark
    };
    for (const auto& c : cases)
    {
        const auto [lit, peak] = MixerPanel::meterLights (c.level, c.peak);
        EXPECT_EQ (lit, c.lit) << c.level;
        EXPECT_EQ (peak, c.peakSegment) << c.peak;
    }
}

TEST (LiveDecksScreenKeys, CrossfaderStepsAndTheHeldTalkKey)
{
    std::set<int> down;
    ScreenFixture f ("bottom", 0, [&down] (int code) { return down.count (code) > 0; });
    auto& s = *f.screen;
    auto& decks = f.decks();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_NEAR (decks.model().crossfader(), -0.3, 1e-9);
    for (int i = 0; i < 11; ++i)
        s.keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_DOUBLE_EQ (decks.model().crossfader(), -1.0);
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_DOUBLE_EQ (decks.model().crossfader(), 0.0);
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));

    // T held: another key released keeps the talkover; releasing T ends it.
    down.insert ('T');
    EXPECT_TRUE (s.keyPressed (juce::KeyPress ('T')));
    EXPECT_TRUE (decks.microphones().isTalkHeld());
    EXPECT_TRUE (f.h.engine().talkover().manual.load());
    EXPECT_FALSE (s.keyStateChanged (false)); // another key let go while T stays down
    EXPECT_TRUE (decks.microphones().isTalkHeld());
    down.clear();
    EXPECT_TRUE (s.keyStateChanged (false));
    EXPECT_FALSE (decks.microphones().isTalkHeld());
    EXPECT_FALSE (f.h.engine().talkover().manual.load());

    // Talk already on from the mixer's key: T changes nothing and its release leaves it on.
    decks.microphones().setTalk (true);
    EXPECT_TRUE (s.keyPressed (juce::KeyPress ('T')));
    EXPECT_FALSE (s.keyStateChanged (false));
    EXPECT_TRUE (decks.microphones().isTalkHeld());
    EXPECT_TRUE (f.h.engine().talkover().manual.load());
}

TEST (LiveDecksScreenKeys, HelpOverlayOpensClosesAndLeavesOtherKeysWorking)
{
    ScreenFixture f;
    auto& s = *f.screen;
    s.setSize (1440, 900);
    const auto closed = test::paintComponent (s);
    EXPECT_TRUE (s.keyPressed (juce::KeyPress ('/', juce::ModifierKeys::shiftModifier, '?')));
    EXPECT_TRUE (s.isHelpShown());
    const auto open = test::paintComponent (s);
    // Outside the 640 x 538 panel the screen is dimmed; inside it the panel is drawn.
    EXPECT_LT (open.getPixelAt (20, 450).getBrightness(), closed.getPixelAt (20, 450).getBrightness() + 0.001f);
    EXPECT_GT (test::colourDistance (open.getPixelAt (720, 200), closed.getPixelAt (720, 200)), 0);
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_NEAR (f.decks().model().crossfader(), 0.1, 1e-9);
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (s.isHelpShown());
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

// An empty deck's Play does nothing, yet its button was enabled and drawn at full strength.
// It is disabled there and faded as every disabled control is; a loaded deck's is not.
TEST (LiveDecksScreenRefresh, AnEmptyDecksPlayIsDisabledAndDrawnFaded)
{
    ScreenFixture f;
    auto& s = *f.screen;
    s.setSize (1440, 900);
    f.decks().loader().load (f.h.addTrack ("Loaded"), 1, false);
    ASSERT_TRUE (f.h.waitDecoded (1));
    const struct
    {
        int deck;
        bool enabled;
    } cases[] = { { 0, false }, { 1, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("deck " + juce::String (c.deck + 1));
        auto& panel = s.deckPanel (c.deck);
        panel.refresh (1);
        auto& play = uitest::named<TransportButton> (panel, "Play / pause");
        EXPECT_EQ (play.isEnabled(), c.enabled);
        // The face's solid fill, left of the icon: opaque, or at the disabled strength.
        const auto face = test::paintComponent (play).getPixelAt (8, play.getHeight() / 2);
        EXPECT_NEAR (face.getAlpha(), c.enabled ? 255.0 : Theme::DisabledLook::strength * 255.0, 3.0);
    }
}

TEST (LiveDecksScreenRefresh, PanelsAndWaveformsFollowAPlayingDeck)
{
    ScreenFixture f;
    auto& s = *f.screen;
    s.setSize (1440, 900);
    const auto id = f.h.addTrack ("Refresh");
    auto& decks = f.decks();
    decks.loader().load (id, 0, false);
    ASSERT_TRUE (f.h.waitDecoded (0));
    auto& panel = s.deckPanel (0);
    auto& playButton = uitest::named<TransportButton> (panel, "Play / pause");
    auto& loopButton = uitest::named<TransportButton> (panel, "Loop:");
    panel.refresh (1);
    EXPECT_FALSE (playButton.isLit());
    EXPECT_EQ (playButton.getTitleText(), "Play");

    auto& waveforms = s.deckWaveforms();
    const auto rowA = waveforms.row (0);
    // The bar triangles: white marks along the row's top edge.
    auto barMarks = [&] {
        const auto image = test::paintComponent (waveforms);
        std::vector<int> xs;
        const int y = (int) rowA.getY() + 1;
        for (int x = (int) rowA.getX(); x < (int) rowA.getRight(); ++x)
            if (const auto p = image.getPixelAt (x, y);
                p.getBrightness() > 0.6f && p.getSaturation() < 0.25f && (xs.empty() || x > xs.back() + 8))
                xs.push_back (x);
        return xs;
    };
    decks.tick (0.016);
    const double startedAt = decks.deck (0).position;
    const auto before = barMarks();
    ASSERT_GE (before.size(), 2u);
    // 10 s across the row at 120 BPM: a bar (2 s) every fifth of the row.
    EXPECT_NEAR (before[1] - before[0], rowA.getWidth() / 5.0f, 2.0f);

    decks.transport().togglePlay (0);
    f.h.run (48000); // one second of audio
    decks.tick (0.016);
    panel.refresh (6);
    EXPECT_TRUE (playButton.isLit());
    EXPECT_EQ (playButton.getTitleText(), "Pause");
    EXPECT_NEAR (decks.deck (0).position, f.h.deck (0).position(), 1e-9);
    const auto after = barMarks();
    ASSERT_GE (after.size(), 2u);
    // The grid scrolled left by what was played: 10 s span the row.
    const float moved = (float) (decks.deck (0).position - startedAt) / 10.0f * rowA.getWidth();
    EXPECT_GT (moved, 50.0f);
    EXPECT_NEAR ((float) after[0], (float) before[0] - moved, 3.0f);

    decks.loops().toggleLoop (0, 4);
    panel.refresh (7);
    EXPECT_TRUE (loopButton.isLit());
    EXPECT_EQ (loopButton.getTitleText(), "Loop 4");
}
