/*
 * Turns the decoded 16-bit media around the transport's playhead into float output. A slice starts
 * with beginSlice, which fixes how far the reads may go; then varispeed and scrub interpolate at
 * the moving playhead, while read copies whole frames from a cursor its caller keeps.
 * previousGains links the slices: varispeed and read ramp from it to the controls and store where
 * they ended, so a gain change does not click, while scrub leaves it untouched.
 */
#include "audio/DeckVoices.h"
#include "audio/CatmullRom.h"
#include <algorithm>
#include <cmath>

namespace
{
/// The index of a voice's gain: the full mix has its own, stems follow it.
size_t gainIndex (int voices, int v) noexcept
{
    // With one voice the index is 0; with four, voices 0 to 3 use 1 to 4.
    return voices == 1 ? 0 : (size_t) v + 1;
}
}

// Needs media in the transport. The length is loaded once, so every read of the slice works with
// the same limit even while decoding goes on.
void DeckVoices::beginSlice() noexcept
{
    decodedThisSlice = transport.media()->decodedFrames.load (std::memory_order_acquire);
}

void DeckVoices::mediaChanged (int previousVoices) noexcept
{
    const int voices = transport.media()->voiceCount;
    for (int v = 0; v < voices; ++v)
    {
        const size_t gi = gainIndex (voices, v);
        // From one voice to four, indexes 1 to 4 are new and take their controls at once; from
        // four voices to four, nothing changes and running ramps go on.
        const bool usedBefore = previousVoices == 1 ? gi == 0 : gi >= 1 && gi <= (size_t) previousVoices;
        if (! usedBefore)
            previousGains[gi] = controls.voiceGains[gi].load();
    }
}

float DeckVoices::voiceTarget (int voice) const noexcept
{
    return controls.voiceGains[gainIndex (transport.media()->voiceCount, voice)].load();
}

float DeckVoices::sampleAt (int voice, int channel, juce::int64 frame) const noexcept
{
    // With a loop of 100 to 200, frame 201 becomes 100 + 101 % 100 = 101. This lets the
    // interpolation look past the loop end; hasLoop rules out a zero divisor.
    if (transport.hasLoop() && frame >= transport.loopEnd())
        frame = transport.loopStart() + (frame - transport.loopStart()) % (transport.loopEnd() - transport.loopStart());
    if (frame < 0 || frame >= decodedThisSlice)
        return 0.0f;
    // Samples are interleaved: the right channel of frame 10 is at index 21.
    return (float) transport.media()->voices[(size_t) voice][(size_t) frame * 2 + (size_t) channel] / fullScale;
}

float DeckVoices::interpolatedAt (int voice, int channel, juce::int64 i, float t) const noexcept
{
    return ombrex::catmullRom (sampleAt (voice, channel, i - 1), sampleAt (voice, channel, i), sampleAt (voice, channel, i + 1),
                               sampleAt (voice, channel, i + 2), t);
}

void DeckVoices::renderVarispeed (float* const* dry, float* const* fx, int s, int n, double step, uint32_t mask) noexcept
{
    transport.markJump();
    // One load per slice: the ramp's goal and the gains stored at the end must be the same values.
    std::array<float, DeckControls::voiceGainCount> targets {};
    for (size_t g = 0; g < targets.size(); ++g)
        targets[g] = controls.voiceGains[g].load();
    const int voices = transport.media()->voiceCount;
    const int span = n - s;

    for (int j = s; j < n; ++j)
    {
        const double position = transport.position();
        const double fi = std::floor (position);
        const auto i = (juce::int64) fi;
        const float t = (float) (position - fi);
        float sums[2][2] {};
        for (int v = 0; v < voices; ++v)
        {
            const size_t gi = gainIndex (voices, v);
            // Counting from j - s + 1 makes the last frame land on the target: over four frames, 0
            // to 1 gives 0.25, 0.5, 0.75, 1.
            const float g = previousGains[gi] + (targets[gi] - previousGains[gi]) * (float) (j - s + 1) / (float) span;
            if (g == 0.0f)
                continue;
            // Bit v of the mask sends voice v to the effects: mask 5 picks voices 0 and 2.
            const int bus = (mask >> v) & 1u ? 1 : 0;
            for (int c = 0; c < 2; ++c)
                sums[bus][c] += g * interpolatedAt (v, c, i, t);
        }
        dry[0][j] = sums[0][0];
        dry[1][j] = sums[0][1];
        if (mask != 0)
        {
            fx[0][j] = sums[1][0];
            fx[1][j] = sums[1][1];
        }
        // When the brake stops the deck, the remaining output frames are left as the caller had
        // them.
        if (! transport.advanceFrame (step))
            break;
    }
    previousGains = targets;
}

