#pragma once
#include "core/JuceBase.h"
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

/** The takes that have left the groove engine and are not settled yet (placed in the
    groove, kept to be tried again, or dropped), and the readers of the groove (an export,
    a bounce) that wait for them. Each take that leaves the engine is held by an End, which
    settles it exactly once: when it is settled, or when it goes by whatever road. No road
    can then forget a take and hold a reader for ever, nor count it twice. A reader waits
    for the takes that left before it asked, whatever order they settle in. Message
    thread. */
class GrooveTakeEnds
{
public:
    /// `run` is handed each reader nothing holds any more, in the order they asked.
    explicit GrooveTakeEnds (std::function<void (std::function<void()>)> run);
    /// Every End must be gone first: each points here.
    ~GrooveTakeEnds();

    GrooveTakeEnds (const GrooveTakeEnds&) = delete;
    GrooveTakeEnds& operator= (const GrooveTakeEnds&) = delete;

    /** A take on its way from the engine into the groove. It settles once: at settle(), or
        when it goes; a moved-from End and an empty one hold nothing. */
    class End
    {
    public:
        End() = default;
        End (End&& other) noexcept;
        End& operator= (End&& other) noexcept;
        End (const End&) = delete;
        End& operator= (const End&) = delete;
        ~End() { settle(); }

        /// The take is placed, kept or dropped: the readers it held go on. Only the first call counts.
        void settle();
        /// Whether it still holds a take on its way.
        bool holds() const noexcept { return owner != nullptr; }

    private:
        friend class GrooveTakeEnds;
        End (GrooveTakeEnds& owner, uint64_t take) noexcept : owner (&owner), take (take) {}
        GrooveTakeEnds* owner = nullptr;
        uint64_t take = 0;
    };

    /// A take leaves the engine: it is on its way until the End returned settles it.
    [[nodiscard]] End left();
    /// Whether a take that left the engine is not settled yet.
    bool anyOnTheirWay() const noexcept { return ! onTheirWay.empty(); }

    /// `then` runs once every take that has left so far is settled, and so are the next
    /// `stillToLeave` takes to leave (a take stopped in the engine, which leaves on the next
    /// tick): at once, before this returns, when nothing holds it and no other reader
    /// waits; otherwise through `run`. `what` ("the export") is what `waiting` tells
    /// meanwhile. True when it waits.
    bool afterSettled (const juce::String& what, int stillToLeave, std::function<void()> then);
    /// What waits, in the order it asked.
    juce::StringArray waiting() const;
    /// Forgets the readers without running them: the studio closes.
    void dropReaders() noexcept;

private:
    /** A reader waiting until every take up to `until` has left and settled. */
    struct Reader
    {
        uint64_t until = 0;
        juce::String what;
        std::function<void()> then;
    };

    std::function<void (std::function<void()>)> run;
    uint64_t lastLeft = 0;         ///< the number of the last take to leave the engine
    std::set<uint64_t> onTheirWay; ///< the numbers of the takes not settled yet
    std::vector<Reader> readers;

    void settle (uint64_t take);
    bool holds (uint64_t until) const noexcept;
    /// Hands `run` the readers at the front that nothing holds any more.
    void release();
};
