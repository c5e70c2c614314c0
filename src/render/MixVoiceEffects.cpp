/*
 * Runs a voice's audio through the chain in place, one block at a time. The fields carry each
 * stage's last level, filter memory and tails from block to block, which is what joins the blocks
 * without steps. While an item plays, process runs all the stages; afterwards processIdle keeps
 * only the reverb and echo going, and both end in runEcho. prepare must come first, since it sizes
 * the wet buffer that limits a block's length.
 */
#include "render/MixVoiceEffects.h"
#include <algorithm>
#include <cmath>

namespace
{
constexpr float nearOne = 0.000001f;
constexpr float audible = 0.001f;
/// A reverb tail quieter than this (about -120 dB) has ended.
constexpr float silentTail = 0.000001f;
constexpr float echoFeedback = 0.55f;
constexpr double echoDampingHz = 6000.0;
// A Q of 1.4142 ÷ 2: alpha = sin w ÷ 1.4142, a Butterworth section.
constexpr double filterQ = 0.7071;

// Frame j of n on the straight line from p (before the block) to q (its last frame).
inline float ramp (float p, float q, int j, int n) noexcept
{
    // With p = 0, q = 1 and n = 4 the frames get 0.25, 0.5, 0.75 and 1, so the next block can
    // start from q without repeating it.
    return p + (float) (j + 1) * (q - p) / (float) n;
}
}

void MixVoiceEffects::prepare (double outputRate)
{
    rate = outputRate;
    echo.prepare (outputRate, echoDampingHz);
    reverb.setSampleRate (outputRate);
    juce::Reverb::Parameters p;
    p.roomSize = 0.88f;
    p.damping = 0.35f;
    p.wetLevel = 1.0f / 3.0f; // the reverb's own wet scaling makes this unity
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    reverb.setParameters (p);
    reverb.reset();
    wet.setSize (2, maxBlock);
    clear();
    crushCounter = 0;
    crushLeft = crushRight = 0.0f;
}

// echoMix is left alone, so the next runEcho starts from the old item's share instead of cutting
// it off.
void MixVoiceEffects::startItem (float startVolume) noexcept
{
    echoTarget = 0.0f;
    volume = startVolume;
    filterMode = 0;
    filterLeft.resetState();
    filterRight.resetState();
    panLeft = panRight = 1.0f;
    reverb.reset();
    reverbMix = 0.0f;
}

// Zeroing both echo shares and the reverb share also makes ringing() false. Volume and pan keep
// their values here; startItem sets them.
void MixVoiceEffects::clear() noexcept
{
    echo.clear();
    echoTarget = echoMix = 0.0f;
    filterMode = 0;
    filterLeft.resetState();
    filterRight.resetState();
    reverb.reset();
    reverbMix = 0.0f;
}

double MixVoiceEffects::filterCutoff (double f, double outputRate) noexcept
{
    // Both sides sweep exponentially: -0.5 gives a 2000 Hz low-pass and +0.5 a high-pass at about
    // 447 Hz. The clamp keeps the cutoff below half the sample rate.
    const double hz = f < 0.0 ? 20000.0 * std::pow (0.01, -f) : 20.0 * std::pow (500.0, f);
    return std::clamp (hz, 10.0, 0.45 * outputRate);
}

int MixVoiceEffects::crushHold (double outputRate) noexcept
{
    // 44100 Hz gives 6 frames and 48000 Hz gives 7. The minimum of 1 keeps the modulo in process
    // valid.
    return std::max (1, (int) std::lround (outputRate / 7350.0));
}

int MixVoiceEffects::echoDelayFrames (double tempo, double outputRate) noexcept
{
    // 45 / tempo seconds is three quarters of a beat: at 120 BPM and 48000 Hz, 0.375 s or 18000
    // frames.
    const long d = std::lround (45.0 / tempo * outputRate);
    return d > 0 ? (int) d : 1;
}

