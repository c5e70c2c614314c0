#pragma once
#include "core/Liveness.h"
#include "core/WebDeadline.h"
#include "core/JuceIncludes.h"
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

/** The process-wide cache of cover thumbnails: library tracks' artwork files
    (re-checked on disk at most every 3 seconds per track) and remote covers
    fetched on the "Ombrex artwork" pool. Every public call, the change message
    and the hand-back of a fetch happen on the message thread. */
class ArtworkCache : public juce::ChangeBroadcaster, public juce::DeletedAtShutdown
{
public:
    ArtworkCache();
    ~ArtworkCache() override;

    /** Cached artwork of one library track. */
    struct Entry
    {
        juce::Image image;
        juce::int64 fileTime = 0;
        double lastCheck = 0;
    };

    /// The track's cover thumbnail (at most 256 pixels), or a null image.
    juce::Image forTrack (const juce::String& trackId);

    /// The cached thumbnail of a remote cover; a null image while it is being fetched
    /// (a change message follows), when its fetch gave nothing or when no fetcher is set.
    juce::Image remote (const juce::String& url);

    /// Fetches the body of a web address (blocking; runs on the artwork pool), cut short with
    /// an empty answer once the stop is asked for. The online catalogue client is set here by
    /// the application state.
    using Fetcher = std::function<juce::MemoryBlock (const juce::String& url, int timeoutMs, const ombrex::web::Stop* stop)>;
    Fetcher fetcher;

    /// Seconds on a steady clock, which spaces the re-checks of the disk; tests replace it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

    /// The track's artwork file in the data folder's "Artwork" folder (".jpg", else ".png"),
    /// or a non-existent file when there is none.
    static juce::File artworkFileFor (const juce::String& trackId);

    /// Other parts erase an entry so that the next forTrack reads the file at once.
    std::map<juce::String, Entry> entries;
    std::map<juce::String, juce::Image> remoteImages;
    std::set<juce::String> requested;
    ombrex::Liveness liveness;
    ombrex::web::Stop stop; ///< asked for when the cache goes: a fetch in progress ends at once
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_SINGLETON (ArtworkCache, true)

private:
    void handBack (const juce::String& url, const juce::Image& image);

    JUCE_DECLARE_NON_COPYABLE (ArtworkCache)
};

namespace Artwork
{
/// A copy whose longer side is maxSize, or the image itself when it is not larger (any thread).
juce::Image thumbnail (const juce::Image& image, int maxSize);
}
