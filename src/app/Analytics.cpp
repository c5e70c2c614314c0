/*
 * Sends usage events as JSON over HTTP from a background pool. start reads the settings and
 * installs a sender; each event then passes sending, is turned into a body by payload and is
 * posted by a job that send queues. The fields live in one State behind a mutex, while network
 * work and saving the settings happen outside it. drain belongs at the quit: it waits briefly,
 * cuts what still runs and ends the pool.
 */
#include "app/Analytics.h"
#include "app/UpdateChecker.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "core/Version.h"
#include "core/WebDeadline.h"
#include "core/WorkerPool.h"
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#ifndef TAMBERLO_ANALYTICS_ID
// The build may define these three itself. They fill State::config at first use, and setConfig can
// replace them while the program runs.
#define TAMBERLO_ANALYTICS_ID ""
#endif
#ifndef TAMBERLO_ANALYTICS_SECRET
#define TAMBERLO_ANALYTICS_SECRET ""
#endif
#ifndef TAMBERLO_ANALYTICS_BASE
#define TAMBERLO_ANALYTICS_BASE "https://www.google-analytics.com/"
#endif

namespace Analytics
{
namespace
{
std::shared_ptr<ombrex::web::Stop> newStop()
{
    return std::make_shared<ombrex::web::Stop> (ombrex::web::Stop::AtQuit::leave);
}

struct State
{
    std::mutex lock; // events come from any thread; the fields change on the message thread
    juce::PropertiesFile* settings = nullptr;
    juce::String clientId;
    long long sessionId = 0;
    bool enabled = false;
    bool allowed = true;
    bool debug = false;
    Config config { TAMBERLO_ANALYTICS_ID, TAMBERLO_ANALYTICS_SECRET, TAMBERLO_ANALYTICS_BASE };
    // The sends' stop; drain asks it and puts a new one in its place for later sends. The
    // program's quit leaves it to drain, so that the last events get their moment.
    std::shared_ptr<ombrex::web::Stop> stop = newStop();
    ombrex::WorkerPool pool { "statistics", 1 };

