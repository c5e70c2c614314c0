// The overlay's scenes drawn headless, checked at the pixels that tell the scenes apart.
#include "broadcast/BroadcastTarget.h"
#include "broadcast/OverlayRenderer.h"
#include <gtest/gtest.h>

using namespace broadcast;

namespace
{
juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image i (juce::Image::ARGB, w, h, true);
    i.clear (i.getBounds(), c);
    return i;
}

juce::Image draw (const OverlayRenderer::Snapshot& st, int w = 1280, int h = 720)
{
    juce::Image frame (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (frame);
    OverlayRenderer::paintFrame (g, w, h, st);
    return frame;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

const juce::Colour cameraRed (0xffc02020), deckBlue (0xff2040c0);
const juce::Colour accent (OverlayRenderer::accent);
}

TEST (OverlayRenderer, SceneCompositionsFallBackWithoutTheirPictures)
{
    OverlayRenderer::Snapshot st;
    st.title = "Song";
    st.artist = "Band";
    st.djName = "Nova";

    // Card: the gradient's dark corner, the placeholder record's accent label at the
    // artwork's centre (120 + 180, (720 - 360) / 2 - 30 + 180).
    auto card = draw (st);
    EXPECT_TRUE (near (card.getPixelAt (1, 1), juce::Colour (0xff1b1d24), 3));
    EXPECT_TRUE (
        near (card.getPixelAt (300, 330), juce::Colour (0xff0b0b0d).overlaidWith (accent.withAlpha ((juce::uint8) 0xcc)), 12));

    // Camera: the picture fills the frame and the lower third's accent edge sits at
    // x 40..48 from H - 150 down (the title changed long ago, so it rests).
    st.scene = camera;
    st.camera = solid (640, 480, cameraRed);
    auto cam = draw (st);
    EXPECT_TRUE (near (cam.getPixelAt (20, 20), cameraRed));
    EXPECT_TRUE (near (cam.getPixelAt (44, 720 - 150 + 48), accent));
    EXPECT_TRUE (near (cam.getPixelAt (1000, 400), cameraRed));

    // No title and no DJ name: no lower third.
    auto bare = st;
    bare.title = bare.djName = "";
    EXPECT_TRUE (near (draw (bare).getPixelAt (44, 720 - 150 + 48), cameraRed));

    // Camera + deck: the deck picture in picture bottom right, 0.38 of the width.
    st.scene = cameraDeck;
    st.deckImage = solid (1600, 900, deckBlue);
    auto pip = draw (st);
    EXPECT_TRUE (near (pip.getPixelAt (1280 - 32 - 100, 720 - 32 - 60), deckBlue));
    EXPECT_TRUE (near (pip.getPixelAt (20, 20), cameraRed));

    // Deck: the deck picture only, no lower third, never the camera.
    st.scene = deck;
    auto deckOnly = draw (st);
    EXPECT_TRUE (near (deckOnly.getPixelAt (44, 720 - 150 + 48), deckBlue));

    // Camera + wave without a camera: the card with the strip; the playhead is white.
    st.scene = cameraWave;
    st.camera = {};
    st.levels.assign (240, 0.5f);
    auto wave = draw (st);
    EXPECT_TRUE (near (wave.getPixelAt (640, 720 - 10), juce::Colours::white));
    EXPECT_TRUE (near (wave.getPixelAt (1, 1), juce::Colour (0xff1b1d24), 3));
}

TEST (OverlayRenderer, LengthsScaleWithTheFrameHeight)
{
    OverlayRenderer::Snapshot st;
    st.scene = camera;
    st.camera = solid (640, 480, cameraRed);
    st.title = "Song";
    // At 854 x 480 every length is two thirds: the accent edge at x 26.7..32, y from 380.
    auto small = draw (st, 854, 480);
    EXPECT_TRUE (near (small.getPixelAt (29, 380 + 32), accent));
    EXPECT_TRUE (near (small.getPixelAt (20, 380 + 32), cameraRed));
}

TEST (OverlayRenderer, TheLatestFrameIsCopiedRowByRow)
{
    OverlayRenderer overlay (64, 36, 30);
    std::vector<uint8_t> pixels (64 * 36 * 4 + 16, 7);
    EXPECT_FALSE (overlay.copyFrame (pixels.data(), 64 * 4)); // nothing rendered yet
    overlay.startRendering();
    for (int i = 0; i < 3000 && ! overlay.copyFrame (pixels.data(), 64 * 4); ++i)
        juce::Thread::sleep (10);
    overlay.stopRendering();
    ASSERT_TRUE (overlay.copyFrame (pixels.data(), 64 * 4));
    // BGRA of the card gradient's first pixel, opaque.
    EXPECT_NEAR (pixels[0], 0x24, 3);
    EXPECT_NEAR (pixels[2], 0x1b, 3);
    EXPECT_EQ (pixels[3], 0xff);
    EXPECT_EQ (pixels[64 * 36 * 4], 7); // nothing written past the frame
}
