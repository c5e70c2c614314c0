#pragma once
#include "core/ThreadNames.h"
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <vector>

/** A value made on a thread of its own ahead of its first use, for the key it was asked
    for: a picture a paint would otherwise make itself. take() hands it over to a use with
    the same key (waiting for it when it is still being made), else gives nothing. A value
    asked for under another key is set aside until made: the future of std::async waits for
    its work when it goes, which would hold up a resize that asks for another size.
    Message thread; the work runs on its own thread and must touch nothing the message
    thread changes (no text: the font caches are the message thread's). */
template <typename Value, typename Key>
class MadeAhead
{
public:
    /// threadName: what the thread that makes a value is called.
    explicit MadeAhead (const char* threadName) : name (threadName) {}
    MadeAhead (const MadeAhead&) = delete;
    MadeAhead& operator= (const MadeAhead&) = delete;

    /// Whether the value for key is being made or waits to be taken.
    bool isFor (const Key& key) const { return value.valid() && wanted == key; }

    /// Starts making the value for key (unless it is being made already), setting aside one
    /// being made for another key.
    void make (const Key& key, std::function<Value()> work)
    {
        if (isFor (key))
            return;
        drop();
        wanted = key;
        value = std::async (std::launch::async, [threadName = name, work = std::move (work)] {
            ombrex::nameThisThread (threadName);
            return work();
        });
    }

    /// The value made for key, once made; nothing when none was asked for that key.
    std::optional<Value> take (const Key& key)
    {
        if (! isFor (key))
            return std::nullopt;
        return value.get();
    }

    /// Sets aside a value being made (it is dropped once made).
    void drop()
    {
        const auto made = [] (const std::future<Value>& f) {
            return f.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
        };
        stale.erase (std::remove_if (stale.begin(), stale.end(), made), stale.end());
        if (value.valid() && ! made (value))
            stale.push_back (std::move (value));
        value = {};
    }

private:
    const char* const name;
    Key wanted {};
    std::future<Value> value;
    std::vector<std::future<Value>> stale;
};
