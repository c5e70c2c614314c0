#pragma once
#include "core/UsageEvents.h"

/** Usage statistics: the sender behind Analytics::event. It sends nothing unless
    statistics are enabled and configured. */
namespace Analytics
{
void start (juce::PropertiesFile* settings);
/** Drops sends not yet started and waits at most 1500 ms for a running one. */
void drain();
/** True when this build has a measurement id and API secret. */
bool configured();
}
