/*
 * Serves cover thumbnails from memory, filling two separate stores: track covers are read from
 * disk during the call, while remote covers are fetched by pool jobs and posted back. Asking for a
 * remote cover that hasn't arrived returns a null image at once, and the change message sent on
 * its arrival is the cue to ask again. Both kinds are shrunk before they are kept.
 */
#include "artwork/ArtworkCache.h"
#include "core/ThreadStop.h"
#include "library/Library.h"

namespace
{
constexpr double recheckSeconds = 3.0;
constexpr int trackThumbnailSize = 256;
constexpr int remoteThumbnailSize = 128;
constexpr int fetchTimeoutMs = 12000;

// Identifiers name files; anything but the characters of a UUID could leave the folder.
bool isSafeId (const juce::String& id)
{
    return id.isNotEmpty() && id.containsOnly ("0123456789ABCDEFabcdef-");
}
}

ArtworkCache::ArtworkCache (Fetcher f, Clock c)
    : fetcher (std::move (f)), clock (c ? std::move (c) : [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; })
{
}

ArtworkCache::~ArtworkCache()
{
    // Revoking first makes jobs that start later return before fetching, and the stop is for those
    // already running. The pool must finish before the members go, since a running job still uses
    // the stop.
    liveness.revoke();
    stop.request();
    if (pool != nullptr)
        ombrex::finishPoolPatiently (*pool, "the cover fetches");
    pool.reset();
}

juce::File ArtworkCache::artworkFileFor (const juce::String& trackId)
{
    if (! isSafeId (trackId))
        return {};
    const auto folder = ombrex::Library::dataFolder().getChildFile ("Artwork");
    for (const auto* ext : { ".jpg", ".png" })
        if (auto f = folder.getChildFile (trackId + ext); f.existsAsFile())
            return f;
    return {};
}

juce::Image ArtworkCache::forTrack (const juce::String& trackId)
{
    const double now = clock();
    auto& entry = entries[trackId];
    // Zero means never checked, so a new entry goes on to the disk. Misses are spaced too: a track
    // without artwork waits out the same interval.
    if (entry.lastCheck > 0 && now - entry.lastCheck < recheckSeconds)
        return entry.image;

    entry.lastCheck = now;
    const auto file = artworkFileFor (trackId);
    if (file == juce::File())
    {
        entry.image = {};
        return {};
    }

    // Rounded down to whole seconds, so 5999 ms and 5000 ms count as the same time.
    const auto time = file.getLastModificationTime().toMilliseconds() / 1000 * 1000;
    if (entry.image.isValid() && time == entry.fileTime)
        return entry.image;

    const auto bytes = ombrex::Library::readArtwork (file);
    entry.image = Artwork::thumbnail (juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()), trackThumbnailSize);
    entry.fileTime = time;
    return entry.image;
}

void ArtworkCache::artworkChanged (const juce::String& trackId)
{
    entries.erase (trackId);
    sendChangeMessage();
}

juce::Image ArtworkCache::remote (const juce::String& url)
{
    if (url.isEmpty())
        return {};
    if (auto found = remoteImages.find (url); found != remoteImages.end())
        return found->second;

    // The set holds the addresses in flight, so asking again while a fetch runs adds no second
    // job.
    if (fetcher != nullptr && requested.insert (url).second)
    {
        if (pool == nullptr)
            pool = std::make_unique<ombrex::WorkerPool> ("artwork", 4);

        pool->addJob ([this, url, flag = liveness.token(), fetch = fetcher] {
            if (! flag.isAlive())
                return;
            juce::Image image;
            const auto data = fetch (url, fetchTimeoutMs, &stop);
            if (! data.isEmpty())
                image =
                    Artwork::thumbnail (juce::ImageFileFormat::loadFrom (data.getData(), data.getSize()), remoteThumbnailSize);
            flag.post ([this, url, image] { handBack (url, image); });
        });
    }
    return {};
}

void ArtworkCache::handBack (const juce::String& url, const juce::Image& image)
{
    requested.erase (url);
    if (remoteImages.size() > maxRemoteImages)
        remoteImages.clear();
    // A fetch that gave nothing is stored too, as a null image, so its address isn't fetched again
    // until the store is cleared.
    remoteImages[url] = image;
    sendChangeMessage();
}

namespace Artwork
{
juce::Image thumbnail (const juce::Image& image, int maxSize)
{
    if (! image.isValid())
        return {};
    const int w = image.getWidth(), h = image.getHeight();
    const int m = juce::jmax (w, h);
    if (maxSize >= m)
        return image;

    const double scale = (double) maxSize / m;
    // With maxSize 256, 1000 by 500 becomes 256 by 128; the minimum of one pixel keeps a thin
    // image, say 3000 by 5, from losing a side to rounding.
    const int newHeight = juce::jmax (1, juce::roundToInt (h * scale));
    const int newWidth = juce::jmax (1, juce::roundToInt (scale * w));
    if (newWidth == w && newHeight == h)
        return image;

    // Formats other than RGB start cleared, since the drawing is blended onto them and leftover
    // memory would show through transparent parts.
    juce::Image out (image.getFormat(), newWidth, newHeight, image.getFormat() != juce::Image::RGB,
                     *image.getPixelData()->createType());
    juce::Graphics g (out);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) newWidth / (float) w, (float) newHeight / (float) h));
    return out;
}
}
