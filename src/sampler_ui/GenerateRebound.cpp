// The Rebound view and its window: bouncing balls that play the pads as they strike.
#include "core/Log.h"
#include "generator/GenModel.h"
#include "sampler/Kit.h"
#include "sampler_engine/PadEngine.h"
#include "sampler_ui/GeneratePage.h"
#include "ui/WindowPlacement.h"
#include "studio/GeneratorResults.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include <cstdlib>

namespace gen = ombrex::gen;
using ombrex::sampler::Event;

namespace samplerui
{
namespace
{
// Runs a simulation of bouncing balls from a timer and turns each strike on the box's edge into a
// pad press. The controls feed rebuild(), which replaces the whole simulation, while a drag in the
// box adds one ball to the running one. Each tick steps the balls and fills two maps: flashes,
// which paint() reads for the glow, and held, which counts down to each pad's release. The mouse
// handlers and paint() work in the square that resized() computes. openRebound() puts the view in
// a window that the page owns.
constexpr int reboundTicks = 16; ///< ms between simulation ticks
// Four steps make 16.7 ms of flight for a 16 ms timer, so the balls keep close to real time.
// Change it together with reboundTicks, or they fly faster or slower.
constexpr int stepsPerTick = 4;  ///< 4/240 s of simulation per tick
// 8 ticks of 16 ms hold a pad for about 128 ms.
constexpr int releaseAfter = 8;  ///< ticks a struck pad sounds before its release
// A full glow of 1 is gone after 13 ticks, about 0.2 s.
constexpr float fadePerTick = 0.08f;

/// A point on the box's outline at `t` edge lengths clockwise from its top-left corner.
juce::Point<float> outlinePoint (juce::Rectangle<float> box, double t)
{
    // The clamp matters at t = 4, the end of the last zone: edge stays 3 and f becomes 1, which
    // gives the top-left corner again and closes the outline. For t = 2.25 the point lies on the
    // bottom edge, a quarter of the way from right to left.
    const int edge = juce::jlimit (0, 3, (int) std::floor (t));
    const float f = (float) (t - edge);
    switch (edge)
    {
        case 0:
            return { box.getX() + f * box.getWidth(), box.getY() };
        case 1:
            return { box.getRight(), box.getY() + f * box.getHeight() };
        case 2:
            return { box.getRight() - f * box.getWidth(), box.getBottom() };
        default:
            return { box.getX(), box.getBottom() - f * box.getHeight() };
    }
}
}

GeneratePage::ReboundView::ReboundView (const Parts& s, Sink to) : studio (s), sink (std::move (to))
{
    setTitle ("Bouncing balls");
    if (sink == nullptr)
        sink = [this] (const Event& e) { studio.playing.send (e); };
    balls.setValue (3);
    zones.setValue (8);
    gravity.setValue (50);
    speed.setValue (50);
    thinOut.setValue (0);
    hear.setLit (true);
    length.setSelected (1);
    capture.setTooltip ("Write the next bars of the bouncing into the bank's pattern");
    captionStyle (captionLabel,
                  "Each part of the edge plays a pad (or, with Notes, the selected pad at a scale note). Drag in "
                  "the box to throw a ball.");
    captionLabel.setJustificationType (juce::Justification::centredLeft);

    // Thin out is left out here because only a capture reads it; changing it must not restart the
    // balls.
    for (auto* b : { &balls, &zones, &gravity, &speed })
        b->onChange = [this] (double) { rebuild(); };
    for (auto* b : { &balls, &zones, &gravity, &speed, &thinOut })
        typing.add (b->typedFields());
    // The simulation carries its own notes flag, set in rebuild(), so the toggle has to be
    // switched before the rebuild.
    notes.onClick = [this] {
        notes.setLit (! notes.isOn());
        rebuild();
    };
    hear.onClick = [this] { hear.setLit (! hear.isOn()); };
    newThrow.onClick = [this] {
        ++throwNumber;
        rebuild();
    };
    capture.onClick = [this] { studio.generator.captureRebound (rebound, captureSteps(), thinOut.value() / 100); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &balls, &zones, &gravity, &speed, &thinOut, &notes, &hear,
                                                                        &length, &capture, &newThrow, &captionLabel })
        addAndMakeVisible (c);
    rebuild();
    startTimer (reboundTicks);
}

GeneratePage::ReboundView::~ReboundView()
{
    // The timer stops first so that no tick can press another pad after the held ones are
    // released.
    stopTimer();
    releaseHeld();
}

// The keys include the bank they were pressed in, so the releases reach the right pads even when
// another bank has been chosen since.
void GeneratePage::ReboundView::releaseHeld()
{
    for (const auto& [key, ticks] : held)
        sink ({ Event::release, key, 0.0f, 0.0 });
    held.clear();
}

