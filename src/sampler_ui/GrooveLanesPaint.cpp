// Drawing the groove lanes: the ruler, each lane's header, the clips with their
// waveforms, trims, fades and tags, a take in progress, a drag's landing place and the
// playhead. Painting reads the groove, the studio and the engine and changes nothing.
#include "sampler_engine/GrooveEngine.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/GrooveTakes.h"
#include "ui/PictureCache.h"
#include <cmath>
#include <cstring>

namespace sm = ombrex::sampler;

namespace
{
// A recording lane takes the transport colour; otherwise the colour alternates with the lane's
// position, so lanes 0 and 2 match and a lane changes colour when its index changes parity.
juce::Colour laneColour (const sm::GrooveTrack& track, int lane)
{
    if (track.recording)
        return Theme::transport;
    return lane % 2 == 0 ? Theme::deckA : Theme::deckB;
}

// The font size follows the text's length: one or two characters, such as "R", get 9 points, while
// longer words such as "STEREO" drop to 7.5 to fit their key.
void laneKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool lit, juce::Colour litColour)
{
    g.setColour (lit ? litColour : Theme::raisedHigh);
    g.fillRoundedRectangle (r, 4);
    g.setColour (lit ? Theme::background : Theme::textSecondary);
    g.setFont (Theme::font (text.length() <= 2 ? 9.0f : 7.5f, Theme::ExtraBold));
    g.drawText (text, r, juce::Justification::centred, false);
}

/// The tag of a clip's direction, pitch and gain: "REV  -2 ST  +3.0 dB".
juce::String clipBadge (const sm::Clip& c)
{
    // A part at its neutral value is left out, so an unaltered clip gives an empty string and
    // drawClip shows no tag. Cents are padded to two digits: 2 semitones and 5 cents read "+2.05
    // ST". The final trim drops the spaces left when no gain follows.
    juce::String text;
    if (c.reverse)
        text << "REV  ";
    if (c.semitones != 0 || c.cents != 0)
    {
        text << (c.semitones >= 0 ? "+" : "") << c.semitones;
        if (c.cents != 0)
            text << "." << juce::String (std::abs (c.cents)).paddedLeft ('0', 2);
        text << " ST  ";
    }
    if (c.gainDb != 0)
        text << (c.gainDb > 0 ? "+" : "") << juce::String (c.gainDb, 1) << " dB";
    return text.trim();
}
}

void GrooveScreen::Lanes::paint (juce::Graphics& g)
{
    // The hashes are remembered by the address of each peaks vector, which says nothing once the
    // peaks change. Without this clear, a later paint could reuse an old hash and show an outdated
    // picture.
    paintedPeaks.clear();
    const auto& groove = studio.groove;
    const float W = (float) getWidth();
    const float bw = barWidth();
    const int n = (int) groove.tracks.size();

    g.setFont (Theme::mono (10.0f, Theme::Bold));
    for (int b = 0; b < groove.bars; ++b)
    {
        // Once bars are 22 units wide or less, only every fourth bar (1, 5, 9 and so on) is
        // numbered, as the 30-unit labels would otherwise run into each other.
        if (bw <= 22.0f && b % 4 != 0)
            continue;
        g.setColour (b % 4 == 0 ? Theme::textSecondary : Theme::textMuted);
        g.drawText (juce::String (b + 1), juce::Rectangle<float> (header + (float) b * bw + 3, 0, 30, 24),
                    juce::Justification::centredLeft, false);
    }

    for (int i = 0; i < n; ++i)
        paintLane (g, i);
    // This paint's draws from the clip cache all happen inside paintLane, so the cache's paint
    // ends only after the last lane.
    if (clipPictures)
        clipCache.endPaint();
    paintTake (g);

    const float p = lanePitch();
    // The hover indices are checked against the present number of tracks, and a hovered phrase
    // that can't be found is outlined as one bar long.
    if (hoverLane >= 0 && hoverBar >= 0 && hoverLane < n)
    {
        const auto* phrase = groove.phrase (hoverPhrase);
        const int bars = phrase != nullptr ? phrase->bars : 1;
        const float y0 = ruler + (float) hoverLane * p + 2;
        const float lh = juce::jmax (0.0f, p - 4);
        g.setColour (Theme::actionRed);
        g.drawRoundedRectangle (header + (float) hoverBar * bw + 1, y0 + 1, juce::jmax (0.0f, (float) bars * bw - 2),
                                juce::jmax (0.0f, lh - 2), 6, 2);
    }

    const auto& engine = studio.grooveEngine;
    if (engine.isPlaying())
    {
        g.setColour (Theme::actionRed);
        // The loop position is a fraction of the whole groove: 0.5 in a groove of 8 bars puts the
        // line at the start of bar 5. Taking off 1 centres the 2-unit line on that point.
        g.fillRect (header + (float) engine.loopPosition() * (float) groove.bars * bw - 1, 0.0f, 2.0f, ruler + (float) n * p);
    }

    if (groove.phrases.empty())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (13.0f));
        g.drawText ("Make a phrase on the left, then click a bar (or drag the phrase here) to place it",
                    juce::Rectangle<float> (header, 0, juce::jmax (0.0f, W - header), (float) getHeight()),
                    juce::Justification::centred, true);
    }
}

