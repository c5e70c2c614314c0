// A picture that moves only while its state moves: a widget whose state stops changing
// lets its timer go, and the next change, by any road the motion hears, brings it back.
// A timer that forgets to rest keeps an idle program awake; one that forgets to wake
// leaves a stale picture.
#include "ui/Motion.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
/** A small widget: a needle that moves one step a tick towards its target (the state),
    and a tally of what it shows that the motion follows. */
struct Needle : public juce::Component
{
    explicit Needle (Motion::Pace pace = { 5, 3 }, Motion::Start start = Motion::Start::awake)
        : motion (
            pace, [this] { return step(); }, start)
    {
    }

    int target = 0; ///< the state: where the needle goes
    int shown = 0;  ///< the picture: where it is drawn
    int tally = 0;  ///< a state followed by snapshot (a text the widget shows)
    int steps = 0;  ///< ticks run
    juce::ChangeBroadcaster changes;
    Motion motion;

    bool step()
    {
        ++steps;
        if (shown == target)
            return false;
        shown += target > shown ? 1 : -1;
        repaint();
        return true;
    }

    /// Ticks as the timer would until it stops (bounded); the ticks run.
    int tickUntilRest()
    {
        int n = 0;
        while (motion.isRunning() && n < 1000)
        {
            motion.tick();
            ++n;
        }
        return n;
    }
};
}

TEST (Motion, AWidgetWhoseStateStopsChangingRestsAndTheNextChangeWakesIt)
{
    // Each road by which a change reaches the widget: the broadcaster it watches, its own
    // showing, and an explicit wake for a change it can't hear.
    struct Case
    {
        const char* road;
        std::function<void (Needle&)> change;
    };
    const Case cases[] = {
        { "a change message",
          [] (Needle& n) {
              n.target = 4;
              n.changes.sendSynchronousChangeMessage();
          } },
        { "shown again",
          [] (Needle& n) {
              n.target = 4;
              n.setVisible (false);
              n.setVisible (true);
          } },
        { "an explicit wake",
          [] (Needle& n) {
              n.target = 4;
              n.motion.wake();
          } },
    };
    for (const auto& c : cases)
    {
        Needle n;
        n.motion.watch (n.changes);
        n.motion.watchInput (n);
        EXPECT_TRUE (n.motion.isRunning()) << c.road << ": a new picture takes its first looks";
        n.tickUntilRest();
        EXPECT_FALSE (n.motion.isRunning()) << c.road << ": nothing moves, the timer stops";
        EXPECT_EQ (n.motion.interval(), 0) << c.road;

        c.change (n);
        EXPECT_TRUE (n.motion.isRunning()) << c.road << ": the change wakes it";
        n.tickUntilRest();
        EXPECT_EQ (n.shown, 4) << c.road << ": the picture followed its state to the end";
        EXPECT_FALSE (n.motion.isRunning()) << c.road << ": and rests again";
    }
}

TEST (Motion, ItRunsTheSettleTicksAfterTheLastMovementThenStops)
{
    // Settle ticks after the last movement, for each pace: what an action changed lands
    // before the timer stops, and the timer does stop.
    for (const int settle : { 1, 3, 30 })
    {
        Needle n ({ 5, settle });
        n.target = 2;
        const int ticks = n.tickUntilRest();
        EXPECT_EQ (ticks, 2 + settle) << "two moving ticks, then " << settle << " quiet ones";
        EXPECT_FALSE (n.motion.isRunning());

        // A wake-up while it settles starts the quiet ticks over.
        n.motion.wake();
        for (int i = 0; i + 1 < settle; ++i)
            n.motion.tick();
        n.motion.wake();
        EXPECT_EQ (n.tickUntilRest(), settle) << "the settle ticks start over at the wake-up";
    }
}

TEST (Motion, AFollowedStateKeepsItRunningWhileItChangesOnly)
{
    Needle n ({ 5, 2 });
    n.motion.follow<int> ([&n] { return n.tally; });
    n.tickUntilRest();
    ASSERT_FALSE (n.motion.isRunning());

    // Woken once, then the followed state changes at each tick: the picture moves, so it
    // runs on although the step itself has nothing to do.
    n.motion.wake();
    for (int i = 0; i < 10; ++i)
    {
        ++n.tally;
        n.motion.tick();
        EXPECT_TRUE (n.motion.isRunning()) << "tick " << i;
    }
    // The state stops changing: the settle ticks, then rest.
    EXPECT_EQ (n.tickUntilRest(), 2);
    EXPECT_FALSE (n.motion.isRunning());
}