void GeneratePage::ReboundView::rebuild()
{
    releaseHeld();
    gen::Rebound next;
    next.ballCount = (int) balls.value();
    next.zones = (int) zones.value();
    next.gravity = gravity.value() / 100;
    next.speed = speed.value() / 100;
    next.notes = notes.isOn();
    next.angle = 0;
    // Seeding from throwNumber each time gives the same random sequence after a change of gravity
    // or speed; only New throw moves on to another one.
    gen::Rng rng (throwNumber);
    for (int i = 0; i < juce::jlimit (1, 8, (int) balls.value()); ++i)
        next.addBall (rng);
    rebound = std::move (next);
    repaint();
}

// Maps the three length choices to 16, 32 or 64 steps, and an empty selection to 64. The bank's
// pattern length caps the result: "2 bars" asks for 32, but a 16-step pattern gives 16.
int GeneratePage::ReboundView::captureSteps() const
{
    constexpr int steps[] { 16, 32, 64 };
    const int wanted = length.selected() >= 0 && length.selected() < 3 ? steps[length.selected()] : 64;
    return std::min (wanted, studio.selection.bank().length);
}

void GeneratePage::ReboundView::timerCallback()
{
    // Old glows and held pads are counted down before the new hits are handled, so a fresh hit
    // starts with its full glow and full hold time.
    for (auto it = flashes.begin(); it != flashes.end();)
    {
        it->second -= fadePerTick;
        it = it->second <= 0 ? flashes.erase (it) : std::next (it);
    }
    for (auto it = held.begin(); it != held.end();)
    {
        if (--it->second <= 0)
        {
            sink ({ Event::release, it->first, 0.0f, 0.0 });
            it = held.erase (it);
        }
        else
            ++it;
    }

    std::vector<gen::ReboundHit> hits;
    for (int i = 0; i < stepsPerTick; ++i)
        rebound.step (hits);

    const int bankIndex = studio.selection.currentBank();
    const auto& bank = studio.selection.bank();
    // Without Notes, zones are shared out over the pads that have a sound, so no zone falls on an
    // empty pad. With three such pads, zone 5 plays the one at index 5 % 3 = 2. The list is built
    // anew each tick and so follows changes to the bank.
    std::vector<int> sounding;
    for (int p = 0; p < ombrex::sampler::padsPerBank; ++p)
        if (gen::hasSound (bank.pads[(size_t) p]))
            sounding.push_back (p);
    const int selected = studio.selection.selectedPad();
    for (const auto& hit : hits)
    {
        // The zone lights up before Hear is checked, so the edge still flashes when the balls are
        // muted.
        flashes[hit.zone] = 1.0f;
        if (! hear.isOn())
            continue;
        int pad = -1;
        double offset = 0;
        if (notes.isOn())
        {
            // With Notes on, a selected pad without a sound leaves pad at -1 and the hit stays
            // silent.
            if (gen::hasSound (bank.pads[(size_t) selected]))
            {
                pad = selected;
                offset = gen::degreeSemitones (studio.generator.settings().scale, hit.zone);
                // Folds high scale notes down by octaves to at most 12 semitones: 14 becomes 2,
                // while 12 stays.
                while (offset > 12)
                    offset -= 12;
            }
        }
        else if (! sounding.empty())
            pad = sounding[(size_t) (hit.zone % (int) sounding.size())];
        if (pad < 0)
            continue;
        const int key = bankIndex * ombrex::sampler::padsPerBank + pad;
        // Even the weakest hit gets a velocity of 0.35; a strength of 0.5 gives 0.675 and 1 gives
        // full velocity.
        sink ({ Event::press, key, (float) (0.65 * hit.strength + 0.35), offset });
        // A pad struck again while held restarts its countdown, so several presses end in a single
        // release.
        held[key] = releaseAfter;
    }
    repaint();
}

void GeneratePage::ReboundView::mouseDown (const juce::MouseEvent& e)
{
    dragStart = e.position;
}

void GeneratePage::ReboundView::mouseUp (const juce::MouseEvent& e)
{
    const bool inside =
        dragStart.x >= box.getX() && dragStart.y >= box.getY() && dragStart.x < box.getRight() && dragStart.y < box.getBottom();
    // The press has to start inside the box, but the release may lie outside it for a harder
    // throw. An empty box contains no point, which also keeps the divisions below from dividing by
    // zero. Eight balls are the limit, as in the Balls box.
    if (! inside || rebound.balls.size() > 7)
        return;
    gen::Ball ball;
    ball.x = (dragStart.x - box.getX()) / box.getWidth();
    ball.y = (dragStart.y - box.getY()) / box.getHeight();
    // Velocity is the drag as a share of the box, times three: 100 px across a 300 px box gives 1.
    // A click without a drag drops a ball at rest.
    ball.vx = (e.position.x - dragStart.x) / box.getWidth() * 3.0f;
    ball.vy = (e.position.y - dragStart.y) / box.getHeight() * 3.0f;
    rebound.balls.push_back (ball);
    balls.setValue ((double) rebound.balls.size());
    if (const char* wanted = std::getenv ("OMBREX_DEMO_GEN_LOG"); wanted != nullptr && *wanted != 0)
        ombrex::log ("gen", "rebound: thrown, " + juce::String ((int) rebound.balls.size()) + " balls");
}