    // At the process's end, a send queued after the last drain is cut, not killed.
    ~State()
    {
        // Asked before the wait below, so that the process's end does not hang on a slow server.
        stop->request();
        ombrex::finishPoolPatiently (pool, "the statistics sender");
    }
};

State& state()
{
    // Built on first use, so the accessors work even before start, with statistics off.
    static State s;
    return s;
}

bool isConfigured (const Config& c)
{
    return c.measurementId.isNotEmpty() && c.apiSecret.isNotEmpty();
}

/// Queues one send with copies of everything it needs.
void send (const juce::String& name, const juce::NamedValueSet& values)
{
    auto& s = state();
    juce::String body;
    Config c;
    bool debug = false;
    std::shared_ptr<ombrex::web::Stop> stop;
    {
        // Everything the job needs is copied under one lock. A later setConfig therefore does not
        // touch a queued send, and the shared stop lives as long as a job holds it.
        std::lock_guard<std::mutex> g (s.lock);
        body = payload (s.clientId, s.sessionId, name, values, ombrex::appVersion, "linux");
        c = s.config;
        debug = s.debug;
        stop = s.stop;
    }
    // Checked again, since the caller let go of the lock after its own check and the config may
    // have changed in between.
    if (! isConfigured (c))
        return;
    // Outside debug mode the answer is not read, and a failed send is dropped without another try.
    s.pool.addJob ([body, c, debug, name, stop] {
        auto url = juce::URL (c.base + (debug ? "debug/mp/collect" : "mp/collect"))
                       .withParameter ("measurement_id", c.measurementId)
                       .withParameter ("api_secret", c.apiSecret)
                       .withPOSTData (body);
        juce::WebInputStream stream (url, false);
        stream.withExtraHeaders ("Content-Type: application/json");
        stream.withConnectionTimeout (6000);
        stream.withNumRedirectsToFollow (5);
        // A server that answers slowly or without end never holds the sender.
        ombrex::web::Deadline deadline (ombrex::web::millisecondsFromNow (20000));
        // Both watches refer to the stream and are declared after it, so they end before it does.
        const ombrex::web::Deadline::Watch watch (deadline, stream);
        const ombrex::web::Stop::Watch stopWatch (stop.get(), stream);
        const bool connected = stream.connect (nullptr) && ! stream.isError();
        if (debug)
        {
            juce::String answer;
            if (connected)
            {
                const auto reply = ombrex::web::readBody (stream, 65536, deadline, true);
                answer = juce::String::createStringFromData (reply.bytes.getData(), (int) reply.bytes.getSize());
            }
            // HTTP 0 in the log means that no connection was made.
            ombrex::logLine ("[analytics] " + name + " -> HTTP " + juce::String (connected ? stream.getStatusCode() : 0) + " "
                             + answer + "\n" + body);
        }
    });
}

/// Makes the install's client id once, when statistics are on (an install that never
/// turns them on never gets one), and saves it at once.
void ensureClientId()
{
    auto& s = state();
    juce::PropertiesFile* settings = nullptr;
    {
        // The check and the making of the id share one lock, so two callers cannot create two ids.
        std::lock_guard<std::mutex> g (s.lock);
        if (s.clientId.isNotEmpty())
            return;
        // Seconds since the epoch, a dot and a random number. The unsigned cast avoids a minus
        // sign: -1 becomes 4294967295.
        s.clientId = juce::String ((juce::int64) (juce::Time::currentTimeMillis() / 1000)) + "."
            + juce::String ((juce::uint32) juce::Random().nextInt());
        settings = s.settings;
        if (settings != nullptr)
            settings->setValue ("analytics.clientId", s.clientId);
    }
    // Saved after the lock is released, so threads that report events do not wait for the disk.
    if (settings != nullptr)
        settings->saveIfNeeded();
}

bool sending()
{
    auto& s = state();
    std::lock_guard<std::mutex> g (s.lock);
    // Reads the fields directly: enabled, allowed and configured each take the same mutex, which
    // must not be locked twice by one thread.
    return s.enabled && s.allowed && isConfigured (s.config);
}
}

void start (juce::PropertiesFile* settings)
{
    auto& s = state();
    const auto env = [] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };
    {
        std::lock_guard<std::mutex> g (s.lock);
        s.settings = settings;
        s.debug = env ("OMBREX_ANALYTICS_DEBUG") == "1";
        // When OMBREX_DATA is set, sending needs OMBREX_ANALYTICS=1 or debug mode; without it,
        // sending is allowed.
        s.allowed = env ("OMBREX_DATA").isNotEmpty() ? (env ("OMBREX_ANALYTICS") == "1" || s.debug) : true;
        // Statistics stay off until the settings say otherwise, and without settings they are off.
        s.enabled = settings != nullptr && settings->getBoolValue ("analytics.enabled", false);
        s.clientId = settings != nullptr ? settings->getValue ("analytics.clientId") : juce::String();
        // The time of this call names the session, so the events up to the next start share it.
        s.sessionId = (long long) (juce::Time::currentTimeMillis() / 1000);
    }
    // After the block above, because enabled locks the mutex itself.
    if (enabled())
        ensureClientId();
    // Installed last, when the fields and the id are ready. The sender asks sending for each
    // event, so switching statistics off takes effect without removing it.
    setSender ([] (const juce::String& name, const juce::NamedValueSet& values) {
        if (sending())
            send (name, values);
    });
    setSendingAllowed ([] { return sending(); });
}

