// Where the windows move so a scripted point lies on the screen.
#include <gtest/gtest.h>
#include "ui_script/SyntheticInput.h"

TEST (SyntheticInput, ClearingOffsetPrefersHomeThenNearestLeftThenRight)
{
    const juce::Rectangle<int> area (4, 4, 1912, 1072);
    struct Case
    {
        int shift;
        std::vector<juce::Point<float>> points;
        std::optional<int> offset;
    };
    const Case cases[] = {
        { 0, { { 100, 100 } }, 0 },                         // fits at home: no move
        { 80, { { 100, 100 } }, 0 },                        // shifted earlier and fits at home again: back
        { 0, { { 1930, 100 } }, -40 },                      // 14 px past the right edge: one step left
        { 0, { { 0, 100 } }, 40 },                          // past the left edge: one step right
        { 0, { { 1916, 100 } }, -40 },                      // the right edge itself is outside
        { 0, { { 0, 100 }, { 1930, 100 } }, std::nullopt }, // wider than the screen
        { 0, { { 100, 2000 } }, std::nullopt },             // below every display
        { 0, { { 3500, 100 } }, -1600 },                    // the furthest candidate
    };
    for (auto& c : cases)
    {
        juce::Array<juce::Point<float>> points;
        for (auto p : c.points)
            points.add (p);
        EXPECT_EQ (uiscript::clearingOffset (area, c.shift, points), c.offset) << c.shift << " " << c.points.front().x;
    }
}
