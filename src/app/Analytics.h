#pragma once
#include "core/UsageEvents.h"

/** Usage statistics: turns Analytics::event into one HTTP POST per event to the
    statistics service, sent in order on a one-thread pool. Nothing is sent unless the
    user switched statistics on ("analytics.enabled"; absent means off), the
    environment allows it and the build carries the service's id and secret.

    start, setEnabled and drain run on the message thread; events arrive from any
    thread and read the state under its lock. */
namespace Analytics
{
/** The service this build talks to; a build with an empty id or secret sends nothing. */
struct Config
{
    juce::String measurementId, apiSecret;
    juce::String base; ///< the service's base address, ending in "/"
};

/// Reads the switch, the install's client id and the environment's permission, and
/// installs the sender. Events before this are dropped.
void start (juce::PropertiesFile* settings);
/** Drops sends not yet started, waits at most 1000 ms for a running one and then cuts its
    exchange; later events are sent as before. */
void drain();
/** True when this build has a measurement id and API secret. */
bool configured();

/// The user's switch, and whether the environment allows sending (both read under the lock).
bool enabled();
bool allowed();
/// The user's switch: switching off first sends "analytics_off" when statistics were
/// on, allowed and configured; then stores "analytics.enabled" and saves at once.
void setEnabled (bool on);
/// The install's client id ("analytics.clientId").
juce::String clientId();

/// The request body of one event, on one line.
juce::String payload (const juce::String& clientId, long long sessionId, const juce::String& name,
                      const juce::NamedValueSet& values, const juce::String& appVersion, const juce::String& os);

/// Replaces the build's service configuration (tests point it at a loopback server).
void setConfig (Config config);
Config config();
}
