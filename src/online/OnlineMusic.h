#pragma once
#include <juce_core/juce_core.h>
#include <stdexcept>

namespace ombrex
{
/** A failure of the online catalogue client; its message is a sentence the interface shows unchanged. */
class OnlineMusicError : public std::runtime_error
{
public:
    explicit OnlineMusicError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
    juce::String message() const { return juce::String::fromUTF8 (what()); }
};

/** The online catalogue client. Every request blocks its caller: never call it on the message thread. */
namespace OnlineMusic
{
    /// The "User-Agent" value sent with every catalogue request.
    extern const juce::String userAgent;

    /// The licence of the BBC sound-effects catalogue, as results and chips name it.
    inline const juce::String bbcLicenceName { "RemArc" };
    /// The licence page of the BBC sound-effects site.
    inline const juce::String bbcLicenceURL { "https://sound-effects.bbcrewind.co.uk/licensing" };

    /// The body of a GET request (at most 8 MiB), or an empty block on any failure.
    /// Only http and https addresses are fetched. Blocking; call it from a worker thread.
    juce::MemoryBlock fetchData (const juce::String& url, int timeoutMs);
}
}
