// The ends of the groove's takes on their own: each End settles its take once, whichever
// way it goes (settled, let go, moved, assigned over), and a reader waits for exactly the
// takes that left before it asked, in whatever order they settle.
#include "studio/GrooveTakeEnds.h"
#include <gtest/gtest.h>
#include <functional>
#include <optional>

namespace
{
using TakeEnd = GrooveTakeEnds::End;

/** Ends whose readers run as soon as nothing holds them, with a log of what ran. */
struct LoggedTakeEnds
{
    juce::StringArray ran;
    GrooveTakeEnds ends { [] (std::function<void()> reader) { reader(); } };

    /// Asks for a reader that logs `name`; whether it waits.
    bool ask (const juce::String& name, int stillToLeave = 0)
    {
        return ends.afterSettled (name, stillToLeave, [this, name] { ran.add (name); });
    }
};
}

TEST (GrooveTakeEnds, EachWayAnEndGoesSettlesItsTakeOnce)
{
    struct Road
    {
        const char* what;
        /// Takes `end` away by this road; `ranSoFar` says how often the reader has run.
        std::function<void (GrooveTakeEnds&, std::optional<TakeEnd>& end, const std::function<int()>& ranSoFar)> go;
    };
    const Road roads[] = {
        { "settled", [] (GrooveTakeEnds&, std::optional<TakeEnd>& end, const std::function<int()>&) { end->settle(); } },
        { "settled, then settled again and gone",
          [] (GrooveTakeEnds&, std::optional<TakeEnd>& end, const std::function<int()>&) {
              end->settle();
              end->settle();
              end.reset();
          } },
        { "gone without being settled, as at closing",
          [] (GrooveTakeEnds&, std::optional<TakeEnd>& end, const std::function<int()>&) { end.reset(); } },
        { "moved on, the moved-from one going first",
          [] (GrooveTakeEnds&, std::optional<TakeEnd>& end, const std::function<int()>& ranSoFar) {
              TakeEnd moved = std::move (*end);
              EXPECT_FALSE (end->holds());
              end.reset();
              EXPECT_EQ (ranSoFar(), 0) << "the take is still held where it was moved to";
              EXPECT_TRUE (moved.holds());
          } },
        { "moved away and back, as a take planned again",
          [] (GrooveTakeEnds&, std::optional<TakeEnd>& end, const std::function<int()>& ranSoFar) {
              TakeEnd held = std::move (*end);
              *end = std::move (held);
              EXPECT_EQ (ranSoFar(), 0);
              EXPECT_FALSE (held.holds());
              end->settle();
          } },
        { "assigned over by a take that left after the reader asked",
          [] (GrooveTakeEnds& ends, std::optional<TakeEnd>& end, const std::function<int()>&) { *end = ends.left(); } },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.what);
        LoggedTakeEnds e;
        std::optional<TakeEnd> end = e.ends.left();
        ASSERT_TRUE (e.ask ("the export"));
        EXPECT_EQ (e.ends.waiting(), juce::StringArray ("the export"));
        EXPECT_TRUE (e.ran.isEmpty());
        road.go (e.ends, end, [&e] { return e.ran.size(); });
        EXPECT_EQ (e.ran, juce::StringArray ("the export"));
        EXPECT_TRUE (e.ends.waiting().isEmpty());
        // Whatever it held since is the only take on its way; once it goes too, nothing is,
        // and a reader runs at once.
        const bool stillHolds = end.has_value() && end->holds();
        EXPECT_EQ (e.ends.anyOnTheirWay(), stillHolds);
        end.reset();
        EXPECT_FALSE (e.ends.anyOnTheirWay());
        EXPECT_FALSE (e.ask ("the bounce"));
        EXPECT_EQ (e.ran, juce::StringArray ({ "the export", "the bounce" }));
    }
}

TEST (GrooveTakeEnds, AReaderWaitsForTheTakesBeforeItWhateverOrderTheySettleIn)
{
    LoggedTakeEnds e;
    // Nothing on its way: at once, before the call returns.
    EXPECT_FALSE (e.ask ("first"));
    EXPECT_EQ (e.ran, juce::StringArray ("first"));
    e.ran.clear();

    auto a = e.ends.left();
    auto b = e.ends.left();
    EXPECT_TRUE (e.ask ("after a and b"));
    auto c = e.ends.left();
    EXPECT_TRUE (e.ask ("after c"));
    // A take that left later settling first lets no reader go early, and a later reader
    // never overtakes an earlier one.
    b.settle();
    c.settle();
    EXPECT_TRUE (e.ran.isEmpty());
    EXPECT_EQ (e.ends.waiting(), juce::StringArray ({ "after a and b", "after c" }));
    a.settle();
    EXPECT_EQ (e.ran, juce::StringArray ({ "after a and b", "after c" }));

    // A reader behind one that waits waits too, even with nothing left on its way of its own.
    e.ran.clear();
    auto d = e.ends.left();
    EXPECT_TRUE (e.ask ("after d"));
    d.settle();
    EXPECT_EQ (e.ran, juce::StringArray ("after d"));

    // A take still to leave the engine (stopped there): the reader waits until it has left
    // and settled, not for the takes that leave after it.
    e.ran.clear();
    EXPECT_TRUE (e.ask ("after the stopped take", 1));
    auto stopped = e.ends.left();
    auto later = e.ends.left();
    EXPECT_TRUE (e.ran.isEmpty());
    stopped.settle();
    EXPECT_EQ (e.ran, juce::StringArray ("after the stopped take"));
    later.settle();

    // At closing the readers are forgotten: nothing runs when the takes go.
    e.ran.clear();
    auto last = e.ends.left();
    EXPECT_TRUE (e.ask ("at closing"));
    e.ends.dropReaders();
    last.settle();
    EXPECT_TRUE (e.ran.isEmpty());
}
