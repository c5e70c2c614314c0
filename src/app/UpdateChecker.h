#pragma once
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include "core/WebDeadline.h"
#include "core/WorkerPool.h"
#include <functional>
#include <optional>

/** The update check: fetches the vendor's small JSON feed once, on a thread of the check's
    own, and hands a newer version (with an https download page) back on the message thread. */
namespace UpdateChecker
{
struct Latest
{
    juce::String version, url, notes;
};

/// The feed's address: OMBREX_UPDATE_URL when set, else the vendor's.
juce::String feedAddress();
/// The vendor's download page, used when the feed names none.
juce::String downloadPage();

/// True when candidate is a newer dotted version than current (a leading "v" and
/// white space ignored; each piece read as its leading number, missing pieces 0).
bool isNewer (const juce::String& candidate, const juce::String& current);
/// Reads a feed's text: a newer version with an https address, or nothing.
std::optional<Latest> readFeed (const juce::String& text, const juce::String& currentVersion);
/// Fetches the feed (with the minute in "t") and reads it. Blocks: any thread but the message
/// thread. Nothing when the feed is no web address, is larger than maxFeedBytes, breaks off,
/// is not whole within totalMs or `stop` is asked (the program's quit asks every stop).
std::optional<Latest> checkNow (const juce::String& address, const juce::String& currentVersion, int totalMs = 30000,
                                const ombrex::web::Stop* stop = nullptr);
/// The largest feed read; the real one is a few hundred bytes.
constexpr size_t maxFeedBytes = 1 << 20;

/** One check, on a thread the check owns: `callback` gets the result on the message thread
    once, whatever it is, unless the check has gone first. Going, it cuts the exchange and
    waits for its thread. Made and destroyed on the message thread. */
class Check
{
public:
    Check (const juce::String& address, std::function<void (std::optional<Latest>)> callback);
    ~Check();

private:
    ombrex::web::Stop stop;
    ombrex::Liveness liveness;
    // Last: its thread ends before anything it uses goes.
    ombrex::WorkerPool worker { "update check", 1 };

    JUCE_DECLARE_NON_COPYABLE (Check)
};
}

/** Where this copy of the program came from ("direct", "flathub", "steam", ...). */
namespace Channel
{
/// Computed once per process: OMBREX_CHANNEL, else a one-word "channel.txt" beside the
/// executable or in "Resources" beside its folder, else "direct". Any thread.
juce::String id();
/// The computation itself, for an executable (tests).
juce::String compute (const juce::String& environment, const juce::File& executable);
/// The store name a channel id stands for, empty for "direct" and unknown ids.
juce::String storeName (const juce::String& channelId);
}
