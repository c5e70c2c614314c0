#pragma once
#include "core/JuceIncludes.h"
#include <functional>

/** Usage statistics. event may be called from any thread; it returns at once,
    never fails, and sends nothing unless statistics are enabled and configured. */
namespace Analytics
{
void start (juce::PropertiesFile* settings);
void event (const juce::String& name, const juce::NamedValueSet& values = {});
/** Drops sends not yet started and waits at most 1500 ms for a running one. */
void drain();
/** True when this build has a measurement id and API secret. */
bool configured();

/** Sees every event recorded (tests). Called on the recording thread. */
void setObserver (std::function<void (const juce::String&, const juce::NamedValueSet&)> observer);
}
