#include "DisplayAtoms.h"
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include <cstdlib>
#include <memory>

namespace test
{
bool prepareTestDisplay()
{
    static std::unique_ptr<e2e::TestDisplay> display;
    if (display == nullptr)
        display = std::make_unique<e2e::TestDisplay>();
    return display->get() != nullptr;
}

unsigned long transientOwnerOf (void* nativeWindow)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    ::Window owner = 0;
    if (XGetTransientForHint (display, (::Window) (juce::pointer_sized_uint) nativeWindow, &owner) == 0)
        owner = 0;
    XCloseDisplay (display);
    return (unsigned long) owner;
}
}

namespace
{
/** Any test may open a window (an alert window adds itself to the desktop as it is
    built). On a display without a window manager the atoms one makes are missing, the
    framework then names atom 0 in its requests, and in a test program (unlike the
    application, which handles X errors itself) Xlib's default handler ends the process
    on the first BadAtom. So before any test runs, a display that opens is made ready as
    a window manager would, with an error handler that reports and goes on; a headless
    run (no display to open) is left alone. */
class DisplayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Without DISPLAY the framework opens ":0.0": the display to make ready is that one.
        if (const char* name = std::getenv ("DISPLAY"); name == nullptr || *name == 0)
            setenv ("DISPLAY", ":0.0", 1);
        // One quick try: prepareTestDisplay waits for a display that is still coming up.
        if (auto* display = XOpenDisplay (nullptr))
        {
            XCloseDisplay (display);
            test::prepareTestDisplay();
        }
    }
};

// Registered while the program starts, so it comes before the framework's environment.
[[maybe_unused]] auto* const displayEnvironment = ::testing::AddGlobalTestEnvironment (new DisplayEnvironment());
}
