#include "broadcast/IcecastTitle.h"
#include "broadcast/BroadcastSession.h"
#include "broadcast/NowPlayingText.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include <algorithm>

namespace broadcast
{
namespace
{
/// The sender's thread: one metadata request; true when the server took the title.
bool sendTitle (const TitleRequest& request, const ombrex::web::Stop& stop)
{
    juce::WebInputStream stream (request.address, false);
    // No redirects: the login must never travel to another host.
    stream.withExtraHeaders (request.authorization + "\r\nUser-Agent: Ombrex");
    stream.withConnectionTimeout (8000);
    stream.withNumRedirectsToFollow (0);
    // The reply is read and thrown away; one without end, or trickled, is cut off.
    ombrex::web::Deadline deadline (ombrex::web::millisecondsFromNow (30000));
    const ombrex::web::Deadline::Watch watch (deadline, stream);
    const ombrex::web::Stop::Watch stopWatch (&stop, stream);
    if (! stream.connect (nullptr) || stream.isError())
        return false;
    ombrex::web::readBody (stream, 65536, deadline);
    return stream.getStatusCode() == 200;
}

// Polls come every 100 ms: a refused title is tried again after 1, 2, 4 ... 30 s.
constexpr int firstRetryPolls = 10, lastRetryPolls = 300;
}

IcecastTitle::IcecastTitle (Target t) : target (std::move (t)) {}

IcecastTitle::~IcecastTitle()
{
    liveness.revoke();
    stop.request();
    if (sender != nullptr)
        ombrex::finishPoolPatiently (*sender, "the broadcast title's request");
}

void IcecastTitle::setWanted (const juce::String& title)
{
    if (title == wanted)
        return;
    wanted = title;
    // A new title is worth a try at once, whatever the last one met.
    pollsToWait = 0;
    failures = 0;
}

void IcecastTitle::poll (int state, int reconnects)
{
    if (state != live || wanted.isEmpty() || inFlight)
        return;
    const Sent due { wanted, reconnects };
    if (due == taken)
        return;
    if (due.connection != sending.connection)
    {
        // A new connection: its mount was just taken up.
        pollsToWait = 0;
        failures = 0;
    }
    if (pollsToWait > 0)
    {
        --pollsToWait;
        return;
    }
    send (due);
}

void IcecastTitle::send (const Sent& what)
{
    if (sender == nullptr)
        sender = std::make_unique<ombrex::WorkerPool> ("broadcast title", 1);
    inFlight = true;
    sending = what;
    sender->addJob ([request = icecastTitleRequest (target, what.title), what, token = liveness.token(), this] {
        const bool accepted = sendTitle (request, stop);
        token.post ([this, what, accepted] { answered (what, accepted); });
    });
}

void IcecastTitle::answered (const Sent& what, bool accepted)
{
    inFlight = false;
    if (accepted)
    {
        taken = what;
        failures = 0;
        pollsToWait = 0;
        return;
    }
    pollsToWait = std::min (firstRetryPolls << std::min (failures, 5), lastRetryPolls);
    ++failures;
    ombrex::log ("broadcast",
                 "the server didn't take the title; trying again in " + juce::String ((double) pollsToWait / 10.0, 0) + " s");
}
}
