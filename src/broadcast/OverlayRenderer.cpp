/*
 * Paints video frames from a copied state and publishes the newest one for other threads to fetch.
 * The setters store what to show under stateMutex; renderFrame copies that into a Snapshot,
 * releases the lock and lets paintFrame choose a layout by scene and by which pictures are valid.
 * The thread loop stores each finished image under frameMutex, where copyFrame reads it. With two
 * separate locks, slow drawing holds up neither the setters nor the reader of frames. renderFrame
 * also works without the thread, for a caller that wants a single picture.
 */
#include "broadcast/OverlayRenderer.h"
#include "broadcast/BroadcastTarget.h"
#include "broadcast/CameraSource.h"
#include "core/ThreadStop.h"
#include <algorithm>
#include <cstring>

namespace broadcast
{
namespace
{
juce::Font font (float height, bool bold)
{
    return juce::Font (juce::String(), bold ? "Bold" : "Regular", height);
}

juce::Colour withAlpha (juce::uint32 argb, juce::uint8 alpha)
{
    return juce::Colour (argb).withAlpha (alpha);
}

void drawArt (juce::Graphics& g, juce::Rectangle<float> box, const juce::Image& image)
{
    const float corner = 0.06f * box.getWidth();
    if (image.isValid())
    {
        // The saved state restores the old clip on return; without it, whatever is drawn after the
        // cover would be cut to this rounded box.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addRoundedRectangle (box, corner);
        g.reduceClipRegion (clip);
        g.drawImage (image, box, juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred);
        return;
    }
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2d36), box.getX(), box.getY(), juce::Colour (0xff15161b),
                                             box.getRight(), box.getBottom(), false));
    g.fillRoundedRectangle (box, corner);
    const auto centre = box.getCentre();
    const float disc = 0.64f * box.getWidth(), dot = 0.16f * box.getWidth();
    g.setColour (juce::Colour (0xff0b0b0d));
    g.fillEllipse (juce::Rectangle<float> (disc, disc).withCentre (centre));
    g.setColour (withAlpha (OverlayRenderer::accent, 0xcc));
    g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (centre));
}

void drawMark (juce::Graphics& g, juce::Rectangle<float> box)
{
    // The height is split into five units: bars at units 0, 2 and 4 with one-unit gaps between
    // them. The middle bar takes the full width, the outer two 70 % of it.
    const float u = box.getHeight() / 5.0f;
    g.setColour (juce::Colour (OverlayRenderer::accent));
    for (int i = 0; i < 3; ++i)
    {
        const float bw = i == 1 ? box.getWidth() : 0.7f * box.getWidth();
        g.fillRoundedRectangle (box.getCentreX() - bw / 2, box.getY() + 2.0f * (float) i * u, bw, u, 0.5f * u);
    }
}

void fullFrame (juce::Graphics& g, float W, float H, const juce::Image& image)
{
    g.drawImage (image, { 0, 0, W, H }, juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred);
}

void deckPicture (juce::Graphics& g, float W, float H, const juce::Image& image)
{
    // The picture is fitted whole, without fillDestination, so bars can remain beside it. The fill
    // colours them, which matters because the frame's pixels are not cleared beforehand.
    g.fillAll (juce::Colour (OverlayRenderer::ink));
    g.drawImage (image, { 0, 0, W, H }, juce::RectanglePlacement::centred);
}

void pictureInPicture (juce::Graphics& g, float W, float H, float s, const juce::Image& image, float fraction, bool filled)
{
    // At 1280 x 720 a fraction of 0.38 gives a box 486.4 wide and 273.6 high with its left edge at
    // 761.6. The lower third ends at 760 when at rest, so a larger fraction would make the two
    // overlap.
    const float d = fraction * W, dh = d * 9.0f / 16.0f;
    const juce::Rectangle<float> box (W - 32 * s - d, H - 32 * s - dh, d, dh);
    {
        juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addRoundedRectangle (box, 14 * s);
        g.reduceClipRegion (clip);
        g.setColour (juce::Colour (OverlayRenderer::ink));
        g.fillRect (box);
        g.drawImage (image, box,
                     filled ? juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred
                            : juce::RectanglePlacement::centred);
    }
    // Drawn after the clip is restored, so the outer half of the 3-unit line is not cut away.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
    g.drawRoundedRectangle (box, 14 * s, 3 * s);
}

