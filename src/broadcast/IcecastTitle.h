#pragma once
#include "broadcast/BroadcastTarget.h"
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include "core/WebDeadline.h"
#include "core/WorkerPool.h"
#include <memory>

namespace broadcast
{
/** The title an Icecast mount shows, kept in step with one broadcast. The server takes a
    title only for a mount its source has taken up, and a source that connects anew starts
    without one: the wanted title is sent once the session is live, again after every
    reconnect, and on every change. A request the server refuses (a mount not taken up
    yet) is sent again after 1, 2, 4 ... at most 30 s.

    Message thread; the requests go one at a time to a thread of their own ("Ombrex
    broadcast title", made on the first), and their answers come back to the message
    thread. Going away cuts a request still waiting on the server. */
class IcecastTitle
{
public:
    /// The mount and login the titles go to (the broadcast's target).
    explicit IcecastTitle (Target target);
    ~IcecastTitle();

    /// The title the mount should show ("Artist - Title"); empty: none yet.
    void setWanted (const juce::String& title);
    /// Each poll of the session: `state` and `reconnects` as its status says. Sends the
    /// wanted title when the connection is live and the server has not taken it on it.
    void poll (int state, int reconnects);

    /// The title the server took last, and on which connection (0 the first, then each
    /// reconnect's count); -1 before any.
    const juce::String& titleTaken() const noexcept { return taken.title; }
    int connectionTaken() const noexcept { return taken.connection; }

private:
    struct Sent
    {
        juce::String title;
        int connection = -1;
        bool operator== (const Sent& o) const { return title == o.title && connection == o.connection; }
    };

    void send (const Sent& what);
    void answered (const Sent& what, bool accepted);

    const Target target;
    juce::String wanted;
    Sent taken, sending;
    bool inFlight = false;
    int failures = 0;
    int pollsToWait = 0; ///< after a refusal, before the next try
    ombrex::web::Stop stop;
    ombrex::Liveness liveness;
    std::unique_ptr<ombrex::WorkerPool> sender; // last: its thread ends before the rest goes
};
}
