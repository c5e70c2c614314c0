#pragma once

/** Where the gear, the settings sheet's search box and the Interface section's "125%"
    segment lie in a 1440 x 900 window, found by laying the same components out off
    screen. Kept apart from the end-to-end test, whose X11 headers clash with the
    program's names. */
namespace SettingsLayout
{
struct Point
{
    int x = 0, y = 0;
};

struct Positions
{
    Point gear, search, size125;
};

Positions layOut();
}
