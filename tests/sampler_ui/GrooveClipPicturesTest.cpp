// The groove lanes' cached clip pictures against the clips drawn straight: every kind of
// clip face at a wide and a narrow zoom and at two display scales, and again after each
// change a picture shows (a clip's fade, a phrase's name and audio, the selection, a muted
// lane, the zoom, the lanes' size), so that no stale picture is ever copied; clips that look
// alike share one picture and a picture no longer shown is dropped.
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "ui/TestImages.h"
#include "ui_script/UiControls.h"

namespace sm = ombrex::sampler;

namespace
{
struct LanesFixture : padstest::AppFixture
{
    std::unique_ptr<GrooveScreen> screen;

    void SetUp() override
    {
        AppFixture::SetUp();
        screen = std::make_unique<GrooveScreen> (*state);
        screen->setSize (1440, 820);
    }
    void TearDown() override
    {
        screen.reset();
        AppFixture::TearDown();
    }
    const sm::Groove& groove() { return studio->groove(); }
    GrooveScreen::Lanes& lanes() { return uitest::first<GrooveScreen::Lanes> (*screen); }

    /// A phrase of `bars` bars of a sine whose level rises and falls over each beat, so a
    /// waveform drawn from the wrong part shows.
    sm::Phrase phrase (const juce::String& name, int bars, int layers = 1)
    {
        juce::AudioBuffer<float> audio (2, bars * 96000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, (float) (0.9 * std::abs (std::sin (M_PI * i / 24000.0)) * std::sin (i * 0.03)));
        sm::Phrase p;
        p.id = GroovePhrases::newPhraseID();
        p.name = name;
        p.file = studio->phrases().writePhraseAudio (audio, name, 48000);
        p.bars = bars;
        for (int k = 0; k < layers; ++k)
            p.layers.add (p.file);
        return p;
    }

    /// Four lanes (the last a recording lane) with clips of every face: plain, trimmed,
    /// faded, reversed, pitched and turned down (a badge), of a phrase with layers, of a
    /// phrase whose file is missing, one selected and one of the chosen phrase.
    void fill()
    {
        auto g = studio->groove();
        g.tracks.clear();
        for (int i = 0; i < 4; ++i)
        {
            sm::GrooveTrack t;
            t.name = "Lane " + juce::String (i + 1);
            t.recording = i == 3;
            g.tracks.push_back (t);
        }
        g.bars = 8;
        g.phrases = { phrase ("Drums", 2), phrase ("Keys", 1, 3), phrase ("Gone", 1) };
        g.phrases.back().file = "not-there.wav";
        const auto drums = g.phrases[0].id, keys = g.phrases[1].id, gone = g.phrases[2].id;
        auto place = [&g] (int lane, const juce::String& id, int bar, int bars, std::function<void (sm::Clip&)> edit = {}) {
            sm::Clip c;
            c.phrase = id;
            c.bar = bar;
            c.bars = bars;
            if (edit)
                edit (c);
            g.place (lane, c);
        };
        place (0, drums, 0, 2);
        place (0, drums, 2, 2, [] (auto& c) { c.trimStart = 1.0, c.trimEnd = 0.5; });
        place (0, keys, 4, 1, [] (auto& c) { c.fadeIn = 1.5, c.fadeOut = 1.0; });
        place (0, keys, 6, 2, [] (auto& c) { c.reverse = true, c.offset = 0.5; });
        place (1, keys, 0, 1, [] (auto& c) { c.semitones = -2, c.cents = 25, c.gainDb = -6; });
        place (1, gone, 1, 2);
        place (1, drums, 3, 2);
        place (2, keys, 0, 4);
        place (3, drums, 2, 2, [] (auto& c) { c.gainDb = 6; });
        studio->grooveEdits().loadGroove (g);
        studio->grooveEdits().selectClip (1, 3);
        studio->grooveEdits().selectPhrase (keys);
        studio->groovePlayer().rebuildArrangement();
        screen->refresh();
    }

    /// The lanes painted at a display scale, clips copied from their pictures or drawn straight.
    juce::Image paint (float scale, bool pictures)
    {
        auto& l = lanes();
        l.setClipPictures (pictures);
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) l.getWidth() * scale),
                           juce::roundToInt ((float) l.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        l.paintEntireComponent (g, false);
        return image;
    }

