#pragma once
#include "core/JuceIncludes.h"
#include <functional>
#include <optional>

/** The update check: fetches the vendor's small JSON feed once, on a thread of its own,
    and hands a newer version (with an https download page) back on the message thread. */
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
/// thread. Nothing when the feed is no web address, is larger than maxFeedBytes, breaks off
/// or is not whole within totalMs.
std::optional<Latest> checkNow (const juce::String& address, const juce::String& currentVersion, int totalMs = 30000);
/// The largest feed read; the real one is a few hundred bytes.
constexpr size_t maxFeedBytes = 1 << 20;

/// Starts one detached thread that checks and then posts callback(result) to the
/// message thread once, whatever the outcome.
void checkAsync (std::function<void (std::optional<Latest>)> callback);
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
