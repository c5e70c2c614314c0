#include "DisplayAtoms.h"
#include "EndToEndSupport.h"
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
