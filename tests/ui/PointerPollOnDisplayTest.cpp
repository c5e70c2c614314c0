// The desktop's pointer poll on a display (changed by
// cmake/juce_patches/04-pointer-poll-rests.patch): while anything listens to the mouse
// everywhere (every text field's editor does), the framework asks the X server where the
// pointer is; once the pointer has rested a second it asks once a second, and a move
// makes it ask fast again. The questions are seen where the framework puts them to the
// server (its XQueryPointer), and the pointer is moved as a user does (xdotool).
// Google Test first: the X11 headers define names it declares (None).
#include <gtest/gtest.h>
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "TestSupport.h"
#include <cstdlib>
#include <vector>

namespace
{
/** Notes when the framework asks the X server for the pointer, while it lives. Message
    thread (the framework asks there). */
class PointerQueries
{
public:
    PointerQueries() : original (juce::X11Symbols::getInstance()->xQueryPointer)
    {
        current = this;
        juce::X11Symbols::getInstance()->xQueryPointer = &noted;
    }

    ~PointerQueries()
    {
        juce::X11Symbols::getInstance()->xQueryPointer = original;
        current = nullptr;
    }

    PointerQueries (const PointerQueries&) = delete;
    PointerQueries& operator= (const PointerQueries&) = delete;

    /// The longest time between two questions asked since `since` (0 before there are two).
    double longestGapSince (double since) const { return gap (since, true); }
    /// The shortest time between two questions asked since `since` (0 before there are two).
    double shortestGapSince (double since) const { return gap (since, false); }

private:
    static Bool noted (::Display* d, ::Window w, ::Window* root, ::Window* child, int* rx, int* ry, int* wx, int* wy,
                       unsigned int* mask)
    {
        current->times.push_back (juce::Time::getMillisecondCounterHiRes());
        return current->original (d, w, root, child, rx, ry, wx, wy, mask);
    }

    double gap (double since, bool longest) const
    {
        double found = 0.0;
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i - 1] >= since)
            {
                const auto g = times[i] - times[i - 1];
                found = found == 0.0 ? g : (longest ? juce::jmax (found, g) : juce::jmin (found, g));
            }
        return found;
    }

    static inline PointerQueries* current = nullptr;
    decltype (juce::X11Symbols::xQueryPointer) original;
    std::vector<double> times;
};

/// Moves the display's pointer, as a user does (xdotool); whether it did.
bool pointerTo (juce::Point<int> p)
{
    return std::system (("xdotool mousemove " + juce::String (p.x) + " " + juce::String (p.y)).toRawUTF8()) == 0;
}
}

TEST (PointerPollOnDisplay, SlowsWhileThePointerRestsAndHurriesWhenItMoves)
{
    // The pointer rests outside the program's windows, where only the poll sees it move.
    ASSERT_TRUE (pointerTo ({ 20, 20 }));
    juce::Component window;
    window.setBounds (300, 300, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);

    PointerQueries queries;
    juce::MouseListener everywhere;
    juce::Desktop::getInstance().addGlobalMouseListener (&everywhere);

    // The poll's usual pace is ten times a second; once the pointer has rested, once a
    // second. Rests are told from the pace by half a second between questions.
    constexpr double restingGapMs = 500.0;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "after the listener came" : "after the pointer moved");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (test::waitUntil ([&] { return queries.longestGapSince (start) >= restingGapMs; }, 30000))
            << "the poll kept its pace under a resting pointer";

        // Moving, the pointer is asked for fast again (each move found starts the pace anew).
        const auto moved = juce::Time::getMillisecondCounterHiRes();
        int step = 0;
        EXPECT_TRUE (test::waitUntil (
            [&] {
                pointerTo ({ 20 + (++step % 2) * 40, 20 });
                const auto shortest = queries.shortestGapSince (moved);
                return shortest > 0.0 && shortest < restingGapMs;
            },
            30000))
            << "the poll stayed slow while the pointer moved";
    }
    juce::Desktop::getInstance().removeGlobalMouseListener (&everywhere);
}
