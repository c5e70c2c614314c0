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
}