// The index is used unchecked, so it must be a valid track; paint passes 0 to n - 1. The lane's
// background goes down before its clips, and each clip is handed the lane's box, colour and
// audibility.
void GrooveScreen::Lanes::paintLane (juce::Graphics& g, int i)
{
    const auto& groove = studio.groove;
    const auto& track = groove.tracks[(size_t) i];
    const float W = (float) getWidth();
    const float p = lanePitch();
    const float y0 = ruler + (float) i * p + 2;
    // Each lane gives up 4 units of its pitch, 2 above and 2 below, as the gap to its neighbours.
    // The clamp keeps the height from going negative at a very small pitch.
    const float lh = juce::jmax (0.0f, p - 4);
    const bool audible = groove.audible (i);
    const auto colour = laneColour (track, i);
    const float headerWidth = W <= 0 ? 0.0f : juce::jmin (W, 160.0f);

    g.setColour (Theme::raised);
    g.fillRoundedRectangle (0, y0, headerWidth, lh, 8);
    g.setColour (colour);
    g.fillRoundedRectangle (0, y0 + 6, 3, juce::jmax (0.0f, lh - 12), 1.5f);
    g.setColour (audible ? Theme::textPrimary : Theme::textMuted);
    g.setFont (Theme::font (12.5f, Theme::SemiBold));
    g.drawText (
        track.name,
        juce::Rectangle<float> (10, y0 + 6, juce::jmax (0.0f, headerWidth - 92), lh <= 12 ? 0.0f : juce::jmin (lh - 12, 18.0f)),
        juce::Justification::centredLeft, true);

    const auto h = headerIn (i);
    // R lights for the track selected in the edits, not for one that is recording; recording shows
    // in the lane's colour instead.
    laneKey (g, { 76, h.getY(), 20, 17 }, "R", i == studio.grooveEdits.selectedTrack(), Theme::actionRed);
    laneKey (g, { 100, h.getY(), 20, 17 }, "M", track.mute, Theme::fx);
    laneKey (g, { 124, h.getY(), 20, 17 }, "S", track.solo, Theme::transport);
    if (secondRow (i))
    {
        const float y2 = y0 + 27;
        const auto bright = Theme::raisedHigh.brighter (0.3f);
        // The input and stereo keys name a current choice rather than an on/off state, so they are
        // always drawn lit, in a neutral tone. MON is a real switch and lights only while
        // monitoring is on.
        laneKey (g, { 10, y2, 40, 14 }, track.input == 1 ? "IN 1-2" : "MIC", true, bright);
        laneKey (g, { 54, y2, 46, 14 }, track.stereo ? "STEREO" : "MONO", true, bright);
        laneKey (g, { 104, y2, 30, 14 }, "MON", track.monitor, Theme::deckB);
    }

    const float yb = h.getBottom() - 8;
    g.setColour (Theme::background);
    g.fillRoundedRectangle (10, yb, volumeWidth, 6, 3);
    g.setColour (colour.withAlpha (audible ? 0.9f : 0.35f));
    g.fillRoundedRectangle (10, yb, juce::jmax (0.0f, (float) track.volume * volumeWidth), 6, 3);
    g.setColour (Theme::background);
    g.fillRoundedRectangle (panLeft, yb, panWidth, 6, 3);
    g.setColour (Theme::textSecondary);
    // Pan runs from -1 to 1 and is mapped onto 0 to panWidth: -1 gives the left end, 0 the middle,
    // 1 the right end. Taking off 1.5 centres the 3-unit handle there.
    g.fillRect (panLeft + (1 + (float) track.pan) * panWidth / 2 - 1.5f, yb - 1, 3.0f, 8.0f);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (7.5f, Theme::ExtraBold));
    g.drawText ("VOL", juce::Rectangle<float> (10, yb - 10, volumeWidth, 9), juce::Justification::centredLeft, false);
    g.drawText ("PAN", juce::Rectangle<float> (panLeft, yb - 10, panWidth, 9), juce::Justification::centredLeft, false);

    const float rowH = rowHeight();
    // Meter segments are 4.8 units high in tall rows; in lower ones they shrink with the pitch but
    // stay at least 3. A pitch of 78 in a lower row gives (78 - 38) / 10 = 4.
    const float segment = rowH >= 86 ? 4.8f : ((p - 38) / 10 > 3 ? (p - 38) / 10 : 3.0f);
    // Only the first twelve lanes ask the engine for a level; a lane after those shows an unlit
    // meter.
    const float level = i < 12 ? studio.grooveEngine.laneMeter (i) : 0.0f;
    for (int k = 0; k < 10; ++k)
    {
        // Segment k lights when k / 10 is below the level, so 0.65 lights seven, k = 0 to 6. The
        // (9 - k) in the position below puts k = 0 at the bottom, which makes the top two segments
        // the red ones.
        const auto c = k >= 8 ? Theme::actionRed : k >= 6 ? Theme::fx : Theme::ledGreen;
        g.setColour ((float) k / 10 < level ? c : c.withAlpha ((juce::uint8) 0x21));
        g.fillRoundedRectangle (152, y0 + 8 + (float) (9 - k) * (segment + 2), 4, segment, 1.5f);
    }

    const float bw = barWidth();
    for (int b = 0; b < groove.bars; ++b)
    {
        // Testing bit 4 of the bar index switches the shade every four bars: 0 to 3 are fainter, 4
        // to 7 stronger, in step with the bars the ruler emphasises.
        g.setColour (Theme::raised.withAlpha ((juce::uint8) ((b & 4) != 0 ? 0x8c : 0x52)));
        g.fillRect (header + (float) b * bw + 0.5f, y0, juce::jmax (0.0f, bw - 1), lh);
    }
    const juce::Rectangle<float> laneBox (0, y0, W, lh);
    // Clips are painted in their stored order, so where two overlap the later one lies on top.
    for (const auto& clip : track.clips)
        paintClip (g, i, clip, laneBox, colour, audible);
}