void GeneratePage::ReboundView::resized()
{
    // Heights are taken from one budget, the bottom row first and the ball box last, so a low view
    // shrinks the box before the controls. A view of 720 by 700 leaves 592 px of height for the
    // box.
    const int W = std::max (0, getWidth() - 28), H = std::max (0, getHeight() - 28);
    int height = H;
    const int bottom = take (height, 30);
    take (height, 8);
    const int top = take (height, 34);
    take (height, 8);
    const int A = height;
    const int bottomY = 14 + H - bottom;
    const int regionY = 14 + top + 8;

    // Bottom row: from the right, then from the left in what remains.
    int across = W, right = 14 + W;
    auto fromRight = [&] (juce::Component* c, int n) {
        const int w = take (across, n);
        right -= w;
        if (c != nullptr)
            c->setBounds (right, bottomY, w, bottom);
    };
    fromRight (&capture, 110);
    fromRight (nullptr, 6);
    fromRight (&length, 150);
    fromRight (nullptr, 10);
    fromRight (&thinOut, 80);
    fromRight (nullptr, 10);
    int left = 14;
    // Shares across with fromRight, so the keys on the left get only what the right group left
    // over and the two cannot overlap.
    auto fromLeft = [&] (juce::Component* c, int n, int y, int h) {
        const int w = take (across, n);
        if (c != nullptr)
            c->setBounds (left, y, w, h);
        left += w;
    };
    fromLeft (&newThrow, 80, bottomY, bottom);
    fromLeft (nullptr, 8, bottomY, bottom);
    fromLeft (&hear, 60, bottomY, bottom);
    fromLeft (nullptr, 6, bottomY, bottom);
    fromLeft (&notes, 60, bottomY, bottom);

    across = W;
    left = 14;
    for (auto* b : { &balls, &zones, &gravity, &speed })
    {
        fromLeft (b, 84, 14, top);
        fromLeft (nullptr, 8, 14, top);
    }
    captionLabel.setBounds (left, 14, std::max (0, across), top);

    const int S = std::min (A, W);
    box = juce::Rectangle<int> (14 + (W - S) / 2, regionY + (A - S) / 2, S, S).toFloat();
}

void GeneratePage::ReboundView::paint (juce::Graphics& g)
{
    g.fillAll (Theme::surface);
    g.setColour (Theme::raised);
    g.fillRoundedRectangle (box, 6.0f);

    const int N = rebound.zones;
    for (int z = 0; z < N; ++z)
    {
        const auto found = flashes.find (z);
        const float glow = found != flashes.end() ? found->second : 0.0f;
        // Zones divide the four edges evenly: with 8, each covers half an edge; with 6, zone 1
        // runs from 0.67 to 1.33, round the top-right corner. The outline is drawn in short steps
        // because one straight line would cut across such a corner.
        const double from = 4.0 * z / N, to = 4.0 * (z + 1) / N;
        juce::Path path;
        path.startNewSubPath (outlinePoint (box, from));
        for (double t = from + 0.02; t < to; t += 0.02)
            path.lineTo (outlinePoint (box, t));
        path.lineTo (outlinePoint (box, to));
        g.setColour ((z % 2 == 1 ? Theme::deckA : Theme::deckB).withAlpha (std::min (1.0f, 0.6f + 0.4f * glow)));
        g.strokePath (path, juce::PathStrokeType (5.0f + 4.0f * glow));
    }
    g.setColour (Theme::textPrimary);
    for (const auto& ball : rebound.balls)
        g.fillEllipse (box.getX() + (float) ball.x * box.getWidth() - 7.0f, box.getY() + (float) ball.y * box.getHeight() - 7.0f,
                       14.0f, 14.0f);
}

//==============================================================================

void GeneratePage::openRebound()
{
    if (reboundWindow != nullptr)
    {
        reboundWindow->toFront (true);
        return;
    }
    struct Window : juce::DocumentWindow
    {
        explicit Window (GeneratePage& p)
            : juce::DocumentWindow ("Rebound", Theme::background, juce::DocumentWindow::closeButton, true), page (&p)
        {
        }
        void closeButtonPressed() override
        {
            // Deleting the window inside its own button callback would destroy the object still
            // running, so that waits for a later message. The page may be gone by then, hence the
            // safe pointer.
            juce::Component::SafePointer<GeneratePage> safe (page);
            juce::MessageManager::callAsync ([safe] {
                if (safe != nullptr)
                    safe->reboundWindow.reset();
            });
        }
        GeneratePage* page;
    };
    auto window = std::make_unique<Window> (*this);
    window->setUsingNativeTitleBar (true);
    // The window owns the view, so closing it runs the view's destructor, which stops the timer
    // and releases the held pads.
    window->setContentOwned (new ReboundView ({ studio.generator, studio.playing, studio.selection }), false);
    window->setResizable (true, false);
    window->setResizeLimits (560, 520, 2000, 2000);
    WindowPlacement::centre (*window, 720, 700, getTopLevelComponent());
    window->setVisible (true);
    reboundWindow = std::move (window);
}
}
