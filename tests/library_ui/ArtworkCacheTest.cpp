#include "artwork/ArtworkCache.h"
#include "library/Library.h"
#include "online/OnlineMusic.h"
#include "library_ui/ArtworkDrawing.h"
#include "ui/Theme.h"
#include "LoopbackServer.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using test::LoopbackServer;

juce::Image filled (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}

juce::MemoryBlock encode (const juce::Image& image, bool png)
{
    juce::MemoryOutputStream out;
    if (png)
        juce::PNGImageFormat().writeImageToStream (image, out);
    else
        juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** Waits for the cache's change message by pumping the message loop, at most ten seconds. */
struct ChangeWaiter : juce::ChangeListener
{
    explicit ChangeWaiter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeWaiter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }

    bool wait()
    {
        const int before = changes;
        for (int i = 0; i < 200 && changes == before; ++i)
            test::pumpMessages (50);
        return changes > before;
    }

    juce::ChangeBroadcaster& broadcaster;
    int changes = 0;
};

struct ArtworkCacheTest : ::testing::Test
{
    test::TempDataFolder data;
    double now = 1000.0; ///< seconds on the cache's clock
    const juce::MemoryBlock smallCover = encode (filled (4, 4, juce::Colours::red), true);
    /// The addresses asked of the fetcher; those on example.invalid get smallCover at once.
    juce::StringArray fetched;
    std::mutex fetchedLock;
    ArtworkCache cache { [this] (const juce::String& url, int timeoutMs, const ombrex::web::Stop* stop) {
                            {
                                const std::lock_guard<std::mutex> hold (fetchedLock);
                                fetched.add (url);
                            }
                            if (url.startsWith ("https://example.invalid/"))
                                return smallCover;
                            return ombrex::OnlineMusic::fetchData (url, timeoutMs, stop);
                        },
                         [this] { return now; } };
    juce::File artwork = data.folder.getChildFile ("Artwork");
    const juce::String id = "0B4A7C2E-1111-4222-8333-444455556666";

    void SetUp() override { artwork.createDirectory(); }

    int fetchesOf (const juce::String& url)
    {
        const std::lock_guard<std::mutex> hold (fetchedLock);
        int n = 0;
        for (auto& f : fetched)
            n += f == url ? 1 : 0;
        return n;
    }
};
}

TEST (Artwork, ThumbnailsKeepTheLongerSideAtTheLimit)
{
    const auto big = Artwork::thumbnail (filled (1000, 500, juce::Colours::red), 256);
    EXPECT_EQ (big.getWidth(), 256);
    EXPECT_EQ (big.getHeight(), 128);
    EXPECT_EQ (big.getPixelAt (100, 60).getRed(), 255);

    const auto small = filled (200, 100, juce::Colours::red);
    EXPECT_TRUE (Artwork::thumbnail (small, 256) == small); // shared, not copied

    const auto line = Artwork::thumbnail (filled (1000, 1, juce::Colours::red), 256);
    EXPECT_EQ (line.getWidth(), 256);
    EXPECT_EQ (line.getHeight(), 1);
    EXPECT_FALSE (Artwork::thumbnail ({}, 256).isValid());
}

