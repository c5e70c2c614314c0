#include "app/Analytics.h"
#include <mutex>

namespace Analytics
{
namespace
{
std::mutex observerLock;
std::function<void (const juce::String&, const juce::NamedValueSet&)>& observerFn()
{
    static std::function<void (const juce::String&, const juce::NamedValueSet&)> f;
    return f;
}
}

void start (juce::PropertiesFile*)
{
}

void event (const juce::String& name, const juce::NamedValueSet& values)
{
    std::function<void (const juce::String&, const juce::NamedValueSet&)> f;
    {
        std::lock_guard<std::mutex> g (observerLock);
        f = observerFn();
    }
    if (f)
        f (name, values);
}

void drain()
{
}

bool configured()
{
    return false;
}

void setObserver (std::function<void (const juce::String&, const juce::NamedValueSet&)> observer)
{
    std::lock_guard<std::mutex> g (observerLock);
    observerFn() = std::move (observer);
}
}
