// Helpers of the tests that run on a display: the process's standard output and
// a condition wait that pumps the message loop.
#pragma once
#include "EndToEndSupport.h"
// The X headers name an event type KeyPress, which hides the framework's class.
#undef KeyPress
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace test
{
/** Collects everything the process writes to standard output while it lives. */
class CapturedOutput
{
public:
    CapturedOutput()
    {
        std::fflush (stdout);
        saved = ::dup (1);
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        ::dup2 (fds[1], 1);
        ::close (fds[1]);
        readEnd = fds[0];
        reader = std::thread ([this] {
            char buf[4096];
            for (ssize_t n; (n = ::read (readEnd, buf, sizeof (buf))) > 0;)
            {
                std::lock_guard<std::mutex> lock (mutex);
                collected += juce::String::fromUTF8 (buf, (int) n);
            }
        });
    }

    ~CapturedOutput()
    {
        std::fflush (stdout);
        ::dup2 (saved, 1); // closes the pipe's last write end: the reader sees its end
        ::close (saved);
        if (reader.joinable())
            reader.join();
        ::close (readEnd);
        std::fputs (collected.toRawUTF8(), stdout);
    }

    juce::String text()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return collected;
    }

private:
    int saved = -1, readEnd = -1;
    std::thread reader;
    std::mutex mutex;
    juce::String collected;
};

inline bool waitFor (const std::function<bool()>& done, int ms = 60000)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
         ! done() && juce::Time::getMillisecondCounter() < end;)
        test::pumpMessages (10);
    return done();
}

}