TEST (Artwork, DrawingCropsAWideImageAndDrawsThePlaceholderWithoutOne)
{
    // Red, green and blue thirds: a square shows only the middle of a 2:1 image.
    juce::Image wide (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (wide);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 50, 100);
        g.setColour (juce::Colours::lime);
        g.fillRect (50, 0, 100, 100);
        g.setColour (juce::Colours::blue);
        g.fillRect (150, 0, 50, 100);
    }
    juce::Image canvas (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (canvas);
        Artwork::draw (g, { 0, 0, 100, 100 }, wide);
    }
    EXPECT_EQ (canvas.getPixelAt (0, 0).getAlpha(), 0); // rounded corner
    for (int x : { 5, 50, 94 })
    {
        const auto c = canvas.getPixelAt (x, 50);
        EXPECT_GT (c.getGreen(), 200) << x;
        EXPECT_LT (c.getRed(), 40) << x;
        EXPECT_LT (c.getBlue(), 40) << x;
    }

    juce::Image placeholder (juce::Image::ARGB, 300, 300, true);
    {
        juce::Graphics g (placeholder);
        Artwork::draw (g, { 0, 0, 300, 300 }, {});
    }
    EXPECT_EQ (placeholder.getPixelAt (150, 150), Theme::labelDim);  // spindle hole
    EXPECT_EQ (placeholder.getPixelAt (150, 20), Theme::faceRaised); // outside the record
    EXPECT_EQ (placeholder.getPixelAt (150, 75), Theme::labelDim);   // outer ring, 10 px thick
    EXPECT_EQ (placeholder.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (ArtworkCacheTest, TrackArtworkIsReadOnceAndReloadedWhenTheFileChanges)
{
    EXPECT_FALSE (cache.forTrack (id).isValid());
    cache.artworkChanged (id);

    const auto file = artwork.getChildFile (id + ".png");
    ASSERT_TRUE (file.replaceWithData (encode (filled (600, 300, juce::Colours::red), true).getData(),
                                       encode (filled (600, 300, juce::Colours::red), true).getSize()));
    file.setLastModificationTime (juce::Time (2020, 0, 1, 12, 0, 0));

    const auto first = cache.forTrack (id);
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 256);
    EXPECT_EQ (first.getHeight(), 128);

    // Within three seconds the disk is not looked at again, even when the file has gone.
    ASSERT_TRUE (file.deleteFile());
    for (int i = 0; i < 30; ++i, now += 0.099)
        EXPECT_TRUE (cache.forTrack (id) == first);

    // A new file with another time is noticed at the next check; the same second is not.
    const auto jpeg = artwork.getChildFile (id + ".jpg");
    const auto blue = encode (filled (100, 50, juce::Colours::blue), false);
    ASSERT_TRUE (jpeg.replaceWithData (blue.getData(), blue.getSize()));
    jpeg.setLastModificationTime (juce::Time (2020, 0, 1, 12, 0, 0));
    now += 4;
    EXPECT_TRUE (cache.forTrack (id) == first);

    jpeg.setLastModificationTime (juce::Time (2021, 0, 1, 12, 0, 0));
    now += 4;
    const auto second = cache.forTrack (id);
    EXPECT_EQ (second.getWidth(), 100);
    EXPECT_GT (second.getPixelAt (50, 25).getBlue(), 200);

    // No file: a null image, and the placeholder draws.
    ASSERT_TRUE (jpeg.deleteFile());
    now += 4;
    EXPECT_FALSE (cache.forTrack (id).isValid());

    // Identifiers that could name a file elsewhere are never looked up.
    EXPECT_EQ (ArtworkCache::artworkFileFor ("../" + id), juce::File());
    EXPECT_EQ (ArtworkCache::artworkFileFor (""), juce::File());
}

