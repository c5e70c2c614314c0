/*
 * Cuts web exchanges short from another thread. A Deadline cancels its one watched stream when its
 * time is up; a Stop cancels all of its streams when asked and passes the request on to its
 * children. Both remember that they have acted, so a stream watched later is cancelled on
 * registering. Watches come and go under the lock that cancelling holds, which keeps a stream
 * alive during its cancel. readBody then sorts what arrived into whole, too large or broken.
 */
#include "core/WebDeadline.h"
#include "core/ThreadNames.h"
#include <algorithm>
#include <vector>

namespace ombrex::web
{
double millisecondsFromNow (int ms)
{
    return juce::Time::getMillisecondCounterHiRes() + ms;
}

Deadline::Deadline (double at)
    : thread ([this, at] {
          nameThisThread ("web deadline");
          std::unique_lock<std::mutex> guard (lock);
          // A deadline already past gives 0, so the wait ends at once; microseconds keep the
          // fraction, 1.5 ms becoming 1500.
          const auto wait = std::max (0.0, at - juce::Time::getMillisecondCounterHiRes());
          // True means the destructor ended the wait, false that the time ran out. The predicate
          // also catches a destructor that set the flag before this wait began.
          if (woken.wait_for (guard, std::chrono::microseconds ((juce::int64) (wait * 1000.0)), [this] { return finished; }))
              return;
          fired = true;
          if (watched != nullptr)
              watched->cancel();
      })
{
}

Deadline::~Deadline()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock: otherwise the thread could test the flag, miss the notification and
        // sleep on to the deadline while join waits for it.
        finished = true;
    }
    woken.notify_all();
    thread.join();
}

bool Deadline::passed() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return fired;
}

Deadline::Watch::Watch (Deadline& deadline, juce::WebInputStream& stream) : owner (deadline)
{
    const std::lock_guard<std::mutex> guard (owner.lock);
    // There is a single pointer, so one stream at a time: a redirect's next stream needs the
    // previous watch gone.
    jassert (owner.watched == nullptr);
    owner.watched = &stream;
    if (owner.fired)
        stream.cancel();
}

Deadline::Watch::~Watch()
{
    // Taking the lock waits out a cancel in progress, so the stream outlives it.
    const std::lock_guard<std::mutex> guard (owner.lock);
    owner.watched = nullptr;
}

namespace
{
struct StopList
{
    std::mutex lock; // taken before any stop's own lock, never after it
    std::vector<Stop*> stops;
};

StopList& stopList()
{
    static auto* list = new StopList(); // never destroyed: stops may go during static destruction
    return *list;
}
}

Stop::Stop (AtQuit atQuit) : listed (atQuit == AtQuit::cut)
{
    if (! listed)
        return;
    auto& list = stopList();
    const std::lock_guard<std::mutex> guard (list.lock);
    list.stops.push_back (this);
}

Stop::Stop (Stop& p) : listed (false)
{
    auto& list = stopList();
    const std::lock_guard<std::mutex> guard (list.lock);
    parent = &p;
    p.children.push_back (this);
    // Linked and read under the list's lock: a request on the parent either came before and shows
    // here, or comes after and finds this child among its children.
    stopped = p.requested();
}

Stop::~Stop()
{
    auto& list = stopList();
    const std::lock_guard<std::mutex> guard (list.lock);
    if (listed)
        list.stops.erase (std::find (list.stops.begin(), list.stops.end(), this));
    if (parent != nullptr)
        parent->children.erase (std::find (parent->children.begin(), parent->children.end(), this));
    // Children may outlive this stop; without a parent they no longer try to unlink themselves
    // from it.
    for (auto* child : children)
        child->parent = nullptr;
}

void Stop::requestAll()
{
    auto& list = stopList();
    const std::lock_guard<std::mutex> guard (list.lock);
    // Children are not in the list; each is reached through its parent.
    for (auto* stop : list.stops)
        stop->requestChained();
}

void Stop::request()
{
    auto& list = stopList();
    const std::lock_guard<std::mutex> guard (list.lock);
    requestChained();
}

void Stop::requestChained()
{
    {
        // Under the lock a watched stream cannot go away; its cancel only waits for a step
        // of the stream's own thread in progress.
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;
        for (auto* stream : watched)
            stream->cancel();
    }
    // This stop's own lock is released by now, while the list's lock, still held, keeps the
    // children from going away during the walk.
    for (auto* child : children)
        child->requestChained();
}

bool Stop::requested() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return stopped;
}

Stop::Watch::Watch (const Stop* stop, juce::WebInputStream& s) : owner (stop), stream (s)
{
    if (owner == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (owner->lock);
    owner->watched.push_back (&stream);
    if (owner->stopped)
        stream.cancel();
}

Stop::Watch::~Watch()
{
    if (owner == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (owner->lock);
    owner->watched.erase (std::find (owner->watched.begin(), owner->watched.end(), &stream));
}

Body readBody (juce::WebInputStream& stream, size_t maxBytes, const Deadline& deadline, bool keepFirst)
{
    Body body;
    const auto announced = stream.getTotalLength();
    // An unknown length is reported as -1 and passes this test; the loop below then enforces the
    // limit.
    if (announced > (juce::int64) maxBytes && ! keepFirst)
    {
        body.end = BodyEnd::tooLarge;
        return body;
    }

    constexpr size_t blockBytes = 65536;
    std::vector<char> data; // grows geometrically, unlike a memory block
    while (! stream.isExhausted())
    {
        const auto size = data.size();
        // One byte past the limit tells a body that fits from one that does not.
        const auto want = std::min (blockBytes, maxBytes + 1 - size);
        data.resize (size + want);
        const int n = stream.read (data.data() + size, (int) want);
        // Trims the block to what arrived; a negative result counts as nothing and ends the loop
        // below.
        data.resize (size + (size_t) std::max (n, 0));
        if (data.size() > maxBytes)
        {
            body.end = BodyEnd::tooLarge;
            if (keepFirst && maxBytes > 0)
                body.bytes.replaceAll (data.data(), maxBytes);
            return body;
        }
        if (n <= 0)
            break;
    }
    // A cancelled stream can look like a plain end of data, so the deadline, the error state and
    // the announced length are all checked.
    const bool cut = deadline.passed() || stream.isError() || (announced >= 0 && (juce::int64) data.size() < announced);
    body.end = cut ? BodyEnd::broken : BodyEnd::whole;
    if (! data.empty())
        body.bytes.replaceAll (data.data(), data.size());
    return body;
}
}
