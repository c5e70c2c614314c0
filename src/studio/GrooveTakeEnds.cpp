// The takes on their way from the groove engine into the groove, each held by an End that
// settles it once, and the readers of the groove that wait for them. Message thread.
#include "studio/GrooveTakeEnds.h"
#include <algorithm>
#include <utility>

GrooveTakeEnds::GrooveTakeEnds (std::function<void (std::function<void()>)> r) : run (std::move (r)) {}

GrooveTakeEnds::~GrooveTakeEnds()
{
    jassert (onTheirWay.empty()); // an End still out would point at nothing
}

GrooveTakeEnds::End::End (End&& other) noexcept
    : owner (std::exchange (other.owner, nullptr)), take (std::exchange (other.take, 0))
{
}

GrooveTakeEnds::End& GrooveTakeEnds::End::operator= (End&& other) noexcept
{
    if (this != &other)
    {
        // The take this one held goes: it is settled, as by any other road.
        settle();
        owner = std::exchange (other.owner, nullptr);
        take = std::exchange (other.take, 0);
    }
    return *this;
}

void GrooveTakeEnds::End::settle()
{
    if (auto* ends = std::exchange (owner, nullptr))
        ends->settle (take);
}

GrooveTakeEnds::End GrooveTakeEnds::left()
{
    onTheirWay.insert (++lastLeft);
    return End (*this, lastLeft);
}

void GrooveTakeEnds::settle (uint64_t take)
{
    onTheirWay.erase (take);
    release();
}

bool GrooveTakeEnds::holds (uint64_t until) const noexcept
{
    return until > lastLeft || (! onTheirWay.empty() && *onTheirWay.begin() <= until);
}

bool GrooveTakeEnds::afterSettled (const juce::String& what, int stillToLeave, std::function<void()> then)
{
    const uint64_t until = lastLeft + (uint64_t) std::max (0, stillToLeave);
    // Nothing on its way: it reads the groove as it is, now.
    if (! holds (until) && readers.empty())
    {
        if (then)
            then();
        return false;
    }
    readers.push_back ({ until, what, std::move (then) });
    release();
    return true;
}

void GrooveTakeEnds::release()
{
    // In the order they asked: a later reader never overtakes an earlier one.
    while (! readers.empty() && ! holds (readers.front().until))
    {
        auto then = std::move (readers.front().then);
        readers.erase (readers.begin());
        if (then)
            run (std::move (then));
    }
}

juce::StringArray GrooveTakeEnds::waiting() const
{
    juce::StringArray texts;
    for (const auto& r : readers)
        texts.add (r.what);
    return texts;
}

void GrooveTakeEnds::dropReaders() noexcept
{
    readers.clear();
}
