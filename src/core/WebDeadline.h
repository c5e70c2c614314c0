#pragma once
#include "core/JuceBase.h"
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** Limits for HTTP exchanges over the framework's web streams, whose own time-out only
    covers a connection that stalls: a server that trickles a few bytes a second, or never
    stops sending, would otherwise hold a request (and fill the memory) for good. */
namespace ombrex::web
{
/// A point in time for a Deadline: this many milliseconds from now.
double millisecondsFromNow (int ms);

/** A total time limit over one exchange (its connects, redirects and body). A thread of its
    own waits for the deadline; when it passes while a stream is watched, that stream is
    cancelled (the framework's cancel is made for other threads), which ends a connect or a
    read in progress as an error. Used on one thread at a time, besides its own. */
class Deadline
{
public:
    /// `at` in milliseconds of juce::Time::getMillisecondCounterHiRes (see millisecondsFromNow).
    explicit Deadline (double at);
    ~Deadline();

    /// Whether the deadline has passed (and any watched stream was cancelled).
    bool passed() const;

    /** Watches a stream while it lives: declare it after the stream, so that it ends first.
        A stream watched after the deadline is cancelled at once. */
    class Watch
    {
    public:
        Watch (Deadline& deadline, juce::WebInputStream& stream);
        ~Watch();

    private:
        Deadline& owner;
        JUCE_DECLARE_NON_COPYABLE (Watch)
    };

private:
    mutable std::mutex lock;
    std::condition_variable woken;
    juce::WebInputStream* watched = nullptr;
    bool finished = false, fired = false;
    std::thread thread; // last: it starts once everything above is ready

    JUCE_DECLARE_NON_COPYABLE (Deadline)
};

/** A stop for the exchanges of one owner (a page, a download pool, the store account): once
    asked, every stream it watches is cancelled at once and every stream watched later is
    cancelled as it is watched, so an exchange that waits on a server that never answers,
    trickles or sends without end ends as an error within a moment. The framework's cancel is
    made for other threads; a cancelled connect or read returns within the poll step of the
    web stream, a tenth of a second (cmake/juce_patches/05-web-stream-short-waits.patch;
    the framework's own waits a connect's whole time-out). Any thread; it must outlive its
    watches.

    Every stop is listed for the program's quit (requestAll), unless made with AtQuit::leave. */
class Stop
{
public:
    /// cut: requestAll asks this stop too; leave: its owner decides at quit (statistics
    /// give their last events a moment first).
    enum class AtQuit
    {
        cut,
        leave
    };

    explicit Stop (AtQuit atQuit = AtQuit::cut);
    /// A stop of one exchange among its owner's: asked on its own, it cuts only its own
    /// streams; asking `parent` asks it too (at once when the parent already was). Not
    /// listed for the quit itself: its parent is. It may outlive its parent.
    explicit Stop (Stop& parent);
    ~Stop();

    /// Cancels every watched stream, and every stream watched from now on.
    void request();
    /// Whether request() was called.
    bool requested() const;

    /// Asks every listed stop there is. The program calls it as it quits, so that every
    /// owner's exchanges end side by side instead of one owner after another as each goes.
    static void requestAll();

    /** Watches a stream while it lives: declare it after the stream, so that it ends first.
        A null stop watches nothing. */
    class Watch
    {
    public:
        Watch (const Stop* stop, juce::WebInputStream& stream);
        ~Watch();

    private:
        const Stop* owner;
        juce::WebInputStream& stream;
        JUCE_DECLARE_NON_COPYABLE (Watch)
    };

private:
    // Watching changes no answer the stop gives, so a const stop can be watched.
    mutable std::mutex lock;
    mutable std::vector<juce::WebInputStream*> watched;
    bool stopped = false;
    const bool listed;
    // The links between parents and children change under the list's lock.
    Stop* parent = nullptr;
    std::vector<Stop*> children;

    /// Asks this stop and its children; the list's lock is held.
    void requestChained();

    JUCE_DECLARE_NON_COPYABLE (Stop)
};

/** How reading a body ended. */
enum class BodyEnd
{
    whole,    ///< all of it, within the limit, as long as announced
    tooLarge, ///< longer than the limit, or announced so
    broken    ///< cut short: an error, the deadline, a stop, or fewer bytes than announced
};

struct Body
{
    juce::MemoryBlock bytes;
    BodyEnd end = BodyEnd::broken;
};

/// Reads the body of a connected stream, at most maxBytes, into memory that grows only with
/// the bytes that really arrive (never with what Content-Length claims). A body longer than
/// the limit ends as tooLarge with its first maxBytes bytes when keepFirst is set, else with
/// none, and without reading it when its announced length is already too large. Watch the
/// stream with the exchange's Deadline, which decides when a slow body is broken.
Body readBody (juce::WebInputStream& stream, size_t maxBytes, const Deadline& deadline, bool keepFirst = false);
}
