// The scrolling waveforms over two loaded decks: bar widths in playback time, so that
// synced decks line up, and the running loop's region.
#include "../decks/DecksHarness.h"
#include "audio/Deck.h"
#include "decks/Loops.h"
#include "decks/Mixer.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include "decks_ui/DeckWaveforms.h"
#include "ui/TestImages.h"
#include "ui_script/UiControls.h"

using test::ClickTrack;
using test::DecksHarness;

namespace
{
/** Two click tracks a tempo apart on the decks, both playing, and the waveform strip over them. */
struct TwoDecks
{
    TwoDecks()
    {
        for (int d = 0; d < 2; ++d)
        {
            ClickTrack spec;
            spec.bpm = d == 0 ? 120.0 : 126.0;
            spec.seconds = 30.0;
            h.decks->loader().load (h.addTrack (d == 0 ? "a" : "b", spec), d, false);
            EXPECT_TRUE (h.waitDecoded (d));
            h.plain (d);
            h.deck (d).seek (8.0);
            h.decks->transport().togglePlay (d);
        }
        h.play (100.0);
        strip.setSize (1200, 132);
    }

    /// The bar markers' centres along a row's top edge: runs of near-white pixels wider
    /// than a beat tick (the bar triangles are 8 px wide at the top, the ticks 1.5 px).
    /// Markers cut by the row's ends or crossed by the red playhead are left out.
    std::vector<float> barMarkers (int deck)
    {
        const auto image = test::paintComponent (strip);
        const auto row = strip.row (deck);
        const int y = (int) row.getY(), left = (int) row.getX(), right = (int) row.getRight();
        const float middle = row.getCentreX();
        std::vector<float> centres;
        int start = -1;
        for (int x = left; x <= right; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const bool white = x < right && std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) > 100;
            if (white && start < 0)
                start = x;
            else if (! white && start >= 0)
            {
                const float centre = 0.5f * (float) (start + x - 1);
                if (x - start >= 5 && start > left + 1 && x < right - 1 && std::abs (centre - middle) > 6.0f)
                    centres.push_back (centre);
                start = -1;
            }
        }
        return centres;
    }

    /// The distance between neighbouring bar markers of a row, in pixels (the smallest
    /// gap, so that a marker left out doesn't count).
    float barWidth (int deck)
    {
        const auto bars = barMarkers (deck);
        EXPECT_GE (bars.size(), 3u) << "deck " << deck;
        float width = 1.0e9f;
        for (size_t i = 1; i < bars.size(); ++i)
            width = std::min (width, bars[i] - bars[i - 1]);
        return width;
    }

    DecksHarness h;
    DeckWaveforms strip { { h.decks->model(), h.decks->transport(), h.decks->loops(), h.decks->tempo(), h.decks->mixer(),
                            h.decks->library(), *h.state->settings() } };
};
}

TEST (DeckWaveforms, SyncedDecksShowBarsEquallyWide)
{
    TwoDecks f;
    const float rowWidth = f.strip.row (0).getWidth();
    const double span = f.strip.span();
    // At rate 1 each row shows its own track's seconds: the faster track's bars are narrower.
    EXPECT_NEAR (f.barWidth (0), 2.0 / span * rowWidth, 1.0);
    EXPECT_NEAR (f.barWidth (1), 240.0 / 126.0 / span * rowWidth, 1.0);

    // Synced, deck B plays at 120 BPM: its bars take as long as deck A's and are as wide.
    f.h.decks->tempo().sync (1);
    f.h.play (100.0);
    ASSERT_LT (f.h.deck (1).rate(), 0.96);
    const float a = f.barWidth (0), b = f.barWidth (1);
    EXPECT_NEAR (a, 2.0 / span * rowWidth, 1.0);
    EXPECT_NEAR (b, a, 1.0);

    // Every zoom step keeps them equal.
    for (auto* key : { &uitest::named<KeyButton> (f.strip, "Zoom out"), &uitest::named<KeyButton> (f.strip, "Zoom out"),
                       &uitest::named<KeyButton> (f.strip, "Zoom in"), &uitest::named<KeyButton> (f.strip, "Zoom in") })
    {
        key->onClick();
        EXPECT_NEAR (f.barWidth (1), f.barWidth (0), 1.0) << f.strip.span() << " s";
    }
}

TEST (DeckWaveforms, ARunningLoopShowsItsRegion)
{
    TwoDecks f;
    const auto row = f.strip.row (0);
    const float y = row.getY() + 0.3f * row.getHeight();
    auto greenAt = [&] (double time) {
        const auto image = test::paintComponent (f.strip);
        const double t0 = f.h.deckState (0).position - f.strip.trackSpan (0) / 2.0;
        const auto x = (int) std::lround ((time - t0) / f.strip.trackSpan (0) * row.getWidth() + row.getX());
        const auto c = image.getPixelAt (x, (int) y);
        return c.getGreen() > c.getRed() + 15 && c.getGreen() > c.getBlue() + 15;
    };
    EXPECT_FALSE (greenAt (f.h.deckState (0).position + 0.1));

    f.h.decks->loops().toggleLoop (0, 4);
    f.h.play (50.0);
    const auto loop = f.h.decks->loops().region (0);
    ASSERT_TRUE (loop.has_value());
    EXPECT_NEAR (loop->second - loop->first, 2.0, 1e-9); // four beats at 120 BPM
    EXPECT_TRUE (greenAt (0.5 * (loop->first + loop->second)));
    EXPECT_FALSE (greenAt (loop->second + 0.6));
    EXPECT_FALSE (greenAt (loop->first - 0.6));

    f.h.decks->loops().leaveLoop (0);
    f.h.play (50.0);
    EXPECT_FALSE (greenAt (0.5 * (loop->first + loop->second)));
}