void drain()
{
    auto& s = state();
    // The last events get a moment to go out.
    if (! ombrex::letRunningJobsEnd (s.pool, 1000))
    {
        // A send still waiting on a server that does not answer, or trickles, is cut:
        // quitting never waits on the statistics service.
        std::shared_ptr<ombrex::web::Stop> cut;
        {
            std::lock_guard<std::mutex> g (s.lock);
            // Sends queued so far hold the old stop and are cut by the request below; later ones
            // pick up the new stop.
            cut = std::exchange (s.stop, newStop());
        }
        cut->request();
    }
    // Its thread ends with the quit; a later event starts it again.
    ombrex::finishPoolPatiently (s.pool, "the statistics sender");
}

bool configured()
{
    auto& s = state();
    std::lock_guard<std::mutex> g (s.lock);
    return isConfigured (s.config);
}

bool enabled()
{
    auto& s = state();
    std::lock_guard<std::mutex> g (s.lock);
    return s.enabled;
}

bool allowed()
{
    auto& s = state();
    std::lock_guard<std::mutex> g (s.lock);
    return s.allowed;
}

juce::String clientId()
{
    auto& s = state();
    std::lock_guard<std::mutex> g (s.lock);
    return s.clientId;
}

void setEnabled (bool on)
{
    auto& s = state();
    bool was = false, sendOff = false;
    {
        std::lock_guard<std::mutex> g (s.lock);
        was = s.enabled;
        // The closing event goes straight to send, past the sender's check, so the same conditions
        // are tested here.
        sendOff = was && ! on && s.allowed && isConfigured (s.config);
    }
    // An unchanged setting sends nothing and writes nothing.
    if (was == on)
        return;
    // Queued while statistics are still on; the switch follows below.
    if (sendOff)
        send ("analytics_off", {});
    juce::PropertiesFile* settings = nullptr;
    {
        std::lock_guard<std::mutex> g (s.lock);
        s.enabled = on;
        settings = s.settings;
    }
    // enabled is already true here, and the id is in place before the new setting is saved.
    if (on)
        ensureClientId();
    if (settings != nullptr)
    {
        settings->setValue ("analytics.enabled", on);
        settings->saveIfNeeded();
    }
}

juce::String payload (const juce::String& clientId, long long sessionId, const juce::String& name,
                      const juce::NamedValueSet& values, const juce::String& version, const juce::String& os)
{
    const auto channel = Channel::id();
    // User properties are wrapped, as in "os": {"value": "linux"}, while event parameters are
    // plain values. Each new object passes to a juce::var, which counts references and frees it.
    auto valueObject = [] (const juce::String& v) {
        auto o = new juce::DynamicObject();
        o->setProperty ("value", v);
        return juce::var (o);
    };
    auto user = new juce::DynamicObject();
    user->setProperty ("app_version", valueObject (version));
    user->setProperty ("os", valueObject (os));
    user->setProperty ("channel", valueObject (channel));

    auto params = new juce::DynamicObject();
    // The event's own values go in first, so the fixed parameters below win when names clash.
    for (auto& v : values)
        params->setProperty (v.name, v.value);
    params->setProperty ("session_id", juce::String (sessionId));
    params->setProperty ("engagement_time_msec", 100);
    params->setProperty ("app_version", version);
    params->setProperty ("os", os);
    params->setProperty ("channel", channel);

    auto event = new juce::DynamicObject();
    event->setProperty ("name", name);
    event->setProperty ("params", juce::var (params));
    juce::Array<juce::var> events;
    events.add (juce::var (event));

    auto root = new juce::DynamicObject();
    root->setProperty ("client_id", clientId);
    root->setProperty ("user_properties", juce::var (user));
    root->setProperty ("events", events);
    // On one line, with up to 15 decimal places.
    return juce::JSON::toString (juce::var (root), true, 15);
}

void setConfig (Config c)
{
    auto& s = state();
    std::lock_guard<std::mutex> g (s.lock);
    // Applies to events sent from now on; queued ones keep their copy.
    s.config = std::move (c);
}

Config config()
{
    auto& s = state();
    std::lock_guard<std::mutex> g (s.lock);
    return s.config;
}
}
