/*
 * Runs a thread that samples a callback counter every tick and turns its progress, or lack of it,
 * into stalled, flowing and server answer reports. The owner's calls only set atomic flags that
 * the loop reads on its next pass, while two pipes let the destructor and askNow cut its sleep
 * short. The counter, the question to the server and the reporter all run on that thread, so the
 * destructor's join waits for whichever is under way.
 */
#include "audio/SoundWatch.h"
#include "core/ThreadNames.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

int millisecondsSince (Clock::time_point then, Clock::time_point now)
{
    return (int) std::chrono::duration_cast<std::chrono::milliseconds> (now - then).count();
}
}

SoundWatch::Settings SoundWatch::settingsFromEnvironment()
{
    Settings s;
    s.stallMs = SoundServerProbe::millisecondsFromSetting (std::getenv ("OMBREX_SOUND_STALL"), standardStallMs);
    s.retryMs = SoundServerProbe::millisecondsFromSetting (std::getenv ("OMBREX_SOUND_RETRY"), standardRetryMs);
    return s;
}

SoundWatch::SoundWatch (CallbackCount c, Ask a, Reporter r, Settings s)
    : count (std::move (c)), ask (std::move (a)), report (std::move (r)), times (s)
{
    // Without its pipes the watch would sleep through its end: then it doesn't run at all.
    if (::pipe2 (stopPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    thread = std::thread ([this] { run(); });
}

SoundWatch::~SoundWatch()
{
    // Set before the write, so that the sleep this wakes already sees it; the descriptors close
    // only after the join, since the thread still polls them.
    stopping.store (true);
    if (stopPipe[1] >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write (stopPipe[1], &byte, 1);
    }
    if (thread.joinable())
        thread.join();
    for (int fd : { stopPipe[0], stopPipe[1], wakePipe[0], wakePipe[1] })
        if (fd >= 0)
            ::close (fd);
}

void SoundWatch::askNow()
{
    // The flag goes first, so the woken loop finds it.
    askSoon.store (true);
    if (wakePipe[1] >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
    }
}

bool SoundWatch::sleep (int ms)
{
    pollfd ready[] { { stopPipe[0], POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
    if (::poll (ready, 2, std::max (0, ms)) > 0 && ready[1].revents != 0)
    {
        char bytes[64];
        // The pipe doesn't block, so this empties it and several requests become one pass. The
        // stop pipe is never read, so it stays readable for a probe too.
        while (::read (wakePipe[0], bytes, sizeof (bytes)) > 0)
        {
        }
    }
    return ! stopping.load();
}

void SoundWatch::run()
{
    ombrex::nameThisThread ("sound watch");
    // Often enough that a stall shows within a tenth of a second of its time.
    const int tick = std::clamp (times.stallMs / 4, 5, 100);
    // A server that answers again calls its clients back within a cycle or two: this long
    // after it answered, callbacks that still don't come won't come by themselves.
    const int grace = std::clamp (times.stallMs / 2, 20, 250);
    auto last = count();
    auto lastChange = Clock::now();
    auto nextAsk = lastChange;
    while (sleep (tick))
    {
        const auto now = Clock::now();
        const auto c = count();
        const int silent = millisecondsSince (lastChange, now);
        // While no callbacks are expected the silence restarts on each pass, and a stall ends
        // without a flowing report unless the count moved.
        if (c != last || ! expecting.load())
        {
            if (isStalled.exchange (false) && c != last)
                report ({ Event::flowing, SoundServerProbe::Answer::unchecked, c, silent });
            last = c;
            lastChange = now;
        }
        else if (! isStalled.load() && silent >= times.stallMs)
        {
            isStalled.store (true);
            report ({ Event::stalled, SoundServerProbe::Answer::unchecked, c, silent });
            // Asked at once: a server that went away says so in a moment.
            nextAsk = now;
        }

        const bool wanted = (isStalled.load() && askWhenStalled.load()) || waiting.load();
        // Taken even when nothing is wanted: a request made while neither stalled nor waiting is
        // dropped.
        const bool soon = askSoon.exchange (false);
        if (! wanted || (! soon && now < nextAsk))
            continue;
        const auto answer = ask (stopPipe[0]);
        if (stopping.load())
            break;
        if (answer == SoundServerProbe::Answer::answers && isStalled.load())
        {
            if (! sleep (grace))
                break;
            // The callbacks came back by themselves. `last` keeps its old value, so the next pass
            // sees the change and reports flowing instead of this answer.
            if (count() != last)
            {
                nextAsk = Clock::now() + std::chrono::milliseconds (times.retryMs);
                continue;
            }
        }
        report ({ Event::serverAnswer, answer, count(), 0 });
        nextAsk = Clock::now() + std::chrono::milliseconds (times.retryMs);
    }
}