// Works out the clip's box and gathers what its look depends on, then either draws it directly or
// goes through the picture cache. Both ways end in drawClip, so a clip looks the same whichever is
// taken.
void GrooveScreen::Lanes::paintClip (juce::Graphics& g, int lane, const sm::Clip& clip, juce::Rectangle<float> laneBox,
                                     juce::Colour base, bool audible)
{
    const auto& groove = studio.groove;
    const auto& edits = studio.grooveEdits;
    const float bw = barWidth();
    // The box lies on whole device pixels and every clip of a zoom is as high and, per
    // bar, as wide: a clip's picture then copies pixel for pixel wherever it sits, and
    // clips that look alike share one.
    const float scale = PixelPicture::deviceScale (g);
    // Rounds in device pixels and converts back: at a scale of 1.5, 10.5 becomes 15.75, then 16,
    // then about 10.67 logical units.
    auto snap = [scale] (float v) { return std::round (v * scale) / scale; };
    // The width is rounded by itself, not as the difference of two rounded edges. Otherwise clips
    // of equal length could differ by a pixel depending on their bar and would no longer share a
    // picture.
    const juce::Rectangle<float> box (snap (header + (float) clip.bar * bw + 1.5f), snap (laneBox.getY() + 2),
                                      snap (juce::jmax (0.0f, (float) clip.bars * bw - 3)),
                                      snap (juce::jmax (0.0f, laneBox.getHeight() - 4)));
    if (box.isEmpty())
        return; // bars narrower than the clip's margins leave nothing to show

    const auto* phrase = groove.phrase (clip.phrase);
    // One empty list serves every clip whose phrase is not found; being static, it outlives the
    // face built from it. drawClip leaves out the waveform when there are no peaks.
    static const std::vector<float> noPeaks;
    // Selected marks the one clip at the edits' lane and bar, while chosen marks every clip of the
    // selected phrase.
    const ClipFace face { clip,
                          phrase,
                          phrase != nullptr ? studio.phrases.phrasePeaks (phrase->id) : noPeaks,
                          studio.groovePlayer.missingPhrases().count (clip.phrase) > 0,
                          base,
                          audible,
                          lane == edits.selectedClipTrack() && clip.bar == edits.selectedClipBar(),
                          clip.phrase == edits.selectedPhrase() };
    // The outline's stroke reaches past the box.
    const float margin = std::ceil (2.0f * scale) / scale;
    // The margin is a whole number of device pixels, so the enlarged area stays on the pixel grid:
    // at a scale of 1.25 it is 3 pixels, or 2.4 units.
    const auto area = box.expanded (margin);
    // The limit is compared in device pixels, the size the picture would really have; a wider clip
    // is drawn straight onto the lane.
    if (! clipPictures || area.getWidth() * scale > (float) widestCachedClip)
        return drawClip (g, face, box);

    // The key must hold everything drawClip reads. If drawClip comes to use another value, add it
    // here too, or a clip keeps its old picture after that value changes. Lane and bar are left
    // out on purpose, so that like clips share a picture. The leading flag tells a phrase that is
    // not found from one with an empty name and no bars.
    PictureCache::Key key;
    key.add (phrase != nullptr).add (phrase != nullptr ? phrase->name : juce::String());
    key.add (phrase != nullptr ? phrase->bars : 0).add (phrase != nullptr ? phrase->layers.size() : 0);
    key.add (peaksHash (face.peaks)).add (face.missing).add (base.getARGB()).add (audible).add (face.selected).add (face.chosen);
    key.add (clip.bars).add (clip.trimStart).add (clip.trimEnd).add (clip.offset).add (clip.gainDb);
    key.add (clip.fadeIn).add (clip.fadeOut).add (clip.reverse).add (clip.semitones).add (clip.cents);
    key.add (juce::roundToInt (box.getWidth() * scale)).add (juce::roundToInt (box.getHeight() * scale));
    // Inside the picture the box sits at (margin, margin), because the picture's origin stands for
    // the corner of the enlarged area.
    clipCache.draw (g, area, key, [&] (juce::Graphics& pg) { drawClip (pg, face, box.withPosition (margin, margin)); });
}