TEST (Motion, AHiddenWidgetThatRequiresShowingRestsWhateverMoves)
{
    Needle n;
    n.motion.watch (n.changes);
    n.motion.watchInput (n, Motion::Shown::required);
    EXPECT_FALSE (n.motion.isRunning()) << "made hidden: no timer";

    n.target = 3;
    n.motion.wake();
    n.changes.sendSynchronousChangeMessage();
    EXPECT_FALSE (n.motion.isRunning()) << "a hidden widget is not woken";

    n.setVisible (true);
    EXPECT_TRUE (n.motion.isRunning()) << "showing it wakes it";
    n.motion.tick();
    EXPECT_TRUE (n.motion.isRunning()) << "the needle still moves";
    n.setVisible (false);
    EXPECT_FALSE (n.motion.isRunning()) << "hiding it stops the timer although the needle moves";
    n.setVisible (true);
    n.tickUntilRest();
    EXPECT_EQ (n.shown, 3) << "shown again, it takes up where it was";
}

TEST (Motion, AStepThatSlowsDownGoesBackToThePaceAtTheNextWakeUp)
{
    Needle n ({ 33, 5 }, Motion::Start::atRest);
    EXPECT_FALSE (n.motion.isRunning()) << "made at rest: no timer until the first wake-up";
    n.target = 100;
    n.motion.wake();
    EXPECT_EQ (n.motion.interval(), 33);
    n.motion.setInterval (250);
    n.motion.tick();
    EXPECT_EQ (n.motion.interval(), 250) << "the step looks less often from this tick";
    n.motion.wake();
    EXPECT_EQ (n.motion.interval(), 33) << "a wake-up goes back to the pace";
    n.motion.rest();
    EXPECT_FALSE (n.motion.isRunning()) << "rest stops it at once, whatever moves";
    EXPECT_EQ (n.motion.interval(), 0);
}

TEST (Motion, TheRealTimerTicksUntilThePictureRests)
{
    // Not driven by hand: the timer itself runs the ticks and stops, and a change wakes it.
    Needle n ({ 5, 3 });
    n.motion.watch (n.changes);
    n.target = 6;
    ASSERT_TRUE (test::waitUntil ([&] { return ! n.motion.isRunning(); }, 30000)) << "the timer stops";
    EXPECT_EQ (n.shown, 6);
    const int steps = n.steps;
    test::pumpMessages (50);
    EXPECT_EQ (n.steps, steps) << "at rest nothing ticks";

    n.target = 2;
    n.changes.sendChangeMessage();
    ASSERT_TRUE (test::waitUntil ([&] { return n.shown == 2 && ! n.motion.isRunning(); }, 30000)) << "woken, then at rest";
}

TEST (Motion, AGoneMotionNoLongerHearsWhatItWatched)
{
    // The source outlives the widget: its later messages must reach nothing. Any source
    // that takes change listeners can be watched; this one keeps them where a test sees.
    struct Source
    {
        std::vector<juce::ChangeListener*> listeners;
        void addChangeListener (juce::ChangeListener* l) { listeners.push_back (l); }
        void removeChangeListener (juce::ChangeListener* l) { std::erase (listeners, l); }
    } source;
    juce::ChangeBroadcaster broadcaster;
    {
        Needle n;
        n.motion.watch (source);
        n.motion.watch (broadcaster);
        ASSERT_EQ (source.listeners.size(), 1u);
        n.tickUntilRest();
        source.listeners.front()->changeListenerCallback (nullptr);
        EXPECT_TRUE (n.motion.isRunning()) << "the source's message wakes it";
    }
    EXPECT_TRUE (source.listeners.empty()) << "the motion left the source when it went";
    broadcaster.sendSynchronousChangeMessage();
}

TEST (Motion, ADrawnFormRepaintsOnlyWhenItChangesAndRestsInItsEmptyForm)
{
    struct Case
    {
        std::vector<int> forms; ///< shown one after the other
        std::vector<bool> repaints;
        bool rests;
    };
    const Case cases[] = {
        { { 0 }, { false }, true },                     // an empty meter at the start: nothing to draw
        { { 5, 5, 5 }, { true, false, false }, false }, // a steady bar is drawn once
        { { 5, 3, 0 }, { true, true, true }, true },    // a falling bar, drawn down to empty
        { { 7, 0, 0, 2 }, { true, true, false, true }, false },
    };
    for (const auto& c : cases)
    {
        Motion::Drawn<int> drawn;
        for (size_t i = 0; i < c.forms.size(); ++i)
            EXPECT_EQ (drawn.show (c.forms[i]), c.repaints[i]) << "form " << i << " (" << c.forms[i] << ")";
        EXPECT_EQ (drawn.rests(), c.rests);
        EXPECT_EQ (drawn.shown(), c.forms.back());
    }
}