// Adds to dry, so the caller must clear it first. Every voice goes to dry, as there is no effects
// bus here.
void DeckVoices::renderScrub (float* const* dry, int n, double r) noexcept
{
    const int voices = transport.media()->voiceCount;
    for (int j = 0; j < n; ++j)
    {
        // Moves the playhead first, so the position read below is the one this gain belongs to.
        const float gain = transport.scrubFrame (r);
        const double position = transport.position();
        const double fi = std::floor (position);
        const auto i = (juce::int64) fi;
        const float t = (float) (position - fi);
        for (int v = 0; v < voices; ++v)
        {
            const float g = voiceTarget (v) * gain;
            if (g == 0.0f)
                continue;
            for (int c = 0; c < 2; ++c)
                dry[c][j] += g * interpolatedAt (v, c, i, t);
        }
    }
    transport.endScrubIfSettled (r);
}

juce::int64 DeckVoices::read (juce::int64 cursor, int count, uint32_t mask, float* const* dry, float* const* fx) noexcept
{
    float* dl = dry[0];
    float* dr = dry[1];
    float* fl = fx[0];
    float* fr = fx[1];
    // Cleared before the media check, so that a deck without media yields silence.
    std::fill (dl, dl + count, 0.0f);
    std::fill (dr, dr + count, 0.0f);
    if (mask != 0)
    {
        std::fill (fl, fl + count, 0.0f);
        std::fill (fr, fr + count, 0.0f);
    }
    const auto* media = transport.media();
    if (media == nullptr || count <= 0)
        return cursor;

    const int voices = media->voiceCount;
    std::array<float, DeckMedia::maxVoices> from {}, to {};
    for (int v = 0; v < voices; ++v)
    {
        from[(size_t) v] = previousGains[gainIndex (voices, v)];
        to[(size_t) v] = voiceTarget (v);
    }

    const float scale = 1.0f / fullScale;
    for (int j = 0; j < count; ++j)
    {
        // Outside the decoded frames the output stays silent but the cursor still moves, which
        // keeps the timing.
        if (cursor >= 0 && cursor < decodedThisSlice)
        {
            const float ramp = (float) (j + 1) / (float) count;
            for (int v = 0; v < voices; ++v)
            {
                const float g = (from[(size_t) v] + (to[(size_t) v] - from[(size_t) v]) * ramp) * scale;
                if (g == 0.0f)
                    continue;
                const int16_t* frame = media->voices[(size_t) v].data() + cursor * 2;
                if ((mask >> v) & 1u)
                {
                    fl[j] += frame[0] * g;
                    fr[j] += frame[1] * g;
                }
                else
                {
                    dl[j] += frame[0] * g;
                    dr[j] += frame[1] * g;
                }
            }
        }
        // With a loop of 100 to 200, frame 199 is followed by 100.
        if (transport.hasLoop() && cursor + 1 >= transport.loopEnd())
            cursor = transport.loopStart();
        else
            ++cursor;
    }
    // Stores just the gains this media uses; mediaChanged takes care of the others when the voices
    // change.
    for (int v = 0; v < voices; ++v)
        previousGains[gainIndex (voices, v)] = to[(size_t) v];
    return cursor;
}