void cardLayout (juce::Graphics& g, float W, float H, float s, const OverlayRenderer::Snapshot& st)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1b1d24), 0, 0, juce::Colour (0xff08090b), W, H, false));
    g.fillAll();
    if (st.artwork.isValid())
    {
        g.setOpacity (0.18f);
        g.drawImage (st.artwork, { 0, 0, W, H }, juce::RectanglePlacement::fillDestination | juce::RectanglePlacement::centred);
        // drawImage uses the current opacity, so without this reset the sharp cover drawn next
        // would be as faint as the backdrop.
        g.setOpacity (1.0f);
    }
    // At 720 lines this is (720 - 360) / 2 - 30 = 150, and the text offsets below count from it,
    // so cover and text move together.
    const float artY = (H - 360 * s) / 2 - 30 * s;
    drawArt (g, { 120 * s, artY, 360 * s, 360 * s }, st.artwork);
    const float x = 544 * s, tw = W - 544 * s - 100 * s;

    g.setColour (juce::Colour (OverlayRenderer::accent));
    g.setFont (font (26 * s, true));
    g.drawText (st.title.isNotEmpty() ? "NOW PLAYING" : "LIVE", juce::Rectangle<float> (x, artY + 40 * s, tw, 32 * s),
                juce::Justification::left, true);

    g.setColour (juce::Colours::white);
    g.setFont (font (58 * s, true));
    // The headline falls back from the title to the DJ name and then to a fixed name, so the card
    // has a headline even with nothing playing.
    const auto main = st.title.isNotEmpty() ? st.title : st.djName.isNotEmpty() ? st.djName : juce::String ("Tamberlo");
    g.drawFittedText (main, juce::Rectangle<float> (x, artY + 84 * s, tw, 140 * s).toNearestInt(), juce::Justification::topLeft,
                      2, 0.8f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xbf));
    g.setFont (font (36 * s, false));
    g.drawText (st.artist, juce::Rectangle<float> (x, artY + 230 * s, tw, 44 * s), juce::Justification::left, true);

    if (st.djName.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
        g.setFont (font (26 * s, false));
        g.drawText ("Mixed live by " + st.djName, juce::Rectangle<float> (x, artY + 326 * s, tw, 34 * s),
                    juce::Justification::left, true);
    }
}

/// Returns the top of the band (for the lower third above it).
float waveStrip (juce::Graphics& g, float W, float H, float s, const std::vector<float>& levels)
{
    const float B = H - 96 * s;
    g.setColour (withAlpha (OverlayRenderer::ink, 0xb8));
    g.fillRect (juce::Rectangle<float> (0, B, W, 96 * s));
    // The count must not be 0, since the bar width divides by it; paintFrame checks for empty
    // levels before calling.
    const auto n = levels.size();
    // Bars grow both ways from the middle line c. At s = 1 a full level reaches 40.32 up and down,
    // inside the 48 available on either side.
    const float step = W / (float) n, c = B + 48 * s, a = 96 * s * 0.42f;
    const auto past = juce::Colours::white.withAlpha ((juce::uint8) 0x73), future = withAlpha (OverlayRenderer::accent, 0xe6);
    for (size_t i = 0; i < n; ++i)
    {
        const float v = std::clamp (levels[i], 0.0f, 1.0f);
        const float x = step * (float) i;
        // With 240 levels, bar 120 starts exactly at W / 2 and is the first in the future colour.
        // That is also the index waveLevels gives to the playing position, so the white line marks
        // the present.
        g.setColour (x < W / 2 ? past : future);
        g.fillRect (juce::Rectangle<float> (x, c - v * a, std::max (step - 0.5f, 1.0f), 2 * v * a));
    }
    g.setColour (juce::Colours::white);
    g.fillRect (juce::Rectangle<float> (W / 2 - 1.5f * s, B, 3 * s, 96 * s));
    return B;
}

