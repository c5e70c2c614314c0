#pragma once
#include "audio/SoundServerProbe.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

/** Watches from a thread of its own ("sound watch") whether the audio device still calls
    back. While callbacks are expected (a device is open) and none completes for the stall
    time, the sound is stalled: stalled() says so at once, and a report says so. While
    stalled on a sound server, or while the program waits for a server that hasn't
    answered, it asks the server again every retry period through the probe and reports
    each answer; the owner reopens the device when the server answers and the callbacks
    still don't come. It never talks to the server itself, so a server that stopped
    answering can't hold it: a probe under way is cut short by the watch's end.

    Settings, askNow and stalled: any thread. Reports arrive on the watch's thread. */
class SoundWatch
{
public:
    enum class Event
    {
        stalled,     ///< no callback completed for the stall time
        flowing,     ///< callbacks count again after a stall
        serverAnswer ///< the probe's answer, while stalled on a server or waiting for one
    };
    struct Report
    {
        Event event;
        SoundServerProbe::Answer answer = SoundServerProbe::Answer::unchecked; ///< serverAnswer's
        int64_t callbacks = 0;                                                 ///< callbacks completed when it was made
        int silentMs = 0; ///< how long no callback has completed (stalled, flowing)
    };
    struct Settings
    {
        int stallMs = standardStallMs; ///< no callback for this long is a stall
        int retryMs = standardRetryMs; ///< between two asks of the server
    };
    /// Callbacks completed so far (any thread).
    using CallbackCount = std::function<int64_t()>;
    /// Asks the server whether it answers, giving up once `stop` can be read.
    using Ask = std::function<SoundServerProbe::Answer (int stop)>;
    using Reporter = std::function<void (const Report&)>;

    static constexpr int standardStallMs = 1000, standardRetryMs = 1000;
    /// The stall time from OMBREX_SOUND_STALL and the retry period from OMBREX_SOUND_RETRY
    /// (seconds each; one second unless set).
    static Settings settingsFromEnvironment();

    SoundWatch (CallbackCount count, Ask ask, Reporter report, Settings settings = settingsFromEnvironment());
    /// Ends the watch's thread, cutting a probe under way short.
    ~SoundWatch();
    SoundWatch (const SoundWatch&) = delete;
    SoundWatch& operator= (const SoundWatch&) = delete;

    /// Whether callbacks should come (a device is open).
    void expectCallbacks (bool expected) noexcept { expecting.store (expected); }
    /// Whether a stall is one of a sound server the probe can ask (the device is a JACK one).
    void askServerWhenStalled (bool ask) noexcept { askWhenStalled.store (ask); }
    /// Whether the program waits for a server that hasn't answered (asked every retry period).
    void waitForServer (bool wait) noexcept { waiting.store (wait); }
    /// Asks the server at once, when stalled on it or waiting for it.
    void askNow();

    /// Whether callbacks are expected and none has completed for the stall time.
    bool stalled() const noexcept { return isStalled.load(); }
    const Settings& settings() const noexcept { return times; }

private:
    const CallbackCount count;
    const Ask ask;
    const Reporter report;
    const Settings times;
    std::atomic<bool> expecting { false }, askWhenStalled { false }, waiting { false }, isStalled { false };
    std::atomic<bool> askSoon { false }, stopping { false };
    int stopPipe[2] { -1, -1 }, wakePipe[2] { -1, -1 };
    std::thread thread; // last: it starts once the rest is made

    void run();
    /// Sleeps up to `ms`, or until woken; false once the watch ends.
    bool sleep (int ms);
};