TEST (DeckWaveforms, ChangedAreasAreTheRowsWhosePictureChanged)
{
    const std::array<juce::Rectangle<float>, 2> rows { juce::Rectangle<float> (52.0f, 8.0f, 1000.0f, 50.0f),
                                                       juce::Rectangle<float> (52.0f, 64.0f, 1000.0f, 50.0f) };
    DeckWaveforms::RowState playing;
    playing.trackId = "t";
    playing.revision = 3;
    playing.scroll = 400;
    playing.span = 10.0;
    playing.levels = { 1.0f, 1.0f, 1.0f };
    playing.cues.fill (-1.0);
    playing.bpm = 120.0;
    const std::array<DeckWaveforms::RowState, 2> shown { playing, playing };

    using Edit = std::function<void (DeckWaveforms::RowState&)>;
    const Edit none = [] (DeckWaveforms::RowState&) {};
    struct Case
    {
        const char* name;
        Edit a, b;
        bool rowA, rowB;
    };
    const Case cases[] = {
        { "nothing changed", none, none, false, false },
        { "A scrolled a pixel", [] (auto& r) { ++r.scroll; }, none, true, false },
        { "B's EQ turned", none, [] (auto& r) { r.levels[0] = 0.5f; }, false, true },
        { "a hot cue set on A", [] (auto& r) { r.cues[2] = 31.0; }, none, true, false },
        { "B's cue point moved", none, [] (auto& r) { r.cue = 4.0; }, false, true },
        { "a loop on A", [] (auto& r) { r.loopStart = 1.0, r.loopEnd = 3.0; }, none, true, false },
        { "B's waveform analysed further", none, [] (auto& r) { ++r.revision; }, false, true },
        { "B unloaded", none, [] (auto& r) { r = {}; }, false, true },
        { "both zoomed", [] (auto& r) { r.span = 16.0; }, [] (auto& r) { r.span = 16.0; }, true, true },
    };
    for (const auto& c : cases)
    {
        auto now = shown;
        c.a (now[0]);
        c.b (now[1]);
        const auto areas = DeckWaveforms::changedAreas (shown, now, rows);
        EXPECT_EQ (areas.getNumRectangles(), (int) c.rowA + (int) c.rowB) << c.name;
        for (int d = 0; d < 2; ++d)
        {
            const auto row = rows[(size_t) d].toNearestInt();
            // A changed row is repainted with the cue boxes past its end; the other not at all.
            EXPECT_EQ (areas.containsRectangle (row.expanded (28, 1)), d == 0 ? c.rowA : c.rowB) << c.name << " deck " << d;
            EXPECT_EQ (areas.intersectsRectangle (row.reduced (0, 2)), d == 0 ? c.rowA : c.rowB) << c.name << " deck " << d;
        }
    }
}

TEST (DeckWaveforms, RowStatesChangeWhilePlayingAndHoldWhileStopped)
{
    TwoDecks f;
    f.strip.refresh();
    const auto playing = f.strip.rowState (0);
    f.h.play (100.0);
    EXPECT_GT (f.strip.rowState (0).scroll, playing.scroll); // 100 ms is about 10 px at 10 s over 1000 px

    f.h.decks->transport().togglePlay (0);
    f.h.play (50.0);
    const auto stopped = f.strip.rowState (0);
    f.h.play (200.0);
    EXPECT_TRUE (f.strip.rowState (0) == stopped);
}

TEST (DeckWaveforms, TheCachedStripShowsWhatADirectDrawShows)
{
    TwoDecks f;
    // Irregular waveforms, so that a part drawn for the wrong time shows.
    juce::Random random (17);
    for (int d = 0; d < 2; ++d)
    {
        f.h.decks->transport().togglePlay (d);
        ombrex::Waveform wf;
        for (auto* band : { &wf.low, &wf.mid, &wf.high })
            for (int i = 0; i < 1500; ++i)
                band->push_back (random.nextFloat());
        f.h.state->library().setWaveform (f.h.deckState (d).trackId, wf);
    }
    f.h.play (50.0);
    // The cache is drawn whole first, then shifted forward and back by part of its width
    // and extended, then redrawn for an EQ change; each time the row must look as if
    // drawn straight. The strip is a layer blended over the row: one more rounding of
    // each colour channel than a direct draw, so a channel may differ by a step or two.
    const std::pair<double, float> steps[] = { { 8.0, 0.0f }, { 8.4, 0.0f },  { 22.7, 0.0f }, { 20.3, 0.0f },
                                               { 4.9, 0.0f }, { 4.9, -0.6f }, { 0.5, 0.0f } };
    for (const auto& [seconds, eq] : steps)
    {
        for (int d = 0; d < 2; ++d)
        {
            f.h.deck (d).seek (seconds);
            f.h.decks->mixer().setEq (d, live::Mixer::Band::low, eq);
        }
        f.h.play (20.0);
        f.strip.setStripCache (true);
        const auto cached = test::paintComponent (f.strip);
        f.strip.setStripCache (false);
        const auto direct = test::paintComponent (f.strip);
        int worst = 0;
        for (int y = 0; y < cached.getHeight(); ++y)
            for (int x = 0; x < cached.getWidth(); ++x)
                worst = std::max (worst, test::colourDistance (cached.getPixelAt (x, y), direct.getPixelAt (x, y)));
        EXPECT_LE (worst, 3) << "at " << seconds << " s";
    }
}