void lowerThird (juce::Graphics& g, float s, float y, const OverlayRenderer::Snapshot& st)
{
    if (st.title.isEmpty() && st.djName.isEmpty())
        return;
    // Milliseconds become half seconds, so t goes from 0 to 1 in the first 500 ms after a change.
    // A changedAt of 0 means no change has been noted, and t = 2 then shows the panel at rest.
    const double t = st.changedAt > 0 ? (st.now - st.changedAt) / 1000.0 * 2.0 : 2.0;
    // An ease-out: k falls from 1 to 0, quickly at first. After 250 ms t is 0.5 and k is 0.25,
    // which puts x at 40 - 780 * 0.25 = -155 for s = 1. At k = 1 the panel's right edge is at -20,
    // outside the frame.
    const double k = t < 0 ? 1.0 : t > 1 ? 0.0 : (1 - t) * (1 - t);
    const float x = 40 * s - (60 * s + 720 * s) * (float) k;

    g.setColour (withAlpha (OverlayRenderer::ink, 0xd1));
    g.fillRoundedRectangle (x, y, 720 * s, 96 * s, 14 * s);
    g.setColour (juce::Colour (OverlayRenderer::accent));
    g.fillRoundedRectangle (x, y, 8 * s, 96 * s, 4 * s);
    drawArt (g, { x + 22 * s, y + 10 * s, 76 * s, 76 * s }, st.artwork);

    const float tx = x + 112 * s;
    g.setColour (juce::Colours::white);
    g.setFont (font (32 * s, true));
    g.drawText (st.title.isNotEmpty() ? st.title : st.djName, juce::Rectangle<float> (tx, y + 12 * s, 538 * s, 38 * s),
                juce::Justification::left, true);

    auto line2 = st.artist;
    // Without a title the DJ name is already the first line, so it is added here only when a title
    // took that place. The dot appears only if there is an artist to separate it from.
    if (st.title.isNotEmpty() && st.djName.isNotEmpty())
        line2 << (st.artist.isNotEmpty() ? juce::String::fromUTF8 ("  \xc2\xb7  ") : juce::String()) << "DJ " << st.djName;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb8));
    g.setFont (font (24 * s, false));
    g.drawText (line2, juce::Rectangle<float> (tx, y + 52 * s, 538 * s, 30 * s), juce::Justification::left, true);
    drawMark (g, { x + 666 * s, y + 30 * s, 32 * s, 36 * s });
}
}

OverlayRenderer::OverlayRenderer (int width, int height, int framesPerSecond)
    : juce::Thread ("broadcast video"), w (width), h (height), rate (framesPerSecond)
{
}

OverlayRenderer::~OverlayRenderer()
{
    // The thread must have ended before the mutexes and images that run uses are destroyed.
    stopRendering();
}

void OverlayRenderer::stopRendering()
{
    ombrex::stopThreadPatiently (*this, "the broadcast's video");
}

void OverlayRenderer::setScene (int s)
{
    std::lock_guard<std::mutex> l (stateMutex);
    scene = s;
}
void OverlayRenderer::setDjName (const juce::String& n)
{
    std::lock_guard<std::mutex> l (stateMutex);
    djName = n;
}
// The pointer is not owned. renderFrame uses the camera while holding stateMutex, so once
// setCamera (nullptr) returns, no frame is still reading the old camera and its owner may delete
// it.
void OverlayRenderer::setCamera (CameraSource* c)
{
    std::lock_guard<std::mutex> l (stateMutex);
    cameraSource = c;
}
void OverlayRenderer::setDeckImage (const juce::Image& i)
{
    std::lock_guard<std::mutex> l (stateMutex);
    deckImage = i;
}
void OverlayRenderer::setLevels (const std::vector<float>& v)
{
    std::lock_guard<std::mutex> l (stateMutex);
    levels = v;
}

void OverlayRenderer::setNowPlaying (const NowPlaying& np)
{
    std::lock_guard<std::mutex> l (stateMutex);
    // Compared before the new values are stored. Only a different title or artist restarts the
    // slide-in, so repeated calls with a fresh waveform or artwork leave the panel where it is.
    if (np.title != title || np.artist != artist)
        nowPlayingChangedAt = juce::Time::getMillisecondCounterHiRes();
    title = np.title;
    artist = np.artist;
    artwork = np.artwork;
    // This overwrites whatever setLevels stored, so a caller using both must call setLevels
    // second.
    levels = np.waveform;
}