void MixVoiceEffects::process (float* left, float* right, int n, const Values& v) noexcept
{
    if (n <= 0)
        return;

    // 1. Volume.
    if (std::abs (v.volume - 1.0f) > nearOne || std::abs (volume - 1.0f) > nearOne)
        for (int j = 0; j < n; ++j)
        {
            const float g = ramp (volume, v.volume, j, n);
            left[j] *= g;
            right[j] *= g;
        }
    // Stored even when the loop was skipped, because the next block's ramp starts from it.
    volume = v.volume;

    // 2. Filter: recomputed every block from the lane, without smoothing.
    if (std::abs (v.filter) < 0.02)
    {
        if (filterMode != 0)
        {
            filterMode = 0;
            filterLeft.resetState();
            filterRight.resetState();
        }
    }
    else
    {
        const int mode = v.filter < 0.0 ? -1 : 1;
        // The state is cleared only when the filter changes type. Within one type it must survive
        // the new coefficients, or every block would start with a jump.
        if (mode != filterMode)
        {
            filterMode = mode;
            filterLeft.resetState();
            filterRight.resetState();
        }
        const double cutoff = filterCutoff (v.filter, rate);
        for (auto* f : { &filterLeft, &filterRight })
        {
            if (mode < 0)
                f->lowPass (rate, cutoff, filterQ);
            else
                f->highPass (rate, cutoff, filterQ);
        }
        for (int j = 0; j < n; ++j)
        {
            left[j] = (float) filterLeft.process (left[j]);
            right[j] = (float) filterRight.process (right[j]);
        }
    }

    // 3. Crush: 24 levels each side, held at about 7350 Hz; no ramp.
    if (v.crush > audible)
    {
        const int hold = crushHold (rate);
        const float c = v.crush;
        for (int j = 0; j < n; ++j)
        {
            // The counter and held samples are fields because a hold can span two blocks: 512 is
            // not a multiple of 6 or 7.
            if (crushCounter == 0)
            {
                // Rounds to the nearest 1/24: 0.3 becomes 7/24, about 0.292.
                crushLeft = std::round (left[j] * 24.0f) / 24.0f;
                crushRight = std::round (right[j] * 24.0f) / 24.0f;
            }
            crushCounter = (crushCounter + 1) % hold;
            left[j] = left[j] * (1.0f - c) + crushLeft * c;
            right[j] = right[j] * (1.0f - c) + crushRight * c;
        }
    }

    // 4. Reverb: wet only from the reverb, mixed here; its tail is dropped once the lane is at 0.
    const float r = v.reverb * 0.7f;
    // The second test gives a lane that has just dropped to 0 one more block, in which its share
    // ramps down.
    if (r > audible || reverbMix > audible)
    {
        // The reverb overwrites its input, so it gets a copy and left and right stay dry for the
        // mix below.
        wet.copyFrom (0, 0, left, n);
        wet.copyFrom (1, 0, right, n);
        reverb.processStereo (wet.getWritePointer (0), wet.getWritePointer (1), n);
        const float* wl = wet.getReadPointer (0);
        const float* wr = wet.getReadPointer (1);
        for (int j = 0; j < n; ++j)
        {
            const float m = ramp (reverbMix, r, j, n);
            left[j] = left[j] * (1.0f - m) + wl[j] * m;
            right[j] = right[j] * (1.0f - m) + wr[j] * m;
        }
        reverbMix = r;
        if (r <= audible)
            reverb.reset();
    }

    // 5. Echo: always fed, so switching it on repeats what was already playing.
    const float e = v.echo * 0.6f;
    // An echo-out lifts the share to at least 0.45: a lane value of 0.5 gives 0.3 and is raised,
    // while 1.0 gives 0.6 and stays.
    if (v.echoOut)
        echoTarget = std::max (0.45f, e);
    else
        echoTarget = e > 0.0f ? e : 0.0f;
    // With a target of 0 the old delay is kept, so a tempo change cannot shift a tail that is
    // fading out.
    if (echoTarget > 0.0f)
        echoDelay = echoDelayFrames (v.tempo, rate);
    runEcho (left, right, n);

    // 6. Pan: constant power, both sides at 1 in the centre.
    const double theta = (v.pan + 1.0) * juce::MathConstants<double>::pi / 4.0;
    // The cap holds the side panned towards at 1, so panning only lowers the other: at +0.5 the
    // left gain is about 0.54 and the right stays 1.
    const float l = (float) std::min (1.0, std::sqrt (2.0) * std::cos (theta));
    const float rr = (float) std::min (1.0, std::sqrt (2.0) * std::sin (theta));
    // The previous gains are tested too, so a return to the centre is still ramped.
    const bool centred = std::abs (l - 1.0f) <= nearOne && std::abs (rr - 1.0f) <= nearOne && std::abs (panLeft - 1.0f) <= nearOne
        && std::abs (panRight - 1.0f) <= nearOne;
    if (! centred)
        for (int j = 0; j < n; ++j)
        {
            left[j] *= ramp (panLeft, l, j, n);
            right[j] *= ramp (panRight, rr, j, n);
        }
    panLeft = l;
    panRight = rr;
}

// Nothing here changes echoTarget, so the echo goes on at the share the last process call set
// until startItem or clear resets it.
void MixVoiceEffects::processIdle (float* left, float* right, int n) noexcept
{
    if (n <= 0 || ! ringing())
        return;
    // The reverb rings out at the share it had when the item ended, fed silence,
    // until its tail is far below hearing.
    if (reverbMix > 0.0f)
    {
        wet.copyFrom (0, 0, left, n);
        wet.copyFrom (1, 0, right, n);
        reverb.processStereo (wet.getWritePointer (0), wet.getWritePointer (1), n);
        const float m = reverbMix;
        const float* wl = wet.getReadPointer (0);
        const float* wr = wet.getReadPointer (1);
        for (int j = 0; j < n; ++j)
        {
            left[j] = left[j] * (1.0f - m) + wl[j] * m;
            right[j] = right[j] * (1.0f - m) + wr[j] * m;
        }
        // The wet peak is scaled by its share, so the test measures what is heard. Zeroing the
        // share leaves ringing() to the echo alone.
        if (std::max (wet.getMagnitude (0, 0, n), wet.getMagnitude (1, 0, n)) * m < silentTail)
        {
            reverb.reset();
            reverbMix = 0.0f;
        }
    }
    runEcho (left, right, n);
}

void MixVoiceEffects::runEcho (float* left, float* right, int n) noexcept
{
    echo.setTargetDelay ((double) echoDelay);
    echo.jumpToTarget();
    echo.process (left, right, n, echoMix, echoTarget, echoFeedback);
    // The share reached here is where the next block's ramp begins.
    echoMix = echoTarget;
}