// A FIFO in place of a cover blocked the window in open() for good; a link to /dev/zero
// was read until the memory ran out.
TEST_F (ArtworkCacheTest, CoverThatIsAFifoOrADeviceShowsThePlaceholder)
{
    ASSERT_EQ (::mkfifo (artwork.getChildFile (id + ".jpg").getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_FALSE (cache.forTrack (id).isValid());

    ASSERT_TRUE (artwork.getChildFile (id + ".jpg").deleteFile());
    ASSERT_EQ (::symlink ("/dev/zero", artwork.getChildFile (id + ".png").getFullPathName().toRawUTF8()), 0);
    cache.artworkChanged (id);
    EXPECT_FALSE (cache.forTrack (id).isValid());
    EXPECT_TRUE (ombrex::Library::readArtwork (artwork.getChildFile (id + ".png")).isEmpty());
}

TEST_F (ArtworkCacheTest, RemoteCoversAreFetchedOnceInTheBackground)
{
    test::ScopedEnv noProxy ("no_proxy", "127.0.0.1,localhost");
    test::ScopedEnv noProxyUpper ("NO_PROXY", "127.0.0.1,localhost");
    LoopbackServer server;
    ASSERT_TRUE (server.listening);
    server.route ("/cover.png", { 200, "image/png", encode (filled (512, 256, juce::Colours::lime), true) });
    server.route ("/page", { 200, "text/html", juce::MemoryBlock ("<html>no</html>", 15) });

    ChangeWaiter waiter (cache);
    const auto url = server.url ("/cover.png");
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (cache.remote (url).isValid());
    ASSERT_TRUE (waiter.wait());
    const auto image = cache.remote (url);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 128);
    EXPECT_EQ (image.getHeight(), 64);
    EXPECT_EQ (server.requestsFor ("/cover.png"), 1);

    // A page that is no image is remembered as nothing and not fetched again.
    EXPECT_FALSE (cache.remote (server.url ("/page")).isValid());
    ASSERT_TRUE (waiter.wait());
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (cache.remote (server.url ("/page")).isValid());
    test::pumpMessages (50);
    EXPECT_EQ (server.requestsFor ("/page"), 1);

    // A full map is cleared before the next result goes in: the two covers above and
    // enough small ones to pass the limit are held, then the answer for a missing cover
    // arrives.
    const auto small = [] (int i) { return "https://example.invalid/" + juce::String (i) + ".png"; };
    const int more = (int) ArtworkCache::maxRemoteImages - 1;
    for (int i = 0; i < more; ++i)
        EXPECT_FALSE (cache.remote (small (i)).isValid());
    const auto allHeld = [&] {
        for (int i = 0; i < more; ++i)
            if (! cache.remote (small (i)).isValid())
                return false;
        return true;
    };
    for (int i = 0; i < 600 && ! allHeld(); ++i)
        test::pumpMessages (50);
    ASSERT_TRUE (allHeld());
    ASSERT_TRUE (cache.remote (url).isValid());
    EXPECT_FALSE (cache.remote (server.url ("/missing")).isValid());
    // The first look after the clear finds the cover gone and fetches it again.
    for (int i = 0; i < 600 && cache.remote (url).isValid(); ++i)
        test::pumpMessages (50);
    EXPECT_FALSE (cache.remote (small (0)).isValid());
    for (int i = 0; i < 600 && (server.requestsFor ("/cover.png") < 2 || fetchesOf (small (0)) < 2); ++i)
        test::pumpMessages (50);
    EXPECT_EQ (server.requestsFor ("/cover.png"), 2);
    EXPECT_EQ (fetchesOf (small (0)), 2) << "its fetch had ended: asked again, it is fetched again";
    // The answer that arrived after the clear is kept.
    EXPECT_FALSE (cache.remote (server.url ("/missing")).isValid());
    test::pumpMessages (50);
    EXPECT_EQ (server.requestsFor ("/missing"), 1);
}

TEST_F (ArtworkCacheTest, FetchDataOnlyTakesWebAddresses)
{
    test::ScopedEnv noProxy ("no_proxy", "127.0.0.1,localhost");
    test::ScopedEnv noProxyUpper ("NO_PROXY", "127.0.0.1,localhost");
    LoopbackServer server;
    const auto png = encode (filled (8, 8, juce::Colours::red), true);
    server.route ("/a.png", { 200, "image/png", png });

    EXPECT_EQ (ombrex::OnlineMusic::fetchData (server.url ("/a.png"), 5000), png);
    EXPECT_TRUE (ombrex::OnlineMusic::fetchData (server.url ("/nothing"), 5000).isEmpty());
    EXPECT_TRUE (ombrex::OnlineMusic::fetchData ("", 5000).isEmpty());

    const auto local = data.folder.getChildFile ("local.png");
    ASSERT_TRUE (local.replaceWithData (png.getData(), png.getSize()));
    EXPECT_TRUE (ombrex::OnlineMusic::fetchData (juce::URL (local).toString (false), 5000).isEmpty());
    EXPECT_TRUE (ombrex::OnlineMusic::fetchData (local.getFullPathName(), 5000).isEmpty());
    EXPECT_TRUE (ombrex::OnlineMusic::fetchData ("ftp://127.0.0.1/a.png", 5000).isEmpty());
}