juce::Image OverlayRenderer::renderFrame() const
{
    Snapshot st;
    {
        // The lock covers the copying only. juce::Image shares its pixels by reference count, so
        // these copies are cheap and painting can go on while setters change the state.
        std::lock_guard<std::mutex> l (stateMutex);
        if (cameraSource != nullptr && sceneUsesCamera (scene))
            st.camera = cameraSource->freshFrame (2000.0);
        st.scene = scene;
        st.deckImage = deckImage;
        st.djName = djName;
        st.title = title;
        st.artist = artist;
        st.artwork = artwork;
        st.levels = levels;
        st.now = juce::Time::getMillisecondCounterHiRes();
        st.changedAt = nowPlayingChangedAt;
    }
    // The pixels start out undefined, so each scene has to cover the whole area first. ARGB in a
    // software image gives the 4 bytes a pixel that copyFrame relies on.
    juce::Image frame (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    juce::Graphics g (frame);
    paintFrame (g, w, h, st);
    return frame;
}

void OverlayRenderer::paintFrame (juce::Graphics& g, int width, int height, const Snapshot& st)
{
    // Sizes are written for a 720-line picture and scaled by s, for example 1.5 at 1080 lines.
    const float W = (float) width, H = (float) height, s = H / 720.0f;
    const bool cam = st.camera.isValid(), deckPic = st.deckImage.isValid();
    const float lower = H - 150 * s;
    switch (st.scene)
    {
        case camera:
            if (cam)
            {
                fullFrame (g, W, H, st.camera);
                lowerThird (g, s, lower, st);
            }
            else
                cardLayout (g, W, H, s, st);
            break;
        case cameraWave:
            if (cam)
            {
                fullFrame (g, W, H, st.camera);
                // At 720 lines the strip starts at 624 and the panel at 514. Being 96 high, the
                // panel ends at 610 and leaves 14 above the strip.
                const float top = st.levels.empty() ? lower : waveStrip (g, W, H, s, st.levels) - 110 * s;
                lowerThird (g, s, top, st);
            }
            else
            {
                cardLayout (g, W, H, s, st);
                if (! st.levels.empty())
                    waveStrip (g, W, H, s, st.levels);
            }
            break;
        case cameraDeck:
            // The scene degrades by what is available: both pictures, the deck alone, the camera
            // alone, then the card. A lost camera therefore changes the layout rather than leaving
            // a hole.
            if (cam && deckPic)
            {
                fullFrame (g, W, H, st.camera);
                pictureInPicture (g, W, H, s, st.deckImage, 0.38f, false);
                lowerThird (g, s, lower, st);
            }
            else if (deckPic)
            {
                deckPicture (g, W, H, st.deckImage);
                lowerThird (g, s, lower, st);
            }
            else if (cam)
            {
                fullFrame (g, W, H, st.camera);
                lowerThird (g, s, lower, st);
            }
            else
                cardLayout (g, W, H, s, st);
            break;
        case deckCamera:
            if (deckPic)
            {
                deckPicture (g, W, H, st.deckImage);
                if (cam)
                    pictureInPicture (g, W, H, s, st.camera, 0.3f, true);
                lowerThird (g, s, lower, st);
            }
            else if (cam)
            {
                fullFrame (g, W, H, st.camera);
                lowerThird (g, s, lower, st);
            }
            else
                cardLayout (g, W, H, s, st);
            break;
        case deck:
            if (deckPic)
                deckPicture (g, W, H, st.deckImage);
            else
                cardLayout (g, W, H, s, st);
            break;
        default:
            cardLayout (g, W, H, s, st);
            break;
    }
}

// dest needs room for h rows at stride, and stride must be at least w * 4. The last frame stays
// available after rendering stops, because hasFrame is never cleared.
bool OverlayRenderer::copyFrame (uint8_t* dest, int stride) const
{
    std::lock_guard<std::mutex> l (frameMutex);
    if (! hasFrame)
        return false;
    const juce::Image::BitmapData data (latestFrame, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        std::memcpy (dest + (size_t) y * (size_t) stride, data.getLinePointer (y), (size_t) w * 4);
    return true;
}

void OverlayRenderer::run()
{
    const double period = 1000.0 / rate;
    double next = juce::Time::getMillisecondCounterHiRes();
    while (! threadShouldExit())
    {
        auto frame = renderFrame();
        {
            std::lock_guard<std::mutex> l (frameMutex);
            // Each pass draws into a new image, so a published frame is not painted on again; the
            // assignment only shares its pixels.
            latestFrame = frame;
            hasFrame = true;
        }
        // The due time advances by whole periods instead of starting from now, so small delays do
        // not add up to a lower frame rate.
        next += period;
        const double now = juce::Time::getMillisecondCounterHiRes();
        // A short delay is caught up by rendering without a wait. Beyond four periods, 160 ms at
        // 25 fps, the missed frames are dropped to avoid a long burst.
        if (next < now - 4 * period)
            next = now;
        // A negative timeout would make juce::Thread::wait block until notified, so a late frame
        // must skip the call.
        if (next - now > 0)
            wait ((int) (next - now));
    }
}
}