// Matches by address, not content, so the vectors must stay in place for the whole paint. Equal
// peaks at different addresses are hashed again but give the same value.
std::uint64_t GrooveScreen::Lanes::peaksHash (const std::vector<float>& peaks)
{
    // Phrases are few and their peaks do not change during a paint: each is hashed once.
    for (const auto& [data, hash] : paintedPeaks)
        if (data == &peaks)
            return hash;
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (float v : peaks)
    {
        // The float's bit pattern is hashed, copied by memcpy because reading it through an
        // integer pointer would be undefined behaviour.
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    hash ^= peaks.size();
    paintedPeaks.emplace_back (&peaks, hash);
    return hash;
}

// Draws from the face and the box alone. It must not read the studio or the clip's place on the
// lane, since its result may be kept and copied for other clips with the same key. The order
// matters: the trim shade must cover the waveform, and the outline and name must lie over both.
void GrooveScreen::Lanes::drawClip (juce::Graphics& g, const ClipFace& face, juce::Rectangle<float> box)
{
    const auto& clip = face.clip;
    const auto* phrase = face.phrase;
    const auto base = face.base;
    const bool audible = face.audible;
    const float x = box.getX(), y = box.getY(), cw = box.getWidth(), ch = box.getHeight();
    const auto text = juce::Rectangle<float> (x + 8, y + 4, juce::jmax (0.0f, cw - 16), juce::jmax (0.0f, ch - 8));

    // A clip with missing audio gets hatching and a warning and ends here, so it shows no
    // waveform, fades, tag or selection outline.
    if (face.missing)
    {
        g.setColour (Theme::raisedHigh.withAlpha ((juce::uint8) 0x99));
        g.fillRoundedRectangle (box, 6);
        {
            juce::Graphics::ScopedSaveState save (g);
            // Clipped to the box itself: a box rounded to whole logical pixels would land
            // on different device pixels in a clip's picture than on the lane.
            juce::Path inside;
            inside.addRectangle (box);
            g.reduceClipRegion (inside);
            g.setColour (Theme::textMuted.withAlpha ((juce::uint8) 0x2e));
            // Each hatch line leans right by the full height of the box. Starting one height to
            // the left of it makes the first line end at the top left corner, so the left side is
            // hatched too.
            for (float hx = x - ch; hx < x + cw; hx += 9)
                g.drawLine (hx, y + ch, hx + ch, y, 1.5f);
        }
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (box, 6, 1.2f);
        g.setColour (Theme::textSecondary);
        g.setFont (Theme::font (11.5f, Theme::SemiBold));
        g.drawText (phrase != nullptr ? phrase->name : juce::String ("?"), text, juce::Justification::topLeft, true);
        g.setColour (Theme::actionRed);
        g.setFont (Theme::font (8.5f, Theme::ExtraBold));
        g.drawText ("FILE MISSING", text, juce::Justification::bottomLeft, true);
        return;
    }

    g.setColour (base.withAlpha (audible ? 0.22f : 0.1f));
    g.fillRoundedRectangle (box, 6);
    // Trims, offset and fades are in beats, four to a bar, so B is the clip's length in beats and
    // s the width of one beat. A clip of no bars gets s = 0 instead of a division by zero.
    const float B = (float) clip.bars * 4;
    const float s = B > 0 ? cw / B : 0.0f;
    const auto& peaks = face.peaks;
    if (phrase != nullptr && ! peaks.empty())
    {
        const double P = phrase->bars * 4.0;
        // Decibels become a factor, so -6 dB gives about 0.5; at -100 dB or below the clip counts
        // as silent.
        const double gain = clip.gainDb > -100 ? std::pow (10.0, clip.gainDb / 20) : 0.0;
        // The waveform leaves 16 units above it for the name and 10 below. Boxes of 32 units or
        // less keep a fixed height of 6.
        const float L = ch > 32 ? ch - 26 : 6.0f;
        const double D = B - clip.trimStart - clip.trimEnd;
        g.setColour (base.withAlpha (audible ? 0.85f : 0.35f));
        const int columns = (int) (cw - 4);
        for (int k = 0; k < columns; ++k)
        {
            // The beat at the middle of column k. With 2 bars (B = 8) and a box 84 wide, column 0
            // lies at 0.5 / 80 * 8 = 0.05 beats.
            const double t = (k + 0.5) / (cw - 4) * B;
            // Trimmed beats stay blank, and so does whatever lies past the phrase's end, as a
            // phrase does not repeat within its clip: a 2-bar phrase in a 4-bar clip without
            // offset fills only the first 8 beats.
            if (t < clip.trimStart || t > B - clip.trimEnd || clip.offset + t >= P)
                continue;
            double q = (clip.offset + t) / P;
            // Reversing mirrors the position within the whole phrase, not within the clip: an
            // offset of 4 beats in a 16-beat phrase starts near 0.75 and reads backwards from
            // there.
            if (clip.reverse)
                q = 1 - q;
            // With 400 peaks, q = 0.75 picks index 300. The limit keeps the index valid at the
            // ends, where q = 1 would give 400.
            const int index = juce::jlimit (0, (int) peaks.size() - 1, (int) (q * (double) peaks.size()));
            double a = gain * peaks[(size_t) index];
            // Fades are measured from the trimmed edges: u counts from the trimmed start and D - u
            // to the trimmed end. A fade-in of 2 beats at u = 0.5 leaves a quarter of the height,
            // and where both fades overlap they multiply.
            const double u = t - clip.trimStart;
            if (clip.fadeIn > 0 && clip.fadeIn > u)
                a *= u / clip.fadeIn;
            if (clip.fadeOut > 0 && clip.fadeOut > D - u)
                a *= (D - u) / clip.fadeOut;
            // Peaks at or above full level are capped at L, and silence still gets 1 unit, so a
            // quiet stretch shows as a thin line rather than a gap.
            const float height = a >= 1 ? L : juce::jmax (1.0f, (float) a * L);
            g.fillRect (x + 2 + (float) k, y + 16 + L / 2 - height / 2, 1.0f, height);
        }
    }
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0x8c));
    if (clip.trimStart > 0)
        g.fillRect (x, y, (float) clip.trimStart * s, ch);
    if (clip.trimEnd > 0)
        g.fillRect (x + cw - (float) clip.trimEnd * s, y, (float) clip.trimEnd * s, ch);
    g.setColour (Theme::textPrimary.withAlpha ((juce::uint8) 0xb2));
    if (clip.fadeIn > 0)
    {
        // The fade line starts where the trim ends, matching the waveform's fade, and rises from
        // bottom to top over the fade's beats.
        const float fx = x + (float) clip.trimStart * s;
        g.drawLine (fx, y + ch - 2, fx + (float) clip.fadeIn * s, y + 2, 1.2f);
    }
    if (clip.fadeOut > 0)
    {
        const float right = x + cw - (float) clip.trimEnd * s;
        g.drawLine (right - (float) clip.fadeOut * s, y + 2, right, y + ch - 2, 1.2f);
    }
    // Texts are laid out glyph by glyph: a clip too narrow to show any skips them, which
    // keeps a long groove's paint short.
    const bool roomForText = text.getWidth() >= 6 && text.getHeight() >= 6;
    const auto badge = roomForText ? clipBadge (clip) : juce::String();
    if (badge.isNotEmpty())
    {
        g.setFont (Theme::font (8.5f, Theme::ExtraBold));
        const float w = g.getCurrentFont().getStringWidthFloat (badge) + 10;
        // A badge wider than its clip would spill over the clip before it or the lane's
        // header; cut short it would misstate the values, so it is left out.
        if (w <= cw - 12)
        {
            const juce::Rectangle<float> tag (x + cw - 6 - w, y + 4, w, 14);
            g.setColour (Theme::background.withAlpha ((juce::uint8) 0xbf));
            g.fillRoundedRectangle (tag, 4);
            g.setColour (Theme::textSecondary);
            g.drawText (badge, tag, juce::Justification::centred, false);
        }
    }
    // Being the selected clip outranks belonging to the chosen phrase, so the selected clip stands
    // out among the other clips of that phrase.
    if (face.selected)
    {
        g.setColour (Theme::textPrimary);
        g.drawRoundedRectangle (box, 6, 2);
    }
    else
    {
        g.setColour (base.withAlpha (face.chosen ? 1.0f : 0.7f));
        g.drawRoundedRectangle (box, 6, face.chosen ? 2.0f : 1.0f);
    }
    if (! roomForText)
        return;
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (11.5f, Theme::SemiBold));
    g.drawText (phrase != nullptr ? phrase->name : juce::String ("?"), text, juce::Justification::topLeft, true);
    if (phrase != nullptr && phrase->layers.size() >= 2)
    {
        g.setColour (Theme::textSecondary);
        g.setFont (Theme::font (8.5f, Theme::ExtraBold));
        g.drawText (juce::String (phrase->layers.size()) + " LAYERS", text, juce::Justification::bottomLeft, true);
    }
}

