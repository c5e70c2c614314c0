/*
 * Holds the two receivers and the permission query behind one mutex. Callers copy a function under
 * the lock and run the copy after releasing it, so a callback may call back into this namespace
 * without a deadlock.
 */
#include "core/UsageEvents.h"
#include <mutex>

namespace Analytics
{
namespace
{
std::mutex receiversLock;
Receiver& senderFn()
{
    // Made on first use, so it is ready even for code that runs during static initialisation.
    static Receiver f;
    return f;
}
Receiver& observerFn()
{
    static Receiver f;
    return f;
}
std::function<bool()>& allowedFn()
{
    static std::function<bool()> f;
    return f;
}
}

void event (const juce::String& name, const juce::NamedValueSet& values)
{
    // A receiver replaced after the copy is taken still gets this event.
    Receiver sender, observer;
    {
        std::lock_guard<std::mutex> g (receiversLock);
        sender = senderFn();
        observer = observerFn();
    }
    if (observer)
        observer (name, values);
    if (sender)
        sender (name, values);
}

void setSender (Receiver sender)
{
    std::lock_guard<std::mutex> g (receiversLock);
    senderFn() = std::move (sender);
}

void setObserver (Receiver observer)
{
    std::lock_guard<std::mutex> g (receiversLock);
    observerFn() = std::move (observer);
}

bool sendingAllowed()
{
    std::function<bool()> query;
    {
        std::lock_guard<std::mutex> g (receiversLock);
        query = allowedFn();
    }
    return query ? query() : false;
}

void setSendingAllowed (std::function<bool()> query)
{
    std::lock_guard<std::mutex> g (receiversLock);
    allowedFn() = std::move (query);
}
}
