#include "app/Analytics.h"

namespace Analytics
{
// Nothing is sent yet: the sender is a stand-in until usage statistics are built.
void start (juce::PropertiesFile*)
{
}

void drain()
{
}

bool configured()
{
    return false;
}
}