// Shows one of two things: while a take is armed, a box that grows with the recording; otherwise
// the place of a take still being saved, if there is one.
void GrooveScreen::Lanes::paintTake (juce::Graphics& g)
{
    const auto& engine = studio.grooveEngine;
    const auto* take = engine.armedTake();
    const auto& groove = studio.groove;
    const auto& plan = studio.takes.plan();
    const float bw = barWidth(), p = lanePitch();
    // Turns a span in bars, fractions allowed, into a box with the same margins as a clip's, so a
    // take appears where its clip would lie.
    auto box = [&] (int track, double s0, double s1) {
        const float y0 = ruler + (float) track * p + 2, lh = juce::jmax (0.0f, p - 4);
        return juce::Rectangle<float> (header + (float) s0 * bw + 1.5f, y0 + 2, juce::jmax (0.0f, (float) (s1 - s0) * bw - 3),
                                       juce::jmax (0.0f, lh - 4));
    };
    if (take == nullptr)
    {
        // A completed take whose files are still being written: where its clip will go.
        const auto saving = studio.takes.savingTake();
        // The take carries a track index of its own, so it is checked against the groove's present
        // tracks before being drawn.
        if (! saving.has_value() || saving->track < 0 || saving->track >= (int) groove.tracks.size())
            return;
        const auto r = box (saving->track, saving->bar, juce::jmin ((double) (saving->bar + saving->bars), (double) groove.bars));
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x18));
        g.fillRoundedRectangle (r, 6);
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x80));
        g.drawRoundedRectangle (r, 6, 1.0f);
        return;
    }
    if (plan.track < 0 || plan.track >= (int) groove.tracks.size())
        return;
    // Samples in a bar: four beats last 240 / bpm seconds, so 120 bpm at 48000 Hz gives 96000.
    const double perBar = 240.0 / groove.bpm * engine.sampleRate();
    if (perBar <= 0)
        return;
    // The plan's offset is in samples and is turned into bars: 48000 samples at 96000 per bar,
    // from bar index 2, starts the box at 2.5.
    const double s0 = plan.offset / perBar + plan.bar;
    // Until the engine has been fed past the take's start the difference is negative. It is held
    // at zero, which makes s1 equal s0 and draws nothing.
    long long elapsed = juce::jmax (0LL, take->fed.load() - take->start);
    // When looping, the box starts again with each pass: 400000 samples into passes of 384000 show
    // as 16000. The minimum of 1 avoids a modulo by zero.
    if (plan.loop)
        elapsed %= juce::jmax (1LL, take->passLength);
    // The box stops growing at the length recorded per pass or at the groove's end, whichever
    // comes first.
    const double s1 = juce::jmin (juce::jmin ((double) take->perPass, (double) elapsed) / perBar + s0, (double) groove.bars);
    if (s0 >= s1)
        return;
    const auto r = box (plan.track, s0, s1);
    g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (r, 6);
    g.setColour (Theme::actionRed);
    g.drawRoundedRectangle (r, 6, 1.5f);
}