    /// The largest difference of a colour channel or the alpha between two images.
    static int worstDifference (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return 255;
        int worst = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                worst = juce::jmax (worst, test::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)),
                                    std::abs (a.getPixelAt (x, y).getAlpha() - b.getPixelAt (x, y).getAlpha()));
        return worst;
    }

    /// Paints with pictures (made or reused) and straight, and compares; the picture so painted.
    juce::Image expectPicturesMatchStraight (const juce::String& when, float scale = 1.0f)
    {
        const auto cached = paint (scale, true);
        const auto straight = paint (scale, false);
        // A picture drawn on its own and then composited rounds its 8-bit levels in a
        // different order from drawing straight onto the lane, and a curve's edge drawn at
        // another place comes out a little different, so a channel may differ by a few
        // levels; a stale or misplaced picture differs by far more.
        const int worst = worstDifference (cached, straight);
        EXPECT_LE (worst, 16) << when << " at scale " << scale;
        if (worst > 16)
        {
            // For a person to compare.
            const auto name = when.replaceCharacter (' ', '-').replaceCharacter ('\'', '-');
            test::writeShot (cached, "groove-clip-pictures", name + "-pictures", Theme::background);
            test::writeShot (straight, "groove-clip-pictures", name + "-straight", Theme::background);
        }
        return cached;
    }
};
}

using GrooveClipPictures = LanesFixture;

TEST_F (GrooveClipPictures, EachFaceMatchesTheClipDrawnStraight)
{
    fill();
    for (int bars : { 8, 64 })
    {
        arrangeGroove ([bars] (sm::Groove& g) { g.bars = bars; });
        for (float scale : { 1.0f, 1.5f, 0.9f })
        {
            // Twice: the first paint makes the pictures, the second copies them.
            expectPicturesMatchStraight ("made at " + juce::String (bars) + " bars", scale);
            paint (scale, true);
            expectPicturesMatchStraight ("reused at " + juce::String (bars) + " bars", scale);
        }
    }
}

TEST_F (GrooveClipPictures, EachChangeAPictureShowsMakesItAgain)
{
    fill();
    struct Case
    {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        { "a fade lengthened", [&] { arrangeGroove ([] (sm::Groove& g) { g.tracks[0].clips[2].fadeIn = 0.5; }); } },
        { "a clip turned up", [&] { arrangeGroove ([] (sm::Groove& g) { g.tracks[2].clips[0].gainDb = 3; }); } },
        { "a clip reversed", [&] { arrangeGroove ([] (sm::Groove& g) { g.tracks[0].clips[0].reverse = true; }); } },
        { "a phrase renamed", [&] { studio->grooveEdits().renamePhrase (groove().phrases[1].id, "Piano"); } },
        { "another clip selected", [&] { studio->grooveEdits().selectClip (0, 4); } },
        { "another phrase chosen", [&] { studio->grooveEdits().selectPhrase (groove().phrases[0].id); } },
        { "a lane muted", [&] { studio->grooveEdits().editTrack (1, [] (sm::GrooveTrack& t) { t.mute = true; }); } },
        { "a phrase's audio replaced",
          [&] {
              ombrex::sampler::Audio quiet;
              quiet.rate = 48000;
              quiet.buffer.setSize (2, 96000 * 2);
              for (int i = 0; i < quiet.buffer.getNumSamples(); ++i)
                  for (int c = 0; c < 2; ++c)
                      quiet.buffer.setSample (c, i, i < 96000 ? 0.05f : 0.9f);
              studio->phrases().replacePhraseAudio (groove().phrases[0].file, std::move (quiet));
          } },
        { "zoomed in", [&] { arrangeGroove ([] (sm::Groove& g) { g.bars = 4; }); } },
        { "zoomed out", [&] { arrangeGroove ([] (sm::Groove& g) { g.bars = 16; }); } },
        { "the lanes narrower", [&] { screen->setSize (1200, 820); } },
        { "the lanes lower", [&] { screen->setSize (1200, 640); } },
    };
    auto before = expectPicturesMatchStraight ("filled");
    for (const auto& c : cases)
    {
        c.apply();
        const auto after = expectPicturesMatchStraight (c.change);
        EXPECT_GT (worstDifference (before, after), 40) << c.change << " shows on the lanes";
        before = after;
    }
}

TEST_F (GrooveClipPictures, ClipsThatLookAlikeShareAPictureAndUnshownOnesAreDropped)
{
    fill();
    arrangeGroove ([] (sm::Groove& g) {
        g.tracks.resize (12);
        g.bars = 64;
        const auto id = g.phrases[0].id;
        for (auto& t : g.tracks)
        {
            t.clips.clear();
            for (int b = 0; b < 64; ++b)
            {
                sm::Clip c;
                c.phrase = id;
                c.bar = b;
                t.clips.push_back (c);
            }
        }
    });
    studio->grooveEdits().selectClip (-1, -1);
    paint (1.0f, true);
    // Lanes alternate two colours and the recording lane has its own: a handful of
    // pictures for 768 clips.
    EXPECT_LE (lanes().clipPictureCache().size(), 12u);
    EXPECT_GE (lanes().clipPictureCache().size(), 2u);

    arrangeGroove ([] (sm::Groove& g) {
        for (auto& t : g.tracks)
            t.clips.clear();
    });
    paint (1.0f, true);
    EXPECT_EQ (lanes().clipPictureCache().size(), 0u);
}
