#pragma once
#include "core/Liveness.h"
#include "core/WebDeadline.h"
#include "core/JuceIncludes.h"
#include "core/WorkerPool.h"
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>

/** The cache of cover thumbnails: library tracks' artwork files (re-checked on disk at
    most every 3 seconds per track) and remote covers fetched on the "artwork" pool.
    The application state owns the one the program uses and hands it to the views that
    draw covers. Every public call, the change message and the hand-back of a fetch happen
    on the message thread. */
class ArtworkCache : public juce::ChangeBroadcaster
{
public:
    /// Fetches the body of a web address (blocking; runs on the artwork pool), cut short with
    /// an empty answer once the stop is asked for.
    using Fetcher = std::function<juce::MemoryBlock (const juce::String& url, int timeoutMs, const ombrex::web::Stop* stop)>;
    /// Seconds on a steady clock, which spaces the re-checks of the disk.
    using Clock = std::function<double()>;

    /// fetcher: how remote covers are fetched (none: remote gives null images); clock: the
    /// steady clock (tests move their own).
    explicit ArtworkCache (Fetcher fetcher = {}, Clock clock = {});
    ~ArtworkCache() override;

    /// The track's cover thumbnail (at most 256 pixels), or a null image.
    juce::Image forTrack (const juce::String& trackId);

    /// The cached thumbnail of a remote cover; a null image while it is being fetched
    /// (a change message follows), when its fetch gave nothing or when there is no fetcher.
    juce::Image remote (const juce::String& url);

    /// The track's artwork file was written anew: the next forTrack reads it at once, and
    /// the views are told.
    void artworkChanged (const juce::String& trackId);

    /// The most remote covers kept; the next one to arrive clears them all first.
    static constexpr size_t maxRemoteImages = 600;

    /// The track's artwork file in the data folder's "Artwork" folder (".jpg", else ".png"),
    /// or a non-existent file when there is none.
    static juce::File artworkFileFor (const juce::String& trackId);

private:
    /** Cached artwork of one library track. */
    struct Entry
    {
        juce::Image image;
        juce::int64 fileTime = 0;
        double lastCheck = 0;
    };

    const Fetcher fetcher;
    const Clock clock;
    std::map<juce::String, Entry> entries;
    std::map<juce::String, juce::Image> remoteImages;
    std::set<juce::String> requested;
    ombrex::Liveness liveness;
    ombrex::web::Stop stop; ///< asked for when the cache goes: a fetch in progress ends at once
    std::unique_ptr<ombrex::WorkerPool> pool;

    void handBack (const juce::String& url, const juce::Image& image);

    JUCE_DECLARE_NON_COPYABLE (ArtworkCache)
};

namespace Artwork
{
/// A copy whose longer side is maxSize, or the image itself when it is not larger (any thread).
juce::Image thumbnail (const juce::Image& image, int maxSize);
}
